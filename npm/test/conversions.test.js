// The four exports in Node: images of drawings byte for byte (the loader's rules included),
// drawings of images with each option, decoded pixels, and each refusal with its reason.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import init, {
  MAX_DECODE_PIXELS,
  RasterQuillError,
  decodeWbmp,
  textToWbmp,
  wbmpToText,
} from '../node.js';

await init();

const bytes = (...values) => new Uint8Array(values);
const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

test('textToWbmp gives the image of each drawing, under the loader rules', () => {
  const cases = [
    ['#.#\n#\n', bytes(0, 0, 3, 2, 0x40, 0x60)],
    ['#.#\r\n#\r\n', bytes(0, 0, 3, 2, 0x40, 0x60)],
    ['#.#\n#', bytes(0, 0, 3, 2, 0x40, 0x60)],
    ['a\rb\n', bytes(0, 0, 3, 1, 0x00)], // a lone CR is ink
    ['#\x1A\n#\n', bytes(0, 0, 1, 1, 0x00)], // Ctrl-Z ends the text
    ['ab\ncd\0ef\n', bytes(0, 0, 2, 2, 0x00, 0x00)], // so does the first 0 byte
    ['.........\n', bytes(0, 0, 9, 1, 0xff, 0x80)],
    ['\n\n#\n', bytes(0, 0, 1, 3, 0x80, 0x80, 0x00)],
    ['\u00e9.\n', bytes(0, 0, 3, 1, 0x20)], // a string is UTF-8: two bytes of ink
    [latin1('\xEF\xBB\xBF#.\r\n'), bytes(0, 0, 2, 1, 0x40)], // the UTF-8 mark is dropped
    [latin1('\xFF\xFE#\0.\0\r\0\n\0\xE9\0'), bytes(0, 0, 2, 2, 0x40, 0x40)], // UTF-16 LE
    [latin1('\xFE\xFF\0#\0.\0\n'), bytes(0, 0, 2, 1, 0x40)], // UTF-16 BE
    [latin1('#.#\n').buffer, bytes(0, 0, 3, 1, 0x40)], // an ArrayBuffer
    ['#'.repeat(128), bytes(0, 0, 0x81, 0x00, 1, ...new Array(16).fill(0))],
  ];
  for (const [input, image] of cases) {
    assert.deepEqual(textToWbmp(input), image, JSON.stringify(String(input)));
  }
});

test('wbmpToText draws with each ink, paper and line end, and decodeWbmp gives the pixels', () => {
  // 10 x 2: the second row's last byte holds padding bits that are no pixels.
  const image = bytes(0, 0, 10, 2, 0x5a, 0x40, 0xff, 0xff);
  const cases = [
    [{}, '#.#..#.##.\n..........\n'],
    [{ ink: 'X', paper: ' ' }, 'X X  X XX \n          \n'],
    [{ lineEnd: '\r\n' }, '#.#..#.##.\r\n..........\r\n'],
    [{ ink: '~', paper: '.', lineEnd: '\n' }, '~.~..~.~~.\n..........\n'],
  ];
  for (const [options, drawing] of cases) {
    assert.equal(wbmpToText(image, options), drawing, JSON.stringify(options));
  }
  assert.equal(wbmpToText(image.buffer), '#.#..#.##.\n..........\n');
  assert.deepEqual(decodeWbmp(image), {
    width: 10,
    height: 2,
    pixels: bytes(0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
  });
  // The drawing turns back into the same image.
  assert.deepEqual(textToWbmp(wbmpToText(image)), bytes(0, 0, 10, 2, 0x5a, 0x40, 0xff, 0xc0));
});

test('each refusal throws a RasterQuillError with the reason the programs print', () => {
  const notWbmp = 'the image is not a WBMP type 0 image: ';
  const truncated =
    'the image is truncated: it holds fewer pixel bytes than its header says';
  const cases = [
    [() => textToWbmp(''), 'cant-read', "can't read the text"],
    [() => textToWbmp(new Uint8Array()), 'cant-read', "can't read the text"],
    [() => textToWbmp('\n'), 'cant-create-image', "can't create image"],
    [() => textToWbmp('\x1A#'), 'cant-create-image', "can't create image"],
    [() => textToWbmp(latin1('\xEF\xBB\xBF')), 'cant-create-image', "can't create image"],
    [() => wbmpToText(bytes(1, 0, 1, 1, 0)), 'not-wbmp', `${notWbmp}its type is not 0`],
    [() => wbmpToText(bytes(0, 1, 1, 1, 0)), 'not-wbmp', `${notWbmp}it has extension headers`],
    [() => wbmpToText(bytes(0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 1, 1)), 'not-wbmp',
      `${notWbmp}a size is longer than 5 bytes or over 32 bits`],
    [() => wbmpToText(bytes(0, 0, 0, 1)), 'not-wbmp', `${notWbmp}its width or height is 0`],
    [() => wbmpToText(bytes(0, 0, 1)), 'not-wbmp', `${notWbmp}it ends inside its header`],
    [() => wbmpToText(bytes()), 'not-wbmp', `${notWbmp}it ends inside its header`],
    [() => wbmpToText(bytes(0, 0, 9, 2, 0, 0, 0)), 'truncated', truncated],
    [() => decodeWbmp(bytes(0, 0, 9, 2, 0, 0, 0)), 'truncated', truncated],
    [() => decodeWbmp(bytes(2, 0, 1, 1, 0)), 'not-wbmp', `${notWbmp}its type is not 0`],
    // 8193 x 8192, promised by a header alone: refused before any pixel is read.
    [() => decodeWbmp(bytes(0, 0, 0xc0, 0x01, 0xc0, 0x00)), 'truncated', truncated],
  ];
  for (const [call, code, message] of cases) {
    assert.throws(call, (error) => {
      assert.ok(error instanceof RasterQuillError, String(error));
      assert.ok(error instanceof Error);
      assert.equal(error.name, 'RasterQuillError');
      assert.equal(error.code, code);
      assert.equal(error.message, message);
      return true;
    }, message);
  }
});

test('decodeWbmp refuses more than MAX_DECODE_PIXELS, and decodes exactly that many', () => {
  const side = Math.sqrt(MAX_DECODE_PIXELS); // 8192: 81 C0 00 in the multi-byte form
  const header = [0, 0, 0xc0, 0x00];
  const rows = new Uint8Array((side / 8) * side).fill(0xff);
  const file = (height) => {
    const heightBytes = height === side ? [0xc0, 0x00] : [0xc0, 0x01];
    const data = new Uint8Array(header.length + heightBytes.length + rows.length + side / 8);
    data.set([...header, ...heightBytes]);
    data.set(rows, header.length + heightBytes.length);
    return data;
  };
  const decoded = decodeWbmp(file(side));
  assert.equal(decoded.pixels.length, MAX_DECODE_PIXELS);
  assert.equal(decoded.pixels.indexOf(0), -1);
  assert.throws(() => decodeWbmp(file(side + 1)), {
    name: 'RasterQuillError',
    code: 'too-large',
    message: `the image is too large to decode: more than ${MAX_DECODE_PIXELS} pixels`,
  });
});

test('options and inputs outside their rules are refused as arguments', () => {
  const image = bytes(0, 0, 1, 1, 0);
  const cases = [
    [() => wbmpToText(image, { ink: '.' }), RangeError],
    [() => wbmpToText(image, { ink: ' ' }), RangeError],
    [() => wbmpToText(image, { ink: '##' }), RangeError],
    [() => wbmpToText(image, { ink: '\u00e9' }), RangeError],
    // Past U+00FF, with a low byte that would be valid: 'A', space, '.'.
    [() => wbmpToText(image, { ink: '\u0141' }), RangeError],
    [() => wbmpToText(image, { paper: '\u0120' }), RangeError],
    [() => wbmpToText(image, { paper: '\u012e' }), RangeError],
    [() => wbmpToText(image, { ink: '' }), RangeError],
    [() => wbmpToText(image, { paper: '' }), RangeError],
    [() => wbmpToText(image, { paper: '#' }), RangeError],
    [() => wbmpToText(image, { lineEnd: '\r' }), RangeError],
    [() => wbmpToText('0 0 1 1 0'), TypeError],
    [() => decodeWbmp([0, 0, 1, 1, 0]), TypeError],
    [() => textToWbmp(42), TypeError],
  ];
  for (const [call, kind] of cases) assert.throws(call, kind);
});
