// The TypeScript types, checked by the TypeScript compiler (a dev tool: npm ci) against
// types.ts under the strictest settings; and the codes of its exhaustive switch against the
// codes the package throws.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import init, {
  MAX_INPUT_BYTES,
  decodeWbmp,
  imageToText,
  textToImage,
  textToWbmp,
  wbmpToText,
} from '../node.js';

const tsc = fileURLToPath(new URL('../node_modules/typescript/bin/tsc', import.meta.url));
// Without the dev tools the test skips saying so, unless RASTERQUILL_REQUIRE_TOOLS is set (CI).
const missing = 'typescript not installed (npm ci): the types are not checked';
const skip = !existsSync(tsc) && !process.env.RASTERQUILL_REQUIRE_TOOLS ? missing : false;

test('the types accept the API as documented and refuse what it refuses', { skip }, () => {
  assert.ok(existsSync(tsc), missing);
  const types = fileURLToPath(new URL('types.ts', import.meta.url));
  try {
    execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module',
      'nodenext', '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', types],
    { encoding: 'utf8' });
  } catch (error) {
    assert.fail(`tsc refused types.ts:\n${error.stdout}`);
  }
});

test('the switch over the codes has every code the package throws, and no other', async () => {
  await init();
  const switched = [...readFileSync(new URL('types.ts', import.meta.url), 'utf8')
    .matchAll(/^ {4}case '([a-z-]+)':$/gm)].map((found) => found[1]);
  const calls = [
    () => textToWbmp(''),
    () => textToWbmp('\n'),
    () => wbmpToText(new Uint8Array([1, 0, 1, 1, 0])),
    () => decodeWbmp(new Uint8Array([0, 0, 9, 1, 0])),
    () => decodeWbmp(new Uint8Array(MAX_INPUT_BYTES + 1)),
    // A 1 GiB image of a 1 MiB text: its file does not fit beside it in the module's 2 GiB.
    () => textToWbmp('#'.repeat(2 ** 20) + '\n'.repeat(2 ** 13 - 1)),
    () => imageToText(new Uint8Array([1])),
    () => imageToText(textToImage('#', 'escpos')),
    () => imageToText(new TextEncoder().encode('P4\n9 9\n')),
  ];
  const thrown = calls.map((call) => {
    try {
      call();
    } catch (error) {
      return error.code;
    }
    return 'nothing thrown';
  });
  assert.deepEqual(thrown.sort(), switched.sort());
});
