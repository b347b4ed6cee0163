// The yardstick of the npm package's speed: the same three conversions written in plain
// JavaScript from the formats' description, as fast as plain JavaScript goes without
// WebAssembly. The text is read by the loader's rules (a UTF-8 mark dropped, UTF-16 after its
// mark one byte a character, CR LF as LF, the first Ctrl-Z or 0 byte ends it); every line a
// row, space and '.' white, short lines padded white; one trailing empty line dropped.
// npm_vs_purejs.mjs checks that it gives the package's bytes on every input it times.

const LF = 0x0a;
const CR = 0x0d;
const CTRL_Z = 0x1a;
const WIDE = 0xff; // a UTF-16 character past ASCII: one byte of ink

// 1 where a byte is white (space or '.'), 0 where it is ink.
const white = new Uint8Array(256);
white[0x20] = 1;
white[0x2e] = 1;

const encoder = new TextEncoder();
const decoder = new TextDecoder();
let scratch = new Uint8Array(1 << 16);

function decodeUtf16(bytes, littleEndian) {
  const out = new Uint8Array(bytes.length >> 1 || 1);
  let o = 0;
  let i = 2;
  const unit = (at) => (littleEndian ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1]);
  while (bytes.length - i >= 2) {
    const u = unit(i);
    i += 2;
    if (u >= 0xd800 && u < 0xdc00 && bytes.length - i >= 2) {
      const next = unit(i);
      if (next >= 0xdc00 && next < 0xe000) i += 2;
    }
    out[o++] = u < 0x80 ? u : WIDE;
  }
  if (i !== bytes.length) out[o++] = WIDE;
  return out.subarray(0, o);
}

function sizeBytes(value) {
  let count = 1;
  while (value >= 128 ** count) ++count;
  return count;
}

function putSize(out, at, value) {
  const count = sizeBytes(value);
  for (let k = count - 1; k >= 0; --k) {
    out[at++] = (Math.floor(value / 128 ** k) & 0x7f) | (k > 0 ? 0x80 : 0);
  }
  return at;
}

/** The WBMP file of a drawing, or null where the package refuses it. */
export function textToWbmp(input) {
  let bytes;
  if (typeof input === 'string') {
    if (scratch.length < input.length * 3) scratch = new Uint8Array(input.length * 3);
    bytes = scratch.subarray(0, encoder.encodeInto(input, scratch).written);
  } else {
    bytes = input;
  }
  if (bytes.length === 0) return null;
  let start = 0;
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) start = 3;
  else if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) bytes = decodeUtf16(bytes, true);
  else if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) bytes = decodeUtf16(bytes, false);
  // The text ends at its first 0 or Ctrl-Z.
  let end = bytes.indexOf(0, start);
  if (end < 0) end = bytes.length;
  const mark = bytes.subarray(0, end).indexOf(CTRL_Z, start);
  if (mark >= 0) end = mark;

  // The lines: their count and the longest, a CR before each LF folded away.
  let height = 0;
  let width = 0;
  for (let s = start; s < end; ) {
    let e = bytes.indexOf(LF, s);
    const next = e < 0 || e >= end ? end : e + 1;
    if (e < 0 || e >= end) e = end;
    else if (e > s && bytes[e - 1] === CR) --e;
    if (e - s > width) width = e - s;
    ++height;
    s = next;
  }
  // A text that ends in LF leaves no last line; one that is only LFs has rows but no width.
  if (width === 0 || height === 0) return null;
  const rowBytes = (width + 7) >> 3;
  if (rowBytes * height > 0x7fffffff) return null;
  const header = 2 + sizeBytes(width) + sizeBytes(height);
  const out = new Uint8Array(header + rowBytes * height);
  putSize(out, putSize(out, 2, width), height);

  let row = header;
  for (let s = start; s < end; row += rowBytes) {
    let e = bytes.indexOf(LF, s);
    const next = e < 0 || e >= end ? end : e + 1;
    if (e < 0 || e >= end) e = end;
    else if (e > s && bytes[e - 1] === CR) --e;
    // Eight pixels a byte, then the padding's white bits up to the width.
    let o = row;
    let i = s;
    for (const whole = s + ((e - s) & ~7); i < whole; i += 8) {
      out[o++] = (white[bytes[i]] << 7) | (white[bytes[i + 1]] << 6) | (white[bytes[i + 2]] << 5) |
        (white[bytes[i + 3]] << 4) | (white[bytes[i + 4]] << 3) | (white[bytes[i + 5]] << 2) |
        (white[bytes[i + 6]] << 1) | white[bytes[i + 7]];
    }
    const length = e - s;
    let x = i - s;
    if (x < width) {
      // The line's last pixels and white up to the end of that byte or the width, then
      // whole white bytes, then the white pixels of the last byte.
      let acc = 0;
      for (; x < length; ++x) acc |= white[bytes[s + x]] << (7 - (x & 7));
      for (const byteEnd = Math.min(width, (x + 8) & ~7); x < byteEnd; ++x) acc |= 1 << (7 - (x & 7));
      out[o++] = acc;
      const whole = (width - x) >> 3;
      out.fill(0xff, o, o + whole);
      o += whole;
      x += whole << 3;
      if (x < width) out[o] = (0xff00 >> (width - x)) & 0xff;
    }
    s = next;
  }
  return out;
}

// The header of a WBMP type 0 file: { width, height, offset }, or null where it is none.
function header(bytes) {
  if (bytes.length < 2 || bytes[0] !== 0 || bytes[1] !== 0) return null;
  let at = 2;
  const size = () => {
    let value = 0;
    for (let count = 0; at < bytes.length; ++count) {
      const b = bytes[at++];
      value = value * 128 + (b & 0x7f);
      if (value > 0xffffffff) return -1;
      if ((b & 0x80) === 0) return value;
    }
    return -1;
  };
  const width = size();
  const height = width > 0 ? size() : -1;
  if (width <= 0 || height <= 0) return null;
  return { width, height, offset: at };
}

/** wbmptotext's drawing, or null where the package refuses the file. */
export function wbmpToText(bytes, ink = 0x23, paper = 0x2e, lineEnd = '\n') {
  const found = header(bytes);
  if (found === null) return null;
  const { width, height, offset } = found;
  const rowBytes = Math.ceil(width / 8);
  if (bytes.length - offset < rowBytes * height) return null;
  const crlf = lineEnd === '\r\n';
  const line = width + (crlf ? 2 : 1);
  const out = new Uint8Array(line * height);
  for (let y = 0, o = 0, r = offset; y < height; ++y, r += rowBytes) {
    let x = 0;
    for (let b = r; x + 8 <= width; ++b, x += 8) {
      const v = bytes[b];
      out[o] = v & 0x80 ? paper : ink;
      out[o + 1] = v & 0x40 ? paper : ink;
      out[o + 2] = v & 0x20 ? paper : ink;
      out[o + 3] = v & 0x10 ? paper : ink;
      out[o + 4] = v & 0x08 ? paper : ink;
      out[o + 5] = v & 0x04 ? paper : ink;
      out[o + 6] = v & 0x02 ? paper : ink;
      out[o + 7] = v & 0x01 ? paper : ink;
      o += 8;
    }
    for (const v = bytes[r + (x >> 3)]; x < width; ++x) out[o++] = (v << (x & 7)) & 0x80 ? paper : ink;
    if (crlf) out[o++] = CR;
    out[o++] = LF;
  }
  return decoder.decode(out);
}

/** The pixels, one byte each, 1 white, or null where the package refuses the file. */
export function decodeWbmp(bytes) {
  const found = header(bytes);
  if (found === null) return null;
  const { width, height, offset } = found;
  const rowBytes = Math.ceil(width / 8);
  if (bytes.length - offset < rowBytes * height) return null;
  const pixels = new Uint8Array(width * height);
  for (let y = 0, o = 0, r = offset; y < height; ++y, r += rowBytes) {
    let x = 0;
    for (let b = r; x + 8 <= width; ++b, x += 8) {
      const v = bytes[b];
      pixels[o] = v >> 7;
      pixels[o + 1] = (v >> 6) & 1;
      pixels[o + 2] = (v >> 5) & 1;
      pixels[o + 3] = (v >> 4) & 1;
      pixels[o + 4] = (v >> 3) & 1;
      pixels[o + 5] = (v >> 2) & 1;
      pixels[o + 6] = (v >> 1) & 1;
      pixels[o + 7] = v & 1;
      o += 8;
    }
    for (const v = bytes[r + (x >> 3)]; x < width; ++x) pixels[o++] = (v >> (7 - (x & 7))) & 1;
  }
  return { width, height, pixels };
}
