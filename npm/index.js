// rasterquill for browsers and bundlers: the module is fetched from beside this file, a URL
// that webpack, vite and parcel emit with the bundle; else init is given its bytes or URL.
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

// What to do when the module is not where the package looked for it.
const routes = "import 'rasterquill/rasterquill.wasm' through your bundler's binary or file " +
  'loader and call init({ wasm }) with it, or call init({ wasm: url })';

// The module at url, compiled while it arrives when served as WebAssembly; refused naming the
// routes when missing or no module (a server's page for a missing file, say).
async function compileFrom(url) {
  let response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new Error(`rasterquill: can't fetch ${url}: ${error.message}; ${routes}`, { cause: error });
  }
  if (!response.ok) throw new Error(`rasterquill: can't fetch ${url}: ${response.status}; ${routes}`);
  const type = response.headers.get('content-type') ?? '';
  if (typeof WebAssembly.compileStreaming === 'function' && /^application\/wasm\b/i.test(type)) {
    return WebAssembly.compileStreaming(response);
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  // "\0asm": a module's first bytes.
  if (bytes[0] !== 0 || bytes[1] !== 0x61 || bytes[2] !== 0x73 || bytes[3] !== 0x6d) {
    throw new Error(`rasterquill: ${url} is no WebAssembly module; ${routes}`);
  }
  return bytes;
}

/** Loads the module once: options.wasm its bytes, compiled module or URL, else beside this. */
export default function init(options) {
  const wasm = options?.wasm;
  if (typeof wasm === 'string' || wasm instanceof URL) {
    return initWith(undefined, () => compileFrom(wasm));
  }
  return initWith(options, () => compileFrom(new URL('./rasterquill.wasm', import.meta.url)));
}

export { init };
