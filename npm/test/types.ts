// What the types must accept, and (each @ts-expect-error) what they must refuse: compiled by
// types.test.js with tsc, which fails on an error where none is expected and on an expected one
// that does not come.
import init, {
  MAX_DECODE_PIXELS,
  MAX_DRAWING_LENGTH,
  MAX_INPUT_BYTES,
  RasterQuillError,
  decodeImage,
  decodeWbmp,
  pictureToDrawing,
  pictureToWbmp,
  imageFormats,
  imageToText,
  textToImage,
  textToImageAsync,
  textToWbmp,
  wbmpToText,
  type DecodedImage,
  type ImageFormat,
  type RasterQuillErrorCode,
} from '../index.js';

export async function use(bytes: Uint8Array, module: WebAssembly.Module): Promise<void> {
  await init();
  await init({ wasm: bytes });
  await init({ wasm: bytes.buffer });
  await init({ wasm: module });
  await init({ wasm: new DataView(bytes.buffer) });
  const image: Uint8Array = textToWbmp('#.#\n');
  textToWbmp(bytes);
  textToWbmp(bytes.buffer as ArrayBuffer);
  const drawing: string = wbmpToText(image, { ink: 'X', paper: ' ', lineEnd: '\r\n' });
  wbmpToText(image.buffer as ArrayBuffer, {});
  const decoded: DecodedImage = decodeWbmp(image);
  const pixels: Uint8Array = decoded.pixels;
  const size: number = decoded.width * decoded.height + MAX_DECODE_PIXELS + drawing.length +
    MAX_INPUT_BYTES + MAX_DRAWING_LENGTH;
  try {
    textToWbmp('\n');
  } catch (error) {
    if (error instanceof RasterQuillError) {
      const code: string = describe(error.code);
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
  const formats: readonly ImageFormat[] = imageFormats();
  const takes: boolean = formats[0].options.includes('layout') && formats[0].reads && formats[0].sync;
  const header: Uint8Array = textToImage('#.#\n', formats[0].name, { name: 'logo', layout: 'vertical' });
  textToImage(bytes, 'pbm');
  textToImage(bytes.buffer as ArrayBuffer);
  const png: Promise<Uint8Array> = textToImageAsync('#.#\n', 'png', {});
  const back: string = imageToText(await png, { ink: 'X' }) + imageToText(header.buffer as ArrayBuffer);
  const decodedImage: DecodedImage = decodeImage(header);
  console.log(takes, back, decodedImage.width, formats[0].extension + formats[0].description);
  const rgba = new Uint8ClampedArray(4);
  const fromPicture: string = pictureToDrawing(rgba, 1, 1, { width: 8, height: 8, fit: 'fill',
    background: 0x336699, method: 'floyd-steinberg', threshold: 100, upscale: 'bilinear', invert: true });
  const pictureImage: Uint8Array = pictureToWbmp(rgba.buffer, 1, 1) ?? pictureToWbmp(bytes, 1, 1, {});
  console.log(fromPicture, pictureImage);
  // @ts-expect-error: no such method
  pictureToDrawing(rgba, 1, 1, { method: 'random' });
  // @ts-expect-error: invert is true or false
  pictureToDrawing(rgba, 1, 1, { invert: 1 });
  // @ts-expect-error: a layout is a name
  textToImage('#', 'c', { layout: 1 });
  // @ts-expect-error: no such option
  textToImage('#', 'c', { dots: true });
  // @ts-expect-error: a string is no image
  imageToText('P4 1 1');
  // @ts-expect-error: init takes no URL
  await init({ url: 'rasterquill.wasm' });
  // @ts-expect-error: no such code
  const wrong: RasterQuillErrorCode = 'no-such-code';
  console.log(wrong);
}

// Every code, by an exhaustive switch: a code the type lacks fails at its case, one that the
// switch lacks at the never. types.test.js checks these cases against the codes thrown.
export function describe(code: RasterQuillErrorCode): string {
  switch (code) {
    case 'cant-read':
      return 'no bytes at all';
    case 'cant-create-image':
      return 'no pixels, or too many';
    case 'not-wbmp':
      return 'no WBMP type 0 image';
    case 'truncated':
      return 'fewer pixel bytes than its header says';
    case 'out-of-memory':
      return "the module's memory is full";
    case 'too-large':
      return 'past one of the limits';
    case 'unknown-format':
      return 'none of the formats read';
    case 'format-not-read':
      return 'a format written, not read';
    case 'format-refused':
      return "refused by its format's reader";
    default: {
      const unknown: never = code;
      return unknown;
    }
  }
}
