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

// The high bit of each byte of a 32-bit word that is 0, exactly.
function zeroBytes(word) {
  return ~(((word & 0x7f7f7f7f) + 0x7f7f7f7f) | word) & 0x80808080;
}

// The four pixels of four bytes (the first in the lowest) as a nibble, the first pixel highest:
// each byte's white bit, gathered by one multiplication.
function whiteNibble(word) {
  const whites = (zeroBytes(word ^ 0x20202020) | zeroBytes(word ^ 0x2e2e2e2e)) >>> 7;
  return Math.imul(whites, 0x08040201) >>> 24;
}

// Per line: where it ends and where the next begins.
let ends = new Int32Array(1 << 12);
const encoder = new TextEncoder();
const decoder = new TextDecoder();
// A drawing is ASCII: in Node, Buffer makes it a string faster than TextDecoder, as the
// package does there.
const decodeAscii = globalThis.Buffer
  ? (bytes) => globalThis.Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).toString('latin1')
  : (bytes) => decoder.decode(bytes);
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

  // The lines, found four bytes at a time: where each ends (a CR before its LF folded away)
  // and where the next begins; their count and the longest.
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // At most a line a byte and a last one; the table is kept for the next call.
  if (ends.length < 2 * (end - start) + 2) ends = new Int32Array(2 * (end - start) + 2);
  const lines = ends;
  let height = 0;
  let width = 0;
  let lineStart = start;
  let i = start;
  for (; i < end; i += 4) {
    let found = i + 4 <= end ? zeroBytes(view.getInt32(i, true) ^ 0x0a0a0a0a) : 0;
    if (i + 4 > end) for (let k = i; k < end; ++k) if (bytes[k] === LF) found |= 0x80 << (8 * (k - i));
    while (found !== 0) {
      const lf = i + ((31 - Math.clz32(found & -found)) >> 3);
      found &= found - 1;
      const e = lf > lineStart && bytes[lf - 1] === CR ? lf - 1 : lf;
      if (e - lineStart > width) width = e - lineStart;
      lines[2 * height] = e;
      lines[2 * height + 1] = lf + 1;
      ++height;
      lineStart = lf + 1;
    }
  }
  // The last line, unless a LF ended the text.
  if (lineStart < end) {
    if (end - lineStart > width) width = end - lineStart;
    lines[2 * height] = end;
    lines[2 * height + 1] = end;
    ++height;
  }
  // A text that is only LFs has rows but no width.
  if (width === 0 || height === 0) return null;
  const rowBytes = (width + 7) >> 3;
  if (rowBytes * height > 0x7fffffff) return null;
  const header = 2 + sizeBytes(width) + sizeBytes(height);
  const out = new Uint8Array(header + rowBytes * height);
  putSize(out, putSize(out, 2, width), height);

  for (let y = 0, row = header, s = start; y < height; ++y, row += rowBytes) {
    const e = lines[2 * y];
    // Eight pixels a byte, four at a time, then the padding's white bits up to the width.
    let o = row;
    let p = s;
    for (const whole = s + ((e - s) & ~7); p < whole; p += 8) {
      out[o++] = (whiteNibble(view.getInt32(p, true)) << 4) | whiteNibble(view.getInt32(p + 4, true));
    }
    const length = e - s;
    let x = p - s;
    if (x < width) {
      // The line's last pixels and white up to the end of that byte or the width, then
      // whole white bytes, then the white pixels of the last byte.
      let acc = 0;
      for (; x < length; ++x) acc |= white[bytes[s + x]] << (7 - (x & 7));
      for (const byteEnd = Math.min(width, (x + 8) & ~7); x < byteEnd; ++x) acc |= 1 << (7 - (x & 7));
      out[o++] = acc;
      for (; x + 8 <= width; x += 8) out[o++] = 0xff;
      if (x < width) out[o] = (0xff00 >> (width - x)) & 0xff;
    }
    s = lines[2 * y + 1];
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
  return decodeAscii(out);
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
