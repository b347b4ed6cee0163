// The TypeScript types, checked by the TypeScript compiler (a dev tool: npm ci) against
// types.ts under the strictest settings.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const tsc = fileURLToPath(new URL('../node_modules/typescript/bin/tsc', import.meta.url));
// Without the dev tools the test skips saying so, unless RASTERQUILL_REQUIRE_TOOLS is set (CI).
const missing = 'typescript not installed (npm ci): the types are not checked';
const skip = !existsSync(tsc) && !process.env.RASTERQUILL_REQUIRE_TOOLS ? missing : false;

test('the types accept the API as documented and refuse what it refuses', { skip }, () => {
  assert.ok(existsSync(tsc), missing);
  const types = fileURLToPath(new URL('types.ts', import.meta.url));
  execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module',
    'nodenext', '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', types],
  { encoding: 'utf8' });
});
