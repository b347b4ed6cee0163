#!/usr/bin/env node
// The package as npm publishes it: the tarball's files and their modes, the LICENSE the same as
// the project's, publint --strict and attw --pack silent, and the types of the installed
// tarball compiled by tsc --strict for consumers under node16, nodenext and bundler resolution,
// with TypeScript 5.0, 5.9 and the newest (npm/'s dev tools), without the DOM library or Node's
// types, with the DOM library and with Node's types. Exits 1 listing each failure.
//
// Usage: node tests/npm/package-checks.mjs   (after npm ci in npm/)
import { execFile, execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = fileURLToPath(new URL('.', import.meta.url));
const source = resolve(here, '../..');
const packageFolder = join(source, 'npm');
const tools = join(packageFolder, 'node_modules');
const compilers = ['typescript-5.0', 'typescript', 'typescript-newest'];
for (const tool of ['publint', '@arethetypeswrong/cli', '@types/node', ...compilers]) {
  if (!existsSync(join(tools, tool))) {
    // Skipped saying why, unless RASTERQUILL_REQUIRE_TOOLS is set (CI).
    const why = `${tool} is not installed: run npm ci in ${packageFolder}`;
    if (process.env.RASTERQUILL_REQUIRE_TOOLS) {
      console.error(`package-checks: ${why}`);
      process.exit(2);
    }
    console.log(`skipped: ${why}`);
    process.exit(0);
  }
}

const failures = [];
const passed = [];
const work = mkdtempSync(join(tmpdir(), 'rasterquill-package-'));
const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund',
  '--loglevel=error'], { cwd, encoding: 'utf8' });

function check(what, call) {
  try {
    call();
    passed.push(what);
  } catch (error) {
    failures.push(`${what}: ${error.stdout ?? ''}${error.stderr ?? ''}${error.stdout ? '' : error.message}`);
  }
}

try {
  const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', work], packageFolder));
  check('every file in the tarball is readable and none executable (0644)', () => {
    const wrong = packed.files.filter((file) => (file.mode & 0o777) !== 0o644)
      .map((file) => `${file.path} ${(file.mode & 0o777).toString(8)}`);
    if (wrong.length > 0) throw new Error(wrong.join(', '));
  });
  check('the tarball has LICENSE and CHANGELOG.md; LICENSE is the project\'s', () => {
    const paths = packed.files.map((file) => file.path);
    for (const path of ['LICENSE', 'CHANGELOG.md']) {
      if (!paths.includes(path)) throw new Error(`no ${path} in ${paths.join(' ')}`);
    }
    if (!readFileSync(join(packageFolder, 'LICENSE')).equals(readFileSync(join(source, 'LICENSE')))) {
      throw new Error('npm/LICENSE differs from LICENSE');
    }
  });
  check('index.d.cts, the types for require(), is index.d.ts', () => {
    if (!readFileSync(join(packageFolder, 'index.d.cts')).equals(readFileSync(join(packageFolder, 'index.d.ts')))) {
      throw new Error('npm/index.d.cts differs from npm/index.d.ts: copy it');
    }
  });
  const bin = (name) => join(tools, '.bin', name);
  check('publint --strict', () => execFileSync(bin('publint'), ['--strict'],
    { cwd: packageFolder, encoding: 'utf8' }));
  check('attw --pack', () => execFileSync(bin('attw'), ['--pack', '.', '--format', 'table-flipped'],
    { cwd: packageFolder, encoding: 'utf8' }));

  // The types of the tarball as installed, compiled from a consumer's project.
  const project = join(work, 'project');
  cpSync(join(here, 'types'), project, { recursive: true });
  writeFileSync(join(project, 'package.json'), '{"name": "consumer", "private": true, "type": "module"}');
  npm(['install', '--offline', '--no-package-lock', join(work, packed.filename)], project);
  const resolutions = { node16: 'node16', nodenext: 'nodenext', bundler: 'esnext' };
  const libraries = {
    'no DOM, no Node types': { lib: ['es2022'], types: [], files: ['esm.ts', 'cjs.cts'] },
    'the DOM library': { lib: ['es2022', 'dom'], types: [], files: ['esm.ts', 'dom.ts'] },
    "Node's types": { lib: ['es2022'], types: ['node'], files: ['esm.ts', 'node.ts'] },
  };
  const runs = [];
  for (const compiler of compilers) {
    const version = JSON.parse(readFileSync(join(tools, compiler, 'package.json'), 'utf8')).version;
    for (const [resolution, module] of Object.entries(resolutions)) {
      for (const [libraryName, { lib, types, files }] of Object.entries(libraries)) {
        // Node's types of today need TypeScript 5.2 on (its disposables); 5.0 is checked with
        // the DOM library and with neither.
        if (types.length > 0 && compiler === 'typescript-5.0') continue;
        const what = `tsc ${version} --strict, ${resolution} resolution, ${libraryName}`;
        const config = join(project, `tsconfig-${runs.length}.json`);
        writeFileSync(config, JSON.stringify({
          compilerOptions: {
            strict: true, noEmit: true, target: 'es2022', module, moduleResolution: resolution,
            lib, types, typeRoots: [join(tools, '@types')],
          },
          // A CommonJS file is a consumer only where Node's resolution tells the formats apart.
          files: files.filter((file) => resolution !== 'bundler' || !file.endsWith('.cts')),
        }));
        runs.push({ what, args: [join(tools, compiler, 'bin', 'tsc'), '-p', config] });
      }
    }
  }
  // A few compilers at a time.
  const pending = [...runs];
  await Promise.all(Array.from({ length: 4 }, async () => {
    for (let run = pending.shift(); run; run = pending.shift()) {
      try {
        await promisify(execFile)(process.execPath, run.args, { cwd: project, encoding: 'utf8' });
        passed.push(run.what);
      } catch (error) {
        failures.push(`${run.what}: ${error.stdout}${error.stderr}`);
      }
    }
  }));
} finally {
  rmSync(work, { recursive: true, force: true });
}

console.log(`package-checks: ${passed.length} passed, ${failures.length} failed`);
for (const what of passed) console.log(`  ok   ${what}`);
if (failures.length > 0) {
  for (const failure of failures) console.error(`  FAIL ${failure}`);
  process.exit(1);
}
