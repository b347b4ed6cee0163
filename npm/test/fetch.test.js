// The browser entry's fetch, over a stand-in for fetch: a missing module and a page that is
// no module are refused naming the two routes (the module file through a bundler's loader, or
// its URL); the URL given to init is the one fetched; a module is taken whether or not the
// server says application/wasm (compiled while it arrives when it does).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import init, { textToWbmp } from '../index.js';

const wasm = await readFile(new URL('../rasterquill.wasm', import.meta.url));
const routes = /init\(\{ wasm \}\).*init\(\{ wasm: url \}\)/;
const fetched = [];
let answer;
globalThis.fetch = async (url) => {
  fetched.push(String(url));
  return answer();
};
const streamed = [];
const compileStreaming = WebAssembly.compileStreaming;
WebAssembly.compileStreaming = (response) => {
  streamed.push(response.headers.get('content-type'));
  return compileStreaming.call(WebAssembly, response);
};

test('a module not found is refused naming the routes; one found is taken however served', async () => {
  const cases = [
    [() => new Response('not here', { status: 404 }), /can't fetch .*rasterquill\.wasm: 404; /],
    [() => new Response('<!doctype html>', { headers: { 'content-type': 'text/html' } }),
      /rasterquill\.wasm is no WebAssembly module; /],
    [() => { throw new TypeError('network down'); }, /can't fetch .*: network down; /],
  ];
  for (const [respond, message] of cases) {
    answer = respond;
    await assert.rejects(init(), (error) => {
      assert.match(error.message, message);
      assert.match(error.message, routes);
      return true;
    });
  }
  assert.ok(fetched.every((url) => url.endsWith('/rasterquill.wasm')), fetched.join(' '));
  // Bytes with no type: read whole, not streamed; then the URL given is the one fetched.
  answer = () => new Response(wasm);
  await init({ wasm: 'https://example.org/modules/rasterquill.wasm' });
  assert.equal(fetched.at(-1), 'https://example.org/modules/rasterquill.wasm');
  assert.deepEqual(streamed, []);
  assert.deepEqual(textToWbmp('#.\n'), new Uint8Array([0, 0, 2, 1, 0x40]));
});
