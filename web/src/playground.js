// @ts-check
// The playground: a drawing typed or opened becomes rasterQuill's image, redrawn once a frame at
// most; an opened or dropped image becomes wbmptotext's drawing. Every conversion is the
// rasterquill package's, run from the WebAssembly module inlined in this page.
import init, { decodeWbmp, RasterQuillError, textToWbmp, wbmpToText } from 'rasterquill';

/** @template {HTMLElement} T @param {string} id @returns {T} */
function element(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no #${id}`);
  return /** @type {T} */ (found);
}

const drawing = /** @type {HTMLTextAreaElement} */ (element('drawing'));
const drawingFile = /** @type {HTMLInputElement} */ (element('drawing-file'));
const imageFile = /** @type {HTMLInputElement} */ (element('image-file'));
const ink = /** @type {HTMLInputElement} */ (element('ink'));
const paper = /** @type {HTMLSelectElement} */ (element('paper'));
const scale = /** @type {HTMLInputElement} */ (element('scale'));
const scaleValue = /** @type {HTMLOutputElement} */ (element('scale-value'));
const status = element('status');
const canvas = /** @type {HTMLCanvasElement} */ (element('image'));
const downloadWbmp = /** @type {HTMLButtonElement} */ (element('download-wbmp'));
const downloadPng = /** @type {HTMLButtonElement} */ (element('download-png'));
const context = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));

// Past these the image is still made and downloadable, but not drawn: a canvas side is limited
// (32,767 pixels in Chromium), and the RGBA copy costs four bytes a pixel.
const canvasSideLimit = 16384;
const canvasPixelLimit = 1 << 24;
// Decoding costs a byte a pixel, eight times the WBMP's size: beyond this only the size is said.
const decodeByteLimit = 1 << 22;

// The colours as one 32-bit word of RGBA bytes, in this machine's byte order.
const black = new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0];
const white = new Uint32Array(new Uint8Array([255, 255, 255, 255]).buffer)[0];

/**
 * What the image comes from: the text box, a drawing file's bytes (until the text is edited) or
 * an image file.
 * @typedef {{ kind: 'typed' } | { kind: 'drawing', name: string, bytes: Uint8Array }
 *   | { kind: 'image', name: string, bytes: Uint8Array }} Source
 */
/** @type {Source} */
let source = { kind: 'typed' };
/** The bytes rasterQuill writes for the drawing shown, or null when it refuses it. */
let wbmp = /** @type {Uint8Array | null} */ (null);
/** The name downloads take, without its extension. */
let baseName = 'drawing';
let redrawPending = false;
/** How many times the status has been set: the tests wait on it. */
let updates = 0;

/** The bytes of a data block of the page: gzip in base64. @param {string} id */
async function packedBytes(id) {
  const binary = atob((element(id).textContent ?? '').trim());
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(inflated).arrayBuffer());
}

/** @param {string} text @param {boolean} refused */
function say(text, refused) {
  status.textContent = text;
  status.classList.toggle('refused', refused);
  document.documentElement.dataset.updates = String(++updates);
}

/**
 * Says a refusal as the program prints it. The package calls what it reads "the text" or "the
 * image"; the program names it by its file, and so does the page for an opened file.
 * @param {'rasterQuill' | 'wbmptotext'} program @param {unknown} error @param {string} [name]
 */
function refuse(program, error, name) {
  if (!(error instanceof RasterQuillError)) throw error;
  // The name given by a function, so that no `$` in it is read as a pattern of replace's.
  const reason =
    name === undefined
      ? error.message
      : error.message.replace(/\bthe (?:text|image)\b/, () => `"${name}"`);
  say(`*** ${program} ERROR "${reason}"`, true);
  hideImage();
}

/** No image is shown, and so none is downloaded: what a download holds is what is shown. */
function hideImage() {
  canvas.classList.add('hidden');
  downloadWbmp.disabled = true;
  downloadPng.disabled = true;
}

/** @param {number} count @param {string} unit */
function counted(count, unit) {
  return `${count.toLocaleString('en')} ${unit}${count === 1 ? '' : 's'}`;
}

function applyScale() {
  const factor = Number(scale.value);
  scaleValue.textContent = `${factor}×`;
  canvas.style.width = `${canvas.width * factor}px`;
  canvas.style.height = `${canvas.height * factor}px`;
}

/**
 * Shows an image, one canvas pixel a pixel (the scale is the canvas's CSS size), and says its
 * size and the WBMP's byte count.
 * @param {Uint8Array} file the WBMP
 * @param {string} prefix what the image is, or ''
 */
function show(file, prefix) {
  const sizeText = counted(file.length, 'byte');
  if (file.length > decodeByteLimit) {
    say(`${prefix}${sizeText}: too large to show here`, false);
    canvas.classList.add('hidden');
    downloadPng.disabled = true;
    return;
  }
  const { width, height, pixels } = decodeWbmp(file);
  const text = `${prefix}${width.toLocaleString('en')} × ${height.toLocaleString('en')} pixels, ${sizeText}`;
  if (width > canvasSideLimit || height > canvasSideLimit || width * height > canvasPixelLimit) {
    say(`${text}: too large to show here`, false);
    canvas.classList.add('hidden');
    downloadPng.disabled = true;
    return;
  }
  const image = new ImageData(width, height);
  const words = new Uint32Array(image.data.buffer);
  for (let i = 0; i < pixels.length; ++i) words[i] = pixels[i] ? white : black;
  canvas.width = width;
  canvas.height = height;
  context.putImageData(image, 0, 0);
  applyScale();
  canvas.classList.remove('hidden');
  downloadPng.disabled = false;
  say(text, false);
}

/**
 * Makes and shows rasterQuill's image of a drawing, of a file named `name` or typed; answers
 * whether rasterQuill took it.
 * @param {Uint8Array | string} input @param {string} [name]
 */
function drawImageOf(input, name) {
  let made;
  try {
    made = textToWbmp(input);
  } catch (error) {
    refuse('rasterQuill', error, name);
    return false;
  }
  wbmp = made;
  downloadWbmp.disabled = false;
  show(made, name === undefined ? '' : `${name}: `);
  return true;
}

/** The drawing's image: the file's own bytes while it is unedited, else the text as UTF-8. */
function redraw() {
  redrawPending = false;
  if (source.kind === 'drawing') drawImageOf(source.bytes, source.name);
  else drawImageOf(drawing.value);
}

function scheduleRedraw() {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(redraw);
}

// The smallest image, one white pixel: the characters chosen are tried on it first, so that
// the field answers whatever the drawing comes from.
const onePixel = new Uint8Array([0, 0, 1, 1, 0x80]);

/**
 * The image file's drawing, in the characters chosen, and the file's own image; answers
 * whether they were made. Only then is the text box replaced.
 * @param {Source} file
 */
function drawImageFile(file) {
  // An emptied ink field is a character still to come, not a request for the default.
  if (ink.value === '') return false;
  try {
    wbmpToText(onePixel, { ink: ink.value, paper: paper.value });
  } catch (error) {
    // A character wbmptotext does not take (a usage error there): said at the field, and the
    // drawing shown stays.
    if (!(error instanceof RangeError)) throw error;
    ink.setCustomValidity(error.message);
    say(error.message, true);
    return false;
  }
  ink.setCustomValidity('');
  if (file.kind !== 'image') return false;
  const { name, bytes } = file;
  let text;
  let made;
  try {
    text = wbmpToText(bytes, { ink: ink.value, paper: paper.value });
  } catch (error) {
    refuse('wbmptotext', error, name);
    return false;
  }
  try {
    made = textToWbmp(text);
  } catch (error) {
    refuse('rasterQuill', error);
    return false;
  }
  drawing.value = text;
  wbmp = made;
  downloadWbmp.disabled = false;
  show(bytes, `${name}: `);
  return true;
}

/** A drawing file's text as far as it reads: UTF-16 by its byte-order mark, else UTF-8. */
function drawingText(/** @type {Uint8Array} */ bytes) {
  let label = 'utf-8';
  if (bytes[0] === 0xff && bytes[1] === 0xfe) label = 'utf-16le';
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) label = 'utf-16be';
  return new TextDecoder(label).decode(bytes);
}

/** @param {string} name */
function withoutExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/**
 * Opens a file as a drawing or an image. What it replaces (the text box, the image, the name
 * downloads take) is replaced only once it is taken: a refusal leaves all that was there.
 * @param {File} file @param {'drawing' | 'image'} kind
 */
async function openFile(file, kind) {
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    // A folder (dropped, or chosen where the chooser lets one be), or a file gone since it was
    // chosen: the words of the programs for a file they cannot read.
    say(
      `*** ${kind === 'drawing' ? 'rasterQuill' : 'wbmptotext'} ERROR "can't read "${file.name}""`,
      true,
    );
    hideImage();
    return;
  }
  /** @type {Source} */
  const opened = { kind, name: file.name, bytes };
  if (kind === 'drawing') {
    if (!drawImageOf(bytes, file.name)) return;
    drawing.value = drawingText(bytes);
    redrawPending = false;
  } else if (!drawImageFile(opened)) {
    return;
  }
  source = opened;
  baseName = withoutExtension(file.name) || 'drawing';
}

/** @param {Blob} blob @param {string} name */
function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  // The download has its own copy of the bytes once it has started.
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

// The résumé: the bytes of the cv.html every run writes.
const resumeLink = /** @type {HTMLAnchorElement} */ (element('resume'));
resumeLink.href = URL.createObjectURL(
  new Blob([await packedBytes('resume-page')], { type: 'text/html' }),
);

// The controls answer once the module is there; the first redraw below takes what was typed
// before.
await init({ wasm: await packedBytes('rasterquill-wasm') });

drawing.addEventListener('input', () => {
  source = { kind: 'typed' };
  scheduleRedraw();
});
scale.addEventListener('input', applyScale);
for (const control of [ink, paper]) control.addEventListener('input', () => drawImageFile(source));

element('open-drawing').addEventListener('click', () => drawingFile.click());
element('open-image').addEventListener('click', () => imageFile.click());
for (const [input, kind] of /** @type {const} */ ([
  [drawingFile, 'drawing'],
  [imageFile, 'image'],
])) {
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = '';
    if (file) openFile(file, kind);
  });
}

// A file dropped anywhere on the page: a .txt is a drawing, anything else is taken as an image.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer?.files[0];
  if (file)
    openFile(file, /\.txt$/i.test(file.name) || file.type === 'text/plain' ? 'drawing' : 'image');
});

downloadWbmp.addEventListener('click', () => {
  if (wbmp)
    download(
      new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (wbmp)], { type: 'image/vnd.wap.wbmp' }),
      `${baseName}.wbmp`,
    );
});
downloadPng.addEventListener('click', () => {
  canvas.toBlob((png) => {
    if (png) download(png, `${baseName}.png`);
  }, 'image/png');
});

redraw();
document.documentElement.dataset.ready = '';
