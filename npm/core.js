// The conversions, over the WebAssembly module: the environment-neutral half of the package.
// index.js (browsers, bundlers) and node.js (Node) each add the way to find the module's bytes.

/** The most pixels decodeWbmp decodes: 8192 x 8192, 64 MiB of pixels. */
export const MAX_DECODE_PIXELS = 8192 * 8192;

/**
 * The largest input the conversions take: 1 GiB, half of the module's memory (2 GiB), so that
 * the other half holds what they make of it.
 */
export const MAX_INPUT_BYTES = 2 ** 30;

/**
 * The longest drawing wbmpToText makes: the longest string V8 (Chrome, Edge, Node) holds, the
 * shortest limit of the engines (Firefox's is 2^30 - 2, Safari's 2^31 - 1).
 */
export const MAX_DRAWING_LENGTH = 2 ** 29 - 24;

// The characters of the drawing the module makes at a time: wbmpToText draws a tall image in
// slices of rows, so that the module's memory holds one slice of the drawing, not all of it.
const sliceLength = 2 ** 24;

// The module's answers, by number: 0 is success.
const codes = ['', 'cant-read', 'cant-create-image', 'not-wbmp', 'truncated', 'out-of-memory'];
const outOfMemory = 5;
// The package's own refusal: an input or a result past one of its limits.
const tooLarge = 'too-large';

/** A refusal: message is the reason the programs print, code names it. */
export class RasterQuillError extends Error {
  constructor(message, code) {
    super(message);
    this.name = 'RasterQuillError';
    this.code = code;
  }
}

let module = null; // the instance's exports, once init has completed
let loading = null;

// The one load: further calls answer the same promise, and a failed load may be tried again.
export function initWith(options, findBytes) {
  if (loading === null) {
    const attempt = load(options, findBytes);
    loading = attempt;
    attempt.catch(() => {
      if (loading === attempt) loading = null;
    });
  }
  return loading;
}

// The module's one import: its memory grew, which every view made from now on sees.
const imports = { env: { emscripten_notify_memory_growth() {} } };

// What the package calls in the module, each with its kind.
const exportsNeeded = {
  memory: 'memory',
  _initialize: 'function',
  rq_alloc: 'function',
  rq_release: 'function',
  rq_result: 'function',
  rq_reason: 'function',
  rq_longest_header: 'function',
  rq_image_header: 'function',
  rq_text_to_wbmp: 'function',
  rq_wbmp_to_text: 'function',
  rq_decode: 'function',
  rq_valid_ink: 'function',
  rq_valid_paper: 'function',
  // formats.js
  rq_formats_result: 'function',
  rq_formats_reason: 'function',
  rq_format_count: 'function',
  rq_format_row: 'function',
  rq_max_name_bytes: 'function',
  rq_check_name: 'function',
  rq_text_to_format: 'function',
  rq_text_to_scanlines: 'function',
  rq_png_file: 'function',
  rq_image_to_wbmp: 'function',
  // picture.js
  rq_picture_result: 'function',
  rq_picture_max_pixels: 'function',
  rq_picture_max_side: 'function',
  rq_picture_to_drawing: 'function',
  rq_picture_to_wbmp: 'function',
};

// A module given that is not rasterquill.wasm is refused before anything of it runs.
function checkModule(compiled) {
  const notOurs = 'rasterquill: the module given is not rasterquill.wasm';
  for (const { module: from, name } of WebAssembly.Module.imports(compiled)) {
    if (typeof imports[from]?.[name] !== 'function') {
      throw new TypeError(`${notOurs}: it imports "${from}" "${name}"`);
    }
  }
  const kinds = new Map(WebAssembly.Module.exports(compiled).map((e) => [e.name, e.kind]));
  for (const [name, kind] of Object.entries(exportsNeeded)) {
    if (kinds.get(name) !== kind) {
      throw new TypeError(`${notOurs}: it has no ${kind} export "${name}"`);
    }
  }
}

async function load(options, findBytes) {
  const given = options?.wasm;
  const source = given ?? (await findBytes());
  // WebAssembly.compile takes no DataView, so every view is seen as its bytes.
  const compiled = source instanceof WebAssembly.Module
    ? source
    : await WebAssembly.compile(bytesOf(source,
      'options.wasm must be an ArrayBuffer, a view of one or a WebAssembly.Module'));
  checkModule(compiled);
  const instance = await WebAssembly.instantiate(compiled, imports);
  instance.exports._initialize();
  module = instance.exports;
}

function ready() {
  if (module === null) {
    throw new Error('rasterquill: await init() before calling its conversions');
  }
  return module;
}

const imageRule = 'bytes must be a Uint8Array or an ArrayBuffer';

// The bytes of input, any view or buffer of them; else a TypeError saying the rule.
function bytesOf(input, rule) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) {
    return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  }
  throw new TypeError(`rasterquill: ${rule}`);
}

// An input is refused past MAX_INPUT_BYTES before anything is copied into the module.
function checkLength(length, what) {
  if (length > MAX_INPUT_BYTES) {
    throw new RasterQuillError(
      `the ${what} is too large: more than ${MAX_INPUT_BYTES} bytes (MAX_INPUT_BYTES)`, tooLarge);
  }
  return length;
}

function checkSize(bytes, what) {
  checkLength(bytes.length, what);
  return bytes;
}

// Views of the module's memory, made again only after it grew (which detaches them).
let heapBuffer = null;
let heap8 = null;
let heap32 = null;
function heap(m) {
  if (m.memory.buffer !== heapBuffer) {
    heapBuffer = m.memory.buffer;
    heap8 = new Uint8Array(heapBuffer);
    heap32 = new Uint32Array(heapBuffer);
  }
  return heap8;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();
// A drawing is ASCII, which an entry may decode faster than UTF-8 (Node's Buffer does).
let decodeAscii = (bytes) => decoder.decode(bytes);

/** For an entry: the decoder of a drawing's bytes, a view into the module's memory. */
export function useAsciiDecoder(decode) {
  decodeAscii = decode;
}

// The 0-terminated text at place, in the module's memory.
function textAt(m, place) {
  const bytes = heap(m);
  return decoder.decode(bytes.subarray(place, bytes.indexOf(0, place)));
}

function refusal(m, code) {
  return new RasterQuillError(textAt(m, m.rq_reason(code) >>> 0), codes[code]);
}

// An input under 64 KiB goes into one block kept from call to call (calls never nest), and an
// image that small is converted by one call: its drawing (ten characters a byte at most) and
// its pixels (eight) are within every limit.
const small = 2 ** 16;
let kept = 0;

function keptBlock(m) {
  if (kept === 0) kept = m.rq_alloc(small) >>> 0;
  if (kept === 0) throw refusal(m, outOfMemory);
  return kept;
}

// The address of small bytes, copied into the kept block.
function copiedIn(m, bytes) {
  heap(m).set(bytes, keptBlock(m));
  return kept;
}

// A block of size bytes and one more, for call, given back after it; else out-of-memory.
function withBlock(m, size, call) {
  if (size < small) return call(keptBlock(m));
  const place = m.rq_alloc(size + 1) >>> 0;
  if (place === 0) throw refusal(m, outOfMemory);
  try {
    return call(place);
  } finally {
    m.rq_release(place);
  }
}

// call on the address of a copy of bytes in the module.
function withBytes(m, bytes, call) {
  return withBlock(m, bytes.length, (place) => {
    heap(m).set(bytes, place);
    return call(place);
  });
}

// call on the address and length of a string's UTF-8, written straight into the module: into
// a block as long as the string (enough for ASCII), else three times as long.
function withText(m, text, call) {
  const encoded = (room) => withBlock(m, room, (place) => {
    const { read, written } = encoder.encodeInto(text, heap(m).subarray(place, place + room));
    return read === text.length ? call(place, checkLength(written, 'text')) : null;
  });
  const ascii = encoded(text.length);
  if (ascii !== null) return ascii;
  if (text.length * 3 <= MAX_INPUT_BYTES) return encoded(text.length * 3);
  const bytes = checkSize(encoder.encode(text), 'text');
  return withBytes(m, bytes, (place) => call(place, bytes.length));
}

// The record the last call left: the block made, its size, the image's width and height.
function result(m) {
  heap(m);
  const at = (m.rq_result() >>> 0) / 4;
  return { data: heap32[at], size: heap32[at + 1], width: heap32[at + 2], height: heap32[at + 3] };
}

// What the last call made, handed to take as a view into the module's memory, then given back.
function takeResult(m, take) {
  const { data, size } = result(m);
  try {
    return take(heap(m).subarray(data, data + size));
  } finally {
    m.rq_release(data);
  }
}

// rq_wbmp_to_text's count for every row.
const allRows = -1;

// The header of a large WBMP file, from a copy of its first bytes only: the width and height,
// and the bytes of it a conversion reads; or the refusal the whole file gets.
function imageHeader(m, file) {
  const available = Math.min(file.length, m.rq_longest_header() >>> 0);
  const code = withBytes(m, file.subarray(0, available),
    (place) => m.rq_image_header(place, available, file.length));
  if (code !== 0) throw refusal(m, code);
  const { size, width, height } = result(m);
  return { read: file.subarray(0, size), width, height };
}

const copied = (made) => made.slice();

/** The WBMP file rasterQuill writes for a text file holding these bytes (a string as UTF-8). */
export function textToWbmp(input) {
  const m = ready();
  const convert = (place, length) => {
    const code = m.rq_text_to_wbmp(place, length);
    if (code !== 0) throw refusal(m, code);
    return takeResult(m, copied);
  };
  if (typeof input === 'string') return withText(m, input, convert);
  const bytes = checkSize(bytesOf(input, 'input must be a string, a Uint8Array or an ArrayBuffer'),
    'text');
  return withBytes(m, bytes, (place) => convert(place, bytes.length));
}

function character(m, value, fallback, valid, rule) {
  const c = value ?? fallback;
  if (typeof c !== 'string' || c.length !== 1 || !valid(c.charCodeAt(0))) {
    throw new RangeError(`rasterquill: ${rule}, not ${JSON.stringify(c)}`);
  }
  return c.charCodeAt(0);
}

/** wbmptotext's drawing of a WBMP file: ink for black pixels, paper for white ones. */
export function wbmpToText(bytes, { ink, paper, lineEnd = '\n' } = {}) {
  const m = ready();
  const file = bytesOf(bytes, imageRule);
  const inkCode = character(m, ink, '#', m.rq_valid_ink,
    "ink must be one printable ASCII character but space and '.'");
  const paperCode = character(m, paper, '.', m.rq_valid_paper, "paper must be space or '.'");
  if (lineEnd !== '\n' && lineEnd !== '\r\n') {
    throw new RangeError(`rasterquill: lineEnd must be "\\n" or "\\r\\n", not ${JSON.stringify(lineEnd)}`);
  }
  const crlf = lineEnd === '\r\n' ? 1 : 0;
  const image = checkSize(file, 'image');
  const drawn = (place, size, first, count) => {
    const code = m.rq_wbmp_to_text(place, size, inkCode, paperCode, crlf, first, count);
    if (code !== 0) throw refusal(m, code);
    // Decoded where it was made: the one copy is the string.
    return takeResult(m, decodeAscii);
  };
  if (image.length < small) return drawn(copiedIn(m, image), image.length, 0, allRows);
  const { read, width, height } = imageHeader(m, image);
  // Exact below 2^53, and past it far over the limit all the same.
  if ((width + lineEnd.length) * height > MAX_DRAWING_LENGTH) {
    throw new RasterQuillError('the drawing is too long for a string: more than ' +
      `${MAX_DRAWING_LENGTH} characters (MAX_DRAWING_LENGTH)`, tooLarge);
  }
  const rows = Math.max(1, Math.floor(sliceLength / (width + lineEnd.length)));
  return withBytes(m, read, (place) => {
    let drawing = '';
    for (let first = 0; first < height; first += rows) {
      drawing += drawn(place, read.length, first, Math.min(rows, height - first));
    }
    return drawing;
  });
}

// rq_decode of the file of size bytes at place: its width, height and pixels.
function decodedAt(m, place, size) {
  const code = m.rq_decode(place, size);
  if (code !== 0) throw refusal(m, code);
  const { data, width, height } = result(m);
  const pixels = heap8.slice(data, data + width * height);
  m.rq_release(data);
  return { width, height, pixels };
}

/** The pixels of a WBMP file, one byte each, row by row: 1 white, 0 black. */
export function decodeWbmp(bytes) {
  const m = ready();
  const file = checkSize(bytesOf(bytes, imageRule), 'image');
  if (file.length < small) return decodedAt(m, copiedIn(m, file), file.length);
  const { read, width, height } = imageHeader(m, file);
  if (width * height > MAX_DECODE_PIXELS) {
    throw new RasterQuillError(
      `the image is too large to decode: more than ${MAX_DECODE_PIXELS} pixels`, tooLarge);
  }
  return withBytes(m, read, (place) => decodedAt(m, place, read.length));
}

// What formats.js builds on; the entries do not export it.
export const internal = { ready, bytesOf, checkSize, withBytes, textAt, imageRule };
