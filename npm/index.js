// rasterquill for browsers and bundlers: the module is fetched from beside this file, a URL
// that bundlers also recognise and copy.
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

async function fetchModule() {
  const url = new URL('./rasterquill.wasm', import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`rasterquill: can't fetch ${url}: ${response.status}`);
  return response.arrayBuffer();
}

/** Loads the WebAssembly module once; options.wasm gives its bytes or the compiled module. */
export default function init(options) {
  return initWith(options, fetchModule);
}
