// The browser entry in a real headless Chromium, as a page without a bundler uses it: the page
// imports index.js over HTTP, init() fetches rasterquill.wasm from beside it, and the page
// writes what the conversions gave into itself, which the test reads back from the DOM.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const packageFolder = fileURLToPath(new URL('..', import.meta.url));
const browsers = ['chromium', 'chromium-browser', 'google-chrome'];

async function findBrowser() {
  for (const name of browsers) {
    try {
      await promisify(execFile)(name, ['--version']);
      return name;
    } catch {
      // the next name
    }
  }
  return null;
}

// Without a browser the test skips saying so, unless RASTERQUILL_REQUIRE_TOOLS is set (CI).
const browser = await findBrowser();
const missing = `no browser found (${browsers.join(', ')})`;
const skip = browser === null && !process.env.RASTERQUILL_REQUIRE_TOOLS ? missing : false;

// The page: each conversion's answer, or the error it threw, as JSON in <pre id="out">.
const page = `<!doctype html><meta charset="utf-8"><title>rasterquill</title><pre id="out"></pre>
<script type="module">
  import init, { textToWbmp, wbmpToText, decodeWbmp } from '/index.js';
  const out = document.getElementById('out');
  try {
    await init();
    const image = textToWbmp('#.#\\r\\n.#.\\n\\u00e9');
    const refused = (() => { try { textToWbmp('\\n'); } catch (e) { return [e.name, e.code, e.message]; } })();
    out.textContent = JSON.stringify({
      image: Array.from(image),
      drawing: wbmpToText(image, { ink: 'X', paper: ' ', lineEnd: '\\r\\n' }),
      decoded: (({ width, height, pixels }) => [width, height, Array.from(pixels)])(decodeWbmp(image)),
      refused,
    });
  } catch (error) {
    out.textContent = JSON.stringify({ error: String(error) });
  }
</script>`;

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm' };

test('the browser entry fetches its module and converts in Chromium', { skip }, async () => {
  assert.ok(browser, missing);
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    if (path === '/') {
      response.writeHead(200, { 'content-type': 'text/html' }).end(page);
      return;
    }
    try {
      const file = join(packageFolder, normalize(path));
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'text/plain' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const profile = await mkdtemp(join(tmpdir(), 'rasterquill-browser-'));
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    const { stdout } = await promisify(execFile)(browser, [
      '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
      `--user-data-dir=${profile}`,
      '--virtual-time-budget=10000', '--dump-dom', url,
    ], { timeout: 60000 });
    const found = /<pre id="out">(.*?)<\/pre>/s.exec(stdout);
    assert.ok(found, `no result in the page: ${stdout}`);
    const text = found[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
      .replace(/&amp;/g, '&');
    assert.deepEqual(JSON.parse(text), {
      image: [0, 0, 3, 3, 0x40, 0xa0, 0x20],
      drawing: 'X X\r\n X \r\nXX \r\n',
      decoded: [3, 3, [0, 1, 0, 1, 0, 1, 0, 0, 1]],
      refused: ['RasterQuillError', 'cant-create-image', "can't create image"],
    });
  } finally {
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
});
