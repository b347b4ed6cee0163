// @ts-check
// The playground's timings in headless Chromium, for bench/run.py: the page's load to its first
// image drawn, and one redraw of a drawing of about 10 KB and of 1 MB. Prints one JSON object:
// each figure's times in milliseconds, one a round, rounds interleaved (each round loads the
// page once and redraws both drawings, in a random order).
//
//   node bench/playground.mjs PAGE ROUNDS
//
// A redraw is timed inside the page, from the start of the animation frame that redraws (a
// frame callback put in first) to the end of the page's own callback, which converts, decodes,
// draws the canvas and says the size: the work a frame must hold. A drawing replaced whole (as
// a paste replaces it) is timed from its input event to the next frame after the image, and one
// key typed at the drawing's end from its keydown to the next frame after the image.
import { pathToFileURL } from "node:url";
import { launch } from "../web/test/chromium.mjs";

const [pagePath, roundsText] = process.argv.slice(2);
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

const browser = await launch();
/** @type {Record<string, number[]>} */
const times = { load: [] };
for (const name of Object.keys(drawings)) {
  times[`redraw ${name}`] = [];
  times[`replaced to frame ${name}`] = [];
  times[`keystroke to frame ${name}`] = [];
}
try {
  for (let round = 0; round < rounds; ++round) {
    const page = await browser.newPage();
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
    times.load.push(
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
            let frameStart = 0;
            const inputAt = performance.now();
            requestAnimationFrame(() => {
              frameStart = performance.now();
            });
            new MutationObserver((_, observer) => {
              if (html.dataset.updates === before) return;
              observer.disconnect();
              const workEnd = performance.now();
              requestAnimationFrame(() =>
                done([workEnd - frameStart, performance.now() - inputAt]),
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
      times[`redraw ${name}`].push(work);
      times[`replaced to frame ${name}`].push(toFrame);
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
      times[`keystroke to frame ${name}`].push(
        await page.evaluate(() => /** @type {any} */ (window).keystroke),
      );
    }
    await page.close();
  }
} finally {
  await browser.close();
}
console.log(
  JSON.stringify({
    sizes: Object.fromEntries(
      Object.entries(drawings).map(([k, v]) => [k, v.length]),
    ),
    times,
  }),
);
