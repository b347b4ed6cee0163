// init with a module compiled already, in a process of its own.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import init, { wbmpToText } from '../node.js';

test('init takes a compiled WebAssembly.Module', async () => {
  const compiled = await WebAssembly.compile(
    await readFile(new URL('../rasterquill.wasm', import.meta.url)));
  await init({ wasm: compiled });
  assert.equal(wbmpToText(new Uint8Array([0, 0, 2, 1, 0x40])), '#.\n');
});
