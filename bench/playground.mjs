// @ts-check
// The playground's timings in headless Chromium and in headless Firefox, for bench/run.py: the
// page's load to its first image drawn, one redraw of a drawing of about 10 KB and of 1 MB, a
// pixel painted on the 1 MB drawing, and the opening of a 50 MB drawing file and of a 50 MB
// image file. Prints one JSON object: each figure's times in milliseconds, one a round, rounds
// interleaved (each round loads the page once in each browser and redraws both drawings, in a
// random order, paints, then opens both files). Chromium's figures are named as they are,
// Firefox's begin with "Firefox: ".
//
//   node bench/playground.mjs PAGE ROUNDS [ENGINE...]   (default: chromium firefox)
//
// A painted pixel is timed from its pointerdown (a click at the pixel, as the mouse gives it)
// to the next frame, whose canvas shows it; and to the text box holding it, which on a drawing
// this large the page leaves until after that frame.
//
// A redraw is timed inside the page, from the input event to the image's size said: the
// conversion, the decoding, the canvas drawn, wherever the page does them. A drawing replaced
// whole (as a paste replaces it) is timed from its input event to the next frame after the
// image, and one key typed at the drawing's end from its keydown to the next frame after the
// image. An opened file is timed from the file's choice to its status, and with it the longest
// task the page's thread ran meanwhile (0 when none took 50 ms): how long the page was frozen.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { engines, launch, temporaryFolder } from "../web/test/browsers.mjs";

const [pagePath, roundsText, ...engineNames] = process.argv.slice(2);
const rounds = Number(roundsText);
if (!pagePath || !(rounds > 0))
  throw new Error("usage: node bench/playground.mjs PAGE ROUNDS");
const url = pathToFileURL(pagePath).href;

/** A drawing of `lines` lines of `width` characters, a pattern of ink and paper. */
function drawing(/** @type {number} */ lines, /** @type {number} */ width) {
  const rows = [];
  for (let y = 0; y < lines; ++y) {
    let row = "";
    for (let x = 0; x < width; ++x) row += (x * 7 + y * 3) % 5 < 2 ? "#" : ".";
    rows.push(row);
  }
  return `${rows.join("\n")}\n`;
}
const drawings = { "10 KB": drawing(100, 100), "1 MB": drawing(1024, 1023) };

// The two large files: 6,400 lines of 8,192 characters, and an image 8,192 pixels wide and
// 51,200 tall (a header of 7 bytes, then 1,024 bytes a row).
const folder = temporaryFolder();
const largeFiles = {
  "50 MB drawing": { button: "#open-drawing", path: join(folder, "large.txt") },
  "50 MB image": { button: "#open-image", path: join(folder, "large.wbmp") },
};
writeFileSync(
  largeFiles["50 MB drawing"].path,
  `${"#.#.".repeat(2048)}\n`.repeat(6400),
);
const largeImage = Buffer.alloc(7 + 1024 * 51_200, 0x5a);
largeImage.set([0, 0, 0xc0, 0x00, 0x83, 0x90, 0x00]);
writeFileSync(largeFiles["50 MB image"].path, largeImage);

/** @type {Record<string, number[]>} */
const times = {};
const chosen = /** @type {import("../web/test/browsers.mjs").Engine[]} */ (
  engineNames.length > 0 ? engineNames : engines
);
/** @type {Record<string, Awaited<ReturnType<typeof launch>>>} */
const browsers = {};
for (const engine of chosen) browsers[engine] = await launch(engine);
/** Adds a time to a figure of an engine's. @param {string} engine @param {string} name @param {number} value */
function record(engine, name, value) {
  const key = engine === "firefox" ? `Firefox: ${name}` : name;
  (times[key] ??= []).push(value);
}

/** One round in one browser. @param {string} engine */
async function round(engine) {
  {
    const page = await browsers[engine].newPage();
    await page.evaluateOnNewDocument(() => {
      // The first image: the page marks itself ready after drawing it; the next frame shows it.
      new MutationObserver((_, observer) => {
        if (!document.documentElement.hasAttribute("data-ready")) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          /** @type {any} */ (window).firstImageAt = performance.now();
        });
      }).observe(document, {
        attributes: true,
        subtree: true,
        attributeFilter: ["data-ready"],
      });
    });
    await page.goto(url);
    await page.waitForFunction(
      () => /** @type {any} */ (window).firstImageAt !== undefined,
    );
    record(
      engine,
      "load",
      await page.evaluate(() => /** @type {any} */ (window).firstImageAt),
    );
    const order = Object.keys(drawings).sort(() => Math.random() - 0.5);
    for (const name of order) {
      const text = drawings[/** @type {keyof typeof drawings} */ (name)];
      const [work, toFrame] = await page.evaluate(
        (value) =>
          new Promise((done) => {
            const area = /** @type {HTMLTextAreaElement} */ (
              document.getElementById("drawing")
            );
            const html = document.documentElement;
            const before = html.dataset.updates;
            const inputAt = performance.now();
            new MutationObserver((_, observer) => {
              if (html.dataset.updates === before) return;
              observer.disconnect();
              const workEnd = performance.now();
              requestAnimationFrame(() =>
                done([workEnd - inputAt, performance.now() - inputAt]),
              );
            }).observe(html, {
              attributes: true,
              attributeFilter: ["data-updates"],
            });
            area.value = value;
            area.dispatchEvent(new Event("input"));
          }),
        text,
      );
      record(engine, `redraw ${name}`, work);
      record(engine, `replaced to frame ${name}`, toFrame);
      // One key typed at the drawing's end, as a person goes on typing: the browser's editing
      // of that much text, the redraw, and the frame after.
      await page.focus("#drawing");
      await page.keyboard.press("End");
      await page.evaluate(() => {
        /** @type {any} */ (window).keystroke = new Promise((done) => {
          const html = document.documentElement;
          let keyAt = 0;
          let before = "";
          document.addEventListener(
            "keydown",
            () => {
              keyAt = performance.now();
              before = html.dataset.updates ?? "";
            },
            { once: true, capture: true },
          );
          new MutationObserver((_, observer) => {
            if (keyAt === 0 || html.dataset.updates === before) return;
            observer.disconnect();
            requestAnimationFrame(() => done(performance.now() - keyAt));
          }).observe(html, {
            attributes: true,
            attributeFilter: ["data-updates"],
          });
        });
      });
      await page.keyboard.press("Digit3");
      record(
        engine,
        `keystroke to frame ${name}`,
        await page.evaluate(() => /** @type {any} */ (window).keystroke),
      );
    }
    // A pixel painted on the 1 MB drawing: its pointerdown to the next frame, and to the text
    // box holding it.
    await page.evaluate(async (value) => {
      const area = /** @type {HTMLTextAreaElement} */ (
        document.getElementById("drawing")
      );
      const html = document.documentElement;
      const before = html.dataset.updates;
      area.value = value;
      area.dispatchEvent(new Event("input"));
      await new Promise((done) => {
        const wait = () =>
          html.dataset.updates !== before && !("busy" in html.dataset)
            ? done(null)
            : setTimeout(wait, 5);
        wait();
      });
    }, drawings["1 MB"]);
    await page.evaluate(() => {
      const area = /** @type {HTMLTextAreaElement} */ (
        document.getElementById("drawing")
      );
      const canvas = /** @type {HTMLCanvasElement} */ (
        document.getElementById("image")
      );
      const first = area.value.charCodeAt(0);
      /** @type {any} */ (window).painted = new Promise((done) => {
        canvas.addEventListener(
          "pointerdown",
          () => {
            const downAt = performance.now();
            requestAnimationFrame(() => {
              const frame = performance.now() - downAt;
              const inText = () =>
                area.value.charCodeAt(0) !== first
                  ? done([frame, performance.now() - downAt])
                  : setTimeout(inText, 1);
              inText();
            });
          },
          { once: true, capture: true },
        );
      });
    });
    await page.$eval("#image", (canvas) =>
      canvas.scrollIntoView({ block: "start", inline: "start" }),
    );
    const box = await (await page.$("#image"))?.boundingBox();
    if (!box) throw new Error("the page shows no image");
    await page.mouse.click(box.x + 2, box.y + 2);
    const [frame, inText] = await page.evaluate(
      () => /** @type {any} */ (window).painted,
    );
    record(
      engine,
      "a pixel painted on the 1 MB drawing, to the next frame",
      frame,
    );
    record(engine, "to the text box holding it", inText);
    for (const [name, { button, path }] of Object.entries(largeFiles)) {
      await page.evaluate(() => {
        const html = document.documentElement;
        const before = html.dataset.updates;
        const win = /** @type {any} */ (window);
        // The longest time between two frames: how long the page was frozen (Firefox has
        // no long-task entries; both draw frames).
        win.longest = 0;
        win.watching = true;
        let last = performance.now();
        const frame = () => {
          const now = performance.now();
          win.longest = Math.max(win.longest, now - last);
          last = now;
          if (win.watching) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        win.opened = new Promise((done) => {
          const chosenAt = performance.now();
          new MutationObserver((_, observer) => {
            // The file's status said, and no work left.
            if (html.dataset.updates === before || "busy" in html.dataset)
              return;
            observer.disconnect();
            done(performance.now() - chosenAt);
          }).observe(html, {
            attributes: true,
            attributeFilter: ["data-updates", "data-busy"],
          });
        });
      });
      const [chooser] = await Promise.all([
        page.waitForFileChooser(),
        page.click(button),
      ]);
      await chooser.accept([path]);
      record(
        engine,
        `open ${name}, to its status`,
        await page.evaluate(() => /** @type {any} */ (window).opened),
      );
      // The text laid out in the frames after the status is part of the freeze, and long tasks
      // are reported after they end: two frames on, they are all in.
      await page.evaluate(
        () =>
          new Promise((done) =>
            requestAnimationFrame(() =>
              requestAnimationFrame(() => setTimeout(done, 100)),
            ),
          ),
      );
      record(
        engine,
        `longest time between frames while opening the ${name}`,
        await page.evaluate(() => {
          const win = /** @type {any} */ (window);
          win.watching = false;
          return win.longest;
        }),
      );
    }
    await page.close();
  }
}

try {
  for (let count = 0; count < rounds; ++count)
    for (const engine of chosen) await round(engine);
} finally {
  for (const browser of Object.values(browsers)) await browser.close();
}
console.log(
  JSON.stringify({
    sizes: Object.fromEntries(
      Object.entries(drawings).map(([k, v]) => [k, v.length]),
    ),
    times,
  }),
);
