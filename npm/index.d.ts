// rasterquill: text drawings to WBMP type 0 images and back, the very bytes the rasterQuill
// programs write, from a WebAssembly module. Await init() once, then call the conversions.

/** What init accepts in place of finding rasterquill.wasm beside the module. */
export interface InitOptions {
  /** The module's bytes, in any view (a one-file page inlines them), or the module compiled. */
  wasm?: ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

/**
 * Loads the WebAssembly module, once: every further call answers the same promise. Without
 * options.wasm it reads rasterquill.wasm beside the package's files (fetch in a browser, the
 * file in Node). The conversions throw an Error until it has completed. A failed load (a
 * failed fetch, bytes of no module) rejects and may be tried again; a module given that is not
 * rasterquill.wasm (without its exports, or with other imports) rejects with a TypeError.
 */
export default function init(options?: InitOptions): Promise<void>;

/**
 * The WBMP file rasterQuill writes for a text file holding these bytes: the same rules of
 * UTF-8 and UTF-16 marks, CR LF, lone CR, Ctrl-Z and the first 0 byte. A string is taken as
 * UTF-8, as a file of it would be. Space and '.' are white, every other byte black.
 * @throws RasterQuillError "can't read the text" (no bytes), "can't create image",
 * 'too-large' past MAX_INPUT_BYTES, 'out-of-memory' when the module's memory is full.
 */
export function textToWbmp(input: Uint8Array | ArrayBuffer | string): Uint8Array;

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
  pixels: Uint8Array;
}

/** The most pixels decodeWbmp decodes (8192 x 8192). */
export const MAX_DECODE_PIXELS: number;

/**
 * The pixels of a WBMP type 0 file, for drawing into a canvas.
 * @throws RasterQuillError as wbmpToText does, and 'too-large' past MAX_INPUT_BYTES or
 * MAX_DECODE_PIXELS.
 */
export function decodeWbmp(bytes: Uint8Array | ArrayBuffer): DecodedImage;

export type RasterQuillErrorCode =
  | 'cant-read'
  | 'cant-create-image'
  | 'not-wbmp'
  | 'truncated'
  | 'out-of-memory'
  | 'too-large';

/** A refusal of the input: message is the reason the programs print. */
export class RasterQuillError extends Error {
  readonly name: 'RasterQuillError';
  readonly code: RasterQuillErrorCode;
}
