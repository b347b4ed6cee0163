// The browser entry compiles a module served as application/wasm while it arrives.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import init, { wbmpToText } from '../index.js';

const wasm = await readFile(new URL('../rasterquill.wasm', import.meta.url));
globalThis.fetch = async () => new Response(wasm, { headers: { 'content-type': 'application/wasm' } });
let streamed = 0;
const compileStreaming = WebAssembly.compileStreaming;
WebAssembly.compileStreaming = (response) => {
  streamed += 1;
  return compileStreaming.call(WebAssembly, response);
};

test('a module served as application/wasm is compiled as it streams', async () => {
  await init({ wasm: new URL('https://example.org/rasterquill.wasm') });
  assert.equal(streamed, 1);
  assert.equal(wbmpToText(new Uint8Array([0, 0, 2, 1, 0x40])), '#.\n');
});
