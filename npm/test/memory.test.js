// The module's memory under many calls on large inputs: every call succeeds with the same
// answer, and after the first round the memory does not grow, so no call leaks a block or
// leaves the allocator needing more.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { MAX_DECODE_PIXELS, decodeWbmp, textToWbmp, wbmpToText } from '../node.js';
import { initWatched } from './watched.js';

const memorySize = await initWatched();

// Pseudo-random bytes, the same each run.
function noise(length, seed) {
  const bytes = new Uint8Array(length);
  for (let i = 0, x = seed; i < length; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// A drawing of 6 MB: 3000 lines of up to 2000 characters, ink and paper at random.
const characters = noise(3000 * 2001, 1).map((byte, i) =>
  (i % 2001 === 2000 ? 0x0a : byte & 1 ? 0x23 : 0x2e));
const drawing = new TextDecoder().decode(characters);
// The largest image decodeWbmp decodes, its pixel bytes at random.
const side = Math.sqrt(MAX_DECODE_PIXELS);
const largest = noise(6 + MAX_DECODE_PIXELS / 8, 2);
largest.set([0, 0, 0xc0, 0x00, 0xc0, 0x00]);
// A drawing of no pixels: 500 000 empty lines.
const blank = '\n'.repeat(500000);
const same = (a, b) => Buffer.from(a.buffer, a.byteOffset, a.length).equals(b);

test('hundreds of calls on large inputs succeed alike, and the memory stops growing', () => {
  const image = textToWbmp(drawing);
  assert.deepEqual(image.subarray(0, 6), new Uint8Array([0, 0, 0x8f, 0x50, 0x97, 0x38]));
  const text = wbmpToText(image);
  assert.equal(text, drawing);
  const pixels = decodeWbmp(largest).pixels;
  assert.equal(pixels.length, MAX_DECODE_PIXELS);
  const last = largest.at(-1);
  const lastPixels = Uint8Array.from({ length: 8 }, (_, i) => (last >> (7 - i)) & 1);
  assert.deepEqual(pixels.subarray(-8), lastPixels);
  let grown = 0;
  const rounds = 200;
  for (let round = 0; round < rounds; ++round) {
    assert.ok(same(textToWbmp(drawing), image), `textToWbmp, round ${round}`);
    assert.equal(wbmpToText(image, { lineEnd: '\r\n' }).length, text.length + 3000);
    // One round in eight decode the largest image, the others the drawing's.
    const decoded = round % 8 === 0 ? decodeWbmp(largest).pixels : decodeWbmp(image).pixels;
    assert.ok(round % 8 !== 0 || same(decoded, pixels), `decodeWbmp, round ${round}`);
    assert.equal(decoded.length, round % 8 === 0 ? MAX_DECODE_PIXELS : 2000 * 3000);
    // Refusals in between give their blocks back too.
    assert.throws(() => decodeWbmp(image.subarray(0, image.length - 1)), { code: 'truncated' });
    assert.throws(() => textToWbmp(blank), { code: 'cant-create-image' });
    if (round === 0) grown = memorySize();
    assert.equal(memorySize(), grown, `the memory grew in round ${round}`);
  }
  assert.ok(grown > 16 * 2 ** 20, `the first round grew the memory (${grown} bytes)`);
});
