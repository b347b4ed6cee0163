// @ts-check
// Headless Chromium as the tests and the benchmark run it: a fresh profile, and none of the
// browser's own requests (updates, sync, components), so that every request seen is the page's.
// RASTERQUILL_CHROMIUM names the browser (default: /usr/bin/chromium).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const chromium = process.env.RASTERQUILL_CHROMIUM ?? '/usr/bin/chromium';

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

/** Headless Chromium on a profile of its own. */
export async function launch() {
  const args = [
    `--user-data-dir=${temporaryFolder()}`,
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    '--disable-gpu',
    '--disable-dev-shm-usage',
  ];
  // The sandbox cannot start as root (CI): only then is it turned off.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, args });
}
