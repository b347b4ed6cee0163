// An ES module consumer under every library set: the API as documented, the module file as a
// bundler's loader hands it over, the limits and the refusals.
import init, { MAX_DECODE_PIXELS, RasterQuillError, decodeWbmp, textToWbmp, wbmpToText } from 'rasterquill';
import type { Bytes, DecodedImage, RasterQuillErrorCode } from 'rasterquill';
import wasm from 'rasterquill/rasterquill.wasm';

export async function use(bytes: Uint8Array): Promise<number> {
  await init({ wasm });
  await init({ wasm: bytes });
  await init({ wasm: 'https://example.org/rasterquill.wasm' });
  const image: Bytes = textToWbmp('#.#\n');
  const again: Uint8Array = textToWbmp(bytes);
  const drawing: string = wbmpToText(image, { ink: 'X', paper: ' ', lineEnd: '\r\n' });
  const decoded: DecodedImage = decodeWbmp(again);
  try {
    textToWbmp('\n');
  } catch (error) {
    if (error instanceof RasterQuillError) {
      const code: RasterQuillErrorCode = error.code;
      return code.length;
    }
  }
  // @ts-expect-error: a number is no input
  textToWbmp(42);
  return drawing.length + decoded.pixels.length + MAX_DECODE_PIXELS;
}
