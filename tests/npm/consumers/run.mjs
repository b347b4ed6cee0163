#!/usr/bin/env node
// The package as its consumers build it: the tarball of npm pack installed with the network cut
// off into a small project (app/), which each bundler then builds as its users would, for the
// browser (run in headless Chromium) and for Node (run by node). Each build's results must be,
// byte for byte, what the programs rasterQuill and wbmptotext of BUILD_DIR write for the same
// drawings and images. Exits 1 listing every difference or failure, 2 when a program or the
// browser is missing.
//
// Usage: node tests/npm/consumers/run.mjs BUILD_DIR [CONSUMER...]   (after npm ci here)
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = fileURLToPath(new URL('.', import.meta.url));
const source = resolve(here, '../../..');
const [buildArg, ...only] = process.argv.slice(2);
const build = resolve(buildArg ?? join(source, 'build'));
const rasterQuill = join(build, 'rasterQuill');
const wbmptotext = join(build, 'wbmptotext');
const browsers = ['chromium', 'chromium-browser', 'google-chrome'];
const browser = browsers.find((name) => spawnSync(name, ['--version']).status === 0);

function giveUp(message) {
  console.error(`consumers: ${message}`);
  process.exit(2);
}
// A missing tool skips the matrix saying why, unless RASTERQUILL_REQUIRE_TOOLS is set (CI).
function missing(tool) {
  if (process.env.RASTERQUILL_REQUIRE_TOOLS) giveUp(tool);
  console.log(`skipped: ${tool}`);
  process.exit(0);
}
for (const program of [rasterQuill, wbmptotext]) {
  if (!existsSync(program)) giveUp(`no program ${program}`);
}
if (!browser) missing(`no browser found (${browsers.join(', ')})`);
if (!existsSync(join(here, 'node_modules'))) missing(`no bundlers: run npm ci in ${here}`);

// The project lives under this folder, so that the bundlers (here/node_modules) are found
// from it as from a project that installed them, and the package only as the tarball put it.
const work = join(here, 'work');
rmSync(work, { recursive: true, force: true });
mkdirSync(work);
const failures = [];

// --- The drawings and images, and what the programs make of them ----------------------------

const latin1 = (text) => Array.from(Buffer.from(text, 'latin1'));
function wide() {
  const rows = [];
  for (let y = 0; y < 37; ++y) {
    let row = '';
    for (let x = 0; x < 1003 - (y % 9); ++x) row += (x * 7 + y * 3) % 5 < 2 ? '#' : '. '[x % 2];
    rows.push(row);
  }
  return rows.join('\n');
}
const drawings = [
  ...readdirSync(join(source, 'examples')).filter((name) => name.endsWith('.txt')).sort()
    .map((name) => ({ name, bytes: Array.from(readFileSync(join(source, 'examples', name))) })),
  { name: 'string with UTF-8', text: '\u00e9t\u00e9 .#\r\n\u20ac\n' },
  { name: 'CR LF, lone CR, Ctrl-Z', bytes: latin1('#.#\r\n.#\r.\n#\x1Aignored\n') },
  { name: 'UTF-16 LE', bytes: [0xff, 0xfe, ...Buffer.from('#. #\r\n\u00e9\n', 'utf16le')] },
  { name: 'UTF-8 mark, 0 byte', bytes: latin1('\xEF\xBB\xBF.#.\n##\0##\n') },
  { name: 'wide', text: wide() },
];
const drawingOptions = [{}, { ink: 'X', paper: ' ', lineEnd: '\r\n' }, { ink: '~' }];
const optionArgs = (options) => [
  ...(options.ink ? ['--ink', options.ink] : []),
  ...(options.paper ? ['--paper', options.paper] : []),
];

function programs() {
  const scratch = join(work, 'programs');
  mkdirSync(scratch);
  const run = (program, args) => {
    const ran = spawnSync(program, args, { cwd: scratch });
    if (ran.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${ran.status} ${ran.stderr}`);
  };
  const expected = { images: {}, drawings: {}, decoded: {} };
  for (const { name, text, bytes } of drawings) {
    writeFileSync(join(scratch, 'in.txt'), text ?? Buffer.from(bytes));
    run(rasterQuill, ['in.txt', 'out.wbmp']);
    const image = readFileSync(join(scratch, 'out.wbmp'));
    expected.images[name] = image.toString('hex');
    drawingOptions.forEach((options, i) => {
      run(wbmptotext, [...optionArgs(options), 'out.wbmp', 'out.txt']);
      let drawing = readFileSync(join(scratch, 'out.txt'), 'latin1');
      // wbmptotext writes LF; its drawing with CR LF is the same lines.
      if (options.lineEnd === '\r\n') drawing = drawing.replace(/\n/g, '\r\n');
      expected.drawings[`${name} ${i}`] = drawing;
      if (i === 0) {
        const lines = drawing.split('\n').slice(0, -1);
        expected.decoded[name] = `${lines[0].length}x${lines.length} ` +
          lines.join('').replace(/#/g, '0').replace(/\./g, '1');
      }
    });
  }
  // A drawing without pixels: the program's reason, which the package gives as its message.
  writeFileSync(join(scratch, 'in.txt'), '\n');
  const refused = spawnSync(rasterQuill, ['in.txt', 'out.wbmp'], { cwd: scratch, encoding: 'utf8' });
  const reason = /^\*\*\* rasterQuill ERROR "(.*)"$/m.exec(refused.stderr);
  if (refused.status !== 1 || !reason) throw new Error(`rasterQuill took a drawing without pixels`);
  expected.refused = [true, 'cant-create-image', reason[1]];
  return expected;
}

// The pixels of a drawing as decodeWbmp gives them, from the programs: WIDTHxHEIGHT and a digit
// a pixel, 1 white.
function nativeDecoded(text) {
  const scratch = join(work, 'programs');
  writeFileSync(join(scratch, 'page.txt'), text);
  for (const [program, args] of [[rasterQuill, ['page.txt', 'page.wbmp']], [wbmptotext, ['page.wbmp', 'page-back.txt']]]) {
    if (spawnSync(program, args, { cwd: scratch }).status !== 0) throw new Error(`${program} failed`);
  }
  const lines = readFileSync(join(scratch, 'page-back.txt'), 'latin1').split('\n').slice(0, -1);
  return `${lines[0].length}x${lines.length} ${lines.join('').replace(/#/g, '0').replace(/\./g, '1')}`;
}

// --- The project: the tarball installed offline, the app beside it --------------------------

function installProject() {
  const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund',
    '--loglevel=error'], { cwd, encoding: 'utf8' });
  const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', work],
    join(source, 'npm')));
  const project = join(work, 'project');
  cpSync(join(here, 'app'), project, { recursive: true });
  writeFileSync(join(project, 'package.json'),
    JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
  writeFileSync(join(project, 'cases.js'), '// Written by run.mjs.\n' +
    `export const drawings = ${JSON.stringify(drawings)};\n` +
    `export const drawingOptions = ${JSON.stringify(drawingOptions)};\n`);
  npm(['install', '--offline', '--no-package-lock', join(work, packed.filename)], project);
  return project;
}

// --- The consumers ------------------------------------------------------------------------

const page = (script) => '<!doctype html><meta charset="utf-8"><title>consumer</title>' +
  `<pre id="out"></pre><script type="module" src="./${script}"></script>`;

// Each builds the project into dist/NAME and answers how to run it: { page } for a folder to
// serve to Chromium, { node } for a file to run with node. `expect` is 'results' or the
// pattern of the failure that a build without the documented line must give.
const consumers = {
  async 'esbuild, browser, binary loader'(project, dist) {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: [join(project, 'browser-loader.js')], bundle: true,
      format: 'esm', platform: 'browser', loader: { '.wasm': 'binary' }, outdir: dist,
      logLevel: 'error' });
    writeFileSync(join(dist, 'index.html'), page('browser-loader.js'));
    return { page: dist };
  },
  async 'esbuild, browser, file loader (a URL)'(project, dist) {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: [join(project, 'browser-loader.js')], bundle: true,
      format: 'esm', platform: 'browser', loader: { '.wasm': 'file' }, outdir: dist,
      logLevel: 'error' });
    writeFileSync(join(dist, 'index.html'), page('browser-loader.js'));
    return { page: dist };
  },
  async 'esbuild, browser, no loader: the failure names the routes'(project, dist) {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: [join(project, 'browser.js')], bundle: true,
      format: 'esm', platform: 'browser', outdir: dist, logLevel: 'error' });
    writeFileSync(join(dist, 'index.html'), page('browser.js'));
    return { page: dist, expect: /can't fetch .*rasterquill\.wasm: 404; .*init\(\{ wasm \}\).*init\(\{ wasm: url \}\)/ };
  },
  async 'esbuild, Node, binary loader'(project, dist) {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: [join(project, 'node-loader.js')], bundle: true,
      format: 'esm', platform: 'node', target: 'node18', loader: { '.wasm': 'binary' }, outfile: join(dist, 'main.mjs'),
      logLevel: 'error' });
    return { node: join(dist, 'main.mjs') };
  },
  async 'esbuild, Node, no loader: the failure names the routes'(project, dist) {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: [join(project, 'node.js')], bundle: true, format: 'esm',
      platform: 'node', outfile: join(dist, 'main.mjs'), logLevel: 'error' });
    return { node: join(dist, 'main.mjs'), expect: /can't read .*rasterquill\.wasm: ENOENT.*init\(\{ wasm \}\)/ };
  },
  async 'rollup, browser, import-meta-assets'(project, dist) {
    const { rollup } = await import('rollup');
    const config = (await import(join(project, 'rollup.config.js'))).default;
    const bundle = await rollup({ ...config, input: join(project, config.input), onwarn() {} });
    await bundle.write({ ...config.output, dir: dist });
    await bundle.close();
    writeFileSync(join(dist, 'index.html'), page('browser.js'));
    return { page: dist };
  },
  async 'webpack 5, browser'(project, dist) {
    const { default: webpack } = await import('webpack');
    const stats = await promisify(webpack)({ mode: 'production', context: project,
      entry: './browser.js', output: { path: dist, filename: 'main.js' }, target: 'web' });
    if (stats.hasErrors()) throw new Error(stats.toString('errors-only'));
    writeFileSync(join(dist, 'index.html'), page('main.js'));
    return { page: dist };
  },
  async 'webpack 5, Node'(project, dist) {
    const { default: webpack } = await import('webpack');
    const stats = await promisify(webpack)({ mode: 'production', context: project,
      entry: './node.js', output: { path: dist, filename: 'main.cjs' }, target: 'node' });
    if (stats.hasErrors()) throw new Error(stats.toString('errors-only'));
    return { node: join(dist, 'main.cjs') };
  },
  async 'vite, browser'(project, dist) {
    const { build: viteBuild } = await import('vite');
    await viteBuild({ root: project, configFile: false, logLevel: 'error',
      build: { outDir: dist, emptyOutDir: true } });
    return { page: dist };
  },
  async 'parcel, browser'(project, dist) {
    const parcel = join(here, 'node_modules', '.bin', 'parcel');
    execFileSync(parcel, ['build', 'index.html', '--dist-dir', dist, '--no-cache',
      '--no-source-maps', '--log-level', 'error', '--cache-dir', join(work, 'parcel-cache')], { cwd: project, encoding: 'utf8' });
    return { page: dist };
  },
  // Jest runs ES modules (and so the package from CommonJS) with Node's VM modules only.
  async 'Jest, CommonJS test'(project, dist) {
    return { jest: 'require.test.cjs', dist };
  },
  async 'Jest, ES module test'(project, dist) {
    return { jest: 'import.test.js', dist };
  },
  // The README's examples, as the tarball ships them: those for Node run as they are (the one
  // for bundlers bundled by esbuild's Node line), each printing what its comments say; the page
  // shown in Chromium, its canvas read back.
  async "README's examples for Node"(project, dist) {
    mkdirSync(dist, { recursive: true });
    const readme = readFileSync(join(project, 'node_modules', 'rasterquill', 'README.md'), 'utf8');
    const blocks = [...readme.matchAll(/```js\n(.*?)```/gs)].map((found) => found[1]);
    if (blocks.length < 4) throw new Error(`only ${blocks.length} examples in the README`);
    writeFileSync(join(project, 'house.txt'), readFileSync(join(source, 'examples', 'house.txt')));
    const esbuild = await import('esbuild');
    const faults = [];
    for (const [n, block] of blocks.entries()) {
      let file = join(project, `readme-${n}.${block.includes('require(') ? 'cjs' : 'mjs'}`);
      writeFileSync(file, block);
      if (block.includes("'rasterquill/rasterquill.wasm'")) {
        const bundled = join(dist, `readme-${n}.mjs`);
        await esbuild.build({ entryPoints: [file], bundle: true, format: 'esm', platform: 'node',
          target: 'node18', loader: { '.wasm': 'binary' }, outfile: bundled, logLevel: 'error' });
        file = bundled;
      }
      // What a console.log prints is the comment on its line or the next.
      const said = [...block.matchAll(/console\.log\(.*\n?.*?\/\/ (.*)\n/g)].map((found) => `${found[1]}\n`);
      const ran = spawnSync(process.execPath, [file], { cwd: project, encoding: 'utf8' });
      if (ran.status !== 0) faults.push(`example ${n + 1} failed: ${ran.stderr}`);
      else if (ran.stdout !== said.join('')) {
        faults.push(`example ${n + 1} printed ${JSON.stringify(ran.stdout)}, not ${JSON.stringify(said.join(''))}`);
      }
    }
    const written = readFileSync(join(project, 'house.wbmp'));
    spawnSync(rasterQuill, ['house.txt', 'house-native.wbmp'], { cwd: project });
    if (!written.equals(readFileSync(join(project, 'house-native.wbmp')))) {
      faults.push("the example's house.wbmp is not rasterQuill's");
    }
    return { faults };
  },
  async "README's page in Chromium"(project) {
    const readme = readFileSync(join(project, 'node_modules', 'rasterquill', 'README.md'), 'utf8');
    const [, html] = /```html\n(.*?)```/s.exec(readme);
    // After the example, a probe writes the canvas's pixels as the decoded ones (1 white).
    const probe = `<pre id="out"></pre><script type="module">
      const canvas = document.getElementById('view');
      const out = document.getElementById('out');
      const look = () => {
        if (canvas.width === 300) return setTimeout(look, 10);
        const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        const pixels = Array.from({ length: data.length / 4 }, (_, i) => data[4 * i] === 255 ? 1 : 0);
        out.textContent = JSON.stringify({ decoded: { page: canvas.width + 'x' + canvas.height + ' ' + pixels.join('') } });
      };
      look();
    </script>`;
    writeFileSync(join(project, 'readme.html'), html + probe);
    const decoded = { page: nativeDecoded(/decodeWbmp\(textToWbmp\('(.*?)'\)\)/.exec(html)[1]
      .replace(/\\n/g, '\n')) };
    return { page: project, path: '/readme.html', expected: { images: {}, drawings: {}, decoded,
      refused: undefined } };
  },
  async 'Node, import, no bundler'(project) {
    return { node: join(project, 'node.js') };
  },
  async 'Node, require, no bundler'(project) {
    return { node: join(project, 'require.cjs') };
  },
};

// --- Running a build, comparing ----------------------------------------------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

async function inChromium(folder, page = '/') {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    try {
      const file = join(folder, normalize(path === '/' ? '/index.html' : path));
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' })
        .end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const profile = await mkdtemp(join(tmpdir(), 'rasterquill-consumer-'));
  try {
    const sandbox = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
    const { stdout } = await promisify(execFile)(browser, [
      '--headless=new', ...sandbox, '--disable-gpu', '--no-first-run',
      `--user-data-dir=${profile}`, '--virtual-time-budget=20000', '--dump-dom',
      `http://127.0.0.1:${server.address().port}${page}`,
    ], { timeout: 90000, maxBuffer: 64 << 20 });
    const found = /<pre id="out">(.*?)<\/pre>/s.exec(stdout);
    if (!found || found[1] === '') throw new Error(`the page wrote no result: ${stdout.slice(0, 500)}`);
    return JSON.parse(found[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
      .replace(/&amp;/g, '&'));
  } finally {
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

function inJest(project, test, dist) {
  mkdirSync(dist, { recursive: true });
  const results = join(dist, 'results.json');
  const ran = spawnSync(process.execPath, [join(here, 'node_modules', 'jest', 'bin', 'jest.js'),
    '--rootDir', project, '--ci', test], { cwd: project, encoding: 'utf8',
    env: { ...process.env, NODE_OPTIONS: '--experimental-vm-modules', RESULTS: results } });
  if (ran.status !== 0) return { error: ran.stderr };
  return JSON.parse(readFileSync(results, 'utf8'));
}

function inNode(file) {
  const ran = spawnSync(process.execPath, [file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (ran.status !== 0) return { error: ran.stderr };
  return JSON.parse(ran.stdout);
}

// Every difference between what a consumer gave and what the programs wrote, by name.
function differences(got, expected) {
  const found = [];
  for (const part of ['images', 'drawings', 'decoded']) {
    for (const [name, want] of Object.entries(expected[part])) {
      const have = got[part]?.[name];
      if (have === want) continue;
      if (typeof have !== 'string') {
        found.push(`${part} ${name}: missing`);
        continue;
      }
      let at = 0;
      while (at < want.length && have[at] === want[at]) ++at;
      found.push(`${part} ${name}: differs at ${part === 'images' ? `byte ${at / 2}` : `character ${at}`}` +
        ` of ${want.length}: ${JSON.stringify(have.slice(at, at + 16))} against ` +
        `${JSON.stringify(want.slice(at, at + 16))}`);
    }
  }
  if (JSON.stringify(got.refused) !== JSON.stringify(expected.refused)) {
    found.push(`refusal: ${JSON.stringify(got.refused)} against ${JSON.stringify(expected.refused)}`);
  }
  return found;
}

const project = installProject();
const expected = programs();
const table = [];
for (const [name, make] of Object.entries(consumers)) {
  if (only.length > 0 && !only.some((word) => name.includes(word))) continue;
  const start = Date.now();
  let verdict;
  try {
    const dist = join(project, 'dist', name.replace(/[^a-z0-9]+/gi, '-'));
    const built = await make(project, dist);
    // A build for the browser holds the browser entry, not the Node one (whose message for a
    // missing module names a path).
    if (built.page && !built.path) {
      const bundled = readdirSync(built.page, { recursive: true }).filter((file) => file.endsWith('.js'))
        .map((file) => readFileSync(join(built.page, file), 'utf8')).join('');
      if (bundled.includes('with the path of rasterquill.wasm')) throw new Error('it bundled the Node entry');
    }
    const got = built.faults ? { faults: built.faults } : built.page ? await inChromium(built.page, built.path)
      : built.jest ? inJest(project, built.jest, built.dist) : inNode(built.node);
    if (built.faults) {
      verdict = built.faults;
    } else if (built.expect) {
      verdict = built.expect.test(got.error ?? '') ? []
        : [`expected a failure matching ${built.expect}, got ${JSON.stringify(got).slice(0, 300)}`];
    } else {
      verdict = got.error ? [`failed: ${got.error}`] : differences(got, built.expected ?? expected);
    }
  } catch (error) {
    verdict = [`did not build or run: ${error.stack ?? error}`];
  }
  const seconds = ((Date.now() - start) / 1000).toFixed(1);
  table.push(`  ${verdict.length === 0 ? 'ok  ' : 'FAIL'} ${name} (${seconds} s)`);
  for (const line of verdict) failures.push(`${name}: ${line}`);
}
rmSync(work, { recursive: true, force: true });

console.log(`consumers of the packed tarball against ${build}:`);
console.log(table.join('\n'));
if (failures.length > 0) {
  console.error(failures.map((line) => `  ${line}`).join('\n'));
  process.exit(1);
}
