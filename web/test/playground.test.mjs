// @ts-check
// The built playground in headless Chromium and in headless Firefox, against the native
// programs: each image the page gives (downloaded, on its canvas, as a PNG) is the one
// rasterQuill writes for the same bytes, each drawing the one wbmptotext writes, each refusal
// its words; pixels edited by hand reach the text and the image alike; and the page asks for
// nothing.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { crc32, deflateSync } from 'node:zlib';
import init, { pictureToDrawing } from '../../npm/index.js';
import {
  assertSameBytes,
  blobBytes,
  browserPrograms,
  engines,
  paste,
  assertSameImage,
  canvasPixels,
  chooseFile,
  downloads,
  dragFromDesktop,
  imageMagickGray,
  imageMagickPixels,
  launch,
  nativeImage,
  netpbmPixels,
  openPage,
  pagePath,
  pageUrl,
  repository,
  runNative,
  statusAfter,
  temporaryFolder,
} from './harness.mjs';

/** @typedef {import('./browsers.mjs').Engine} Engine */

const fixtures = temporaryFolder();
/** Writes a fixture file and answers its path. @param {string} name @param {Uint8Array | string} bytes */
function fixture(name, bytes) {
  const path = join(fixtures, name);
  writeFileSync(path, bytes);
  return path;
}

/** Replaces the drawing by typing `text` into the text box, as a person does. */
async function typeDrawing(
  /** @type {import('puppeteer-core').Page} */ page,
  /** @type {string} */ text,
) {
  return statusAfter(page, async () => {
    await page.click('#drawing');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyA');
    await page.keyboard.up('Control');
    await page.keyboard.press('Delete');
    await page.keyboard.type(text);
  });
}

/** Checks that the page's image, on its canvas and downloaded, is rasterQuill's for `drawing`. */
async function assertImageOf(
  /** @type {import('puppeteer-core').Page} */ page,
  /** @type {Uint8Array | string} */ drawing,
) {
  const expected = nativeImage(drawing);
  const files = await downloads(page);
  const wbmp = await files.next('#download-wbmp');
  assertSameBytes(wbmp.bytes, expected, 'the downloaded .wbmp');
  assertSameImage(await canvasPixels(page), netpbmPixels(expected), 'the canvas');
  return { expected, files };
}

/** Waits until the page has nothing left to do: no conversion, no edit on its way. */
async function settled(/** @type {import('puppeteer-core').Page} */ page) {
  await page.waitForFunction(() => document.documentElement.dataset.busy === undefined);
}

/** Where on the screen the middle of image pixel (x, y) is. */
async function pixelPoint(
  /** @type {import('puppeteer-core').Page} */ page,
  /** @type {number} */ x,
  /** @type {number} */ y,
) {
  return page.evaluate(
    (px, py) => {
      const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('image'));
      const box = canvas.getBoundingClientRect();
      return {
        x: box.left + ((px + 0.5) * box.width) / canvas.width,
        y: box.top + ((py + 0.5) * box.height) / canvas.height,
      };
    },
    x,
    y,
  );
}

/**
 * Checks that the text box holds `text` and that the canvas and the downloaded .wbmp are
 * rasterQuill's image of it.
 */
async function assertDrawing(
  /** @type {import('puppeteer-core').Page} */ page,
  /** @type {string} */ text,
  /** @type {string} */ what,
) {
  await settled(page);
  assert.equal(await page.$eval('textarea#drawing', (drawing) => drawing.value), text, what);
  await assertImageOf(page, text).catch((error) => {
    throw new Error(`${what}: ${error.message}`);
  });
}

/** Presses a key with Control held, and Shift too where asked. */
async function control(
  /** @type {import('puppeteer-core').Page} */ page,
  /** @type {import('puppeteer-core').KeyInput} */ key,
  shift = false,
) {
  await page.keyboard.down('Control');
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press(key);
  if (shift) await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
}

for (const engine of /** @type {Engine[]} */ (['chromium', 'firefox'])) {
  const missing = engines.includes(engine) ? false : `${browserPrograms[engine]} is not installed`;
  describe(engine, { skip: missing }, () => {
    /** @type {import('puppeteer-core').Browser} */
    let browser;
    /** @type {import('puppeteer-core').Browser | undefined} */
    let darkBrowser;
    /** The browser in the dark colour scheme, its own setting, launched when first asked for. */
    const dark = async () => (darkBrowser ??= await launch(engine, { dark: true }));
    before(async () => {
      browser = await launch(engine);
    });
    after(async () => {
      await browser?.close();
      await darkBrowser?.close();
    });

    describe('a drawing to its image', () => {
      test("typed: the image, its size, the .wbmp and the PNG are rasterQuill's for the UTF-8 bytes", async () => {
        const { page, close } = await openPage(browser);
        // é is two bytes of UTF-8, so two pixels: the row is 3 wide like the first.
        const status = await typeDrawing(page, '#.#\né\n# #');
        const { expected, files } = await assertImageOf(page, Buffer.from('#.#\né\n# #', 'utf8'));
        assert.equal(status, `3 × 3 pixels, ${expected.length} bytes`);
        const png = await files.next('#download-png');
        assert.equal(png.name, 'drawing.png');
        assertSameImage(imageMagickPixels(png.bytes), netpbmPixels(expected), 'the downloaded PNG');
        await close();
      });

      test("every format: the file downloaded and the C and XBM text copied are rasterQuill's, named after the drawing", async () => {
        const { page, close } = await openPage(browser);
        // Rows of 11 and 9 pixels, for the C array's pages a byte of 8 rows tall.
        const text = '#.#.##..#.#\n' + '.##.#é..#\n'.repeat(8) + '###########\n';
        await typeDrawing(page, text);
        const listed = await page.$$eval('#format option', (options) =>
          options.map((option) => option.value),
        );
        assert.deepEqual(listed, ['wbmp', 'pbm', 'xbm', 'c', 'bmp', 'png', 'escpos']);
        const files = await downloads(page);
        /** @type {[string, string, { name?: string, layout?: string }][]} */
        const cases = [
          ['wbmp', 'wbmp', {}],
          ['pbm', 'pbm', {}],
          ['xbm', 'xbm', {}],
          ['xbm', 'xbm', { name: 'logo_2' }],
          ['c', 'h', {}],
          ['c', 'h', { name: 'logo', layout: 'vertical' }],
          ['c', 'h', { layout: 'horizontal' }],
          ['bmp', 'bmp', {}],
          ['png', 'png', {}],
          ['escpos', 'bin', {}],
        ];
        for (const [format, extension, { name, layout }] of cases) {
          await page.select('#format', format);
          const fields = await page.evaluate(() =>
            ['name-field', 'layout-field', 'copy-format'].map(
              (id) => !document.getElementById(id)?.hidden,
            ),
          );
          const textual = format === 'c' || format === 'xbm';
          assert.deepEqual(
            fields,
            [textual, format === 'c', textual],
            `the fields shown for ${format}`,
          );
          if (textual)
            await page.$eval(
              '#array-name',
              (field, value) => {
                /** @type {HTMLInputElement} */ (field).value = value;
              },
              name ?? '',
            );
          if (layout) await page.select('#layout', layout);
          // Without --name the programs name the array after the file written, drawing.h.
          const args = ['--format', format, ...(name ? ['--name', name] : [])];
          if (format === 'c') args.push('--layout', layout ?? 'horizontal');
          const out = `drawing.${extension}`;
          const run = runNative('rasterQuill', [...args, 'drawing.txt', out], {
            'drawing.txt': Buffer.from(text, 'utf8'),
          });
          const expected = run.files[out];
          assert.ok(expected, `rasterQuill ${args.join(' ')} wrote nothing: ${run.stderr}`);
          const file = await files.next('#download-format');
          assert.equal(file.name, out);
          const what = `${format} ${JSON.stringify({ name, layout })}`;
          if (format === 'png')
            assertSameImage(imageMagickPixels(file.bytes), imageMagickPixels(expected), what);
          else assertSameBytes(file.bytes, expected, what);
          if (!textual) continue;
          // Copied, then pasted into a text box of the test's own: the clipboard's text.
          await statusAfter(page, () => page.click('#copy-format'));
          await page.evaluate(() => {
            const box = document.createElement('textarea');
            box.id = 'pasted';
            document.body.append(box);
            box.focus();
          });
          await page.keyboard.down('Control');
          await page.keyboard.press('KeyV');
          await page.keyboard.up('Control');
          const pasted = await page.$eval('#pasted', (box) => {
            const value = /** @type {HTMLTextAreaElement} */ (box).value;
            box.remove();
            return value;
          });
          assertSameBytes(Buffer.from(pasted, 'utf8'), expected, `${what} copied`);
        }
        // An opened image's downloads take its name: house.wbmp gives house.png.
        const house = nativeImage(readFileSync(join(repository, 'examples/house.txt')));
        await statusAfter(page, () =>
          chooseFile(page, '#open-image', fixture('house.wbmp', house)),
        );
        await page.select('#format', 'png');
        const png = await files.next('#download-format');
        assert.equal(png.name, 'house.png');
        assertSameImage(imageMagickPixels(png.bytes), netpbmPixels(house), 'house.png');
        await close();
      });

      test("pasted through the clipboard: a megabyte of drawing gives rasterQuill's image", async () => {
        const { page, close } = await openPage(browser);
        const line = '#.'.repeat(511) + '#\n';
        const text = line.repeat(Math.ceil((1 << 20) / line.length));
        await page.focus('#drawing');
        await page.keyboard.down('Control');
        await page.keyboard.press('KeyA');
        await page.keyboard.up('Control');
        const status = await statusAfter(page, () => paste(page, text));
        assert.equal(
          await page.$eval('textarea#drawing', (drawing) => drawing.value.length),
          text.length,
        );
        const { expected } = await assertImageOf(page, text);
        const rows = (text.length / line.length).toLocaleString('en');
        assert.equal(
          status,
          `1,023 × ${rows} pixels, ${expected.length.toLocaleString('en')} bytes`,
        );
        // A pixel painted on it, where it is.
        const at = await pixelPoint(page, 1, 0);
        await page.mouse.click(at.x, at.y);
        await assertDrawing(page, `##${text.slice(2)}`, 'a pixel painted on a megabyte');
        await close();
      });

      test("opened: the file's own bytes give the command line's image", async () => {
        const { page, close } = await openPage(browser);
        const utf16 = Buffer.concat([
          Buffer.from([0xff, 0xfe]),
          Buffer.from('#.#\r\n# é\r\n', 'utf16le'),
        ]);
        const cases = [
          { name: 'crlf.txt', bytes: Buffer.from('#.#\r\n#\r\n.##\r\n') },
          { name: 'lone-cr.txt', bytes: Buffer.from('#.#\r#\n#\r\r\n') },
          { name: 'utf16.txt', bytes: utf16 },
          { name: 'ctrl-z.txt', bytes: Buffer.from('##\n#\x1A\n####\n') },
        ];
        for (const { name, bytes } of cases) {
          const status = await statusAfter(page, () =>
            chooseFile(page, '#open-drawing', fixture(name, bytes)),
          );
          const { expected, files } = await assertImageOf(page, bytes).catch((error) => {
            throw new Error(`${name}: ${error.message}`);
          });
          const { width, height } = netpbmPixels(expected);
          assert.equal(
            status,
            `${name}: ${width} × ${height} pixels, ${expected.length} bytes`,
            name,
          );
          assert.equal(
            (await files.next('#download-wbmp')).name,
            name.replace('.txt', '.wbmp'),
            name,
          );
        }
        // Typed over, the text is what the image is made of, no longer the file's bytes.
        await typeDrawing(page, '.#\n#.');
        await assertImageOf(page, '.#\n#.');
        await close();
      });

      test('refused: the words rasterQuill prints, no image to download, and the drawing kept', async () => {
        const { page, close } = await openPage(browser);
        const drawn = await page.$eval('textarea#drawing', (drawing) => drawing.value);
        const cases = [
          // 8,192 bytes a row on 2^18 rows: 2^31 bytes of pixels, one more than an image can hold.
          { name: 'wide.txt', bytes: `${'#'.repeat(65_536)}${'\n'.repeat(262_144)}` },
          { name: 'empty.txt', bytes: '' },
          // Each of replace's patterns in a name, shown as typed.
          { name: "a$&b$'c$`d$$e.txt", bytes: '' },
        ];
        for (const { name, bytes } of cases) {
          const native = runNative('rasterQuill', [name, 'image.wbmp'], { [name]: bytes });
          assert.equal(native.files['image.wbmp'], undefined, `${name}: rasterQuill made no image`);
          const status = await statusAfter(page, () =>
            chooseFile(page, '#open-drawing', fixture(name, bytes)),
          );
          assert.equal(status, native.stderr.trim(), name);
          assert.equal(
            await page.$eval('button#download-wbmp', (button) => button.disabled),
            true,
            name,
          );
          assert.equal(
            await page.$eval('button#download-png', (button) => button.disabled),
            true,
            name,
          );
          assert.equal(
            await page.$eval('textarea#drawing', (drawing) => drawing.value),
            drawn,
            name,
          );
        }
        await close();
      });

      test('scaled: each image pixel is a square of that many screen pixels, all black or white', async () => {
        const { page, close } = await openPage(browser);
        /** The canvas's size on the screen, against its pixels times the scale chosen. */
        const sizes = () =>
          page.evaluate(() => {
            const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('image'));
            const factor = Number(
              /** @type {HTMLInputElement} */ (document.getElementById('scale')).value,
            );
            const { width, height } = canvas.getBoundingClientRect();
            return {
              shown: [width, height],
              scaled: [canvas.width * factor, canvas.height * factor],
            };
          });
        const first = await sizes();
        assert.deepEqual(first.shown, first.scaled, 'the first image');
        await typeDrawing(page, '#.\n.#');
        for (const scale of [1, 3, 16]) {
          await page.$eval(
            '#scale',
            (input, value) => {
              /** @type {HTMLInputElement} */ (input).value = String(value);
              input.dispatchEvent(new Event('input'));
            },
            scale,
          );
          const shot = await (await page.$('#image'))?.screenshot({ type: 'png' });
          assert.ok(shot);
          const { width, height, gray } = imageMagickGray(shot);
          assert.deepEqual([width, height], [2 * scale, 2 * scale], `scale ${scale}`);
          for (let y = 0; y < height; ++y) {
            for (let x = 0; x < width; ++x) {
              const diagonal = Math.floor(x / scale) === Math.floor(y / scale);
              const shade = gray[y * width + x];
              const where = `scale ${scale}: screen pixel (${x}, ${y}) is ${shade}`;
              // From 4× up, a grid line of grey runs along each pixel's top and left: darker
              // than white on paper, lighter than black on ink.
              if (scale >= 4 && (x % scale === 0 || y % scale === 0))
                assert.ok(diagonal ? shade > 32 && shade < 128 : shade > 128 && shade < 224, where);
              else assert.equal(shade, diagonal ? 0 : 255, where);
            }
          }
        }
        // A new image, of another size, at the scale chosen before it came.
        await typeDrawing(page, '#..\n');
        const next = await sizes();
        assert.deepEqual(next.shown, next.scaled, 'an image after the scale was set');
        assert.deepEqual(next.shown, [48, 16]);
        await close();
      });
    });

    describe('pixels edited by hand', () => {
      test('clicked, dragged, tapped, penned and turned from the keyboard: the text changed where the pixel is, the canvas and the .wbmp its image', async () => {
        const { page, close } = await openPage(browser);
        // A character of two bytes (two pixels), a short line, a line end to keep.
        await typeDrawing(page, '#..\n.é\n#');
        await assertDrawing(page, '#..\n.é\n#', 'typed');
        const click = async (/** @type {number} */ x, /** @type {number} */ y) => {
          const at = await pixelPoint(page, x, y);
          await page.mouse.click(at.x, at.y);
        };
        await click(1, 0);
        // In the text box the frame after, long before the WBMP is made again.
        await page.evaluate(
          () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 20))),
        );
        assert.equal(
          await page.$eval('textarea#drawing', (drawing) => drawing.value),
          '##.\n.é\n#',
          'the text box, the frame after the click',
        );
        await assertDrawing(page, '##.\n.é\n#', 'a paper pixel clicked');
        // The first byte of é made paper: its two pixels written as two characters.
        await click(1, 1);
        await assertDrawing(page, '##.\n..#\n#', 'a pixel of a character of two bytes clicked');
        // A drag from an ink pixel paints paper, past the line's end too, where it changes
        // nothing; one from a paper pixel paints ink, the line extended as far as needed.
        const drag = async (/** @type {number[][]} */ points) => {
          const [first, ...rest] = points;
          const start = await pixelPoint(page, first[0], first[1]);
          await page.mouse.move(start.x, start.y);
          await page.mouse.down();
          for (const [x, y] of rest) {
            const to = await pixelPoint(page, x, y);
            await page.mouse.move(to.x, to.y, { steps: 4 });
          }
          await page.mouse.up();
        };
        await drag([
          [0, 2],
          [2, 2],
        ]);
        await assertDrawing(page, '##.\n..#\n.', 'dragged from ink');
        // Touch: a tap turns a pixel; the line is extended with paper up to it.
        const tap = await pixelPoint(page, 2, 2);
        await page.touchscreen.tap(tap.x, tap.y);
        await assertDrawing(page, '##.\n..#\n..#', 'tapped');
        await drag([
          [1, 2],
          [1, 0],
          [0, 0],
        ]);
        await assertDrawing(page, '##.\n.##\n.##', 'dragged from paper');
        // A pen: its events, as the browser gives them, down on one pixel and across a row.
        const pen = [await pixelPoint(page, 0, 1), await pixelPoint(page, 2, 1)];
        await page.evaluate((points) => {
          const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('image'));
          const at = (/** @type {string} */ type, /** @type {{ x: number, y: number }} */ point) =>
            canvas.dispatchEvent(
              new PointerEvent(type, {
                bubbles: true,
                cancelable: true,
                pointerId: 7,
                pointerType: 'pen',
                isPrimary: true,
                button: type === 'pointermove' ? -1 : 0,
                buttons: type === 'pointerup' ? 0 : 1,
                clientX: point.x,
                clientY: point.y,
                pressure: 0.5,
              }),
            );
          at('pointerdown', points[0]);
          at('pointermove', points[1]);
          at('pointerup', points[1]);
        }, pen);
        await assertDrawing(page, '##.\n###\n.##', 'penned');
        // The keyboard: the cursor from the last pixel touched, moved by the arrows, said for
        // a screen reader; Space turns its pixel.
        await page.focus('#image');
        await page.keyboard.press('ArrowUp');
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowRight');
        assert.equal(
          await page.$eval('#pixel', (said) => said.textContent),
          'Pixel 3, 1 of 3 × 3: paper',
        );
        await page.keyboard.press(' ');
        await assertDrawing(page, '###\n###\n.##', 'Space');
        // (The download moved the focus to its button.)
        await page.focus('#image');
        for (const key of /** @type {const} */ ([
          'ArrowDown',
          'ArrowDown',
          'ArrowDown',
          'ArrowLeft',
          'ArrowLeft',
          'ArrowLeft',
        ]))
          await page.keyboard.press(key);
        assert.equal(
          await page.$eval('#pixel', (said) => said.textContent),
          'Pixel 1, 3 of 3 × 3: paper',
        );
        await page.keyboard.press(' ');
        await assertDrawing(page, '###\n###\n###', 'Space at the corner the arrows stop at');
        await page.focus('#image');
        for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowRight');
        assert.equal(
          await page.$eval('#pixel', (said) => said.textContent),
          'Pixel 3, 3 of 3 × 3: ink',
          'the arrows stop at the right edge',
        );
        await close();
      });

      test('undo and redo: typed and painted edits alike, from the text box and from the image', async () => {
        const { page, close } = await openPage(browser);
        await typeDrawing(page, '#.\n.#');
        const at = await pixelPoint(page, 1, 0);
        await page.mouse.click(at.x, at.y);
        await assertDrawing(page, '##\n.#', 'painted');
        // Typed after the paint, at the text's end.
        await page.focus('#drawing');
        await page.keyboard.press('PageDown');
        await page.keyboard.down('Control');
        await page.keyboard.press('End');
        await page.keyboard.up('Control');
        await page.keyboard.type('#');
        await assertDrawing(page, '##\n.##', 'typed after it');
        const steps = [
          {
            key: /** @type {const} */ ('KeyZ'),
            shift: false,
            text: '##\n.#',
            what: 'the typing undone',
          },
          { key: 'KeyZ', shift: false, text: '#.\n.#', what: 'the paint undone' },
          { key: 'KeyY', shift: false, text: '##\n.#', what: 'the paint redone by Ctrl+Y' },
          { key: 'KeyZ', shift: true, text: '##\n.##', what: 'the typing redone by Ctrl+Shift+Z' },
          { key: 'KeyZ', shift: false, text: '##\n.#', what: 'the typing undone again' },
        ];
        for (const [i, { key, shift, text, what }] of steps.entries()) {
          // From the text box, then from the image.
          await page.focus(i < 2 ? '#drawing' : '#image');
          await control(page, /** @type {import('puppeteer-core').KeyInput} */ (key), shift);
          await assertDrawing(page, text, what);
        }
        // A new edit after an undo drops what could have been redone.
        const again = await pixelPoint(page, 0, 1);
        await page.mouse.click(again.x, again.y);
        await assertDrawing(page, '##\n##', 'painted after the undo');
        await page.focus('#image');
        await control(page, 'KeyY');
        await assertDrawing(page, '##\n##', 'nothing to redo');
        await control(page, 'KeyZ');
        await assertDrawing(page, '##\n.#', 'the last paint undone');
        await close();
      });

      test('a drawing file in CR LF, edited: its text saved with its line ends, its image as the program makes it', async () => {
        const { page, close } = await openPage(browser);
        const bytes = Buffer.from('#.#\r\n#\r\n.##\r\n');
        await statusAfter(page, () =>
          chooseFile(page, '#open-drawing', fixture('crlf.txt', bytes)),
        );
        const files = await downloads(page);
        const unedited = await files.next('#download-text');
        assert.equal(unedited.name, 'crlf.txt');
        assertSameBytes(unedited.bytes, bytes, 'the drawing as opened');
        const at = await pixelPoint(page, 2, 1);
        await page.mouse.click(at.x, at.y);
        await assertDrawing(page, '#.#\n#.#\n.##\n', 'painted');
        const edited = await files.next('#download-text');
        assert.equal(edited.name, 'crlf.txt');
        assertSameBytes(edited.bytes, Buffer.from('#.#\r\n#.#\r\n.##\r\n'), 'the drawing edited');
        const wbmp = await files.next('#download-wbmp');
        assert.equal(wbmp.name, 'crlf.wbmp');
        assertSameBytes(wbmp.bytes, nativeImage(edited.bytes), 'the .wbmp of the drawing edited');
        await close();
      });
    });

    describe('an image to its drawing', () => {
      const house = readFileSync(join(repository, 'examples/house.wbmp'));

      test("dropped and opened: wbmptotext's drawing, in the chosen characters, and the image", async () => {
        const { page, close } = await openPage(browser);
        const cases = [
          { ink: '#', paper: '.', how: 'dropped' },
          { ink: '@', paper: ' ', how: 'opened' },
        ];
        for (const { ink, paper, how } of cases) {
          const what = `${how} with ink ${ink} and paper "${paper}"`;
          await page.$eval(
            '#ink',
            (input, value) => {
              /** @type {HTMLInputElement} */ (input).value = value;
            },
            ink,
          );
          await page.select('#paper', paper);
          const status = await statusAfter(page, async () => {
            const path = fixture('house.wbmp', house);
            if (how === 'opened') await chooseFile(page, '#open-image', path);
            else await dragFromDesktop(page, 'main', [path]);
          });
          const native = runNative('wbmptotext', ['--ink', ink, '--paper', paper, 'house.wbmp'], {
            'house.wbmp': house,
          });
          assert.equal(native.status, 0, native.stderr);
          assert.equal(
            await page.$eval('textarea#drawing', (drawing) => drawing.value),
            native.stdout.toString(),
            what,
          );
          assertSameImage(await canvasPixels(page), netpbmPixels(house), `${what}: the canvas`);
          const { width, height } = netpbmPixels(house);
          assert.equal(
            status,
            `house.wbmp: ${width} × ${height} pixels, ${house.length} bytes`,
            what,
          );
          // Downloaded under the file's own name: its image, and the image of its drawing.
          const files = await downloads(page);
          const png = await files.next('#download-png');
          assert.equal(png.name, 'house.png', what);
          assertSameImage(imageMagickPixels(png.bytes), netpbmPixels(house), `${what}: the PNG`);
          const wbmp = await files.next('#download-wbmp');
          assert.equal(wbmp.name, 'house.wbmp', what);
          assertSameBytes(wbmp.bytes, nativeImage(native.stdout), `${what}: the .wbmp`);
        }
        assert.equal(page.url(), pageUrl, 'the page is still the playground');
        // An ink wbmptotext refuses (its usage text): the field says so and the drawing stays.
        const drawn = await page.$eval('textarea#drawing', (drawing) => drawing.value);
        const status = await statusAfter(page, async () => {
          await page.click('#ink', { count: 3 });
          await page.keyboard.type('.');
        });
        assert.match(status, /ink must be one printable ASCII character but space and '\.'/);
        assert.equal(await page.$eval('input#ink', (input) => input.validity.valid), false);
        assert.equal(await page.$eval('textarea#drawing', (drawing) => drawing.value), drawn);
        assert.notEqual(
          runNative('wbmptotext', ['--ink', '.', 'house.wbmp'], { 'house.wbmp': house }).status,
          0,
        );
        // A valid ink then clears the refusal, at once or after the drawing was typed over.
        for (const typed of [false, true]) {
          const what = typed ? 'after typing' : 'at once';
          if (typed) {
            await statusAfter(page, async () => {
              await page.click('#ink', { count: 3 });
              await page.keyboard.type('.');
            });
            await typeDrawing(page, '#');
          }
          await page.click('#ink', { count: 3 });
          await page.keyboard.type('%');
          await page
            .waitForFunction(
              () => /** @type {HTMLInputElement} */ (document.getElementById('ink')).validity.valid,
              { timeout: 5000 },
            )
            .catch(() => assert.fail(`${what}: the ink % is still refused`));
          await page
            .waitForFunction(
              () => !document.getElementById('status')?.classList.contains('refused'),
              {
                timeout: 5000,
              },
            )
            .catch(() => assert.fail(`${what}: the status still refuses`));
        }
        assert.equal(await page.$eval('textarea#drawing', (drawing) => drawing.value), '#');
        await close();
      });

      test('a file that is no WBMP type 0 image: the reason wbmptotext gives, and nothing lost', async () => {
        const { page, close } = await openPage(browser);
        const drawn = await page.$eval('textarea#drawing', (drawing) => drawing.value);
        const cases = [
          { name: 'type1.wbmp', bytes: Buffer.from([1, 0, 1, 1, 0]) },
          { name: 'short.wbmp', bytes: Buffer.from([0, 0, 8]) },
          { name: "a$&b$'c$`d$$e.wbmp", bytes: Buffer.from([0, 0, 8]) },
          // Markup in a name is shown as the characters it is made of.
          { name: '<b>bold<img src=x onerror=alert(1)>.wbmp', bytes: Buffer.from([0, 0, 8]) },
          {
            name: 'picture.png',
            bytes: readFileSync(join(repository, 'examples/rasterquill.png')),
          },
        ];
        for (const { name, bytes } of cases) {
          const native = runNative('wbmptotext', [name], { [name]: bytes });
          assert.notEqual(native.status, 0, `${name}: wbmptotext refuses it`);
          const status = await statusAfter(page, () =>
            chooseFile(page, '#open-image', fixture(name, bytes)),
          );
          assert.equal(status, native.stderr.trim(), name);
          assert.equal(await page.$eval('#status', (line) => line.children.length), 0, name);
          assert.equal(
            await page.$eval('textarea#drawing', (drawing) => drawing.value),
            drawn,
            name,
          );
          for (const button of ['download-wbmp', 'download-png', 'download-text'])
            assert.equal(
              await page.$eval(`#${button}`, (b) => b.hasAttribute('disabled')),
              true,
              name,
            );
        }
        // Nor does a refused file lend its name: the drawing is downloaded under its own.
        await typeDrawing(page, '#');
        const files = await downloads(page);
        assert.equal((await files.next('#download-wbmp')).name, 'drawing.wbmp');
        await close();
      });

      // Firefox's WebDriver neither chooses a folder (input.setFiles refuses one: "Is directory")
      // nor drops one, and no page can make one.
      const noFolder = engine === 'firefox' && "Firefox's WebDriver cannot give a page a folder";
      test(
        'a folder, dropped or chosen: the words of the programs for a file they cannot read',
        { skip: noFolder },
        async () => {
          const { page, errors, close } = await openPage(browser);
          const drawn = await page.$eval('textarea#drawing', (drawing) => drawing.value);
          const folder = join(fixtures, 'a folder');
          mkdirSync(folder, { recursive: true });
          const cases = [
            { program: 'rasterQuill', how: () => chooseFile(page, '#open-drawing', folder) },
            { program: 'wbmptotext', how: () => chooseFile(page, '#open-image', folder) },
            { program: 'wbmptotext', how: () => dragFromDesktop(page, 'main', [folder]) },
          ];
          for (const [i, { program, how }] of cases.entries()) {
            const args = program === 'rasterQuill' ? [folder, 'image.wbmp'] : [folder];
            const native = runNative(/** @type {'rasterQuill' | 'wbmptotext'} */ (program), args);
            const status = await statusAfter(page, how);
            assert.equal(status, native.stderr.trim().replace(folder, 'a folder'), `case ${i}`);
            assert.equal(await page.$eval('textarea#drawing', (drawing) => drawing.value), drawn);
          }
          assert.deepEqual(errors, []);
          await close();
        },
      );
    });

    describe('a picture to its drawing', () => {
      test("a PNG opened: the drawing the package's pictureToDrawing makes of its pixels, as the controls move", async () => {
        // 13 × 9 pixels of greys, colours and transparent ones (0 under alpha 0, as a canvas
        // gives them back), in a PNG with no colour profile, which both browsers decode exactly.
        const [width, height] = [13, 9];
        const rgba = new Uint8Array(width * height * 4);
        for (let at = 0; at < width * height; ++at) {
          const [x, y] = [at % width, Math.floor(at / width)];
          const pixel =
            (x + y) % 5 === 0
              ? [0, 0, 0, 0]
              : [(x * 19) & 255, (y * 29) & 255, (x * y * 7) & 255, 255];
          rgba.set(pixel, at * 4);
        }
        const chunk = (/** @type {string} */ type, /** @type {Uint8Array} */ data) => {
          const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
          const sized = Buffer.alloc(4);
          sized.writeUInt32BE(data.length);
          const check = Buffer.alloc(4);
          check.writeUInt32BE(crc32(body));
          return Buffer.concat([sized, body, check]);
        };
        const header = Buffer.alloc(13);
        header.writeUInt32BE(width, 0);
        header.writeUInt32BE(height, 4);
        header.set([8, 6, 0, 0, 0], 8);
        const rows = Buffer.alloc(height * (width * 4 + 1));
        for (let y = 0; y < height; ++y)
          rows.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
        const png = Buffer.concat([
          Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
          chunk('IHDR', header),
          chunk('IDAT', deflateSync(rows)),
          chunk('IEND', Buffer.alloc(0)),
        ]);
        await init({ wasm: readFileSync(join(dirname(pagePath), 'npm', 'rasterquill.wasm')) });
        const { page, close } = await openPage(browser);
        await statusAfter(page, () => chooseFile(page, '#open-picture', fixture('logo.png', png)));
        /** @type {[Record<string, string | boolean>, import('../../npm/index.js').PictureOptions][]} */
        const settings = [
          [{}, { width: 128, height: 64 }],
          [
            {
              width: '20',
              height: '7',
              fit: 'fill',
              method: 'floyd-steinberg',
              background: '#000000',
            },
            { width: 20, height: 7, fit: 'fill', method: 'floyd-steinberg', background: 0 },
          ],
          [
            {
              width: '9',
              height: '16',
              fit: 'stretch',
              method: 'threshold',
              threshold: '90',
              invert: true,
            },
            { width: 9, height: 16, fit: 'stretch', background: 0, threshold: 90, invert: true },
          ],
        ];
        for (const [controls, options] of settings) {
          const expected = pictureToDrawing(rgba, width, height, options);
          await page.evaluate((set) => {
            for (const [id, value] of Object.entries(set)) {
              const control = /** @type {HTMLInputElement} */ (
                document.getElementById(`picture-${id}`)
              );
              if (typeof value === 'boolean') control.checked = value;
              else control.value = value;
            }
            document.getElementById('picture-threshold')?.dispatchEvent(new Event('input'));
          }, controls);
          await page
            .waitForFunction(
              (text) =>
                /** @type {HTMLTextAreaElement} */ (document.getElementById('drawing')).value ===
                  text && document.documentElement.dataset.busy === undefined,
              { timeout: 10_000 },
              expected,
            )
            .catch(() => {});
          assert.equal(
            await page.$eval('#drawing', (box) => /** @type {HTMLTextAreaElement} */ (box).value),
            expected,
            JSON.stringify(options),
          );
          await assertImageOf(page, Buffer.from(expected));
        }
        // The downloads take the picture's name.
        const files = await downloads(page);
        assert.equal((await files.next('#download-wbmp')).name, 'logo.wbmp');
        // An SVG, which the page decodes through an image: black, all ink at 4 × 3.
        const svg =
          '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"><rect width="8" height="6" fill="#000"/></svg>';
        await page.evaluate(() => {
          for (const [id, value] of [
            ['width', '4'],
            ['height', '3'],
            ['fit', 'stretch'],
          ])
            /** @type {HTMLInputElement} */ (document.getElementById(`picture-${id}`)).value =
              value;
          /** @type {HTMLInputElement} */ (document.getElementById('picture-invert')).checked =
            false;
        });
        await statusAfter(page, () => chooseFile(page, '#open-picture', fixture('dark.svg', svg)));
        await page
          .waitForFunction(
            () =>
              /** @type {HTMLTextAreaElement} */ (
                document.getElementById('drawing')
              ).value.startsWith('#'),
            { timeout: 10_000 },
          )
          .catch(() => {});
        assert.equal(
          await page.$eval('#drawing', (box) => /** @type {HTMLTextAreaElement} */ (box).value),
          '####\n####\n####\n',
          'the SVG',
        );
        // The PNG dropped on the page: its drawing under the controls as they are.
        const dropped = pictureToDrawing(rgba, width, height, {
          width: 4,
          height: 3,
          fit: 'stretch',
          background: 0,
          threshold: 90,
        });
        await statusAfter(page, () => dragFromDesktop(page, 'main', [fixture('logo.png', png)]));
        await page
          .waitForFunction(
            (text) =>
              /** @type {HTMLTextAreaElement} */ (document.getElementById('drawing')).value ===
              text,
            { timeout: 10_000 },
            dropped,
          )
          .catch(() => {});
        assert.equal(
          await page.$eval('#drawing', (box) => /** @type {HTMLTextAreaElement} */ (box).value),
          dropped,
          'the PNG dropped',
        );
        // The 58 mm printer's 384 dots wide, the height from the picture's aspect: 384 × 9 / 13.
        const printed = pictureToDrawing(rgba, width, height, {
          width: 384,
          height: 266,
          fit: 'stretch',
          background: 0,
          threshold: 90,
        });
        await page.select('#picture-preset', '384');
        await page
          .waitForFunction(
            (text) =>
              /** @type {HTMLTextAreaElement} */ (document.getElementById('drawing')).value ===
              text,
            { timeout: 10_000 },
            printed,
          )
          .catch(() => {});
        assert.equal(
          await page.$eval('#drawing', (box) => /** @type {HTMLTextAreaElement} */ (box).value),
          printed,
          'the 384 wide preset',
        );
        await close();
      });
    });

    describe('large inputs', () => {
      /** The text box, the status and the downloads' state. @param {import('puppeteer-core').Page} page */
      const state = (page) =>
        page.evaluate(() => ({
          drawing: /** @type {HTMLTextAreaElement} */ (document.getElementById('drawing')).value,
          wbmp: !document.getElementById('download-wbmp')?.hasAttribute('disabled'),
          png: !document.getElementById('download-png')?.hasAttribute('disabled'),
          text: !document.getElementById('download-text')?.hasAttribute('disabled'),
        }));

      test('a 50 MB drawing: converted while the page answers, its image downloaded, its text kept out of the text box', async () => {
        const { page, errors, close } = await openPage(browser);
        const before = await state(page);
        const row = `${'#.#.'.repeat(2048)}\n`;
        const bytes = row.repeat(6400);
        const path = fixture('big.txt', bytes);
        const expected = nativeImage(bytes);
        await chooseFile(page, '#open-drawing', path);
        // While the image is made the page answers: the slider moves and says its scale.
        await page.waitForSelector('html[data-busy]');
        const answered = await page.evaluate(() => {
          const slider = /** @type {HTMLInputElement} */ (document.getElementById('scale'));
          slider.value = '3';
          slider.dispatchEvent(new Event('input'));
          return {
            scale: document.getElementById('scale-value')?.textContent,
            busy: document.documentElement.dataset.busy !== undefined,
          };
        });
        assert.deepEqual(answered, { scale: '3×', busy: true }, 'the page answers while it works');
        await page.waitForFunction(() => document.documentElement.dataset.busy === undefined);
        const status = await page.$eval('#status', (line) => line.textContent ?? '');
        assert.equal(
          status,
          `big.txt: 8,192 × 6,400 pixels, ${expected.length.toLocaleString('en')} bytes: too large to show here. ` +
            `Its text, ${bytes.length.toLocaleString('en')} bytes, is not put in the text box, which takes 2,097,152 characters at most`,
        );
        assert.deepEqual(await state(page), { ...before, png: false });
        const files = await downloads(page);
        const wbmp = await files.next('#download-wbmp');
        assert.equal(wbmp.name, 'big.wbmp');
        assertSameBytes(wbmp.bytes, expected, 'the downloaded .wbmp');
        assert.deepEqual(errors, []);
        await close();
      });

      test('a 50 MB and a 64 MB image: their size said, their drawing not made, the text box kept', async () => {
        const { page, errors, close } = await openPage(browser);
        const before = await state(page);
        for (const height of [51_200, 65_536]) {
          const name = `tall-${height}.wbmp`;
          // 8,192 pixels wide: a header of 2 + 2 + 3 bytes, then 1,024 bytes a row.
          const header = [
            0,
            0,
            0xc0,
            0x00,
            0x80 | (height >> 14),
            0x80 | ((height >> 7) & 0x7f),
            height & 0x7f,
          ];
          const image = Buffer.alloc(header.length + 1024 * height, 0x5a);
          image.set(header);
          const status = await statusAfter(page, () =>
            chooseFile(page, '#open-image', fixture(name, image)),
          );
          assert.equal(
            status,
            `${name}: 8,192 × ${height.toLocaleString('en')} pixels, ${image.length.toLocaleString('en')} bytes: too large to show here. ` +
              `Its drawing, ${(8193 * height).toLocaleString('en')} characters, is not put in the text box, which takes 2,097,152 characters at most: “Download .txt” saves it`,
          );
          assert.deepEqual(
            await state(page),
            { ...before, wbmp: false, png: false, text: true },
            name,
          );
        }
        assert.deepEqual(errors, []);
        await close();
      });

      test("an image whose drawing is past the text box: shown, and its drawing downloaded, wbmptotext's to the byte", async () => {
        const { page, close } = await openPage(browser);
        const before = await state(page);
        // 2,049 pixels wide and 1,024 tall: 2,099,200 characters of drawing, made in bands of rows.
        const header = [0, 0, 0x90, 0x01, 0x88, 0x00];
        const image = Buffer.alloc(header.length + 257 * 1024);
        image.set(header);
        for (let i = header.length; i < image.length; ++i) image[i] = (i * 37) & 0xff;
        await page.$eval('#ink', (input) => {
          /** @type {HTMLInputElement} */ (input).value = '@';
        });
        await page.select('#paper', ' ');
        const status = await statusAfter(page, () =>
          chooseFile(page, '#open-image', fixture('wide.wbmp', image)),
        );
        assert.match(
          status,
          /^wide\.wbmp: 2,049 × 1,024 pixels, 263,174 bytes\. Its drawing, 2,099,200 /,
        );
        assert.deepEqual(await state(page), { ...before, wbmp: false, png: true, text: true });
        assertSameImage(await canvasPixels(page), netpbmPixels(image), 'the canvas');
        const native = runNative('wbmptotext', ['--ink', '@', '--paper', ' ', 'wide.wbmp'], {
          'wide.wbmp': image,
        });
        assert.equal(native.status, 0, native.stderr);
        const files = await downloads(page);
        const text = await files.next('#download-text');
        assert.equal(text.name, 'wide.txt');
        assertSameBytes(text.bytes, native.stdout, 'the downloaded drawing');
        await close();
      });
    });

    describe("the program's own words", () => {
      test('the footer holds the banner rasterQuill prints; the link opens the cv.html it writes', async () => {
        const native = runNative('rasterQuill', []);
        const banner = native.stdout
          .toString()
          .split('\n')
          .filter((line) => line !== '');
        const { page, close } = await openPage(browser);
        assert.deepEqual(
          (await page.$eval('#banner', (footer) => footer.textContent ?? '')).split('\n'),
          banner.slice(0, 2),
        );
        const cv = native.files['cv.html'];
        assert.ok(cv, 'rasterQuill wrote cv.html');
        // The résumé's bytes: the Blob its link's address was made for.
        const address = await page.$eval(
          '#resume',
          (link) => /** @type {HTMLAnchorElement} */ (link).href,
        );
        assertSameBytes(await blobBytes(page, address), cv, 'the résumé');
        const [opened] = await Promise.all([
          new Promise((resolveOpened) =>
            browser.once('targetcreated', (target) => resolveOpened(target.page())),
          ),
          page.click('#resume'),
        ]);
        const resume = /** @type {import('puppeteer-core').Page} */ (opened);
        await resume.waitForFunction(() => document.readyState === 'complete');
        assert.equal(
          await resume.title(),
          cv
            .toString()
            .match(/<title>([^<]*)<\/title>/)?.[1]
            .replace(/&eacute;/g, 'é'),
        );
        // Its own style applies: the policy it inherits lets it in.
        assert.notEqual(
          await resume.$eval('body', (body) => getComputedStyle(body).maxWidth),
          'none',
        );
        await resume.close();
        await close();
      });
    });

    describe('a page that needs nothing', () => {
      test('from file://, it asks for nothing but itself and its policy refuses any request', async () => {
        const { page, requests, errors, violations } = await openPage(browser);
        await typeDrawing(page, '#');
        assert.deepEqual(await violations(), [], 'the page itself breaks its policy');
        const asked = [...requests];
        const outcomes = await page.evaluate(
          async (urls) => {
            const results = [];
            for (const url of urls) {
              try {
                await fetch(url);
                results.push(`${url} fetched`);
              } catch {
                results.push('refused');
              }
            }
            return results;
          },
          ['https://example.org/', 'data:text/plain,x', pageUrl],
        );
        // Firefox holds no file: address to the policy: there the page's own file (its own
        // origin, and only it) is fetched; every other address is refused in both.
        const ownFile = engine === 'firefox';
        assert.deepEqual(outcomes, [
          'refused',
          'refused',
          ownFile ? `${pageUrl} fetched` : 'refused',
        ]);
        assert.deepEqual(await violations(), [
          'connect-src https://example.org/',
          'connect-src data',
          ...(ownFile ? [] : ['connect-src file']),
        ]);
        // Itself, and its worker from the blob: address of the worker's text in the page.
        // Firefox's WebDriver reports no file: or blob: request, only the icon's data: one, so
        // there what it reports is checked to be among these; the page's own account of what
        // it loaded (its resource timings) is checked in both.
        const seen = asked
          .map((url) => url.replace(/^blob:null\/[-0-9a-f]+$/, 'blob:'))
          // Its icon, which is in the page (Firefox lists it, Chromium does not).
          .filter((url) => !url.startsWith('data:image/svg+xml,'));
        if (engine === 'firefox')
          assert.deepEqual(
            seen.filter((url) => url !== pageUrl && url !== 'blob:'),
            [],
          );
        else assert.deepEqual(seen, [pageUrl, 'blob:']);
        const loaded = await page.evaluate(() =>
          performance.getEntriesByType('resource').map((entry) => entry.name),
        );
        assert.deepEqual(
          loaded.filter((url) => !/^(blob:|data:image\/svg\+xml,)/.test(url)),
          [],
          'the page loaded',
        );
        assert.deepEqual(errors, []);
        await page.close();
      });

      test('from a static host, the host serves the page once and nothing else', async () => {
        /** @type {string[]} */
        const served = [];
        const page = readFileSync(pagePath);
        const server = createServer((request, response) => {
          served.push(request.url ?? '');
          if (request.url === '/playground.html') {
            response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
            response.end(page);
          } else {
            response.writeHead(404);
            response.end();
          }
        });
        await new Promise((resolveListening) =>
          server.listen(0, '127.0.0.1', () => resolveListening(null)),
        );
        const address = server.address();
        assert.ok(address && typeof address === 'object');
        try {
          const opened = await openPage(browser, {
            url: `http://127.0.0.1:${address.port}/playground.html`,
          });
          await typeDrawing(opened.page, '##\n#');
          assertSameImage(
            await canvasPixels(opened.page),
            netpbmPixels(nativeImage('##\n#')),
            'the canvas',
          );
          assert.deepEqual(served, ['/playground.html']);
          await opened.close();
        } finally {
          server.close();
        }
      });
    });

    describe('usable', () => {
      test('every control has a label and is reached by the keyboard alone', async () => {
        const { page, close } = await openPage(browser);
        // Each control's name as a screen reader is given it: its aria-label, the text of its
        // labels or of what labels it, else its own text.
        const controls = await page.evaluate(() =>
          [...document.querySelectorAll('textarea, input, select, button, a[href], [tabindex]')]
            .filter(
              (control) =>
                !(/** @type {HTMLElement} */ (control).hidden) &&
                /** @type {HTMLInputElement} */ (control).type !== 'file',
            )
            .map((control) => {
              const labelled = control.getAttribute('aria-labelledby');
              const labels = /** @type {HTMLInputElement} */ (control).labels;
              const name =
                control.getAttribute('aria-label') ??
                (labelled
                  ? labelled
                      .split(' ')
                      .map((id) => document.getElementById(id)?.textContent ?? '')
                      .join(' ')
                  : labels && labels.length > 0
                    ? [...labels].map((label) => label.textContent).join(' ')
                    : (control.textContent ?? ''));
              return { id: control.id, name };
            }),
        );
        assert.deepEqual(
          controls.filter((control) => control.name.trim() === ''),
          [],
          'a control without a name',
        );
        assert.ok(controls.length >= 8, `controls: ${JSON.stringify(controls)}`);
        // Tab from the start reaches each control in turn; Enter on "Download .wbmp" downloads it.
        // (Up to the last: past it the focus leaves the page for the browser's own controls.)
        const reached = [];
        while (reached.length < 40 && reached[reached.length - 1] !== 'resume') {
          await page.keyboard.press('Tab');
          reached.push(await page.evaluate(() => document.activeElement?.id ?? ''));
        }
        for (const id of [
          'drawing',
          'open-drawing',
          'open-image',
          'open-picture',
          'picture-threshold',
          'ink',
          'paper',
          'scale',
          'download-wbmp',
          'image',
          'download-png',
          'download-text',
          'format',
          'download-format',
          'resume',
        ]) {
          assert.ok(reached.includes(id), `Tab never reaches #${id}: ${reached.join(', ')}`);
        }
        const files = await downloads(page);
        const wbmp = await files.next(async () => {
          while ((await page.evaluate(() => document.activeElement?.id)) !== 'download-wbmp') {
            await page.keyboard.down('Shift');
            await page.keyboard.press('Tab');
            await page.keyboard.up('Shift');
          }
          await page.keyboard.press('Enter');
        });
        assertSameBytes(
          wbmp.bytes,
          nativeImage(readFileSync(join(repository, 'examples/house.txt'))),
          'the house',
        );
        await close();
      });

      test('at 320 pixels wide and in the dark: nothing overflows, the colours turn, typing moves nothing', async () => {
        const { page, close } = await openPage(await dark(), { width: 320 });
        const layout = () =>
          page.evaluate(() => {
            const box = (/** @type {string} */ selector) => {
              const rectangle = document.querySelector(selector)?.getBoundingClientRect();
              return rectangle && [rectangle.x, rectangle.y, rectangle.width, rectangle.height];
            };
            return {
              drawing: box('#drawing'),
              status: box('#status'),
              frame: box('.frame'),
              footer: box('footer'),
              scrollWidth: document.documentElement.scrollWidth,
            };
          });
        const first = await layout();
        assert.ok(first.scrollWidth <= 320, `the page is ${first.scrollWidth} pixels wide`);
        const background = await page.evaluate(
          () => getComputedStyle(document.documentElement).backgroundColor,
        );
        const channels = background.match(/\d+/g)?.slice(0, 3).map(Number) ?? [];
        assert.ok(Math.max(...channels) < 64, `the dark background is ${background}`);
        // Typing, then a drawing much wider and taller than the frame, then a refusal: the layout
        // stays put.
        await typeDrawing(page, '#.#\n.#.\n');
        assert.deepEqual(await layout(), first, 'after typing');
        await statusAfter(page, () => paste(page, `${'#'.repeat(200)}\n`.repeat(60)));
        assert.deepEqual(await layout(), first, 'after a large drawing');
        assert.equal(await typeDrawing(page, '\n'), '*** rasterQuill ERROR "can\'t create image"');
        assert.deepEqual(await layout(), first, 'after a refusal');
        await typeDrawing(page, '#');
        await page.screenshot({
          path: join(
            dirname(pagePath),
            `playground-320-dark${engine === 'chromium' ? '' : `-${engine}`}.png`,
          ),
          fullPage: true,
        });
        await close();
      });

      test('a long reason is read whole, wide and 320 pixels wide', async () => {
        const name = 'a_picture_whose_name_is_longer_than_the_status_line_is_wide.wbmp';
        const bytes = Buffer.from([1, 0, 1, 1, 0]);
        const native = runNative('wbmptotext', [name], { [name]: bytes });
        for (const width of [1024, 320]) {
          const { page, close } = await openPage(width === 320 ? await dark() : browser, { width });
          const status = await statusAfter(page, () =>
            chooseFile(page, '#open-image', fixture(name, bytes)),
          );
          assert.equal(status, native.stderr.trim(), `${width} pixels`);
          const box = await page.$eval('#status', (line) => ({
            scroll: [line.scrollWidth, line.scrollHeight],
            client: [line.clientWidth, line.clientHeight],
          }));
          assert.ok(
            box.scroll[0] <= box.client[0] && box.scroll[1] <= box.client[1],
            `${width} pixels: ${box.scroll.join(' × ')} pixels of message in a line of ${box.client.join(' × ')}`,
          );
          await close();
        }
      });

      test('a screenshot of the page, a picture being edited', async () => {
        const { page, close } = await openPage(browser, { width: 1100 });
        // At 12×, with its grid: a stroke of ink across the house's door, a window put in, and
        // the keyboard's cursor on the image.
        await page.$eval('#scale', (input) => {
          /** @type {HTMLInputElement} */ (input).value = '12';
          input.dispatchEvent(new Event('input'));
        });
        const from = await pixelPoint(page, 5, 10);
        const to = await pixelPoint(page, 7, 10);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 4 });
        await page.mouse.up();
        const window = await pixelPoint(page, 12, 9);
        await page.mouse.click(window.x, window.y);
        await page.focus('#scale');
        await page.keyboard.press('Tab');
        await page.keyboard.press('ArrowRight');
        await settled(page);
        // Each engine's, beside the page: Chromium's is the one the documentation shows.
        const name = engine === 'chromium' ? 'playground.png' : `playground-${engine}.png`;
        await page.screenshot({ path: join(dirname(pagePath), name), fullPage: true });
        await close();
      });
    });
  });
}
