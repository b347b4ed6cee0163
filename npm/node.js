// rasterquill for Node: the module is read from beside this file, or from the path or URL given.
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';

import { Buffer } from 'node:buffer';

import { initWith, useAsciiDecoder } from './core.js';

// A drawing's bytes are ASCII, which Buffer turns into a string faster than TextDecoder does.
useAsciiDecoder((bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1'));

export {
  MAX_DECODE_PIXELS,
  MAX_DRAWING_LENGTH,
  MAX_INPUT_BYTES,
  RasterQuillError,
  decodeWbmp,
  textToWbmp,
  wbmpToText,
} from './core.js';
export {
  decodeImage,
  imageFormats,
  imageToText,
  textToImage,
  textToImageAsync,
} from './formats.js';
export { pictureToDrawing, pictureToWbmp } from './picture.js';

// What to do when the module is not where the package looked for it: a bundle for Node that
// did not copy rasterquill.wasm beside itself, say.
const routes =
  "import wasm from 'rasterquill/rasterquill.wasm' through your bundler's binary loader and " +
  'call init({ wasm }), or call init({ wasm: path }) with the path of rasterquill.wasm';

// The module's bytes from a path, a file: URL or an http(s): URL.
async function bytesFrom(where) {
  const url = where instanceof URL || /^(file|https?):/.test(where) ? new URL(where) : null;
  try {
    if (url === null || url.protocol === 'file:') return await readFile(url ?? where);
  } catch (error) {
    throw new Error(`rasterquill: can't read ${where}: ${error.message}; ${routes}`, { cause: error });
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`rasterquill: can't fetch ${url}: ${response.status}; ${routes}`);
  return response.arrayBuffer();
}

// The module beside this file, read and compiled at once: for a module this small that takes
// a millisecond less than reading and compiling it asynchronously, of a cold start of about ten.
function besideThis() {
  const url = new URL('./rasterquill.wasm', import.meta.url);
  let bytes;
  try {
    bytes = readFileSync(url);
  } catch (error) {
    throw new Error(`rasterquill: can't read ${url}: ${error.message}; ${routes}`, { cause: error });
  }
  return new WebAssembly.Module(bytes);
}

/**
 * Loads the WebAssembly module once. options.wasm gives its bytes, the compiled module, or the
 * path or URL to read it from; without it, rasterquill.wasm beside this file.
 */
export default function init(options) {
  const wasm = options?.wasm;
  if (typeof wasm === 'string' || wasm instanceof URL) return initWith(undefined, () => bytesFrom(wasm));
  return initWith(options, besideThis);
}

export { init };
