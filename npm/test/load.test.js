// A refused init: bad bytes, a module that is not rasterquill.wasm, a fetch that failed. Each
// rejects, leaves the conversions unloaded and lets a later init() load.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import init, { textToWbmp } from '../node.js';
import initForBrowsers from '../index.js';

const ours = new Uint8Array(await readFile(new URL('../rasterquill.wasm', import.meta.url)));

// The offset of each export's name in the binary, from its export section (id 7).
function exportNames(wasm) {
  let at = 8; // past the magic number and the version
  const leb = () => {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const byte = wasm[at++];
      value += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) return value;
    }
  };
  while (at < wasm.length) {
    const id = wasm[at++];
    const size = leb();
    if (id === 7) {
      const names = new Map();
      for (let count = leb(); count > 0; --count) {
        const length = leb();
        names.set(new TextDecoder().decode(wasm.subarray(at, at + length)), at);
        at += length + 1; // the name, its kind
        leb(); // its index
      }
      return names;
    }
    at += size;
  }
  throw new Error('no export section');
}

// Our module with one export renamed (its first letter made 'X'): valid, almost ours.
function without(name) {
  const wasm = ours.slice();
  wasm[exportNames(ours).get(name)] = 0x58;
  return wasm;
}

// (module (import "env" "clock" (func))): valid, but needs what the package does not give.
const importsClock = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0,
  2, 0xd, 1, 3, 0x65, 0x6e, 0x76, 5, 0x63, 0x6c, 0x6f, 0x63, 0x6b, 0, 0]);

test('a refused init rejects, leaves nothing loaded, and a later init() loads', async () => {
  const needed = ['memory', '_initialize', 'rq_alloc', 'rq_release', 'rq_result', 'rq_reason',
    'rq_longest_header', 'rq_image_header', 'rq_text_to_wbmp', 'rq_wbmp_to_text', 'rq_decode',
    'rq_valid_ink', 'rq_valid_paper', 'rq_formats_result', 'rq_formats_reason', 'rq_format_count',
    'rq_format_row', 'rq_max_name_bytes', 'rq_check_name', 'rq_text_to_format',
    'rq_text_to_scanlines', 'rq_png_file', 'rq_image_to_wbmp', 'rq_picture_result',
    'rq_picture_max_pixels', 'rq_picture_max_side', 'rq_picture_to_drawing', 'rq_picture_to_wbmp'];
  const notOurs = 'rasterquill: the module given is not rasterquill.wasm: ';
  const cases = [
    [() => init({ wasm: new Uint8Array([1, 2, 3]) }), WebAssembly.CompileError],
    // The empty module: its magic number and version only.
    [() => init({ wasm: ours.subarray(0, 8) }),
      { name: 'TypeError', message: `${notOurs}it has no memory export "memory"` }],
    [() => init({ wasm: importsClock }),
      { name: 'TypeError', message: `${notOurs}it imports "env" "clock"` }],
    [() => init({ wasm: 42 }),
      { name: 'TypeError', message: /options\.wasm must be an ArrayBuffer, a view of one/ }],
    // A string is the module's path (a URL in a browser).
    [() => init({ wasm: 'no/such/rasterquill.wasm' }),
      { name: 'Error', message: /^rasterquill: can't read no\/such\/rasterquill\.wasm: ENOENT/ }],
    // The browser entry fetches rasterquill.wasm, which Node's fetch does not do for a file.
    [() => initForBrowsers(), { name: 'Error', message: /can't fetch file:.*: fetch failed; / }],
    ...needed.map((name) => [() => init({ wasm: without(name) }),
      { name: 'TypeError', message:
        `${notOurs}it has no ${name === 'memory' ? 'memory' : 'function'} export "${name}"` }]),
  ];
  for (const [call, rejection] of cases) {
    await assert.rejects(call(), rejection);
    assert.throws(() => textToWbmp('#'), { message: /await init\(\)/ }, 'nothing was loaded');
  }
  await init();
  assert.deepEqual(textToWbmp('#.\n'), new Uint8Array([0, 0, 2, 1, 0x40]));
});
