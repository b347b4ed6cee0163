// rasterquill for browsers and bundlers: the module is fetched from beside this file, a URL
// that webpack, vite and parcel recognise and emit with the bundle. Where a bundler does not,
// init is handed the module's bytes or the URL it is served at.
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

// What to do when the module is not where the package looked for it.
const routes =
  "import wasm from 'rasterquill/rasterquill.wasm' through your bundler's binary or file " +
  'loader and call init({ wasm }), or call init({ wasm: url }) with the URL that serves ' +
  'rasterquill.wasm';

function isModule(bytes) {
  return bytes[0] === 0x00 && bytes[1] === 0x61 && bytes[2] === 0x73 && bytes[3] === 0x6d;
}

// The module at url: compiled while it arrives when the server says it is WebAssembly, read
// whole otherwise, and refused with the routes above when it is missing or no module at all
// (a server's page for a missing file, say).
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
  if (!isModule(bytes)) throw new Error(`rasterquill: ${url} is no WebAssembly module; ${routes}`);
  return bytes;
}

/**
 * Loads the WebAssembly module once. options.wasm gives its bytes, the compiled module, or the
 * URL to fetch it from (a string or a URL); without it, rasterquill.wasm beside this file.
 */
export default function init(options) {
  const wasm = options?.wasm;
  if (typeof wasm === 'string' || wasm instanceof URL) {
    return initWith(undefined, () => compileFrom(wasm));
  }
  return initWith(options, () => compileFrom(new URL('./rasterquill.wasm', import.meta.url)));
}

export { init };
