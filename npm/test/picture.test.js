// The picture operations through the package, held to the picture module's own goldens
// (tests/picture_test.cpp, computed by an independent program and, for Floyd-Steinberg at 129
// and the threshold, equal to Pillow's): each method, fit, fill and stretch over a background,
// transparency; the WBMP of the same image; every option and limit refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import init, { RasterQuillError, pictureToDrawing, pictureToWbmp, textToWbmp } from '../node.js';

await init();

// A picture drawn in characters: '#' black, '.' white, ' ' transparent black.
function pictureOf(rows) {
  const rgba = [];
  for (const row of rows) {
    for (const c of row) {
      const v = c === '.' ? 255 : 0;
      rgba.push(v, v, v, c === ' ' ? 0 : 255);
    }
  }
  return [new Uint8Array(rgba), rows[0].length, rows.length];
}

// An opaque grey picture, row by row.
const greyPicture = (greys, width, height) =>
  [new Uint8ClampedArray(greys.flatMap((g) => [g, g, g, 255])), width, height];
// 16 x 4, grey 17 x column; 8 x 8, 255 (x + y) / 14; bars that push errors past 0 and 255.
const ramp = greyPicture(Array.from({ length: 64 }, (_, i) => 17 * (i % 16)), 16, 4);
const diagonal = greyPicture(Array.from({ length: 64 }, (_, i) =>
  Math.floor((255 * ((i % 8) + Math.floor(i / 8)) + 7) / 14)), 8, 8);
const bars = greyPicture([200, 0, 0, 0, 130, 130, 130, 130, 250, 250, 250, 250, 20, 20, 20, 20,
  200, 0, 0, 0, 130, 130, 130, 130, 250, 250, 250, 250, 20, 20, 20, 20], 8, 4);

const same = ([, width, height]) => ({ width, height, fit: 'stretch' });

test('each method gives the picture module\'s golden image', () => {
  const cases = [
    [ramp, { method: 'threshold' }, '########........'.repeat(4).replace(/(.{16})/g, '$1\n')],
    [ramp, { method: 'floyd-steinberg' },
      '######.#.#......\n####.#.#..#.....\n#####.##.#..#...\n###.##.#.#......\n'],
    [ramp, { method: 'floyd-steinberg', threshold: 129 },
      '######.#.#......\n####.##.#..#....\n#####.#.#.#.....\n###.##.#...#....\n'],
    [ramp, { method: 'atkinson' },
      '#######..#......\n#####.##........\n#####..##.#.....\n#######...#.....\n'],
    [ramp, { method: 'bayer4' },
      '####.#.#........\n#####.#.#.#.....\n##.#.#.#.#......\n#######.#.#.#...\n'],
    [ramp, { method: 'bayer8' },
      '##.#.#.#........\n#####.#.#.#.....\n##.#.#.#.#......\n#######.#.#.#...\n'],
    [ramp, { method: 'bayer4', threshold: 96, invert: true },
      '#.#.#.#.########\n.....#.#.#.#####\n..#.#.#.########\n.......#.#.#.###\n'],
    [bars, { method: 'floyd-steinberg', threshold: 129 }, '.###.#.#\n....####\n.###.#.#\n....####\n'],
    [diagonal, { method: 'floyd-steinberg' },
      '#####.#.\n###.##.#\n##.#.#..\n#.##.#.#\n##.#....\n.#.#.#..\n#.#.....\n.#..#...\n'],
    [diagonal, { method: 'atkinson' },
      '######.#\n####.#..\n###..##.\n##.##...\n##.#....\n.#...#..\n#.#.....\n#...#...\n'],
  ];
  for (const [picture, options, drawing] of cases) {
    const all = { ...same(picture), ...options };
    assert.equal(pictureToDrawing(...picture, all), drawing, JSON.stringify(options));
    assert.deepEqual(pictureToWbmp(...picture, all), textToWbmp(drawing), JSON.stringify(options));
  }
});

test('fit, fill and stretch place the picture over its background, as the module\'s goldens', () => {
  const cases = [
    [['#..#', '....'], { width: 4, height: 4 }, '....\n#..#\n....\n....\n'],
    [['#..#', '....'], { width: 4, height: 4, fit: 'fit', background: 0 }, '####\n#..#\n....\n####\n'],
    [['#..#', '....'], { width: 4, height: 5, background: 0 }, '####\n#..#\n....\n####\n####\n'],
    [['#.', '..', '..', '.#'], { width: 5, height: 4, background: 0 }, '##.##\n#..##\n#..##\n#.###\n'],
    [['#....#', '..##..'], { width: 2, height: 2, fit: 'fill' }, '..\n##\n'],
    [['#.', '..', '#.', '.#', '..', '##'], { width: 2, height: 2, fit: 'fill' }, '#.\n.#\n'],
    [['#.', '.#'], { width: 4, height: 2, fit: 'fill', background: 0 }, '##..\n##..\n'],
    [['#.', '.#'], { width: 4, height: 2, fit: 'stretch' }, '##..\n..##\n'],
    [['# ', ' #'], { width: 2, height: 2, fit: 'stretch' }, '#.\n.#\n'],
    [['# ', ' #'], { width: 2, height: 2, fit: 'stretch', background: 0x000000 }, '##\n##\n'],
    [['#..#', '....'], { width: 4, height: 4, invert: true }, '####\n.##.\n####\n####\n'],
    // The defaults: 128 x 64, fitted on white: a white picture is all paper.
    [['..', '..'], undefined, `${'.'.repeat(128)}\n`.repeat(64)],
  ];
  for (const [rows, options, drawing] of cases) {
    assert.equal(pictureToDrawing(...pictureOf(rows), options), drawing, `${rows} ${JSON.stringify(options)}`);
  }
  // A grey over a colour by its alpha, read back through the threshold: 200,100,50 at alpha 77
  // over 0x336699 is grey 102, paper from the threshold 102 down.
  const pixel = new Uint8Array([200, 100, 50, 77]);
  const at = (threshold) => pictureToDrawing(pixel, 1, 1,
    { width: 1, height: 1, background: 0x336699, threshold });
  assert.deepEqual([at(102), at(103)], ['.\n', '#\n']);
  // 2 pixels, 0 and 255, grown to 8: nearest gives 0 0 0 0 255 .., bilinear 0 0 32 96 159 ..,
  // which the threshold 50 parts.
  const grow = (upscale) => pictureToDrawing(...greyPicture([0, 255], 2, 1),
    { width: 8, height: 1, fit: 'stretch', threshold: 50, upscale });
  assert.deepEqual([grow('nearest'), grow(undefined), grow('bilinear')],
    ['####....\n', '####....\n', '###.....\n']);
});

test('sides, byte counts and options outside their rules are RangeErrors; the limit a refusal', () => {
  const [rgba] = pictureOf(['#.', '.#']);
  const cases = [
    [() => pictureToDrawing(rgba, 2, 2, { width: 0 }), /target's width and height must be whole numbers from 1 to 4096, not 0/],
    [() => pictureToDrawing(rgba, 2, 2, { height: 4097 }), /from 1 to 4096, not 4097/],
    [() => pictureToDrawing(rgba, 2, 2, { width: 2.5 }), /target's width/],
    [() => pictureToDrawing(rgba, 2, 2, { fit: 'cover' }), /fit must be "fit", "fill", "stretch", not "cover"/],
    [() => pictureToDrawing(rgba, 2, 2, { method: 'random' }), /method must be "threshold", "floyd-steinberg", "atkinson", "bayer4", "bayer8"/],
    [() => pictureToDrawing(rgba, 2, 2, { upscale: 'cubic' }), /upscale must be "nearest", "bilinear"/],
    [() => pictureToDrawing(rgba, 2, 2, { threshold: 256 }), /threshold must be a whole number from 0 to 255, not 256/],
    [() => pictureToDrawing(rgba, 2, 2, { threshold: -1 }), /threshold/],
    [() => pictureToDrawing(rgba, 2, 2, { background: 0x1000000 }), /background must be a colour 0xRRGGBB/],
    [() => pictureToDrawing(rgba, 2, 2, { background: '#fff' }), /background/],
    [() => pictureToDrawing(rgba, 2, 2, { invert: 1 }), /invert must be true or false, not 1/],
    [() => pictureToWbmp(rgba, 2, 1), /rgba must hold 4 x 2 x 1 bytes, not 16/],
    [() => pictureToWbmp(rgba, 4, 1.0000001), /width and height must be whole numbers from 1 on/],
    [() => pictureToDrawing(rgba, 0, 2), /width and height/],
  ];
  for (const [call, message] of cases) assert.throws(call, (error) => {
    assert.ok(error instanceof RangeError, String(error));
    assert.match(error.message, message);
    return true;
  });
  // The edges of each range are taken.
  assert.equal(pictureToDrawing(rgba, 2, 2, { width: 4096, height: 1, threshold: 255,
    background: 0xffffff, method: 'bayer8' }).length, 4097);
  assert.equal(pictureToDrawing(rgba, 2, 2, { width: 1, height: 1, threshold: 0, background: 0,
    upscale: 'bilinear', invert: false }), '.\n');
  assert.throws(() => pictureToDrawing('#.', 1, 1), TypeError);
  // 8193 x 8192: refused from its sides, before its 256 MiB are copied into the module.
  const large = new Uint8Array(4 * 8193 * 8192);
  assert.throws(() => pictureToWbmp(large, 8193, 8192), (error) => {
    assert.ok(error instanceof RasterQuillError);
    assert.deepEqual([error.code, error.message], ['too-large', 'the picture is too large: more than 67108864 pixels']);
    return true;
  });
});
