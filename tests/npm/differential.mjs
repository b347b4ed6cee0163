#!/usr/bin/env node
// The npm package against the native programs, input by input: every fuzz corpus file and a
// set of generated drawings go through rasterQuill and textToWbmp, and through `rasterQuill
// --format` and textToImage (textToImageAsync for png) in every format of the table, with each
// option; every image (the corpus files, the images made in each format read back, those
// images cut short or with a byte changed, and a tall one) through wbmptotext and imageToText,
// and the WBMP ones through wbmpToText, with each ink and paper. Both sides must give the same
// bytes, or the same refusal: the same reason, with the file's name where the package says
// "the image" or "the text". PNG's deflate is the platform's, so its bytes may differ: its
// chunks but IDAT must be the same bytes, its inflated rows too, and libpng (pngtopam) must
// decode both to the same pixels. Exits 1 at the end, listing every difference, when one side
// differs or a program did not run as a program should.
//
// Usage: tests/npm/differential.mjs BUILD_DIR   (BUILD_DIR holds rasterQuill and wbmptotext)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

import init, {
  imageFormats,
  imageToText,
  textToImage,
  textToImageAsync,
  textToWbmp,
  wbmpToText,
} from '../../npm/node.js';

const source = resolve(fileURLToPath(import.meta.url), '../../..');
const build = resolve(process.argv[2] ?? join(source, 'build'));
const rasterQuill = join(build, 'rasterQuill');
const wbmptotext = join(build, 'wbmptotext');
for (const program of [rasterQuill, wbmptotext]) {
  if (!existsSync(program)) {
    console.error(`differential: no program ${program}`);
    process.exit(2);
  }
}
// libpng's reader of PNG: required where the tools are (CI), else its check is skipped saying so.
const pngtopam = spawnSync('pngtopam', ['-version']).error ? null : 'pngtopam';
if (pngtopam === null) {
  if (process.env.RASTERQUILL_REQUIRE_TOOLS) {
    console.error('differential: no pngtopam (netpbm) to decode the PNGs');
    process.exit(2);
  }
  console.log('differential: no pngtopam (netpbm): the PNGs are compared without libpng');
}
await init();

const work = mkdtempSync(join(tmpdir(), 'rasterquill-differential-'));
const differences = [];
let compared = 0;

// Runs a program of the build in the work folder; its exit status must be 0 or 1 with the
// one message of a failure, never a signal or a usage error.
function run(program, args) {
  const ran = spawnSync(program, args, { cwd: work, encoding: 'latin1' });
  if (ran.error || ran.status === null || ran.status > 1) {
    throw new Error(`${program} ${args.join(' ')}: did not run as it should ` +
      `(status ${ran.status}, signal ${ran.signal}, ${ran.error ?? ran.stderr})`);
  }
  return ran;
}

// The reason a program printed between the quotes of its message.
function reasonOf(stderr, program) {
  const found = new RegExp(`^\\*\\*\\* ${program} ERROR "(.*)"$`, 'm').exec(stderr);
  if (!found) throw new Error(`${program} failed without its message: ${JSON.stringify(stderr)}`);
  return found[1];
}

function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

function hexAround(bytes, at) {
  return Buffer.from(bytes.subarray(Math.max(0, at - 4), at + 4)).toString('hex');
}

// One input both ways: native gives { bytes } or { reason }, the package the same.
function compare(what, native, packaged) {
  ++compared;
  if (native.reason !== undefined || packaged.reason !== undefined) {
    if (native.reason !== packaged.reason) {
      differences.push(`${what}: native refuses with ${JSON.stringify(native.reason)}, ` +
        `the package with ${JSON.stringify(packaged.reason)}`);
    }
    return;
  }
  const at = firstDifference(native.bytes, packaged.bytes);
  if (at >= 0) {
    differences.push(`${what}: the bytes differ at offset ${at} of ${native.bytes.length} ` +
      `native, ${packaged.bytes.length} package: ${hexAround(native.bytes, at)} against ` +
      `${hexAround(packaged.bytes, at)}`);
  }
}

async function packaged(call, name) {
  try {
    return { bytes: await call() };
  } catch (error) {
    if (error.name !== 'RasterQuillError') throw error;
    // The package's subject stands where the program names the file.
    return { reason: error.message.replace(/^the (image|text)\b/, `"${name}"`).replace(
      /^can't read the text$/, `can't read "${name}"`) };
  }
}

const images = new Map(); // name -> bytes: every image to draw back

// A PNG's chunks but IDAT, as they are, then its rows inflated; and what pngtopam makes of it.
function pngParts(bytes, name) {
  const file = Buffer.from(bytes);
  const frame = [file.subarray(0, 8)];
  const idat = [];
  for (let at = 8; at + 12 <= file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    (type === 'IDAT' ? idat : frame).push(file.subarray(type === 'IDAT' ? at + 8 : at,
      type === 'IDAT' ? at + 8 + length : at + 12 + length));
    at += 12 + length;
  }
  let decoded = Buffer.alloc(0);
  if (pngtopam !== null) {
    writeFileSync(join(work, name), file);
    const ran = spawnSync(pngtopam, [name], { cwd: work, maxBuffer: 2 ** 30 });
    // A refusal is compared as the pixels would be, so that it shows as a difference.
    decoded = ran.status === 0 ? ran.stdout : Buffer.from(`pngtopam: status ${ran.status}, ` +
      `signal ${ran.signal}, ${ran.error ?? ran.stderr}`);
  }
  return Buffer.concat([...frame, inflateSync(Buffer.concat(idat)), decoded]);
}

// Each format of the table with each value of its options: [program's options, package's].
function formatCases() {
  const cases = [];
  for (const format of imageFormats()) {
    const args = ['--format', format.name];
    cases.push({ format, args, options: {} });
    if (format.options.includes('name')) {
      cases.push({ format, args: [...args, '--name', 'Logo_2'], options: { name: 'Logo_2' } });
    }
    if (format.options.includes('layout')) {
      for (const layout of ['horizontal', 'vertical']) {
        cases.push({ format, args: [...args, '--layout', layout], options: { layout } });
      }
    }
  }
  return cases;
}

// Drawings past a format's limit: ESC/POS's 16-bit count of a row's bytes, a C array over
// cArrayMaxBytes. Checked last and not drawn back: their large files made the process's
// memory, and with it every later spawn, several times slower.
const limitDrawings = {
  'escpos-too-wide': Buffer.from('#'.repeat(524281), 'latin1'),
  'c-array-too-large': Buffer.from(`${'#'.repeat(8192)}${'\n'.repeat(4200)}`, 'latin1'),
};

async function checkText(name, bytes, drawBack = true) {
  writeFileSync(join(work, 'in.txt'), bytes);
  rmSync(join(work, 'out.wbmp'), { force: true });
  const ran = run(rasterQuill, ['in.txt', 'out.wbmp']);
  const native = ran.status === 0 ? { bytes: readFileSync(join(work, 'out.wbmp')) }
    : { reason: reasonOf(ran.stderr, 'rasterQuill') };
  const ours = await packaged(() => textToWbmp(bytes), 'in.txt');
  compare(`text ${name}`, native, ours);
  if (native.bytes && drawBack) images.set(`image of ${name}`, new Uint8Array(native.bytes));
  // The destination's base name, "image", is the name both sides give an array by default.
  for (const { format, args, options } of formatCases()) {
    const destination = `image.${format.extension}`;
    rmSync(join(work, destination), { force: true });
    const made = run(rasterQuill, [...args, 'in.txt', destination]);
    const nativeFile = made.status === 0 ? { bytes: readFileSync(join(work, destination)) }
      : { reason: reasonOf(made.stderr, 'rasterQuill') };
    const ourFile = await packaged(() => (format.sync ? textToImage(bytes, format.name, options)
      : textToImageAsync(bytes, format.name, options)), 'in.txt');
    const what = `text ${name} ${args.join(' ')}`;
    if (format.name === 'png' && nativeFile.bytes && ourFile.bytes) {
      compare(what, { bytes: pngParts(nativeFile.bytes, 'native.png') },
        { bytes: pngParts(ourFile.bytes, 'package.png') });
    } else {
      compare(what, nativeFile, ourFile);
    }
    if (format.reads && format.name !== 'wbmp' && nativeFile.bytes && args.length === 2 &&
      drawBack) {
      images.set(`${format.name} of ${name}`, new Uint8Array(nativeFile.bytes));
    }
  }
}

const drawingOptions = [
  { args: [], options: {} },
  { args: ['--ink', 'X', '--paper', ' '], options: { ink: 'X', paper: ' ' } },
  { args: ['--ink', '~', '--paper', '.'], options: { ink: '~' } },
];

// wbmptotext against imageToText, and against wbmpToText where the file is one wbmptotext
// reads as a WBMP (its first byte WBMP's type 0, or no byte at all): wbmpToText reads WBMP
// alone.
async function checkImage(name, bytes, options = drawingOptions) {
  writeFileSync(join(work, 'in.wbmp'), bytes);
  const drawers = bytes.length === 0 || bytes[0] === 0 ? [imageToText, wbmpToText] : [imageToText];
  for (const { args, options: drawing } of options) {
    rmSync(join(work, 'out.txt'), { force: true });
    const ran = run(wbmptotext, [...args, 'in.wbmp', 'out.txt']);
    const native = ran.status === 0 ? { bytes: readFileSync(join(work, 'out.txt')) }
      : { reason: reasonOf(ran.stderr, 'wbmptotext') };
    for (const draw of drawers) {
      const ours = await packaged(() => Buffer.from(draw(bytes, drawing), 'latin1'), 'in.wbmp');
      compare(`image ${name} ${draw.name} ${args.join(' ')}`, native, ours);
    }
  }
}

// Drawings that shape the text in every way the loader knows, and awkward widths.
function generatedDrawings() {
  const latin1 = (text) => Buffer.from(text, 'latin1');
  const utf16 = (text, littleEndian) => {
    const units = Buffer.from(text, 'utf16le');
    if (!littleEndian) units.swap16();
    return Buffer.concat([Buffer.from(littleEndian ? [0xff, 0xfe] : [0xfe, 0xff]), units]);
  };
  const drawings = {
    'crlf': latin1('#.#\r\n.#.\r\n#.#\r\n'),
    'lone-cr': latin1('#\r#\n\r\n\r'),
    'cr-before-ctrl-z': latin1('ab\r\x1A\ncd'),
    'ctrl-z-first': latin1('\x1A#\n'),
    'ctrl-z-late': latin1('##\n#\x1Aignored\n'),
    'zero-byte': latin1('#.\0##\n##\n'),
    'zero-first': latin1('\0##\n'),
    'utf8-mark': latin1('\xEF\xBB\xBF. #\r\n#\n'),
    'utf8-mark-alone': latin1('\xEF\xBB\xBF'),
    'utf8-text': Buffer.from('\u00e9t\u00e9 . \u20ac\n'),
    'utf16-le': utf16('#. \r\n\u00e9\u20ac\ud83d\ude00#\n', true),
    'utf16-be': utf16('#. \r\n\u00e9\u20ac\ud83d\ude00#\n', false),
    'utf16-le-ctrl-z': utf16('##\n\x1A##\n', true),
    'utf16-be-zero': utf16('#.\0##\n', false),
    'utf16-odd-byte': Buffer.concat([utf16('#.', true), Buffer.from([0x23])]),
    'utf16-mark-alone': Buffer.from([0xff, 0xfe]),
    'empty': Buffer.alloc(0),
    'only-lf': latin1('\n'),
    'two-lf': latin1('\n\n'),
    'spaces': latin1('   \n...\n'),
  };
  for (const width of [1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256,
    257, 8191, 8192, 8193, 16383, 16384, 16385]) {
    const rows = [];
    for (let y = 0; y < 5; ++y) {
      let row = '';
      for (let x = 0; x < width - y; ++x) row += (x * 7 + y * 3) % 5 < 2 || x === y ? '#' : '. '[x % 2];
      rows.push(row);
    }
    drawings[`width-${width}`] = latin1(rows.join(width % 2 ? '\r\n' : '\n'));
  }
  // Every byte value, and bytes of a fixed pseudo-random sequence.
  drawings['every-byte'] = Buffer.from(Array.from({ length: 256 }, (_, i) => i).reverse());
  let seed = 2026;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  for (let n = 0; n < 8; ++n) {
    const bytes = Buffer.alloc(1 + (next() % 3000));
    const alphabet = [0x23, 0x2e, 0x20, 0x0a, 0x0d, 0x1a, 0x00, 0xff, 0xfe, 0xef];
    for (let i = 0; i < bytes.length; ++i) {
      bytes[i] = next() % 4 === 0 ? next() % 256 : alphabet[next() % alphabet.length];
    }
    drawings[`random-${n}`] = bytes;
  }
  return drawings;
}

try {
  const corpora = join(source, 'tests', 'fuzz', 'corpus');
  const corpusFiles = [];
  for (const corpus of readdirSync(corpora)) {
    for (const file of readdirSync(join(corpora, corpus))) {
      corpusFiles.push([`${corpus}/${file}`, readFileSync(join(corpora, corpus, file))]);
    }
  }
  for (const [name, bytes] of corpusFiles) await checkText(name, bytes);
  for (const [name, bytes] of Object.entries(generatedDrawings())) await checkText(name, bytes);
  for (const [name, bytes] of corpusFiles) await checkImage(name, bytes);
  // A tall image, which the package draws in two slices of rows: 1001 x 18000 pixels of
  // pseudo-random bytes, a drawing of 18 MB.
  const tall = Buffer.alloc(7 + 126 * 18000);
  tall.set([0x00, 0x00, 0x87, 0x69, 0x81, 0x8c, 0x50]);
  for (let i = 7, x = 7; i < tall.length; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    tall[i] = x >>> 24;
  }
  await checkImage('tall 1001 x 18000', tall);
  for (const [name, bytes] of images) {
    await checkImage(name, bytes);
    // Cut short inside the header, at its end and inside the pixels; a type or fixed header
    // byte changed; bytes after the pixels. The WBMPs with each ink and paper, the others
    // (whose drawing is a WBMP's once read) with the default ones.
    const variants = name.startsWith('image of ') ? drawingOptions : drawingOptions.slice(0, 1);
    for (const cut of [1, 3, bytes.length - 1]) {
      if (cut < bytes.length) await checkImage(`${name} cut to ${cut}`, bytes.subarray(0, cut), variants);
    }
    for (const [at, value] of [[0, 1], [1, 0x80]]) {
      const changed = Uint8Array.from(bytes);
      changed[at] = value;
      await checkImage(`${name} byte ${at} = ${value}`, changed, variants);
    }
    await checkImage(`${name} with trailing bytes`, Buffer.concat([bytes, Buffer.from('\n\r\0')]), variants);
  }
  for (const [name, bytes] of Object.entries(limitDrawings)) await checkText(name, bytes, false);
} finally {
  rmSync(work, { recursive: true, force: true });
}

if (differences.length > 0) {
  console.error(`differential: ${differences.length} of ${compared} comparisons differ:`);
  for (const difference of differences) console.error(`  ${difference}`);
  process.exit(1);
}
console.log(`differential: the package and the programs agree on all ${compared} comparisons`);
