// rasterquill for require(): every Node from 18 on can import an ES module from CommonJS, but
// only asynchronously, so init loads the package's Node entry and the conversions are handed
// through to it once it has loaded. Until then they throw, as they do before init in ESM.
'use strict';

let api = null; // the ES module, once init has imported it

function ready() {
  if (api === null) throw new Error('rasterquill: await init() before calling its conversions');
  return api;
}

/** Loads the WebAssembly module once; options as the ES module's init takes them. */
function init(options) {
  return import('./node.js').then((loaded) => {
    api = loaded;
    return loaded.default(options);
  });
}

// The refusals are the ES module's own class: this stands for it in `instanceof`.
class RasterQuillError extends Error {
  static [Symbol.hasInstance](value) {
    return api !== null && value instanceof api.RasterQuillError;
  }
}

exports.__esModule = true;
exports.default = init;
exports.init = init;
exports.textToWbmp = (input) => ready().textToWbmp(input);
exports.wbmpToText = (bytes, options) => ready().wbmpToText(bytes, options);
exports.decodeWbmp = (bytes) => ready().decodeWbmp(bytes);
exports.imageFormats = () => ready().imageFormats();
exports.textToImage = (input, format, options) => ready().textToImage(input, format, options);
exports.textToImageAsync = (input, format, options) =>
  ready().textToImageAsync(input, format, options);
exports.imageToText = (bytes, options) => ready().imageToText(bytes, options);
exports.decodeImage = (bytes) => ready().decodeImage(bytes);
exports.pictureToDrawing = (rgba, width, height, options) =>
  ready().pictureToDrawing(rgba, width, height, options);
exports.pictureToWbmp = (rgba, width, height, options) =>
  ready().pictureToWbmp(rgba, width, height, options);
exports.RasterQuillError = RasterQuillError;
// The limits, as core.js sets them (the package's tests compare them).
exports.MAX_DECODE_PIXELS = 8192 * 8192;
exports.MAX_INPUT_BYTES = 2 ** 30;
exports.MAX_DRAWING_LENGTH = 2 ** 29 - 24;
