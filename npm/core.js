// The conversions, over the WebAssembly module: the environment-neutral half of the package.
// index.js (browsers, bundlers) and node.js (Node) each add the way to find the module's bytes.

/** The most pixels decodeWbmp decodes: 8192 x 8192, 64 MiB of pixels. */
export const MAX_DECODE_PIXELS = 8192 * 8192;

// The module's answers, by number: 0 is success.
const codes = [
  '',
  'cant-read',
  'cant-create-image',
  'not-wbmp',
  'truncated',
  'out-of-memory',
  'too-large',
];
const cantRead = 1;
const outOfMemory = 5;
const tooLarge = 6;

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

async function load(options, findBytes) {
  const given = options?.wasm;
  const source = given ?? (await findBytes());
  const compiled =
    source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  // The module's one import: its memory grew, which every view made from now on sees.
  const imports = { env: { emscripten_notify_memory_growth() {} } };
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

function bytesOf(input, what) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) {
    return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  }
  throw new TypeError(`rasterquill: ${what} must be a Uint8Array or an ArrayBuffer`);
}

function memory(m) {
  return m.memory.buffer;
}

// The 0-terminated text at place, in the module's memory.
function textAt(m, place) {
  const bytes = new Uint8Array(memory(m), place);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

function refusal(m, code) {
  return new RasterQuillError(textAt(m, m.rq_reason(code) >>> 0), codes[code]);
}

// Copies bytes into a block of the module's with one byte of room after them, runs call on
// its address, gives the block back. When the block cannot be had the refusal is noMemory.
function withBytes(m, bytes, noMemory, call) {
  const place = m.rq_alloc(bytes.length + 1) >>> 0;
  if (place === 0) throw refusal(m, noMemory);
  try {
    new Uint8Array(memory(m), place, bytes.length).set(bytes);
    return call(place);
  } finally {
    m.rq_release(place);
  }
}

// What the last call left in the result record: its block copied out and given back.
function takeResult(m) {
  const [data, size, width, height] = new Uint32Array(memory(m), m.rq_result() >>> 0, 4);
  const bytes = new Uint8Array(memory(m), data, size).slice();
  m.rq_release(data);
  return { bytes, width, height };
}

/** The WBMP file rasterQuill writes for a text file holding these bytes (a string as UTF-8). */
export function textToWbmp(input) {
  const m = ready();
  const bytes = typeof input === 'string' ? new TextEncoder().encode(input) : bytesOf(input, 'input');
  const code = withBytes(m, bytes, cantRead, (place) => m.rq_text_to_wbmp(place, bytes.length));
  if (code !== 0) throw refusal(m, code);
  return takeResult(m).bytes;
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
  const file = bytesOf(bytes, 'bytes');
  const inkCode = character(m, ink, '#', m.rq_valid_ink,
    "ink must be one printable ASCII character but space and '.'");
  const paperCode = character(m, paper, '.', m.rq_valid_paper, "paper must be space or '.'");
  if (lineEnd !== '\n' && lineEnd !== '\r\n') {
    throw new RangeError(`rasterquill: lineEnd must be "\\n" or "\\r\\n", not ${JSON.stringify(lineEnd)}`);
  }
  const crlf = lineEnd === '\r\n' ? 1 : 0;
  const code = withBytes(m, file, outOfMemory, (place) =>
    m.rq_wbmp_to_text(place, file.length, inkCode, paperCode, crlf));
  if (code !== 0) throw refusal(m, code);
  return new TextDecoder().decode(takeResult(m).bytes);
}

/** The pixels of a WBMP file, one byte each, row by row: 1 white, 0 black. */
export function decodeWbmp(bytes) {
  const m = ready();
  const file = bytesOf(bytes, 'bytes');
  const code = withBytes(m, file, outOfMemory, (place) =>
    m.rq_decode(place, file.length, MAX_DECODE_PIXELS));
  if (code === tooLarge) {
    throw new RasterQuillError(
      `the image is too large to decode: more than ${MAX_DECODE_PIXELS} pixels`, codes[code]);
  }
  if (code !== 0) throw refusal(m, code);
  const { bytes: pixels, width, height } = takeResult(m);
  return { width, height, pixels };
}
