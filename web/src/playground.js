// @ts-check
// The playground: a drawing typed or opened becomes rasterQuill's image, an opened or dropped
// image wbmptotext's drawing, and the image's pixels are edited by hand. Every conversion is
// the rasterquill package's, run from the WebAssembly module inlined in this page, in a worker
// (worker.js, inlined too), so that the page answers while a large one runs. A painted pixel is
// not a conversion: it is set on the canvas and in the text where it is, and the WBMP is made
// again afterwards.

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
const downloadText = /** @type {HTMLButtonElement} */ (element('download-text'));
const format = /** @type {HTMLSelectElement} */ (element('format'));
const arrayName = /** @type {HTMLInputElement} */ (element('array-name'));
const layout = /** @type {HTMLSelectElement} */ (element('layout'));
const downloadFormat = /** @type {HTMLButtonElement} */ (element('download-format'));
const copyFormat = /** @type {HTMLButtonElement} */ (element('copy-format'));
const grid = element('grid');
const cursorBox = element('cursor');
const pixelSaid = /** @type {HTMLOutputElement} */ (element('pixel'));
const context = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));

// Past this many characters a drawing is not put in the text box: the browser lays the text out
// as a whole, about a tenth of a second a megabyte, and holds the page meanwhile.
const textBoxLimit = 1 << 21;
// Decoding costs a byte a pixel, eight times the WBMP's size: beyond this only the size is said.
const showLimit = 1 << 22;

/**
 * What the image comes from: the text box, a drawing file's bytes (until the text is edited) or
 * an image file.
 * @typedef {{ kind: 'typed' } | { kind: 'drawing', name: string, bytes: Uint8Array }
 *   | { kind: 'image', name: string, bytes: Uint8Array }} Source
 */
/** @typedef {import('./worker.js').Request} Request */
/** @typedef {import('./worker.js').Answer} Answer */
/** @type {Source} */
let source = { kind: 'typed' };
/** The bytes rasterQuill writes for the drawing shown, or null when there is none. */
let wbmp = /** @type {Uint8Array | null} */ (null);
/** The name downloads take, without its extension. */
let baseName = 'drawing';
/** How many times the status has been set: the tests wait on it. */
let updates = 0;
/** The line end of the drawing's own file, which its text keeps when saved. */
let lineEnd = '\n';
/** Whether the text box holds the drawing of the image shown, so that its pixels can be edited. */
let textInBox = true;
/** The pixels shown, a 32-bit RGBA word each, or null when none are. */
let pixelWords = /** @type {Uint32Array | null} */ (null);
// The colours as the worker writes them: one word of RGBA bytes, in this machine's byte order.
const blackWord = new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0];
const whiteWord = new Uint32Array(new Uint8Array([255, 255, 255, 255]).buffer)[0];

/** The bytes of a data block of the page: gzip in base64. @param {string} id */
async function packedBytes(id) {
  const binary = atob((element(id).textContent ?? '').trim());
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(inflated).arrayBuffer());
}

// The worker, from its text in the page: a classic script at a blob: address is the one worker
// a page opened from the disk can start.
const worker = new Worker(
  URL.createObjectURL(
    new Blob([element('worker-script').textContent ?? ''], { type: 'text/javascript' }),
  ),
);
/** The answers awaited, by request. @type {Map<number, (answer: Answer) => void>} */
const waiting = new Map();
let requests = 0;
/** Whether the text box changed since its image was asked for. */
let redrawWanted = false;
let redrawing = false;

/** Marks the page busy while a conversion is asked for or running: the tests wait on it. */
function markBusy() {
  if (waiting.size > 0 || redrawWanted || pending.length > 0 || wbmpStale)
    document.documentElement.dataset.busy = '';
  else delete document.documentElement.dataset.busy;
}

worker.addEventListener('message', (event) => {
  /** @type {Answer} */
  const answer = event.data;
  const resolve = waiting.get(answer.id);
  waiting.delete(answer.id);
  resolve?.(answer);
  markBusy();
});
worker.addEventListener('error', () => {
  say("This browser did not start the page's converter: nothing can be converted here.", true);
});

/**
 * One conversion, in the worker; answers are given in the order asked.
 * @param {Request extends infer R ? R extends Request ? Omit<R, 'id'> : never : never} request
 * @returns {Promise<Answer>}
 */
function convert(request) {
  const id = ++requests;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    markBusy();
    worker.postMessage({ ...request, id });
  });
}

/** @param {string} text @param {boolean} refused */
function say(text, refused) {
  status.textContent = text;
  status.classList.toggle('refused', refused);
  document.documentElement.dataset.updates = String(++updates);
}

/** Whether the drawing's image can be had in the formats (and its .wbmp). @param {boolean} on */
function offerFormats(on) {
  downloadWbmp.disabled = !on;
  downloadFormat.disabled = !on;
  copyFormat.disabled = !on;
}

/** No image is shown, and so none is downloaded: what a download holds is what is shown. */
function hideImage() {
  pixelWords = null;
  canvas.classList.add('hidden');
  offerFormats(false);
  downloadPng.disabled = true;
  downloadText.disabled = true;
}

/**
 * Says a refusal as the program prints it. The package calls what it reads "the text" or "the
 * image"; the program names it by its file, and so does the page for an opened file. Anything
 * else that stopped the conversion is said as it is.
 * @param {'rasterQuill' | 'wbmptotext'} program @param {Answer} answer @param {string} [name]
 */
function refuse(program, answer, name) {
  if (answer.refused) {
    const { message } = answer.refused;
    // The name given by a function, so that no `$` in it is read as a pattern of replace's.
    const reason =
      name === undefined ? message : message.replace(/\bthe (?:text|image)\b/, () => `"${name}"`);
    say(`*** ${program} ERROR "${reason}"`, true);
  } else {
    say(`${name ?? 'The drawing'} could not be converted here: ${answer.failed}`, true);
  }
  hideImage();
}

/** @param {number} count @param {string} unit */
function counted(count, unit) {
  return `${count.toLocaleString('en')} ${unit}${count === 1 ? '' : 's'}`;
}

/**
 * What is not put in the text box, and why, then `then`.
 * @param {string} what @param {string} length @param {string} [then]
 */
function notInTextBox(what, length, then = '') {
  return `. Its ${what}, ${length}, is not put in the text box, which takes ${counted(textBoxLimit, 'character')} at most${then}`;
}

function applyScale() {
  const factor = Number(scale.value);
  scaleValue.textContent = `${factor}×`;
  canvas.style.width = `${canvas.width * factor}px`;
  canvas.style.height = `${canvas.height * factor}px`;
  // Below 4× the grid would hide the pixels it parts.
  grid.hidden = factor < 4;
  grid.style.setProperty('--cell', `${factor}px`);
  placeCursor();
}

/**
 * Shows an image, one canvas pixel a pixel (the scale is the canvas's CSS size), and says its
 * size and the WBMP's byte count, then `note`.
 * @param {import('./worker.js').Shown | undefined} shown the image, undefined when too large to
 *   decode @param {number} byteCount the WBMP's @param {string} prefix what the image is, or ''
 * @param {string} [note]
 */
function show(shown, byteCount, prefix, note = '') {
  const sizeText = counted(byteCount, 'byte');
  if (!shown?.rgba) {
    const size = shown
      ? `${shown.width.toLocaleString('en')} × ${shown.height.toLocaleString('en')} pixels, `
      : '';
    say(`${prefix}${size}${sizeText}: too large to show here${note}`, false);
    pixelWords = null;
    canvas.classList.add('hidden');
    downloadPng.disabled = true;
    return;
  }
  const { width, height, rgba } = shown;
  canvas.width = width;
  canvas.height = height;
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
  pixelWords = new Uint32Array(rgba);
  cursor.x = Math.min(cursor.x, width - 1);
  cursor.y = Math.min(cursor.y, height - 1);
  applyScale();
  canvas.classList.remove('hidden');
  downloadPng.disabled = false;
  say(
    `${prefix}${width.toLocaleString('en')} × ${height.toLocaleString('en')} pixels, ${sizeText}${note}`,
    false,
  );
}

/**
 * Makes and shows rasterQuill's image of the text box or of a drawing file, whose text is past
 * the text box's limit or is already in it; answers whether rasterQuill took it.
 * @param {Source} from
 */
async function drawFrom(from) {
  const file = from.kind === 'drawing' ? from : undefined;
  flushText();
  const answer = await convert({ op: 'drawing', input: file?.bytes ?? drawing.value, showLimit });
  if (!answer.wbmp) {
    refuse('rasterQuill', answer, file?.name);
    return false;
  }
  wbmp = answer.wbmp;
  wbmpStale = false;
  offerFormats(true);
  downloadText.disabled = false;
  const note =
    file && file.bytes.length > textBoxLimit
      ? notInTextBox('text', counted(file.bytes.length, 'byte'))
      : '';
  show(answer.shown, wbmp.length, file ? `${file.name}: ` : '', note);
  return true;
}

/** Redraws the text box's image, one conversion at a time: keys typed meanwhile make one more. */
async function scheduleRedraw() {
  redrawWanted = true;
  markBusy();
  if (redrawing) return;
  redrawing = true;
  while (redrawWanted) {
    redrawWanted = false;
    await drawFrom(source);
  }
  redrawing = false;
  markBusy();
}

/**
 * Checks the characters chosen, and makes an image file's drawing in them and shows the file's
 * own image; answers whether the file was taken. Only then is the text box replaced.
 * @param {Source} file
 */
async function drawImageFile(file) {
  // An emptied ink field is a character still to come, not a request for the default.
  if (ink.value === '') return false;
  const characters = { ink: ink.value, paper: paper.value };
  const answer = await convert(
    file.kind === 'image'
      ? { op: 'image', bytes: file.bytes, ...characters, textLimit: textBoxLimit, showLimit }
      : { op: 'characters', ...characters },
  );
  if (answer.option !== undefined) {
    // A character wbmptotext does not take (a usage error there): said at the field, and the
    // drawing shown stays.
    ink.setCustomValidity(answer.option);
    say(answer.option, true);
    return false;
  }
  ink.setCustomValidity('');
  if (file.kind !== 'image') return false;
  if (answer.refused || answer.failed) {
    refuse('wbmptotext', answer, file.name);
    return false;
  }
  const prefix = `${file.name}: `;
  if (answer.text === undefined) {
    // Its drawing too long for the text box: the image, and the drawing to download.
    wbmp = null;
    wbmpStale = false;
    textInBox = false;
    offerFormats(false);
    downloadText.disabled = false;
    show(
      answer.shown,
      file.bytes.length,
      prefix,
      notInTextBox(
        'drawing',
        counted(answer.drawingLength ?? 0, 'character'),
        ': “Download .txt” saves it',
      ),
    );
    return true;
  }
  setText(answer.text);
  textInBox = true;
  lineEnd = '\n';
  wbmp = answer.wbmp ?? null;
  wbmpStale = false;
  offerFormats(true);
  downloadText.disabled = false;
  show(answer.shown, file.bytes.length, prefix);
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
    if (!(await drawFrom(opened))) return;
    textInBox = bytes.length <= textBoxLimit;
    if (textInBox) {
      const text = drawingText(bytes);
      setText(text);
      lineEnd = /\r\n|\n|\r/.exec(text)?.[0] === '\r\n' ? '\r\n' : '\n';
    }
  } else if (!(await drawImageFile(opened))) {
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

// ---- Editing by hand. The text is the drawing's one source: a painted pixel is a change of
// its text where that pixel's byte is, made at once on the canvas, in the text box after the
// frame (a megabyte of text box is laid out again in about a tenth of a second, so during a
// stroke it waits for the stroke's end), and in the WBMP lazily, by the worker.

/**
 * One change of the text: at `at`, `removed` replaced by `inserted`.
 * @typedef {{ at: number, removed: string, inserted: string }} Edit
 */
/**
 * A step of the history: typed (the image made again from the text) or painted (the pixels
 * of `pixels`, by index, all turned to ink or all to paper).
 * @typedef {{ edits: Edit[], typed: boolean, pixels: number[], ink: boolean, inputType?: string,
 *   time?: number }} Step
 */

/** The text box's text, as the page last set it or read it. */
let text = drawing.value;
/** Where each line of `text` begins, or null until asked again. @type {number[] | null} */
let lineStarts = null;
/** Edits made to `text` and not yet to the text box. @type {Edit[]} */
const pending = [];
let flushAsked = false;
/** Whether `wbmp` is of the text before its last painted edits. */
let wbmpStale = false;
let syncTimer = /** @type {ReturnType<typeof setTimeout> | undefined} */ (undefined);
/** @type {Step[]} */
const history = [];
/** How many steps of the history are done: those after it are redone by redo. */
let done = 0;
/** The stroke being painted, by its pointer. @type {{ pointer: number, ink: boolean, x: number, y: number, step: Step } | null} */
let stroke = null;
const cursor = { x: 0, y: 0 };

/** The text box replaced whole (a file opened): a history of its own begins. @param {string} value */
function setText(value) {
  pending.length = 0;
  drawing.value = value;
  // As the text box holds it: its line ends all LF.
  text = drawing.value;
  lineStarts = null;
  history.length = 0;
  done = 0;
}

/** Puts the pending edits into the text box, in order. */
function flushText() {
  for (const { at, removed, inserted } of pending.splice(0))
    drawing.setRangeText(inserted, at, at + removed.length, 'preserve');
  markBusy();
}

/** @param {boolean} now whether the text box takes the edits now or after the next frame */
function askFlush(now) {
  if (now) {
    flushText();
    return;
  }
  if (flushAsked) return;
  flushAsked = true;
  requestAnimationFrame(() =>
    setTimeout(() => {
      flushAsked = false;
      if (!stroke) flushText();
    }),
  );
}

/** Changes `text` by one edit, as the text box will be. @param {Edit} edit */
function applyToText({ at, removed, inserted }) {
  text = text.slice(0, at) + inserted + text.slice(at + removed.length);
  const delta = inserted.length - removed.length;
  if (!lineStarts || delta === 0) return;
  if (inserted.includes('\n') || removed.includes('\n')) {
    lineStarts = null;
    return;
  }
  for (let line = 0; line < lineStarts.length; ++line)
    if (lineStarts[line] > at) lineStarts[line] += delta;
}

function starts() {
  if (!lineStarts) {
    lineStarts = [0];
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1))
      lineStarts.push(at + 1);
  }
  return lineStarts;
}

/**
 * The edit that makes pixel (x, y) ink or paper, or null where it is so already. The text is
 * read as rasterQuill reads it: a UTF-8 byte a pixel (a character of two bytes is two pixels
 * of ink, written as two ASCII characters once one of them is painted), a byte-order mark
 * first dropped, a Ctrl-Z or a 0 ending the text. A line shorter than the image is extended
 * only as far as the pixel, with paper, when the pixel is made ink.
 * @param {number} x @param {number} y @param {boolean} makeInk
 */
function pixelEdit(x, y, makeInk) {
  const lines = starts();
  let at = lines[y];
  const end = y + 1 < lines.length ? lines[y + 1] - 1 : text.length;
  if (y === 0 && text.charCodeAt(0) === 0xfeff) ++at;
  const inkCharacter = ink.validity.valid && ink.value !== '' ? ink.value : '#';
  const paperCharacter = paper.value;
  let column = 0;
  while (at < end) {
    const code = /** @type {number} */ (text.codePointAt(at));
    if (code === 0 || code === 0x1a) break;
    const units = code > 0xffff ? 2 : 1;
    const bytes = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (x < column + bytes) {
      if ((code !== 0x20 && code !== 0x2e) === makeInk) return null;
      const pixels = Array.from({ length: bytes }, () => inkCharacter);
      pixels[x - column] = makeInk ? inkCharacter : paperCharacter;
      return { at, removed: text.slice(at, at + units), inserted: pixels.join('') };
    }
    column += bytes;
    at += units;
  }
  return makeInk
    ? { at, removed: '', inserted: paperCharacter.repeat(x - column) + inkCharacter }
    : null;
}

/** Sets one pixel of the canvas and of the pixels kept. @param {number} index @param {boolean} makeInk */
function setPixel(index, makeInk) {
  if (!pixelWords) return;
  pixelWords[index] = makeInk ? blackWord : whiteWord;
  context.fillStyle = makeInk ? '#000' : '#fff';
  context.fillRect(index % canvas.width, Math.floor(index / canvas.width), 1, 1);
}

/** Whether the image shown is the text box's drawing, whose pixels can then be edited. */
function editable() {
  return pixelWords !== null && textInBox && !redrawing && !canvas.classList.contains('hidden');
}

/**
 * Makes the text box the image's source before its first edit: an opened drawing file's image
 * was made from its bytes, which the text box may read otherwise (a lone CR, UTF-16).
 */
async function takeText() {
  if (source.kind === 'drawing') {
    source = { kind: 'typed' };
    await drawFrom(source);
  } else {
    source = { kind: 'typed' };
  }
}

/** Paints pixel (x, y) into the stroke's step. @param {number} x @param {number} y */
function paint(x, y) {
  if (!stroke || !pixelWords || x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  const edit = pixelEdit(x, y, stroke.ink);
  if (!edit) return;
  applyToText(edit);
  pending.push(edit);
  stroke.step.edits.push(edit);
  const index = y * canvas.width + x;
  stroke.step.pixels.push(index);
  setPixel(index, stroke.ink);
}

/** The pixel under a pointer. @param {PointerEvent} event */
function pixelAt(event) {
  const box = canvas.getBoundingClientRect();
  return {
    x: Math.floor(((event.clientX - box.left) * canvas.width) / box.width),
    y: Math.floor(((event.clientY - box.top) * canvas.height) / box.height),
  };
}

/** Begins a stroke at (x, y): ink where that pixel is paper, else paper. */
function beginStroke(
  /** @type {number} */ pointer,
  /** @type {number} */ x,
  /** @type {number} */ y,
) {
  const words = /** @type {Uint32Array} */ (pixelWords);
  const makeInk = words[y * canvas.width + x] !== blackWord;
  stroke = {
    pointer,
    ink: makeInk,
    x,
    y,
    step: { edits: [], typed: false, pixels: [], ink: makeInk },
  };
  paint(x, y);
}

function endStroke() {
  if (!stroke) return;
  const { step } = stroke;
  stroke = null;
  if (step.edits.length > 0) {
    history.length = done;
    history.push(step);
    done = history.length;
    wbmpChanged();
  }
  askFlush(false);
}

/** The WBMP is made again from the text once the edits pause. */
function wbmpChanged() {
  wbmpStale = true;
  markBusy();
  clearTimeout(syncTimer);
  syncTimer = setTimeout(syncWbmp, 250);
}

/** Makes the WBMP of the text as it is now, unless it is already. */
async function syncWbmp() {
  clearTimeout(syncTimer);
  while (wbmpStale) {
    flushText();
    const from = text;
    // A show limit of 0: the bytes alone, no pixels decoded (the canvas has them already).
    const answer = await convert({ op: 'drawing', input: from, showLimit: 0 });
    if (text !== from) continue;
    if (answer.wbmp) wbmp = answer.wbmp;
    wbmpStale = false;
  }
  markBusy();
}

/** The pointer pressed while the text box is made the image's source, and whether it rose. */
let pressed = { pointer: NaN, released: false };
canvas.addEventListener('pointerdown', async (event) => {
  if (event.button !== 0 || !editable() || stroke) return;
  event.preventDefault();
  canvas.focus({ preventScroll: true });
  const { pointerId } = event;
  // A pointer the browser does not know (one made by a script) cannot be captured.
  try {
    canvas.setPointerCapture(pointerId);
  } catch {}
  pressed = { pointer: pointerId, released: false };
  if (source.kind !== 'typed') {
    await takeText();
    if (!editable()) return;
  }
  const { x, y } = pixelAt(event);
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  cursor.x = x;
  cursor.y = y;
  placeCursor();
  beginStroke(pointerId, x, y);
  if (pressed.released) endStroke();
});
canvas.addEventListener('pointermove', (event) => {
  if (!stroke || event.pointerId !== stroke.pointer) return;
  // Every point the pointer passed, joined by lines: a fast drag leaves no gaps.
  for (const moved of event.getCoalescedEvents?.() ?? [event]) {
    const { x, y } = pixelAt(moved);
    const steps = Math.max(Math.abs(x - stroke.x), Math.abs(y - stroke.y));
    for (let i = 1; i <= steps; ++i)
      paint(
        Math.round(stroke.x + ((x - stroke.x) * i) / steps),
        Math.round(stroke.y + ((y - stroke.y) * i) / steps),
      );
    stroke.x = x;
    stroke.y = y;
  }
});
for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
  canvas.addEventListener(type, (event) => {
    const { pointerId } = /** @type {PointerEvent} */ (event);
    if (pointerId === pressed.pointer) pressed.released = true;
    if (stroke && pointerId === stroke.pointer) endStroke();
  });
}

/** Shows the keyboard's cursor and says its pixel. */
function placeCursor() {
  const factor = Number(scale.value);
  cursorBox.style.left = `${cursor.x * factor}px`;
  cursorBox.style.top = `${cursor.y * factor}px`;
  cursorBox.style.width = `${factor}px`;
  cursorBox.style.height = `${factor}px`;
  if (document.activeElement !== canvas || !pixelWords) return;
  const shade = pixelWords[cursor.y * canvas.width + cursor.x] === blackWord ? 'ink' : 'paper';
  pixelSaid.textContent = `Pixel ${cursor.x + 1}, ${cursor.y + 1} of ${canvas.width} × ${canvas.height}: ${shade}`;
}

/** @type {Record<string, [number, number]>} */
const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
canvas.addEventListener('keydown', async (event) => {
  const move = moves[event.key];
  if (move) {
    event.preventDefault();
    cursor.x = Math.max(0, Math.min(canvas.width - 1, cursor.x + move[0]));
    cursor.y = Math.max(0, Math.min(canvas.height - 1, cursor.y + move[1]));
    placeCursor();
    cursorBox.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  } else if (event.key === ' ' && !event.ctrlKey && !event.altKey && !event.metaKey) {
    event.preventDefault();
    if (!editable() || stroke) return;
    if (source.kind !== 'typed') {
      await takeText();
      if (!editable()) return;
    }
    beginStroke(-1, cursor.x, cursor.y);
    endStroke();
    placeCursor();
  }
});
canvas.addEventListener('focus', placeCursor);
canvas.addEventListener('blur', () => {
  pixelSaid.textContent = '';
});

/** Records what the browser typed into the text box as a step of the history. @param {string} inputType */
function recordTyping(inputType) {
  const now = drawing.value;
  let start = 0;
  const shorter = Math.min(now.length, text.length);
  while (start < shorter && now.charCodeAt(start) === text.charCodeAt(start)) ++start;
  let tail = 0;
  while (
    tail < shorter - start &&
    now.charCodeAt(now.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)
  )
    ++tail;
  const edit = {
    at: start,
    removed: text.slice(start, text.length - tail),
    inserted: now.slice(start, now.length - tail),
  };
  text = now;
  lineStarts = null;
  if (edit.removed === '' && edit.inserted === '') return;
  const time = performance.now();
  const last = done > 0 && done === history.length ? history[done - 1] : undefined;
  const lastEdit = last?.edits[last.edits.length - 1];
  // Letters typed one after another are one step, as a text box's own undo takes them.
  if (
    last?.typed &&
    lastEdit &&
    inputType === 'insertText' &&
    last.inputType === inputType &&
    time - (last.time ?? 0) < 1000 &&
    edit.removed === '' &&
    lastEdit.removed === '' &&
    edit.at === lastEdit.at + lastEdit.inserted.length
  ) {
    lastEdit.inserted += edit.inserted;
    last.time = time;
    return;
  }
  history.length = done;
  history.push({ edits: [edit], typed: true, pixels: [], ink: false, inputType, time });
  done = history.length;
}

/** Undoes (-1) or redoes (1) a step of the history. @param {number} direction */
function travel(direction) {
  if (stroke) endStroke();
  const step = direction < 0 ? history[done - 1] : history[done];
  if (!step) return;
  flushText();
  done += direction;
  const edits =
    direction < 0
      ? step.edits
          .slice()
          .reverse()
          .map(({ at, removed, inserted }) => ({ at, removed: inserted, inserted: removed }))
      : step.edits;
  for (const edit of edits) {
    applyToText(edit);
    pending.push(edit);
  }
  // Typed steps, or any step while an image is being made, are made again from the text; a
  // painted step's pixels are set where they are.
  if (step.typed || redrawing || !pixelWords) {
    flushText();
    source = { kind: 'typed' };
    scheduleRedraw();
    return;
  }
  for (const index of step.pixels) setPixel(index, direction < 0 ? !step.ink : step.ink);
  askFlush(false);
  placeCursor();
  wbmpChanged();
}

document.addEventListener('keydown', (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
  const key = event.key.toLowerCase();
  if (key === 'z' || key === 'y') {
    // In the text box and anywhere else on the page, the page's own history (the text box's
    // knows no pixels); in the ink field, that field's own.
    if (document.activeElement instanceof HTMLInputElement) return;
    event.preventDefault();
    travel(key === 'y' || event.shiftKey ? 1 : -1);
  }
});

// The résumé: the bytes of the cv.html every run writes.
const resumeLink = /** @type {HTMLAnchorElement} */ (element('resume'));
resumeLink.href = URL.createObjectURL(
  new Blob([await packedBytes('resume-page')], { type: 'text/html' }),
);

// The module for the worker; the first image below takes what was typed before.
const wasm = await packedBytes('rasterquill-wasm');
worker.postMessage({ wasm }, [wasm.buffer]);

drawing.addEventListener('beforeinput', (event) => {
  // The browser's own undo knows nothing of painted pixels: the page's history holds both.
  if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
    event.preventDefault();
    travel(event.inputType === 'historyUndo' ? -1 : 1);
    return;
  }
  // Painted pixels still on their way to the text box reach it before the typing.
  flushText();
});
drawing.addEventListener('input', (event) => {
  recordTyping(/** @type {InputEvent} */ (event).inputType);
  source = { kind: 'typed' };
  textInBox = true;
  scheduleRedraw();
});
scale.addEventListener('input', applyScale);
for (const control of [ink, paper]) {
  control.addEventListener('input', async () => {
    // The drawing of an image file is made again; else the image is, its status replacing any
    // refusal of the ink.
    if (source.kind === 'image') drawImageFile(source);
    else if (await drawImageFile(source).then(() => ink.validity.valid)) scheduleRedraw();
  });
}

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
  // A picture the browser decodes (any image/ but a WBMP) goes to the picture's controls.
  if (
    file &&
    (/^image\/(png|jpeg|gif|bmp|webp|svg\+xml)$/.test(file.type) ||
      /\.(png|jpe?g|gif|bmp|webp|svg)$/i.test(file.name))
  )
    openPicture(file);
  else if (file)
    openFile(file, /\.txt$/i.test(file.name) || file.type === 'text/plain' ? 'drawing' : 'image');
});

downloadWbmp.addEventListener('click', async () => {
  if (wbmpStale) await syncWbmp();
  if (wbmp)
    download(
      new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (wbmp)], { type: 'image/vnd.wap.wbmp' }),
      `${baseName}.wbmp`,
    );
});
downloadText.addEventListener('click', async () => {
  if (source.kind === 'drawing') {
    // The file's own bytes, as they were opened.
    download(new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (source.bytes)]), `${baseName}.txt`);
    return;
  }
  if (textInBox) {
    flushText();
    const saved = lineEnd === '\n' ? text : text.replace(/\n/g, lineEnd);
    download(new Blob([saved], { type: 'text/plain' }), `${baseName}.txt`);
    return;
  }
  if (source.kind !== 'image') return;
  const answer = await convert({
    op: 'text file',
    bytes: source.bytes,
    ink: ink.value,
    paper: paper.value,
  });
  if (answer.file) download(answer.file, `${baseName}.txt`);
  else if (answer.option !== undefined) say(answer.option, true);
  else refuse('wbmptotext', answer, source.name);
});
downloadPng.addEventListener('click', () => {
  canvas.toBlob((png) => {
    if (png) download(png, `${baseName}.png`);
  }, 'image/png');
});

// ---- Every format out: the formats of the package's one table, as the programs write them.
/** @type {readonly import('rasterquill').ImageFormat[]} */
const formats = (await convert({ op: 'formats' })).formats ?? [];
for (const { name, extension, description } of formats) {
  const option = new Option(`${name} (.${extension})`, name);
  option.title = description;
  format.add(option);
}
const chosen = () => formats.find(({ name }) => name === format.value);
function showFormatOptions() {
  const options = chosen()?.options ?? [];
  element('name-field').hidden = !options.includes('name');
  element('layout-field').hidden = !options.includes('layout');
  // The formats that name an array are C source text, which a sketch takes pasted.
  copyFormat.hidden = !options.includes('name');
}
format.addEventListener('change', showFormatOptions);
showFormatOptions();

/** The drawing's image in the chosen format, or undefined where refused (said). */
async function formatFile() {
  const row = chosen();
  if (!row) return undefined;
  if (source.kind === 'image' && !textInBox) {
    say('This image’s drawing is not in the text box: download it as .wbmp or .txt.', true);
    return undefined;
  }
  flushText();
  /** @type {import('rasterquill').FormatOptions} */
  const options = {};
  // As the programs name the array after the file written, unless a name is given.
  if (row.options.includes('name'))
    options.name =
      arrayName.value ||
      baseName
        .replace(/[^A-Za-z0-9_]/g, '_')
        .replace(/^(?=[0-9])/, '_')
        .slice(0, 56);
  if (row.options.includes('layout'))
    options.layout = layout.value === 'vertical' ? 'vertical' : 'horizontal';
  const input = source.kind === 'drawing' ? source.bytes : drawing.value;
  const answer = await convert({ op: 'format', input, format: row.name, options });
  arrayName.setCustomValidity(answer.option ?? '');
  if (answer.bytes) return { row, bytes: answer.bytes };
  if (answer.option !== undefined) say(answer.option, true);
  else refuse('rasterQuill', answer, source.kind === 'drawing' ? source.name : undefined);
  return undefined;
}
downloadFormat.addEventListener('click', async () => {
  const made = await formatFile();
  if (made)
    download(
      new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (made.bytes)]),
      `${baseName}.${made.row.extension}`,
    );
});
copyFormat.addEventListener('click', async () => {
  const made = await formatFile();
  if (!made) return;
  await navigator.clipboard.writeText(new TextDecoder().decode(made.bytes));
  say(`The ${made.row.name} text of ${baseName} is on the clipboard.`, false);
});

// ---- Any picture in: decoded by the browser, made a drawing by the package's pictureToDrawing
// in the worker, at the size and in the way the controls say, again as each control moves. The
// drawing is the text box's, to edit as any.
/** The picture opened: its RGBA pixels. @type {{ rgba: Uint8ClampedArray, width: number, height: number } | null} */
let picture = null;
const pictureControl = (/** @type {string} */ id) =>
  /** @type {HTMLInputElement} */ (element(`picture-${id}`));
const [pictureWidth, pictureHeight, preset, fit, background, method, threshold, invert] = [
  'width',
  'height',
  'preset',
  'fit',
  'background',
  'method',
  'threshold',
  'invert',
].map(pictureControl);
let picturing = false;
let pictureWanted = false;

/** The picture's drawing under the controls, one at a time: controls moved meanwhile make one more. */
async function drawPicture() {
  pictureWanted = true;
  if (picturing || !picture) return;
  picturing = true;
  while (pictureWanted && picture) {
    pictureWanted = false;
    const { rgba, width, height } = picture;
    const answer = await convert({
      op: 'picture',
      rgba,
      width,
      height,
      options: {
        width: Number(pictureWidth.value),
        height: Number(pictureHeight.value),
        fit: /** @type {'fit' | 'fill' | 'stretch'} */ (fit.value),
        background: parseInt(background.value.slice(1), 16),
        method: /** @type {import('rasterquill').PictureOptions['method']} */ (method.value),
        threshold: Number(threshold.value),
        invert: invert.checked,
      },
    });
    if (answer.text === undefined) {
      say(answer.option ?? answer.failed ?? answer.refused?.message ?? '', true);
      continue;
    }
    setText(answer.text);
    source = { kind: 'typed' };
    textInBox = true;
    lineEnd = '\n';
    await drawFrom(source);
  }
  picturing = false;
}

/** Decodes a picture with the browser: its pixels as a canvas holds them. @param {Blob} file */
async function decodePicture(file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    // An SVG, which not every browser makes a bitmap of directly, through an image.
    const image = new Image();
    image.src = URL.createObjectURL(file);
    await image.decode();
    URL.revokeObjectURL(image.src);
    bitmap = image;
  }
  const { width, height } = bitmap;
  const board = document.createElement('canvas');
  board.width = width;
  board.height = height;
  const paint = /** @type {CanvasRenderingContext2D} */ (
    board.getContext('2d', { willReadFrequently: true })
  );
  paint.drawImage(bitmap, 0, 0);
  return { rgba: paint.getImageData(0, 0, width, height).data, width, height };
}

/** @param {File} file */
async function openPicture(file) {
  try {
    picture = await decodePicture(file);
  } catch {
    say(`${file.name}: this browser cannot read it as a picture`, true);
    return;
  }
  baseName = withoutExtension(file.name) || 'drawing';
  if (preset.value === '384') choosePreset();
  await drawPicture();
}

function choosePreset() {
  const [width, height] = preset.value.split('x');
  if (!width) return;
  pictureWidth.value = width;
  pictureHeight.value =
    height ??
    String(Math.max(1, Math.round(picture ? (384 * picture.height) / picture.width : 64)));
}
preset.addEventListener('change', () => {
  choosePreset();
  drawPicture();
});
for (const control of [pictureWidth, pictureHeight]) {
  control.addEventListener('input', () => {
    preset.value = '';
    if (control.validity.valid && control.value !== '') drawPicture();
  });
}
for (const control of [fit, background, method, threshold, invert])
  control.addEventListener('input', drawPicture);
element('open-picture').addEventListener('click', () => pictureControl('file').click());
pictureControl('file').addEventListener('change', () => {
  const file = pictureControl('file').files?.[0];
  pictureControl('file').value = '';
  if (file) openPicture(file);
});
// A picture pasted from the clipboard: its image file.
document.addEventListener('paste', (event) => {
  const file = [...(event.clipboardData?.files ?? [])].find((item) =>
    item.type.startsWith('image/'),
  );
  if (!file) return;
  event.preventDefault();
  openPicture(file);
});

await drawFrom(source);
document.documentElement.dataset.ready = '';
