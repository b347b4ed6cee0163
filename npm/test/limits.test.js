// The package's limits with real buffers (zero-filled, so the pages nobody writes cost
// nothing): an input past MAX_INPUT_BYTES, and an image whose drawing is longer than
// MAX_DRAWING_LENGTH, are refused before anything is copied into the module, which then has
// not grown; inputs and drawings at the limits are made, and the memory grows to the largest
// call's need.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  MAX_DRAWING_LENGTH,
  MAX_INPUT_BYTES,
  decodeWbmp,
  textToWbmp,
  wbmpToText,
} from '../node.js';
import { initWatched } from './watched.js';

const memorySize = await initWatched();

// A size in the WBMP multi-byte form.
function multiByte(value) {
  const bytes = [value & 0x7f];
  for (let rest = Math.floor(value / 128); rest > 0; rest = Math.floor(rest / 128)) {
    bytes.unshift(0x80 | (rest & 0x7f));
  }
  return bytes;
}

// An image of width x height of zero pixel bytes (black), with room for more bytes after.
function image(width, height, size = 0) {
  const header = [0, 0, ...multiByte(width), ...multiByte(height)];
  const bytes = new Uint8Array(Math.max(size, header.length + Math.ceil(width / 8) * height));
  bytes.set(header);
  return bytes;
}

const tooLong = {
  name: 'RasterQuillError',
  code: 'too-large',
  message: `the drawing is too long for a string: more than ${MAX_DRAWING_LENGTH} characters ` +
    '(MAX_DRAWING_LENGTH)',
};

test('inputs past MAX_INPUT_BYTES are too-large, refused before the copy', () => {
  const before = memorySize();
  for (const size of [MAX_INPUT_BYTES + 1, 2 ** 31 - 1, 3 * 2 ** 30, 2 ** 32 - 1, 2 ** 32]) {
    const input = image(1, 1, size);
    const calls = [[textToWbmp, 'text'], [wbmpToText, 'image'], [decodeWbmp, 'image']];
    for (const [call, what] of calls) {
      assert.throws(() => call(input), {
        name: 'RasterQuillError',
        code: 'too-large',
        message: `the ${what} is too large: more than ${MAX_INPUT_BYTES} bytes (MAX_INPUT_BYTES)`,
      }, `${call.name} of ${size} bytes`);
    }
  }
  // At the limit an image is taken, and only its header and pixels are copied in.
  const largest = image(1, 1, MAX_INPUT_BYTES);
  assert.equal(wbmpToText(largest), '#\n');
  assert.deepEqual(decodeWbmp(largest), { width: 1, height: 1, pixels: new Uint8Array([0]) });
  assert.equal(memorySize(), before, 'nothing was copied into the module');
});

test('an image whose drawing is too long for a string is too-large, from its header', () => {
  const before = memorySize();
  // 8192 x 65536: 64 MiB of pixels, a drawing of 8193 x 65536 characters.
  const large = image(8192, 65536);
  assert.throws(() => wbmpToText(large), tooLong);
  // MAX_DRAWING_LENGTH is 8 x 67108861: with CR LF, one character more a line.
  assert.throws(() => wbmpToText(image(7, MAX_DRAWING_LENGTH / 8), { lineEnd: '\r\n' }), tooLong);
  assert.throws(() => wbmpToText(image(MAX_DRAWING_LENGTH, 1)), tooLong);
  assert.equal(memorySize(), before, 'nothing was copied into the module');
});

test('a drawing of MAX_DRAWING_LENGTH is made', () => {
  const lines = MAX_DRAWING_LENGTH / 8;
  const largest = image(7, lines);
  largest[largest.length - 1] = 0xff; // the last row white
  const drawing = wbmpToText(largest);
  assert.equal(drawing.length, MAX_DRAWING_LENGTH);
  assert.equal(drawing.slice(0, 16), '#######\n#######\n');
  assert.equal(drawing.slice(-16), '#######\n.......\n');
  // The module held the image and one slice of the drawing at a time, not the drawing.
  assert.ok(memorySize() < largest.length + 2 ** 26, `the memory grew to ${memorySize()} bytes`);
});

// After the drawing's 87 MiB, the memory grows to the text's need, not to the sum of both.
test('a text of MAX_INPUT_BYTES is taken, in the memory the drawing had and more', () => {
  const text = new Uint8Array(MAX_INPUT_BYTES);
  text[0] = 0x23; // '#', then the first 0 byte ends the text
  assert.deepEqual(textToWbmp(text), new Uint8Array([0, 0, 1, 1, 0]));
  assert.ok(memorySize() < MAX_INPUT_BYTES + 2 ** 26, `the memory grew to ${memorySize()} bytes`);
});
