// rasterquill: text drawings to WBMP type 0 images and back, the very bytes the rasterQuill
// programs write, from a WebAssembly module. Await init() once, then call the conversions.
// The types need no DOM library and no @types/node.

/**
 * The bytes a conversion makes: Uint8Array<ArrayBuffer> under TypeScript 5.7 on (typed arrays
 * there name their buffer, and Blob, Response, crypto.subtle and Node's APIs take this one),
 * Uint8Array before.
 */
export type Bytes = ReturnType<typeof Uint8Array.of>;

/** A compiled WebAssembly.Module, where the program's libraries declare one. */
export type CompiledModule = typeof globalThis extends {
  WebAssembly: { Module: abstract new (...args: never[]) => infer M };
}
  ? M
  : never;

/** A URL object, where the program's libraries declare one. */
export type UrlObject = typeof globalThis extends { URL: abstract new (...args: never[]) => infer U }
  ? U
  : never;

/** What init accepts in place of finding rasterquill.wasm beside the module. */
export interface InitOptions {
  /**
   * The module's bytes, in any view (inlined by a bundler's binary loader, say), the module
   * compiled already, or the URL (in Node also the path) to fetch it from: whatever
   * `import wasm from 'rasterquill/rasterquill.wasm'` gives under the bundler's loader.
   */
  wasm?: ArrayBuffer | ArrayBufferView | CompiledModule | string | UrlObject;
}

/**
 * Loads the WebAssembly module, once: every further call answers the same promise. Without
 * options.wasm it reads rasterquill.wasm beside the package's files (fetch in a browser, the
 * file in Node). The conversions throw an Error until it has completed. A failed load (a
 * failed fetch, bytes of no module) rejects and may be tried again; a module given that is not
 * rasterquill.wasm (without its exports, or with other imports) rejects with a TypeError.
 */
export default function init(options?: InitOptions): Promise<void>;
export { init };

/**
 * The WBMP file rasterQuill writes for a text file holding these bytes: the same rules of
 * UTF-8 and UTF-16 marks, CR LF, lone CR, Ctrl-Z and the first 0 byte. A string is taken as
 * UTF-8, as a file of it would be. Space and '.' are white, every other byte black.
 * @throws RasterQuillError "can't read the text" (no bytes), "can't create image",
 * 'too-large' past MAX_INPUT_BYTES, 'out-of-memory' when the module's memory is full.
 */
export function textToWbmp(input: Uint8Array | ArrayBuffer | string): Bytes;

export interface DrawingOptions {
  /** Black pixels: printable ASCII but space and '.'; default '#'. */
  ink?: string;
  /** White pixels: ' ' or '.'; default '.'. */
  paper?: string;
  /** Default '\n'. */
  lineEnd?: '\n' | '\r\n';
}

/** The largest input (bytes of a text or an image) the conversions take: 1 GiB. */
export const MAX_INPUT_BYTES: number;

/** The longest drawing wbmpToText makes: 2^29 - 24 characters, V8's longest string. */
export const MAX_DRAWING_LENGTH: number;

/**
 * wbmptotext's drawing of a WBMP type 0 file: a line a pixel row, each the image's width.
 * @throws RasterQuillError for a file that is no WBMP type 0 image or is truncated;
 * 'too-large' past MAX_INPUT_BYTES or for a drawing longer than MAX_DRAWING_LENGTH, refused
 * from the header before anything is made.
 * @throws RangeError for options outside their rules.
 */
export function wbmpToText(bytes: Uint8Array | ArrayBuffer, options?: DrawingOptions): string;

export interface DecodedImage {
  width: number;
  height: number;
  /** width * height bytes, row by row, top first: 1 white, 0 black. */
  pixels: Bytes;
}

/** The most pixels decodeWbmp decodes (8192 x 8192). */
export const MAX_DECODE_PIXELS: number;

/**
 * The pixels of a WBMP type 0 file, for drawing into a canvas.
 * @throws RasterQuillError as wbmpToText does, and 'too-large' past MAX_INPUT_BYTES or
 * MAX_DECODE_PIXELS.
 */
export function decodeWbmp(bytes: Uint8Array | ArrayBuffer): DecodedImage;

/** A format of the module's table, as imageFormats lists it. */
export interface ImageFormat {
  /** As textToImage and `rasterQuill --format` name it: 'wbmp', 'pbm', 'xbm', 'c', ... */
  readonly name: string;
  /** The file's extension, without its dot: 'h' for c, 'bin' for escpos. */
  readonly extension: string;
  /** One line, as `rasterQuill --help` lists it. */
  readonly description: string;
  /** The options it takes (xbm: name; c: name and layout). */
  readonly options: readonly ('name' | 'layout')[];
  /** Read back by imageToText and decodeImage. */
  readonly reads: boolean;
  /** Written by textToImage; false for png, whose deflate is the platform's: textToImageAsync. */
  readonly sync: boolean;
}

/**
 * The formats, from the module's one table, in the order `rasterQuill --help` lists them:
 * wbmp, pbm, xbm, c, bmp, png, escpos. The same frozen list every call.
 */
export function imageFormats(): readonly ImageFormat[];

/** What `rasterQuill --format` takes beside the format; a format refuses what it does not take. */
export interface FormatOptions {
  /**
   * xbm, c: the array's name, a C identifier of 1 to 56 ASCII letters, digits and
   * underscores, not starting with a digit. Default 'image' (the programs name it after the
   * destination file).
   */
  name?: string;
  /** c: 'horizontal' (Adafruit GFX drawBitmap rows, the default) or 'vertical' (SSD1306 pages). */
  layout?: 'horizontal' | 'vertical';
}

/**
 * The file `rasterQuill --format FORMAT` writes for a text file holding these bytes, byte for
 * byte (wbmp: textToWbmp's). Every format but png, which textToImageAsync writes.
 * @throws RasterQuillError as textToWbmp, and 'cant-create-image' for a format's limit
 * (an ESC/POS row over 65535 bytes, a C array over 4 MiB, a BMP over 2 GiB), its reason after
 * "can't create image: ".
 * @throws RangeError for a format that is none of imageFormats(), png, an option the format
 * does not take or a bad name or layout (the programs' usage errors), before the input is read.
 */
export function textToImage(
  input: Uint8Array | ArrayBuffer | string,
  format?: string,
  options?: FormatOptions,
): Uint8Array;

/**
 * textToImage for every format, png included: its rows are compressed by the platform's
 * CompressionStream('deflate'), so its bytes may differ from the programs', its pixels never.
 * Rejects where textToImage throws, and with an Error where there is no CompressionStream.
 */
export function textToImageAsync(
  input: Uint8Array | ArrayBuffer | string,
  format?: string,
  options?: FormatOptions,
): Promise<Uint8Array>;

/**
 * wbmptotext's drawing of an image of any format it reads (wbmp, pbm P4 and P1, xbm, 1-bit
 * bmp), told by its content, as wbmpToText draws a WBMP.
 * @throws RasterQuillError as wbmpToText for a WBMP (a first byte 0, or none); for any
 * other 'unknown-format', 'format-not-read' (png, escpos) or 'format-refused' (the reader's
 * reason: another depth, compressed, malformed, cut short).
 * @throws RangeError for options outside their rules, before the image is read.
 */
export function imageToText(bytes: Uint8Array | ArrayBuffer, options?: DrawingOptions): string;

/** The pixels of an image imageToText reads, as decodeWbmp gives them; its refusals. */
export function decodeImage(bytes: Uint8Array | ArrayBuffer): DecodedImage;

/** What pictureToDrawing makes of a picture; each as picture.h and docs/pictures.md say. */
export interface PictureOptions {
  /** The target's pixels a row and rows: 1 to 4096; default 128 x 64. */
  width?: number;
  height?: number;
  /**
   * 'fit' (the whole picture, aspect kept, centred between margins of background; the
   * default), 'fill' (the target covered, cropped about the centre) or 'stretch'.
   */
  fit?: 'fit' | 'fill' | 'stretch';
  /** 0xRRGGBB under transparent parts and in fit's margins; default 0xFFFFFF, white. */
  background?: number;
  /** How grey becomes 1 bit; default 'threshold', no dithering. */
  method?: 'threshold' | 'floyd-steinberg' | 'atkinson' | 'bayer4' | 'bayer8';
  /** 0 to 255: the least grey that is paper; default 128. */
  threshold?: number;
  /** How an axis that grows is resampled; default 'nearest'. */
  upscale?: 'nearest' | 'bilinear';
  /** Ink and paper swapped, margins included; default false. */
  invert?: boolean;
}

/**
 * The drawing of a colour picture made 1-bit at a target size: '#' ink, '.' paper, '\n' after
 * each row, the drawing textToWbmp makes the image of.
 * @param rgba width x height pixels, 4 bytes each (red, green, blue, straight alpha), row by
 * row from the top: a canvas's ImageData.data.
 * @throws RangeError for sides, a byte count or options outside their rules.
 * @throws RasterQuillError 'too-large' past 8192 x 8192 pixels (2^26), checked before the
 * picture is copied into the module; 'out-of-memory'.
 */
export function pictureToDrawing(
  rgba: Uint8Array | Uint8ClampedArray | ArrayBuffer,
  width: number,
  height: number,
  options?: PictureOptions,
): string;

/** The WBMP of the image pictureToDrawing draws (decodeWbmp gives its pixels); its refusals. */
export function pictureToWbmp(
  rgba: Uint8Array | Uint8ClampedArray | ArrayBuffer,
  width: number,
  height: number,
  options?: PictureOptions,
): Uint8Array;

export type RasterQuillErrorCode =
  | 'cant-read'
  | 'cant-create-image'
  | 'not-wbmp'
  | 'truncated'
  | 'out-of-memory'
  | 'too-large'
  | 'unknown-format'
  | 'format-not-read'
  | 'format-refused';

/** A refusal of the input: message is the reason the programs print. */
export class RasterQuillError extends Error {
  readonly name: 'RasterQuillError';
  readonly code: RasterQuillErrorCode;
}
