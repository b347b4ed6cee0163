// @ts-check
// The browsers the tests and the benchmark run the page in: headless Chromium (through CDP) and
// headless Firefox ESR (through WebDriver BiDi), each on a fresh profile and with none of its
// own requests (updates, sync, components), so that every request seen is the page's. The
// colour scheme is each browser's own setting, chosen at launch.
//   RASTERQUILL_CHROMIUM  Chromium (default: /usr/bin/chromium)
//   RASTERQUILL_FIREFOX   Firefox (default: /usr/bin/firefox-esr)
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

/** @typedef {'chromium' | 'firefox'} Engine */
/** Each engine's program. @type {Record<Engine, string>} */
export const programs = {
  chromium: process.env.RASTERQUILL_CHROMIUM ?? '/usr/bin/chromium',
  firefox: process.env.RASTERQUILL_FIREFOX ?? '/usr/bin/firefox-esr',
};
/** The engines whose program is installed. */
export const engines = /** @type {Engine[]} */ (Object.keys(programs)).filter((engine) =>
  existsSync(programs[engine]),
);

/** @type {string[]} */
const folders = [];
process.on('exit', () => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});
/** A fresh folder, removed when the process ends. */
export function temporaryFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'rasterquill-playground-'));
  folders.push(folder);
  return folder;
}

/**
 * The browser of `engine`, headless, on a profile of its own, in the light or the dark colour
 * scheme.
 * @param {Engine} engine @param {{ dark?: boolean }} [options]
 */
export async function launch(engine, { dark = false } = {}) {
  if (engine === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: programs.firefox,
      headless: true,
      userDataDir: temporaryFolder(),
      extraPrefsFirefox: {
        // 0 dark, 1 light: what the pages see of prefers-color-scheme.
        'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1,
      },
    });
  }
  const args = [
    `--user-data-dir=${temporaryFolder()}`,
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    '--disable-gpu',
    '--disable-dev-shm-usage',
  ];
  if (dark) args.push('--force-dark-mode');
  // The sandbox cannot start as root (CI): only then is it turned off.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: programs.chromium, headless: true, args });
}
