// The tarball npm pack makes: it holds the package's files and no others, and it installs with
// the network cut off into a project that then converts through it, from both entry points.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const packageFolder = fileURLToPath(new URL('..', import.meta.url));

function npmFound() {
  try {
    execFileSync('npm', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Without npm the test skips saying so, unless RASTERQUILL_REQUIRE_TOOLS is set (CI).
const found = npmFound();
const missing = 'npm not found: the tarball is not checked';
const skip = !found && !process.env.RASTERQUILL_REQUIRE_TOOLS ? missing : false;

test('npm pack makes a tarball that installs offline and converts', { skip }, () => {
  assert.ok(found, missing);
  const work = mkdtempSync(join(tmpdir(), 'rasterquill-pack-'));
  try {
    const npm = (args, cwd) =>
      execFileSync('npm', [...args, '--offline', '--no-audit', '--no-fund', '--loglevel=error'],
        { cwd, encoding: 'utf8', env: { ...process.env, npm_config_cache: join(work, 'cache') } });
    const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', work], packageFolder));
    assert.deepEqual(packed.files.map((file) => file.path).sort(), [
      'CHANGELOG.md', 'LICENSE', 'README.md', 'core.js', 'formats.js',
      'index.cjs', 'index.d.cts', 'index.d.ts',
      'index.js', 'node.js', 'package.json', 'picture.js', 'rasterquill.wasm',
      'rasterquill.wasm.d.cts', 'rasterquill.wasm.d.ts',
    ]);
    const project = join(work, 'project');
    execFileSync('mkdir', [project]);
    writeFileSync(join(project, 'package.json'), '{"name": "user", "private": true, "type": "module"}');
    npm(['install', join(work, packed.filename)], project);
    // The Node entry finds its module itself; the browser entry, as a bundler for the web
    // resolves it, is handed the module's bytes (Node's fetch reads no files).
    const use = [
      "import init, { pictureToDrawing, textToImage, textToWbmp, wbmpToText } from 'rasterquill';",
      "import { readFile } from 'node:fs/promises';",
      'const wasm = process.argv[2] &&',
      "  await readFile(new URL('./node_modules/rasterquill/rasterquill.wasm', import.meta.url));",
      'await init(wasm ? { wasm } : undefined);',
      "const image = textToWbmp('#.#\\n');",
      "process.stdout.write(Buffer.from(image).toString('hex') + ' ' + wbmpToText(image));",
      "process.stdout.write(Buffer.from(textToImage('#.#\\n', 'pbm')).toString('hex'));",
      "process.stdout.write(pictureToDrawing(new Uint8Array(4).fill(255), 1, 1, { width: 2, height: 1 }));",
    ];
    writeFileSync(join(project, 'use.js'), use.join('\n'));
    for (const args of [['use.js'], ['--conditions=browser', 'use.js', 'bytes']]) {
      assert.equal(execFileSync('node', args, { cwd: project, encoding: 'utf8' }),
        '0000030140 #.#\n50340a3320310aa0..\n', args.join(' '));
    }
    const installed = JSON.parse(readFileSync(
      join(project, 'node_modules', 'rasterquill', 'package.json'), 'utf8'));
    assert.equal(installed.name, 'rasterquill');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
