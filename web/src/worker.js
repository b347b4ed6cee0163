// @ts-check
// The playground's conversions, in a worker of their own so that the page answers while a large
// drawing or image is converted. The page sends the WebAssembly module's bytes first, then one
// request at a time; each is answered, in order, with what it asked for or why it was refused.
import init, {
  decodeWbmp,
  imageFormats,
  imageToText,
  pictureToDrawing,
  RasterQuillError,
  textToImageAsync,
  textToWbmp,
  wbmpToText,
} from 'rasterquill';

/**
 * What the page asks. `drawing`: rasterQuill's image of a drawing, shown when it is no longer
 * than `showLimit` bytes. `image`: wbmptotext's drawing of an image file and the image of that
 * drawing, unless the drawing is longer than `textLimit` characters, and the file's own image
 * shown when it is no longer than `showLimit` bytes. `characters`: whether ink and paper are
 * characters wbmptotext takes. `text file`: wbmptotext's drawing of an image file, as a file.
 * `formats`: the package's formats. `format`: rasterQuill's file of a drawing in a format.
 * @typedef {{ id: number } & (
 *   | { op: 'drawing', input: string | Uint8Array, showLimit: number }
 *   | { op: 'image', bytes: Uint8Array, ink: string, paper: string, textLimit: number,
 *       showLimit: number }
 *   | { op: 'characters', ink: string, paper: string }
 *   | { op: 'text file', bytes: Uint8Array, ink: string, paper: string }
 *   | { op: 'formats' }
 *   | { op: 'picture', rgba: Uint8ClampedArray, width: number, height: number,
 *       options: import('rasterquill').PictureOptions }
 *   | { op: 'format', input: string | Uint8Array, format: string,
 *       options: import('rasterquill').FormatOptions })} Request
 */
/**
 * An image to show: its RGBA pixels, or null where it is too large to show.
 * @typedef {{ width: number, height: number, rgba: ArrayBuffer | null }} Shown
 */
/**
 * The answer. `refused` is a RasterQuillError's message and code; `option` a character refused;
 * `failed` any other error of the conversion (memory the module could not have, say).
 * @typedef {{ id: number, refused?: { message: string, code: string }, option?: string,
 *   failed?: string, wbmp?: Uint8Array, text?: string, drawingLength?: number,
 *   shown?: Shown, file?: Blob, bytes?: Uint8Array,
 *   formats?: readonly import('rasterquill').ImageFormat[] }} Answer
 */

/** @type {{ postMessage(message: unknown, transfer: Transferable[]): void,
 *   addEventListener(type: 'message', listener: (event: MessageEvent) => void): void }} */
const scope = /** @type {any} */ (self);

// Past these an image is not drawn: a canvas side is limited (32,767 pixels in Chromium), and
// the RGBA copy costs four bytes a pixel.
const canvasSideLimit = 16384;
const canvasPixelLimit = 1 << 24;

// The colours as one 32-bit word of RGBA bytes, in this machine's byte order.
const black = new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0];
const white = new Uint32Array(new Uint8Array([255, 255, 255, 255]).buffer)[0];

// The smallest image, one white pixel: the characters chosen are tried on it first, so that a
// RangeError there is theirs and not the conversion's.
const onePixel = new Uint8Array([0, 0, 1, 1, 0x80]);

/** The module, once the page has sent its bytes. */
const loaded = new Promise((resolve) => {
  scope.addEventListener('message', function first(event) {
    if (!('wasm' in event.data)) return;
    resolve(init({ wasm: event.data.wasm }));
  });
});

/**
 * A WBMP's image to show if it is small enough, else its size alone.
 * @param {Uint8Array} file @param {number} limit
 */
function shown(file, limit) {
  if (file.length > limit) {
    const measured = drawingLength(file);
    return measured && { width: measured.width, height: measured.height, rgba: null };
  }
  const { width, height, pixels } = decodeWbmp(file);
  if (width > canvasSideLimit || height > canvasSideLimit || width * height > canvasPixelLimit)
    return { width, height, rgba: null };
  const words = new Uint32Array(width * height);
  for (let i = 0; i < pixels.length; ++i) words[i] = pixels[i] ? white : black;
  return { width, height, rgba: words.buffer };
}

/**
 * The length of the drawing of a WBMP type 0 file with all its pixel data, its width plus a
 * line end on each row; undefined for any other file, which the conversion then refuses in its
 * own words.
 * @param {Uint8Array} bytes
 */
function drawingLength(bytes) {
  if (bytes[0] !== 0 || bytes[1] !== 0) return undefined;
  let at = 2;
  const number = () => {
    let value = 0;
    for (let i = 0; i < 5 && at < bytes.length; ++i) {
      const byte = bytes[at++];
      value = value * 128 + (byte & 0x7f);
      if (!(byte & 0x80)) return value > 0 && value < 2 ** 32 ? value : undefined;
    }
    return undefined;
  };
  const width = number();
  const height = width && number();
  if (!width || !height || bytes.length - at < Math.ceil(width / 8) * height) return undefined;
  return { width, height, length: (width + 1) * height, dataOffset: at };
}

/** A WBMP multi-byte integer: 7-bit groups, most significant first. @param {number} value */
function multiByte(value) {
  const bytes = [value & 0x7f];
  for (let rest = Math.floor(value / 128); rest > 0; rest = Math.floor(rest / 128))
    bytes.unshift(0x80 | (rest & 0x7f));
  return bytes;
}

// How many characters of drawing are made at a time for a file: each band of rows is an image
// of its own, whose drawing is those rows' lines, and the file is the bands put together.
const bandCharacters = 1 << 20;

/**
 * wbmptotext's drawing of an image as a file, made band by band so that no string need hold
 * it all (a JavaScript string holds 2^29 - 24 characters at most in Chromium).
 * @param {Uint8Array} bytes @param {{ ink: string, paper: string }} characters
 */
function drawingFile(bytes, characters) {
  const measured = drawingLength(bytes);
  if (!measured) return new Blob([imageToText(bytes, characters)], { type: 'text/plain' });
  const { width, height, dataOffset } = measured;
  const rowBytes = Math.ceil(width / 8);
  const bandRows = Math.max(1, Math.floor(bandCharacters / (width + 1)));
  let file = new Blob([], { type: 'text/plain' });
  for (let row = 0; row < height; row += bandRows) {
    const rows = Math.min(bandRows, height - row);
    const header = [0, 0, ...multiByte(width), ...multiByte(rows)];
    const band = new Uint8Array(header.length + rows * rowBytes);
    band.set(header);
    const start = dataOffset + row * rowBytes;
    band.set(bytes.subarray(start, start + rows * rowBytes), header.length);
    // A Blob of a Blob and a string refers to the first rather than copying it.
    file = new Blob([file, wbmpToText(band, characters)], { type: 'text/plain' });
  }
  return file;
}

/** @param {Request} request @returns {Promise<Answer>} */
async function answer(request) {
  const { id } = request;
  if (request.op === 'formats') return { id, formats: imageFormats() };
  if (request.op === 'picture') {
    const { rgba, width, height, options } = request;
    try {
      return { id, text: pictureToDrawing(rgba, width, height, options) };
    } catch (error) {
      if (error instanceof RangeError) return { id, option: error.message };
      throw error;
    }
  }
  if (request.op === 'format') {
    try {
      return { id, bytes: await textToImageAsync(request.input, request.format, request.options) };
    } catch (error) {
      // A name the programs would refuse as a usage error: said at its field.
      if (error instanceof RangeError) return { id, option: error.message };
      throw error;
    }
  }
  if (request.op === 'drawing') {
    const wbmp = textToWbmp(request.input);
    return { id, wbmp, shown: shown(wbmp, request.showLimit) };
  }
  const characters = { ink: request.ink, paper: request.paper };
  try {
    wbmpToText(onePixel, characters);
  } catch (error) {
    if (error instanceof RangeError) return { id, option: error.message };
    throw error;
  }
  if (request.op === 'characters') return { id };
  if (request.op === 'text file') return { id, file: drawingFile(request.bytes, characters) };
  const { bytes } = request;
  const measured = drawingLength(bytes);
  if (measured && measured.length > request.textLimit) {
    // Only what the header says is needed: the drawing is not made.
    return {
      id,
      drawingLength: measured.length,
      shown: shown(bytes, request.showLimit),
    };
  }
  // Any image wbmptotext reads (WBMP, PBM, XBM, BMP), shown as the image of its drawing.
  const text = imageToText(bytes, characters);
  const wbmp = textToWbmp(text);
  return { id, text, wbmp, shown: shown(wbmp, request.showLimit) };
}

scope.addEventListener('message', async (event) => {
  if ('wasm' in event.data) return;
  /** @type {Request} */
  const request = event.data;
  /** @type {Answer} */
  let reply;
  try {
    await loaded;
    reply = await answer(request);
  } catch (error) {
    reply =
      error instanceof RasterQuillError
        ? { id: request.id, refused: { message: error.message, code: String(error.code) } }
        : { id: request.id, failed: String(error instanceof Error ? error.message : error) };
  }
  /** @type {Transferable[]} */
  const transfer = [];
  if (reply.wbmp) transfer.push(reply.wbmp.buffer);
  if (reply.bytes) transfer.push(reply.bytes.buffer);
  if (reply.shown?.rgba) transfer.push(reply.shown.rgba);
  scope.postMessage(reply, transfer);
});
