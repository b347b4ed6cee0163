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
import { inflateSync } from 'node:zlib';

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

// Without a browser, or esbuild for the bundle, a test skips saying so, unless
// RASTERQUILL_REQUIRE_TOOLS is set (CI).
const browser = await findBrowser();
const esbuild = await import('esbuild').catch(() => null);
const noBrowser = browser === null ? `no browser found (${browsers.join(', ')})` : '';
const noBundler = esbuild === null ? 'esbuild not installed (npm ci)' : '';
const skipUnless = (missing) => (missing && !process.env.RASTERQUILL_REQUIRE_TOOLS ? missing : false);

// The page's script, importing the package from where it is given: each conversion's answer,
// or the error it threw, as JSON in <pre id="out">.
const script = (from) => `
  import init, { textToWbmp, wbmpToText, decodeWbmp, imageToText, textToImage, textToImageAsync } from '${from}';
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
      pbm: imageToText(textToImage('#.#\\r\\n.#.\\n\\u00e9', 'pbm')),
      png: Array.from(await textToImageAsync('#.#\\r\\n.#.\\n\\u00e9', 'png')),
    });
  } catch (error) {
    out.textContent = JSON.stringify({ error: String(error) });
  }`;

const pageStart = '<!doctype html><meta charset="utf-8"><title>rasterquill</title><pre id="out"></pre>';
// A drawing too long for a string is refused, where Chromium's TextDecoder would give '' for
// it; one of MAX_DRAWING_LENGTH is made. Each image: 64 MiB of zero pixel bytes.
const limits = `
  import init, { wbmpToText, MAX_DRAWING_LENGTH } from '/index.js';
  const out = document.getElementById('out');
  const image = (header, pixelBytes) => {
    const bytes = new Uint8Array(header.length + pixelBytes);
    bytes.set(header);
    return bytes;
  };
  try {
    await init();
    let refused;
    try {
      refused = ['no refusal', wbmpToText(image([0, 0, 0xc0, 0x00, 0x84, 0x80, 0x00], 2 ** 26)).length];
    } catch (error) {
      refused = [error.name, error.code, error.message];
    }
    // 7 x 67108861: 8 characters a line.
    const drawing = wbmpToText(image([0, 0, 7, 0x9f, 0xff, 0xff, 0x7d], MAX_DRAWING_LENGTH / 8));
    out.textContent = JSON.stringify({ refused, made: [drawing.length, drawing.slice(-8)] });
  } catch (error) {
    out.textContent = JSON.stringify({ error: String(error) });
  }`;
// The package under /flaky/, whose first fetch of rasterquill.wasm fails: init rejects, and the
// init() after it loads.
const flaky = `
  import init, { textToWbmp } from '/flaky/index.js';
  const out = document.getElementById('out');
  try {
    const failed = await init().then(() => 'loaded', (error) => String(error));
    await init();
    out.textContent = JSON.stringify({ failed, image: Array.from(textToWbmp('#.')) });
  } catch (error) {
    out.textContent = JSON.stringify({ error: String(error) });
  }`;
// Without a bundler: the package's browser entry itself. With one: a bundle esbuild made for
// the browser, served beside the module as a bundler's output would be.
const pages = {
  '/': `${pageStart}<script type="module">${script('/index.js')}</script>`,
  '/bundled': `${pageStart}<script type="module" src="/bundle.js"></script>`,
  '/limits': `${pageStart}<script type="module">${limits}</script>`,
  '/flaky': `${pageStart}<script type="module">${flaky}</script>`,
};

async function bundle() {
  const built = await esbuild.build({
    stdin: { contents: script('rasterquill'), resolveDir: packageFolder },
    bundle: true, write: false, platform: 'browser', format: 'esm',
  });
  return built.outputFiles[0].text;
}

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm' };

// A PNG as its chunks, IDAT's data inflated by zlib: the browser's deflate may make other bytes
// than Node's, never other rows.
function pngChunks(bytes) {
  const file = Buffer.from(bytes);
  const found = [file.subarray(0, 8).toString('hex')];
  for (let at = 8; at < file.length; at += 12 + file.readUInt32BE(at)) {
    const data = file.subarray(at + 8, at + 8 + file.readUInt32BE(at));
    found.push([file.toString('latin1', at + 4, at + 8),
      (file.toString('latin1', at + 4, at + 8) === 'IDAT' ? inflateSync(data) : data).toString('hex')]);
  }
  return found;
}

const expected = {
  image: [0, 0, 3, 3, 0x40, 0xa0, 0x20],
  drawing: 'X X\r\n X \r\nXX \r\n',
  decoded: [3, 3, [0, 1, 0, 1, 0, 1, 0, 0, 1]],
  refused: ['RasterQuillError', 'cant-create-image', "can't create image"],
  pbm: '#.#\n.#.\n##.\n',
  // CompressionStream's zlib stream: the rows 00 40 | 00 a0 | 00 20 (1 = white).
  png: ['89504e470d0a1a0a', ['IHDR', '00000003000000030100000000'], ['IDAT', '004000a00020'],
    ['IEND', '']],
};

async function pageResult(page, bundled) {
  const result = await resultOf(page, bundled);
  return { ...result, png: result.png && pngChunks(result.png) };
}

// Serves the package's folder, the pages and bundled (as /bundle.js), and answers what page
// wrote into itself in Chromium.
async function resultOf(page, bundled) {
  let flakyFetches = 0;
  const server = createServer(async (request, response) => {
    let path = new URL(request.url, 'http://localhost').pathname;
    if (path.startsWith('/flaky/')) {
      if (path === '/flaky/rasterquill.wasm' && flakyFetches++ === 0) {
        response.writeHead(503).end();
        return;
      }
      path = path.slice('/flaky'.length);
    }
    if (path in pages) {
      response.writeHead(200, { 'content-type': 'text/html' }).end(pages[path]);
      return;
    }
    if (path === '/bundle.js' && bundled) {
      response.writeHead(200, { 'content-type': types['.js'] }).end(bundled);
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
    const url = `http://127.0.0.1:${server.address().port}${page}`;
    const { stdout } = await promisify(execFile)(browser, [
      '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
      `--user-data-dir=${profile}`, '--virtual-time-budget=10000', '--dump-dom', url,
    ], { timeout: 60000 });
    const found = /<pre id="out">(.*?)<\/pre>/s.exec(stdout);
    assert.ok(found, `no result in the page ${page}: ${stdout}`);
    return JSON.parse(found[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>').replace(/&amp;/g, '&'));
  } finally {
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

test('the browser entry fetches its module and converts in Chromium', { skip: skipUnless(noBrowser) },
  async () => {
    assert.ok(!noBrowser, noBrowser);
    assert.deepEqual(await pageResult('/'), expected);
  });

test('bundled for the browser, it converts in Chromium the same',
  { skip: skipUnless(noBrowser || noBundler) }, async () => {
    assert.ok(!noBrowser && !noBundler, noBrowser || noBundler);
    const bundled = await bundle();
    assert.doesNotMatch(bundled, /node:fs/, 'the bundle for the browser has the browser entry');
    assert.deepEqual(await pageResult('/bundled', bundled), expected);
  });

test('in Chromium a drawing too long for a string is refused, one at the limit made',
  { skip: skipUnless(noBrowser) }, async () => {
    assert.ok(!noBrowser, noBrowser);
    const limit = 2 ** 29 - 24;
    assert.deepEqual(await resultOf('/limits'), {
      refused: ['RasterQuillError', 'too-large',
        `the drawing is too long for a string: more than ${limit} characters (MAX_DRAWING_LENGTH)`],
      made: [limit, '#######\n'],
    });
  });

test('in Chromium an init whose fetch failed rejects, and a later init() loads',
  { skip: skipUnless(noBrowser) }, async () => {
    assert.ok(!noBrowser, noBrowser);
    const { failed, image } = await resultOf('/flaky');
    assert.match(failed,
      /^Error: rasterquill: can't fetch http:.*\/flaky\/rasterquill\.wasm: 503; .*init\(\{ wasm \}\)/);
    assert.deepEqual(image, [0, 0, 2, 1, 0x40]);
  });
