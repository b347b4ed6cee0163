// @ts-check
// What the playground's tests share: headless Chromium with a fresh profile and nothing of its
// own on the network, the page opened with every request it makes recorded, downloads caught
// as files, and the native programs run in a fresh folder for the bytes the page must match.
//
// The environment names what is tested:
//   RASTERQUILL_PLAYGROUND  the built page (default: build-wasm/playground.html)
//   RASTERQUILL_PROGRAMS    the folder of the native rasterQuill and wbmptotext (default: build)
//   RASTERQUILL_CHROMIUM    the browser (default: /usr/bin/chromium)
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium, launch, temporaryFolder } from './chromium.mjs';

export { launch, temporaryFolder };

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const pagePath = resolve(
  process.env.RASTERQUILL_PLAYGROUND ?? join(repository, 'build-wasm/playground.html'),
);
export const pageUrl = pathToFileURL(pagePath).href;
const programs = resolve(process.env.RASTERQUILL_PROGRAMS ?? join(repository, 'build'));
for (const needed of [
  pagePath,
  join(programs, 'rasterQuill'),
  join(programs, 'wbmptotext'),
  chromium,
]) {
  if (!existsSync(needed))
    throw new Error(`${needed} is missing: build it first (see docs/playground.md)`);
}

/**
 * Opens the page in a new tab and waits until its first image is drawn. `requests` collects
 * every URL the tab asks for, `errors` every script error, and `violations()` answers what the
 * page's policy refused, as "directive URL".
 * @param {import('puppeteer-core').Browser} browser
 * @param {{ url?: string, width?: number, dark?: boolean, bypassPolicy?: boolean }} [options]
 */
export async function openPage(
  browser,
  { url = pageUrl, width = 1024, dark = false, bypassPolicy = false } = {},
) {
  const page = await browser.newPage();
  if (bypassPolicy) await page.setBypassCSP(true);
  /** @type {string[]} */
  const requests = [];
  /** @type {string[]} */
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(String(error)));
  // The policy's refusals are counted from the page's own events, one each, below.
  page.on('console', (message) => {
    if (message.type() === 'error' && !/Content Security Policy/.test(message.text()))
      errors.push(message.text());
  });
  await page.evaluateOnNewDocument(() => {
    /** @type {string[]} */
    const seen = [];
    Object.defineProperty(window, 'policyViolations', { value: seen });
    document.addEventListener('securitypolicyviolation', (event) => {
      seen.push(`${event.effectiveDirective} ${event.blockedURI}`);
    });
  });
  await page.setViewport({ width, height: 900, deviceScaleFactor: 1 });
  await page.emulateMediaFeatures([
    { name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' },
  ]);
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  const violations = () => page.evaluate(() => /** @type {any} */ (window).policyViolations);
  return { page, requests, errors, violations };
}

/**
 * Lets the tab's downloads land in a fresh folder; `next()` clicks a selector or runs an action
 * and answers the file it downloads, its name and bytes.
 * @param {import('puppeteer-core').Page} page
 */
export async function downloads(page) {
  const folder = temporaryFolder();
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allow',
    downloadPath: folder,
    eventsEnabled: true,
  });
  return {
    /** @param {string | (() => Promise<unknown>)} start a selector to click, or what to do */
    async next(start) {
      /** @type {Promise<string>} */
      const done = new Promise((resolveDone, reject) => {
        /** @type {string} */
        let name = '';
        /** @param {any} event */
        const begin = (event) => {
          name = event.suggestedFilename;
        };
        /** @param {any} event */
        const progress = (event) => {
          if (event.state === 'completed') {
            session.off('Browser.downloadWillBegin', begin);
            session.off('Browser.downloadProgress', progress);
            resolveDone(name);
          } else if (event.state === 'canceled') {
            reject(new Error('the download was cancelled'));
          }
        };
        session.on('Browser.downloadWillBegin', begin);
        session.on('Browser.downloadProgress', progress);
        // A page that never downloads fails here rather than waiting for ever.
        setTimeout(() => reject(new Error('nothing was downloaded within 30 s')), 30_000).unref();
      });
      await (typeof start === 'string' ? page.click(start) : start());
      const name = await done;
      const bytes = readFileSync(join(folder, name));
      rmSync(join(folder, name));
      return { name, bytes };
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
  const read = await page.$eval('canvas#image', (canvas) => {
    const context = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  });
  const pixels = new Uint8Array(read.width * read.height);
  for (let i = 0; i < pixels.length; ++i) {
    const [r, g, b, a] = read.rgba.slice(4 * i, 4 * i + 4);
    const shade =
      r === 255 && g === 255 && b === 255 && a === 255
        ? 1
        : r === 0 && g === 0 && b === 0 && a === 255
          ? 0
          : -1;
    if (shade < 0) throw new Error(`canvas pixel ${i} is rgba(${r}, ${g}, ${b}, ${a})`);
    pixels[i] = shade;
  }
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
 * Drags files from outside the browser onto an element and drops them there, through the
 * browser's own drag events (enter, over, drop), as a file dragged from the desktop arrives.
 * Fails unless the page takes the drop: a drop it lets through, the browser opens in the tab
 * in the page's place (headless Chromium does not, so the drop's outcome is read instead).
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
  const session = await page.createCDPSession();
  const at = { x: box.x + box.width / 2, y: box.y + Math.min(box.height / 2, 40) };
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of /** @type {const} */ (['dragEnter', 'dragOver', 'drop']))
    await session.send('Input.dispatchDragEvent', { type, ...at, data });
  await session.detach();
  const taken = await page.$eval('html', (html) => html.dataset.dropTaken);
  if (taken !== 'true')
    throw new Error(taken ? 'the page left the drop to the browser' : 'no drop reached the page');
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
