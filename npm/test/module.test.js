// init with a module compiled already, in a process of its own; with its bytes in a view, each
// in a process of its own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import init, { wbmpToText } from '../node.js';

test('init takes a compiled WebAssembly.Module', async () => {
  const compiled = await WebAssembly.compile(
    await readFile(new URL('../rasterquill.wasm', import.meta.url)));
  await init({ wasm: compiled });
  assert.equal(wbmpToText(new Uint8Array([0, 0, 2, 1, 0x40])), '#.\n');
});

// A DataView and a Uint8Array over the module's bytes inside a larger buffer, 0xFF around them.
test('init takes the bytes in any view, at its offset', () => {
  const url = (path) => JSON.stringify(new URL(path, import.meta.url).href);
  const views = ['new DataView(buffer, 5, wasm.length)', 'new Uint8Array(buffer, 5, wasm.length)'];
  for (const view of views) {
    const use = `
      import { readFile } from 'node:fs/promises';
      import init, { textToWbmp } from ${url('../node.js')};
      const wasm = await readFile(new URL(${url('../rasterquill.wasm')}));
      const buffer = new ArrayBuffer(5 + wasm.length + 7);
      new Uint8Array(buffer).fill(0xff).set(wasm, 5);
      await init({ wasm: ${view} });
      process.stdout.write(Buffer.from(textToWbmp('#.')).toString('hex'));`;
    assert.equal(execFileSync(process.execPath, ['--input-type=module', '-e', use],
      { encoding: 'utf8' }), '0000020140', view);
  }
});
