// What the types must accept, and (each @ts-expect-error) what they must refuse: compiled by
// types.test.js with tsc, which fails on an error where none is expected and on an expected one
// that does not come.
import init, {
  MAX_DECODE_PIXELS,
  RasterQuillError,
  decodeWbmp,
  textToWbmp,
  wbmpToText,
  type DecodedImage,
  type RasterQuillErrorCode,
} from '../index.js';

export async function use(bytes: Uint8Array, module: WebAssembly.Module): Promise<void> {
  await init();
  await init({ wasm: bytes });
  await init({ wasm: bytes.buffer });
  await init({ wasm: module });
  const image: Uint8Array = textToWbmp('#.#\n');
  textToWbmp(bytes);
  textToWbmp(bytes.buffer as ArrayBuffer);
  const drawing: string = wbmpToText(image, { ink: 'X', paper: ' ', lineEnd: '\r\n' });
  wbmpToText(image.buffer as ArrayBuffer, {});
  const decoded: DecodedImage = decodeWbmp(image);
  const pixels: Uint8Array = decoded.pixels;
  const size: number = decoded.width * decoded.height + MAX_DECODE_PIXELS + drawing.length;
  try {
    textToWbmp('\n');
  } catch (error) {
    if (error instanceof RasterQuillError) {
      const code: RasterQuillErrorCode = error.code;
      const message: string = error.message;
      console.log(code, message, pixels, size);
    }
  }
  // @ts-expect-error: a number is no input
  textToWbmp(42);
  // @ts-expect-error: CR alone is no line end
  wbmpToText(image, { lineEnd: '\r' });
  // @ts-expect-error: no such option
  wbmpToText(image, { colour: 'red' });
  // @ts-expect-error: a string is no image
  decodeWbmp('00 00 01 01 00');
  // @ts-expect-error: init takes no URL
  await init({ url: 'rasterquill.wasm' });
  // @ts-expect-error: no such code
  const wrong: RasterQuillErrorCode = 'no-such-code';
  console.log(wrong);
}
