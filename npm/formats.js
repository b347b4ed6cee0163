// The formats of the module's one table through the package: the table as the module answers
// it, a text written in any of them as `rasterQuill --format` writes it, png around the
// platform's deflate, and every image wbmptotext reads drawn or decoded.
import { RasterQuillError, decodeWbmp, internal, wbmpToText } from './core.js';

const { ready, bytesOf, checkSize, withBytes, textAt, imageRule } = internal;

// The module's answers (formats_exports.cpp), by number: 0 is success.
const codes = ['', 'cant-read', 'cant-create-image', 'cant-create-image', 'out-of-memory',
  'unknown-format', 'format-not-read', 'format-refused'];
// A row's options by their bits (formatTakesName, formatTakesLayout), and the C layouts by
// their number.
const optionBits = { name: 1, layout: 2 };
const layouts = ['horizontal', 'vertical'];

let table = null; // the rows, read once from the module loaded

function rows(m) {
  if (table === null) {
    const read = [];
    for (let i = 0; i < m.rq_format_count(); ++i) {
      const [name, extension, description, options, written, reads] =
        new Uint32Array(m.memory.buffer, m.rq_format_row(i) >>> 0, 6);
      read.push(Object.freeze({
        name: textAt(m, name),
        extension: textAt(m, extension),
        description: textAt(m, description),
        options: Object.freeze(Object.keys(optionBits).filter((o) => options & optionBits[o])),
        reads: reads === 1,
        sync: written === 1,
      }));
    }
    table = Object.freeze(read);
  }
  return table;
}

/** The formats, in the order the programs list them. */
export function imageFormats() {
  return rows(ready());
}

function refusal(m, code) {
  return new RasterQuillError(textAt(m, m.rq_formats_reason(code) >>> 0), codes[code]);
}

// What the call that answered code made, copied out of the module and given back.
function made(m, code) {
  if (code !== 0) throw refusal(m, code);
  const [data, size, width, height] = new Uint32Array(m.memory.buffer, m.rq_formats_result() >>> 0, 4);
  try {
    return { bytes: new Uint8Array(m.memory.buffer, data, size).slice(), width, height };
  } finally {
    m.rq_release(data);
  }
}

// The row, the name's bytes (0-terminated, or null) and the layout of a request; the
// programs' usage errors as RangeErrors.
function request(m, format, { name, layout } = {}) {
  const formats = rows(m);
  const row = formats.findIndex((f) => f.name === format);
  if (row < 0) {
    throw new RangeError(`rasterquill: format must be one of ${formats.map((f) => f.name)
      .join(', ')}, not ${JSON.stringify(format)}`);
  }
  for (const [option, value] of [['name', name], ['layout', layout]]) {
    if (value !== undefined && !formats[row].options.includes(option)) {
      throw new RangeError(`rasterquill: ${format} takes no ${option}`);
    }
  }
  const layoutNumber = layout === undefined ? 0 : layouts.indexOf(layout);
  if (layoutNumber < 0) {
    throw new RangeError(`rasterquill: layout must be "horizontal" or "vertical", not ${JSON.stringify(layout)}`);
  }
  let nameBytes = null;
  if (name !== undefined) {
    const encoded = new TextEncoder().encode(typeof name === 'string' ? name : '');
    nameBytes = new Uint8Array(encoded.length + 1);
    nameBytes.set(encoded);
    if (encoded.includes(0) || !withBytes(m, nameBytes, (place) => m.rq_check_name(place))) {
      throw new RangeError(`rasterquill: name must be a C identifier of 1 to ${m.rq_max_name_bytes()} ` +
        `ASCII letters, digits and underscores, not starting with a digit, not ${JSON.stringify(name)}`);
    }
  }
  return { row, sync: formats[row].sync, nameBytes, layoutNumber };
}

function textOf(input) {
  return checkSize(typeof input === 'string'
    ? new TextEncoder().encode(input)
    : bytesOf(input, 'input must be a string, a Uint8Array or an ArrayBuffer'), 'text');
}

/** The file `rasterQuill --format FORMAT` writes for a text file of these bytes; png aside. */
export function textToImage(input, format = 'wbmp', options = {}) {
  const m = ready();
  const { row, sync, nameBytes, layoutNumber } = request(m, format, options);
  if (!sync) {
    throw new RangeError(`rasterquill: ${format} is made by textToImageAsync, over the platform's deflate`);
  }
  const text = textOf(input);
  // One block for the text, its byte of room and the name: the package's blocks are never
  // nested (a small one is the same block every call).
  const block = nameBytes === null ? text : new Uint8Array(text.length + 1 + nameBytes.length);
  if (nameBytes !== null) {
    block.set(text);
    block.set(nameBytes, text.length + 1);
  }
  return made(m, withBytes(m, block, (place) => m.rq_text_to_format(place, text.length, row,
    nameBytes === null ? 0 : place + text.length + 1, layoutNumber))).bytes;
}

// The zlib stream (RFC 1950) of bytes, from the platform's CompressionStream.
async function deflate(bytes) {
  if (typeof CompressionStream !== 'function') {
    throw new Error('rasterquill: png needs CompressionStream, which this platform lacks');
  }
  const compressor = new CompressionStream('deflate');
  const writer = compressor.writable.getWriter();
  const reader = compressor.readable.getReader();
  const chunks = [];
  const readAll = async () => {
    for (let next = await reader.read(); !next.done; next = await reader.read()) {
      chunks.push(next.value);
    }
  };
  await Promise.all([writer.write(bytes), writer.close(), readAll()]);
  const zlib = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    zlib.set(chunk, at);
    at += chunk.length;
  }
  return zlib;
}

/** textToImage's file for every format, png included: its rows deflated by the platform. */
export async function textToImageAsync(input, format = 'wbmp', options = {}) {
  const m = ready();
  if (request(m, format, options).sync) return textToImage(input, format, options);
  const text = textOf(input);
  const lines = made(m, withBytes(m, text, (place) => m.rq_text_to_scanlines(place, text.length)));
  const zlib = await deflate(lines.bytes);
  return made(m, withBytes(m, zlib,
    (place) => m.rq_png_file(lines.width, lines.height, place, zlib.length))).bytes;
}

// wbmptotext streams a file whose first byte is WBMP's type 0 (or that has none) as a WBMP;
// it reads any other whole, in the format its content tells. The package makes the WBMP of
// such an image and goes on as for a WBMP.
const isWbmp = (file) => file.length === 0 || file[0] === 0;

function wbmpOf(m, file) {
  checkSize(file, 'image');
  return made(m, withBytes(m, file, (place) => m.rq_image_to_wbmp(place, file.length))).bytes;
}

// A 1 x 1 WBMP: drawn first, so that bad options are refused before the image is read, as
// wbmptotext refuses its command line before it opens the file.
const onePixel = new Uint8Array([0, 0, 1, 1, 0]);

/** wbmptotext's drawing of an image of any format it reads, told by its content. */
export function imageToText(bytes, options) {
  const file = bytesOf(bytes, imageRule);
  if (isWbmp(file)) return wbmpToText(file, options);
  wbmpToText(onePixel, options);
  return wbmpToText(wbmpOf(ready(), file), options);
}

/** The pixels of an image of any format imageToText reads, as decodeWbmp gives them. */
export function decodeImage(bytes) {
  const file = bytesOf(bytes, imageRule);
  return decodeWbmp(isWbmp(file) ? file : wbmpOf(ready(), file));
}
