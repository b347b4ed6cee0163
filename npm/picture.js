// The picture module through the package: RGBA pixels (a canvas's ImageData) fitted to a
// target size, made 1-bit by a threshold or a dither, as a drawing or a WBMP.
import { RasterQuillError, internal } from './core.js';

const { ready, bytesOf, withBytes } = internal;

// The names of the module's numbers (picture.h), each list in its order.
const fits = ['fit', 'fill', 'stretch'];
const methods = ['threshold', 'floyd-steinberg', 'atkinson', 'bayer4', 'bayer8'];
const upscales = ['nearest', 'bilinear'];
const pictureNoMemory = 5;

function named(list, value, fallback, option) {
  const at = list.indexOf(value ?? fallback);
  if (at < 0) {
    throw new RangeError(`rasterquill: ${option} must be ${list.map((v) => `"${v}"`).join(', ')}, ` +
      `not ${JSON.stringify(value)}`);
  }
  return at;
}

function whole(value, fallback, least, most, rule) {
  const number = value ?? fallback;
  if (!Number.isInteger(number) || number < least || number > most) {
    throw new RangeError(`rasterquill: ${rule}, not ${JSON.stringify(number)}`);
  }
  return number;
}

// Checks the picture and the options as picture.h's rules say, before anything is copied in,
// and runs call(picture's address, the picture's arguments) on a copy; answers what it made.
function withPicture(rgba, width, height, options = {}, call) {
  const m = ready();
  const pixels = bytesOf(rgba, 'rgba must be a Uint8Array, a Uint8ClampedArray or an ArrayBuffer');
  const side = 'width and height must be whole numbers from 1 on';
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
    throw new RangeError(`rasterquill: ${side}, not ${width} x ${height}`);
  }
  if (pixels.length !== 4 * width * height) {
    throw new RangeError(`rasterquill: rgba must hold 4 x ${width} x ${height} bytes, not ${pixels.length}`);
  }
  const most = m.rq_picture_max_pixels();
  if (width * height > most) {
    throw new RasterQuillError(`the picture is too large: more than ${most} pixels`, 'too-large');
  }
  const maxSide = m.rq_picture_max_side();
  const target = `the target's width and height must be whole numbers from 1 to ${maxSide}`;
  const args = [
    whole(options.width, 128, 1, maxSide, target),
    whole(options.height, 64, 1, maxSide, target),
    named(fits, options.fit, 'fit', 'fit'),
    whole(options.background, 0xffffff, 0, 0xffffff, 'background must be a colour 0xRRGGBB'),
    named(methods, options.method, 'threshold', 'method'),
    whole(options.threshold, 128, 0, 255, 'threshold must be a whole number from 0 to 255'),
    named(upscales, options.upscale, 'nearest', 'upscale'),
  ];
  if (options.invert !== undefined && typeof options.invert !== 'boolean') {
    throw new RangeError(`rasterquill: invert must be true or false, not ${JSON.stringify(options.invert)}`);
  }
  args.push(options.invert ? 1 : 0);
  const status = withBytes(m, pixels, (place) => call(m, place, pixels.length, width, height, ...args));
  // The checks above leave the module no refusal but its memory's; another is a bug here.
  if (status !== 0) {
    throw status === pictureNoMemory ? new RasterQuillError('out of memory', 'out-of-memory')
      : new Error(`rasterquill: the module refused the picture with status ${status}`);
  }
  const [data, size] = new Uint32Array(m.memory.buffer, m.rq_picture_result() >>> 0, 2);
  try {
    return new Uint8Array(m.memory.buffer, data, size).slice();
  } finally {
    m.rq_release(data);
  }
}

/** The drawing of an RGBA picture at a target size: '#' ink, '.' paper, '\n' after each row. */
export function pictureToDrawing(rgba, width, height, options) {
  return new TextDecoder().decode(withPicture(rgba, width, height, options,
    (m, ...args) => m.rq_picture_to_drawing(...args)));
}

/** The WBMP of the same 1-bit image pictureToDrawing draws. */
export function pictureToWbmp(rgba, width, height, options) {
  return withPicture(rgba, width, height, options, (m, ...args) => m.rq_picture_to_wbmp(...args));
}
