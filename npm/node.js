// rasterquill for Node: the module is read from beside this file.
import { readFile } from 'node:fs/promises';

import { initWith } from './core.js';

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

/** Loads the WebAssembly module once; options.wasm gives its bytes or the compiled module. */
export default function init(options) {
  return initWith(options, () => readFile(new URL('./rasterquill.wasm', import.meta.url)));
}
