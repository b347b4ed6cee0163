// @ts-check
// What the playground's tests share, in Chromium and in Firefox alike: the page opened with
// every request it makes, every script error and every refusal of its policy recorded, its
// downloads caught where the page starts them (the Blob and the name its link is given), files
// chosen and dropped, and the native programs run in a fresh folder for the bytes the page must
// match.
//
// The environment names what is tested:
//   RASTERQUILL_PLAYGROUND  the built page (default: build-wasm/playground.html)
//   RASTERQUILL_PROGRAMS    the folder of the native rasterQuill and wbmptotext (default: build)
//   RASTERQUILL_CHROMIUM, RASTERQUILL_FIREFOX  the browsers (browsers.mjs)
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { engines, launch, programs as browserPrograms, temporaryFolder } from './browsers.mjs';

export { engines, browserPrograms, launch, temporaryFolder };

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const pagePath = resolve(
  process.env.RASTERQUILL_PLAYGROUND ?? join(repository, 'build-wasm/playground.html'),
);
export const pageUrl = pathToFileURL(pagePath).href;
const programs = resolve(process.env.RASTERQUILL_PROGRAMS ?? join(repository, 'build'));
for (const needed of [pagePath, join(programs, 'rasterQuill'), join(programs, 'wbmptotext')]) {
  if (!existsSync(needed))
    throw new Error(`${needed} is missing: build it first (see docs/playground.md)`);
}

/** Whether a page is in Firefox. @param {import('puppeteer-core').Page} page */
export async function inFirefox(page) {
  return (await page.browser().version()).toLowerCase().startsWith('firefox');
}

// A refusal of the policy is said in the console (Chromium) or as an error (Firefox): each is
// counted once, from the page's own securitypolicyviolation events, below.
const policyMessage = /Content[- ]Security[- ]Policy/;

/**
 * Opens the page in a new tab of `browser` (launched light or dark) and waits until its first
 * image is drawn. `requests` collects every URL the tab asks for, `errors` every script error
 * and console error, `violations()` answers what the page's policy refused, as "directive
 * URL", and `close()` closes the tab, failing if there was any error or refusal.
 * @param {import('puppeteer-core').Browser} browser
 * @param {{ url?: string, width?: number }} [options]
 */
export async function openPage(browser, { url = pageUrl, width = 1024 } = {}) {
  const page = await browser.newPage();
  /** @type {string[]} */
  const requests = [];
  /** @type {string[]} */
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => {
    if (!policyMessage.test(String(error))) errors.push(String(error));
  });
  page.on('console', (message) => {
    if (message.type() === 'error' && !policyMessage.test(message.text()))
      errors.push(message.text());
  });
  await page.evaluateOnNewDocument(() => {
    /** @type {string[]} */
    const seen = [];
    const win = /** @type {any} */ (window);
    Object.defineProperty(window, 'policyViolations', { value: seen });
    document.addEventListener('securitypolicyviolation', (event) => {
      seen.push(`${event.effectiveDirective} ${event.blockedURI}`);
    });
    // Downloads, as the page starts them: a link with a download name and the blob: address
    // of a Blob, clicked. The Blob and the name are kept, and the browser is not asked to save.
    /** @type {Map<string, Blob>} */
    const blobs = new Map();
    const createObjectURL = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (object) => {
      const address = createObjectURL(object);
      if (object instanceof Blob) blobs.set(address, object);
      return address;
    };
    /** @type {{ name: string, blob: Blob | undefined }[]} */
    const saved = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (!this.hasAttribute('download')) return click.call(this);
      saved.push({ name: this.download, blob: blobs.get(this.href) });
    };
    win.pageBlobs = blobs;
    win.pageDownloads = saved;
  });
  await page.setViewport({ width, height: 900, deviceScaleFactor: 1 });
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  const violations = () =>
    page.evaluate(() => /** @type {string[]} */ (/** @type {any} */ (window).policyViolations));
  const close = async () => {
    const refused = await violations();
    await page.close();
    if (errors.length > 0) throw new Error(`the page had errors: ${errors.join('; ')}`);
    if (refused.length > 0) throw new Error(`the page's policy refused: ${refused.join('; ')}`);
  };
  return { page, requests, errors, violations, close };
}

/**
 * The bytes of a Blob of the page, by its blob: address.
 * @param {import('puppeteer-core').Page} page @param {string} address
 */
export async function blobBytes(page, address) {
  const base64 = await page.evaluate(async (url) => {
    const blob = /** @type {Map<string, Blob>} */ (/** @type {any} */ (window).pageBlobs).get(url);
    if (!blob) return null;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = '';
    for (let at = 0; at < bytes.length; at += 0x8000)
      binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    return btoa(binary);
  }, address);
  if (base64 === null) throw new Error(`the page made no Blob at ${address}`);
  return Buffer.from(base64, 'base64');
}

/**
 * The tab's downloads: `next()` clicks a selector or runs an action and answers the file it
 * downloads, its name and bytes.
 * @param {import('puppeteer-core').Page} page
 */
export async function downloads(page) {
  return {
    /** @param {string | (() => Promise<unknown>)} start a selector to click, or what to do */
    async next(start) {
      const count = await page.evaluate(
        () => /** @type {unknown[]} */ (/** @type {any} */ (window).pageDownloads).length,
      );
      await (typeof start === 'string' ? page.click(start) : start());
      // A page that never downloads fails here rather than waiting for ever.
      await page
        .waitForFunction(
          (old) => /** @type {any} */ (window).pageDownloads.length > old,
          { timeout: 30_000 },
          count,
        )
        .catch(() => {
          throw new Error('nothing was downloaded within 30 s');
        });
      const { name, address } = await page.evaluate((at) => {
        const win = /** @type {any} */ (window);
        const { name: saved, blob } = win.pageDownloads[at];
        if (!blob) return { name: saved, address: '' };
        // The Blob under an address of its own, for reading it back.
        const url = URL.createObjectURL(blob);
        return { name: saved, address: url };
      }, count);
      if (!address) throw new Error(`${name} was downloaded from no Blob of the page`);
      return { name, bytes: await blobBytes(page, address) };
    },
  };
}

/**
 * Runs a native program in a fresh folder holding `files`; answers its output, its status and
 * the folder's files afterwards.
 * @param {'rasterQuill' | 'wbmptotext'} program
 * @param {string[]} args
 * @param {Record<string, Uint8Array | string>} files
 */
export function runNative(program, args, files = {}) {
  const folder = temporaryFolder();
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(folder, name), bytes);
  const run = spawnSync(join(programs, program), args, { cwd: folder, maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  if (run.status === null) throw new Error(`${program} ended by signal ${run.signal}`);
  /** @type {Record<string, Buffer>} */
  const written = {};
  for (const name of readdirSync(folder)) written[name] = readFileSync(join(folder, name));
  return { stdout: run.stdout, stderr: run.stderr.toString(), status: run.status, files: written };
}

/** The image rasterQuill writes for a drawing file of these bytes. @param {Uint8Array | string} drawing */
export function nativeImage(drawing) {
  const run = runNative('rasterQuill', ['drawing.txt', 'image.wbmp'], { 'drawing.txt': drawing });
  const image = run.files['image.wbmp'];
  if (!image) throw new Error(`rasterQuill wrote no image: ${run.stderr}`);
  return image;
}

/**
 * A WBMP's pixels as netpbm's wbmptopbm decodes them: one byte a pixel, 1 white, 0 black.
 * @param {Uint8Array} wbmp
 */
export function netpbmPixels(wbmp) {
  const pbm = execFileSync('wbmptopbm', { input: wbmp });
  const header = pbm.toString('latin1').match(/^P4\s+(?:#.*\s+)*(\d+)\s+(\d+)\s/);
  if (!header) throw new Error('wbmptopbm gave no PBM');
  const width = Number(header[1]);
  const height = Number(header[2]);
  const rowBytes = Math.ceil(width / 8);
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const byte = pbm[header[0].length + y * rowBytes + (x >> 3)];
      pixels[y * width + x] = (byte >> (7 - (x & 7))) & 1 ? 0 : 1;
    }
  }
  return { width, height, pixels };
}

/**
 * A PNG's gray levels as ImageMagick decodes them, a byte a pixel.
 * @param {Uint8Array} png
 */
export function imageMagickGray(png) {
  const size = execFileSync('convert', ['png:-', '-format', '%w %h', 'info:'], {
    input: png,
  }).toString();
  const [width, height] = size.split(' ').map(Number);
  const gray = execFileSync(
    'convert',
    ['png:-', '-alpha', 'off', '-colorspace', 'gray', '-depth', '8', 'gray:-'],
    { input: png },
  );
  return { width, height, gray };
}

/**
 * A PNG's pixels as ImageMagick decodes them, in the same form; a pixel neither black nor white
 * fails.
 * @param {Uint8Array} png
 */
export function imageMagickPixels(png) {
  const size = execFileSync('convert', ['png:-', '-format', '%w %h', 'info:'], {
    input: png,
  }).toString();
  const [width, height] = size.split(' ').map(Number);
  const gray = execFileSync(
    'convert',
    ['png:-', '-alpha', 'off', '-colorspace', 'gray', '-depth', '8', 'gray:-'],
    { input: png },
  );
  const pixels = new Uint8Array(width * height);
  for (let i = 0; i < pixels.length; ++i) {
    if (gray[i] !== 0 && gray[i] !== 255) throw new Error(`PNG pixel ${i} is gray ${gray[i]}`);
    pixels[i] = gray[i] === 255 ? 1 : 0;
  }
  return { width, height, pixels };
}

/**
 * The canvas's own pixels, read back from the page, in the same form; a pixel neither black
 * nor white fails.
 * @param {import('puppeteer-core').Page} page
 */
export async function canvasPixels(page) {
  // Read in the page, a byte a pixel (1 white, 0 black, 2 neither), sent as base64: a
  // megapixel's RGBA as a list of numbers takes the WebDriver far too long.
  const read = await page.$eval('canvas#image', (canvas) => {
    const context = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    const shades = new Uint8Array(canvas.width * canvas.height);
    let odd = '';
    for (let i = 0; i < shades.length; ++i) {
      const [r, g, b, a] = data.subarray(4 * i, 4 * i + 4);
      const white = r === 255 && g === 255 && b === 255 && a === 255;
      const black = r === 0 && g === 0 && b === 0 && a === 255;
      shades[i] = white ? 1 : black ? 0 : 2;
      if (!white && !black && !odd) odd = `canvas pixel ${i} is rgba(${r}, ${g}, ${b}, ${a})`;
    }
    let binary = '';
    for (let at = 0; at < shades.length; at += 0x8000)
      binary += String.fromCharCode(...shades.subarray(at, at + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(binary), odd };
  });
  if (read.odd) throw new Error(read.odd);
  const pixels = new Uint8Array(Buffer.from(read.base64, 'base64'));
  return { width: read.width, height: read.height, pixels };
}

/**
 * Fails unless two byte strings are equal, naming the first offset where they differ and the
 * bytes around it.
 * @param {Uint8Array} actual @param {Uint8Array} expected @param {string} what
 */
export function assertSameBytes(actual, expected, what) {
  const length = Math.min(actual.length, expected.length);
  let at = 0;
  while (at < length && actual[at] === expected[at]) ++at;
  if (at === length && actual.length === expected.length) return;
  const around = (/** @type {Uint8Array} */ bytes) =>
    Buffer.from(bytes.subarray(Math.max(0, at - 4), at + 8))
      .toString('hex')
      .replace(/(..)/g, '$1 ')
      .trim();
  throw new Error(
    `${what}: ${actual.length} bytes against ${expected.length}, first difference at ` +
      `offset ${at}: [${around(actual)}] against [${around(expected)}]`,
  );
}

/**
 * Fails unless two images have the same size and pixels, naming the first differing pixel.
 * @param {{ width: number, height: number, pixels: Uint8Array }} actual
 * @param {{ width: number, height: number, pixels: Uint8Array }} expected
 * @param {string} what
 */
export function assertSameImage(actual, expected, what) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    throw new Error(
      `${what}: ${actual.width} × ${actual.height} against ${expected.width} × ${expected.height}`,
    );
  }
  const at = actual.pixels.findIndex((pixel, i) => pixel !== expected.pixels[i]);
  if (at >= 0) {
    throw new Error(
      `${what}: pixel (${at % actual.width}, ${Math.floor(at / actual.width)}) is ` +
        `${actual.pixels[at] ? 'white' : 'black'}, not ${expected.pixels[at] ? 'white' : 'black'}`,
    );
  }
}

/**
 * Opens a file through the button that shows the file chooser, as a person does.
 * @param {import('puppeteer-core').Page} page @param {string} button @param {string} path
 */
export async function chooseFile(page, button, path) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(button)]);
  await chooser.accept([path]);
}

/**
 * Drags files from outside the browser onto an element and drops them there, as a file dragged
 * from the desktop arrives: in Chromium through the browser's own drag events (enter, over,
 * drop, from its input domain), in Firefox, whose WebDriver drags no files, through the same
 * events made in the page with the files in their DataTransfer (files only: a folder cannot be
 * made so). Fails unless the page takes the drop: a drop it lets through, the browser opens in
 * the tab in the page's place.
 * @param {import('puppeteer-core').Page} page @param {string} selector @param {string[]} paths
 */
export async function dragFromDesktop(page, selector, paths) {
  const box = await (await page.$(selector))?.boundingBox();
  if (!box) throw new Error(`${selector} is not on the page`);
  await page.evaluate(() => {
    const html = document.documentElement;
    delete html.dataset.dropTaken;
    // Last of all the drop's listeners: what the browser's own handling of it sees.
    window.addEventListener(
      'drop',
      (event) => {
        html.dataset.dropTaken = String(event.defaultPrevented);
      },
      { once: true },
    );
  });
  const at = { x: box.x + box.width / 2, y: box.y + Math.min(box.height / 2, 40) };
  if (await inFirefox(page)) {
    const files = paths.map((path) => ({
      name: basename(path),
      base64: readFileSync(path).toString('base64'),
    }));
    await page.evaluate(
      (files, x, y, target) => {
        const transfer = new DataTransfer();
        for (const { name, base64 } of files)
          transfer.items.add(
            new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name),
          );
        const element = document.querySelector(target) ?? document.body;
        for (const type of ['dragenter', 'dragover', 'drop'])
          element.dispatchEvent(
            new DragEvent(type, {
              bubbles: true,
              cancelable: true,
              clientX: x,
              clientY: y,
              dataTransfer: transfer,
            }),
          );
      },
      files,
      at.x,
      at.y,
      selector,
    );
  } else {
    const session = await page.createCDPSession();
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    for (const type of /** @type {const} */ (['dragEnter', 'dragOver', 'drop']))
      await session.send('Input.dispatchDragEvent', { type, ...at, data });
    await session.detach();
  }
  const taken = await page.$eval('html', (html) => html.dataset.dropTaken);
  if (taken !== 'true')
    throw new Error(taken ? 'the page left the drop to the browser' : 'no drop reached the page');
}

/**
 * Puts `text` on the clipboard and pastes it where the focus is, with Ctrl+V, as a person does.
 * @param {import('puppeteer-core').Page} page @param {string} text
 */
export async function paste(page, text) {
  await page.evaluate((value) => navigator.clipboard.writeText(value), text);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyV');
  await page.keyboard.up('Control');
}

/**
 * Runs `action` and answers the status line once the page has updated it (each conversion,
 * refusal and opened file sets it) and no conversion is asked for or running.
 * @param {import('puppeteer-core').Page} page @param {() => Promise<unknown>} action
 */
export async function statusAfter(page, action) {
  const before = await page.$eval('html', (html) => Number(html.dataset.updates ?? 0));
  await action();
  await page.waitForFunction(
    (old) => {
      const { dataset } = document.documentElement;
      return Number(dataset.updates) > old && dataset.busy === undefined;
    },
    {},
    before,
  );
  return page.$eval('#status', (status) => status.textContent ?? '');
}

export { repository };
