// @ts-check
// The playground: a drawing typed or opened becomes rasterQuill's image, an opened or dropped
// image wbmptotext's drawing. Every conversion is the rasterquill package's, run from the
// WebAssembly module inlined in this page, in a worker (worker.js, inlined too), so that the
// page answers while a large one runs.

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
  if (waiting.size > 0 || redrawWanted) document.documentElement.dataset.busy = '';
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

/** No image is shown, and so none is downloaded: what a download holds is what is shown. */
function hideImage() {
  canvas.classList.add('hidden');
  downloadWbmp.disabled = true;
  downloadPng.disabled = true;
  downloadText.hidden = true;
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
    canvas.classList.add('hidden');
    downloadPng.disabled = true;
    return;
  }
  const { width, height, rgba } = shown;
  canvas.width = width;
  canvas.height = height;
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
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
  const answer = await convert({ op: 'drawing', input: file?.bytes ?? drawing.value, showLimit });
  if (!answer.wbmp) {
    refuse('rasterQuill', answer, file?.name);
    return false;
  }
  wbmp = answer.wbmp;
  downloadWbmp.disabled = false;
  downloadText.hidden = true;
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
    downloadWbmp.disabled = true;
    downloadText.hidden = false;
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
  drawing.value = answer.text;
  wbmp = answer.wbmp ?? null;
  downloadWbmp.disabled = false;
  downloadText.hidden = true;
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
    if (bytes.length <= textBoxLimit) drawing.value = drawingText(bytes);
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

// The résumé: the bytes of the cv.html every run writes.
const resumeLink = /** @type {HTMLAnchorElement} */ (element('resume'));
resumeLink.href = URL.createObjectURL(
  new Blob([await packedBytes('resume-page')], { type: 'text/html' }),
);

// The module for the worker; the first image below takes what was typed before.
const wasm = await packedBytes('rasterquill-wasm');
worker.postMessage({ wasm }, [wasm.buffer]);

drawing.addEventListener('input', () => {
  source = { kind: 'typed' };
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
downloadText.addEventListener('click', async () => {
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

await drawFrom(source);
document.documentElement.dataset.ready = '';
