// A CommonJS consumer: the same API through require().
import rasterquill = require('rasterquill');

export async function use(): Promise<Uint8Array> {
  await rasterquill.init();
  await rasterquill.default();
  return rasterquill.textToWbmp('#.#\n');
}
