// The formats of the table through the package: the table, each format's bytes of one small
// drawing, png's pixels as Pillow decodes them, every reader through imageToText and
// decodeImage, and each refusal, of a text, an image or an option.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { inflateSync } from 'node:zlib';

import init, {
  RasterQuillError,
  decodeImage,
  decodeWbmp,
  imageFormats,
  imageToText,
  textToImage,
  textToImageAsync,
  textToWbmp,
  wbmpToText,
} from '../node.js';

await init();

const bytes = (...values) => new Uint8Array(values);
const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const ascii = (data) => String.fromCharCode(...data);

// 5 x 3, as the formats' documentation draws it.
const drawing = '###.#\n#....\n##.##\n';

test('imageFormats lists the table: names, extensions, options, what is read back', () => {
  const listed = imageFormats().map(({ name, extension, options, reads, sync }) =>
    [name, extension, options.join(' '), reads, sync]);
  assert.deepEqual(listed, [
    ['wbmp', 'wbmp', '', true, true],
    ['pbm', 'pbm', '', true, true],
    ['xbm', 'xbm', 'name', true, true],
    ['c', 'h', 'name layout', false, true],
    ['bmp', 'bmp', '', true, true],
    ['png', 'png', '', false, false],
    ['escpos', 'bin', '', false, true],
  ]);
  for (const format of imageFormats()) assert.ok(format.description.length > 10, format.name);
  assert.equal(imageFormats(), imageFormats(), 'one list, read once');
  assert.ok(Object.isFrozen(imageFormats()) && Object.isFrozen(imageFormats()[0]));
});

test('textToImage writes each format of the drawing byte for byte', () => {
  const bmp = bytes(
    0x42, 0x4d, 74, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 1, 0,
    1, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
    0, 0, 0, 0, 0xff, 0xff, 0xff, 0, 0x20, 0, 0, 0, 0x78, 0, 0, 0, 0x10, 0, 0, 0);
  const cases = [
    ['wbmp', {}, bytes(0, 0, 5, 3, 0x10, 0x78, 0x20)],
    ['pbm', {}, latin1('P4\n5 3\n\xe8\x80\xd8')],
    ['xbm', {}, latin1('#define image_width 5\n#define image_height 3\n' +
      'static unsigned char image_bits[] = {\n   0x17, 0x01, 0x1b};\n')],
    ['xbm', { name: 'Logo_2' }, latin1('#define Logo_2_width 5\n#define Logo_2_height 3\n' +
      'static unsigned char Logo_2_bits[] = {\n   0x17, 0x01, 0x1b};\n')],
    ['bmp', {}, bmp],
    ['escpos', {}, bytes(0x1d, 0x76, 0x30, 0x00, 1, 0, 3, 0, 0xe8, 0x80, 0xd8)],
  ];
  for (const [format, options, file] of cases) {
    assert.deepEqual(textToImage(drawing, format, options), file, `${format} ${JSON.stringify(options)}`);
  }
  assert.deepEqual(textToImage(drawing), textToWbmp(drawing), 'wbmp when no format is named');
  // The C header: its sizes and its array in each layout.
  const c = [
    [{}, 'image', '  0xe8,\n  0x80,\n  0xd8,\n'],
    [{ layout: 'horizontal', name: 'logo' }, 'logo', '  0xe8,\n  0x80,\n  0xd8,\n'],
    [{ layout: 'vertical', name: 'logo' }, 'logo', '#define logo_pages 1\n', '  0x07, 0x05, 0x01, 0x04, 0x05,\n'],
  ];
  for (const [options, name, ...parts] of c) {
    const header = ascii(textToImage(drawing, 'c', options));
    for (const part of [`#define ${name}_width 5\n#define ${name}_height 3\n`,
      `static const unsigned char ${name}_bits[] RASTERQUILL_PROGMEM = {\n`, ...parts]) {
      assert.ok(header.includes(part), `${JSON.stringify(options)}: ${JSON.stringify(part)} in\n${header}`);
    }
  }
});

// The chunks of a PNG: [type, data] in order.
function chunks(file) {
  const found = [];
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  for (let at = 8; at < file.length; at += 12 + view.getUint32(at)) {
    found.push([ascii(file.subarray(at + 4, at + 8)), file.subarray(at + 8, at + 8 + view.getUint32(at))]);
  }
  return found;
}

// Debian's python3 with Pillow, which the tests use as PNG's consumer.
const python = ['/usr/bin/python3', 'python3'].find((program) =>
  spawnSync(program, ['-c', 'import PIL']).status === 0);
const noPillow = 'no python3 with Pillow (python3-pil): the PNGs are not decoded';
const skipPillow = !python && !process.env.RASTERQUILL_REQUIRE_TOOLS ? noPillow : false;

test('textToImageAsync writes png around the platform\'s deflate; Pillow reads its pixels', { skip: skipPillow }, async () => {
  assert.ok(python, noPillow);
  const small = await textToImageAsync(drawing, 'png');
  assert.deepEqual(small.subarray(0, 8), bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a));
  const [ihdr, idat, iend, ...more] = chunks(small);
  assert.deepEqual(ihdr, ['IHDR', bytes(0, 0, 0, 5, 0, 0, 0, 3, 1, 0, 0, 0, 0)]);
  assert.equal(idat[0], 'IDAT');
  assert.deepEqual(new Uint8Array(inflateSync(idat[1])), bytes(0, 0x10, 0, 0x78, 0, 0x20));
  assert.deepEqual([iend, more], [['IEND', bytes()], []]);
  // 4001 x 2700 of pseudo-random pixels: over 1 MiB deflated, two IDAT chunks.
  let seed = 7;
  const rows = Array.from({ length: 2700 }, () => Array.from({ length: 4001 }, () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed >>> 31 ? '#' : '.';
  }).join(''));
  const large = rows.join('\n');
  const file = await textToImageAsync(large, 'png');
  assert.equal(chunks(file).filter(([type]) => type === 'IDAT').length, 2);
  const folder = mkdtempSync(join(tmpdir(), 'rasterquill-png-'));
  try {
    for (const [text, png] of [[drawing, small], [large, file]]) {
      writeFileSync(join(folder, 'image.png'), png);
      // Mode 1 packs 8 pixels a byte, the leftmost in the top bit, 1 white: a WBMP's rows.
      const decoded = spawnSync(python, ['-c', 'import sys; from PIL import Image; ' +
        'image = Image.open(sys.argv[1]); image.load(); assert image.mode == "1", image.mode; ' +
        'sys.stdout.buffer.write(image.tobytes())', join(folder, 'image.png')], { maxBuffer: 2 ** 26 });
      assert.equal(decoded.status, 0, String(decoded.stderr));
      const wbmp = textToWbmp(text);
      assert.ok(Buffer.from(wbmp.subarray(wbmp.length - decoded.stdout.length)).equals(decoded.stdout));
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('textToImageAsync answers textToImage\'s file for the other formats, and rejects as it throws', async () => {
  for (const { name, sync } of imageFormats()) {
    if (sync) assert.deepEqual(await textToImageAsync(drawing, name), textToImage(drawing, name), name);
  }
  await assert.rejects(textToImageAsync(drawing, 'gif'), RangeError);
  await assert.rejects(textToImageAsync('\n', 'png'), { code: 'cant-create-image' });
  await assert.rejects(textToImageAsync(42, 'png'), TypeError);
});

// A top-down BMP (negative height) whose palette is white first, its rows 1 = black.
function topDownBmp() {
  const file = new Uint8Array(74);
  const view = new DataView(file.buffer);
  file.set([0x42, 0x4d]);
  for (const [at, value] of [[2, 74], [10, 62], [14, 40], [18, 5], [22, -3], [34, 12], [46, 2]]) {
    view.setInt32(at, value, true);
  }
  view.setUint16(26, 1, true);
  view.setUint16(28, 1, true);
  file.set([0xff, 0xff, 0xff, 0, 0, 0, 0, 0], 54);
  file.set([0xe8, 0, 0, 0, 0x80, 0, 0, 0, 0xd8, 0, 0, 0], 62);
  return file;
}

test('imageToText and decodeImage read every format wbmptotext reads, told by content', () => {
  const images = [
    ['wbmp', textToWbmp(drawing)],
    ['pbm P4', textToImage(drawing, 'pbm')],
    ['pbm P1, a comment', latin1('P1\n# drawn\n5 3\n1 1 1 0 1\n1 0 0 0 0\n11011\n')],
    ['xbm', textToImage(drawing, 'xbm', { name: 'logo' })],
    ['xbm as GIMP writes it', latin1('#define x_width 5\n#define x_height 3\n' +
      'static char x_bits[] = {\n  0x17, 0x01, 0x1b };\n')],
    ['bmp', textToImage(drawing, 'bmp')],
    ['bmp top-down, white first', topDownBmp()],
  ];
  const pixels = decodeWbmp(textToWbmp(drawing));
  for (const [what, image] of images) {
    assert.equal(imageToText(image), drawing, what);
    assert.equal(imageToText(image.buffer, { ink: 'X', paper: ' ', lineEnd: '\r\n' }),
      'XXX X\r\nX    \r\nXX XX\r\n', what);
    assert.deepEqual(decodeImage(image), pixels, what);
  }
});

test('each refusal throws a RasterQuillError with the reason the programs print', () => {
  const cantCreate = "can't create image: ";
  const reads = 'wbmp, pbm, xbm, bmp';
  const png = latin1('\x89PNG\r\n\x1a\n\0\0\0\rIHDR');
  const fourBits = topDownBmp();
  fourBits[28] = 4;
  const cases = [
    [() => textToImage('', 'pbm'), 'cant-read', "can't read the text"],
    [() => textToImage('\n', 'xbm'), 'cant-create-image', "can't create image"],
    [() => textToImage('#'.repeat(524281), 'escpos'), 'cant-create-image', `${cantCreate}the ` +
      "image is over 524280 pixels wide, more than an ESC/POS block's 16-bit row count holds"],
    [() => textToImage(`${'#'.repeat(8192)}${'\n'.repeat(4200)}`, 'c'), 'cant-create-image',
      `${cantCreate}the C array would be over 4 MiB, more than compilers take in one array in ` +
      'reasonable memory'],
    [() => imageToText(bytes(1, 0, 1, 1, 0)), 'unknown-format',
      `the image is none of the images wbmptotext reads: ${reads}`],
    [() => decodeImage(latin1('GIF89a')), 'unknown-format',
      `the image is none of the images wbmptotext reads: ${reads}`],
    [() => imageToText(png), 'format-not-read',
      `the image is png, a format wbmptotext does not read: it reads ${reads}`],
    [() => imageToText(textToImage(drawing, 'escpos')), 'format-not-read',
      `the image is escpos, a format wbmptotext does not read: it reads ${reads}`],
    [() => imageToText(fourBits), 'format-refused', 'the image is refused as bmp: a BMP of ' +
      'more than 1 bit a pixel: only 1-bit BMPs are read'],
    [() => decodeImage(latin1('P4\n5 3\n\xe8\x80')), 'format-refused',
      'the image is refused as pbm: the PBM ends before its rows do'],
    [() => imageToText(latin1('P5\n1 1\n255\n\0')), 'format-refused', 'the image is refused as ' +
      'pbm: a grey or colour netpbm image (P2, P3, P5, P6, P7): only bitmaps, P1 and P4, are read'],
    // A WBMP's refusals stay its own, and wbmpToText still reads WBMP alone.
    [() => imageToText(bytes(0, 0, 9, 2, 0, 0, 0)), 'truncated',
      'the image is truncated: it holds fewer pixel bytes than its header says'],
    [() => imageToText(bytes()), 'not-wbmp', 'the image is not a WBMP type 0 image: it ends inside its header'],
    [() => wbmpToText(textToImage(drawing, 'pbm')), 'not-wbmp',
      'the image is not a WBMP type 0 image: its type is not 0'],
  ];
  for (const [call, code, message] of cases) {
    assert.throws(call, (error) => {
      assert.ok(error instanceof RasterQuillError, String(error));
      assert.deepEqual([error.code, error.message], [code, message]);
      return true;
    }, message);
  }
});

test('a format, an option or a name the programs refuse is a RangeError, before the input', () => {
  const pbm = textToImage(drawing, 'pbm');
  const cases = [
    [() => textToImage(drawing, 'gif'), /format must be one of wbmp, pbm, xbm, c, bmp, png, escpos, not "gif"/],
    [() => textToImage(drawing, 'PBM'), /format must be one of/],
    [() => textToImage(drawing, null), /format must be one of .*, not null/],
    [() => textToImage(drawing, 'pbm', { name: 'x' }), /pbm takes no name/],
    [() => textToImage(drawing, 'xbm', { layout: 'vertical' }), /xbm takes no layout/],
    [() => textToImage(drawing, 'c', { layout: 'diagonal' }), /layout must be "horizontal" or "vertical", not "diagonal"/],
    [() => textToImage(drawing, 'c', { layout: 1 }), /layout must be/],
    [() => textToImage(drawing, 'png'), /png is made by textToImageAsync/],
    // An empty text too: the options are refused first, as the programs' usage.
    [() => textToImage('', 'pbm', { layout: 'vertical' }), /pbm takes no layout/],
    [() => imageToText(latin1('GIF89a'), { ink: '.' }), RangeError],
    [() => imageToText(pbm, { lineEnd: '\r' }), RangeError],
  ];
  for (const name of ['', '2x', 'a-b', 'caf\u00e9', 'a\0b', 'x'.repeat(57), 42]) {
    cases.push([() => textToImage(drawing, 'xbm', { name }),
      /name must be a C identifier of 1 to 56 ASCII letters, digits and underscores, not starting with a digit/]);
  }
  for (const [call, refusal] of cases) {
    assert.throws(call, (error) => {
      assert.ok(error instanceof RangeError, String(error));
      assert.match(error.message, refusal instanceof RegExp ? refusal : /^rasterquill: /);
      return true;
    });
  }
  assert.equal(ascii(textToImage(drawing, 'xbm', { name: 'x'.repeat(56) })).split('\n')[0],
    `#define ${'x'.repeat(56)}_width 5`);
  assert.throws(() => textToImage(42, 'pbm'), TypeError);
  assert.throws(() => imageToText('P4 5 3'), TypeError);
  assert.throws(() => decodeImage([0, 0, 1, 1, 0]), TypeError);
});
