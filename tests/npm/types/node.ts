// With Node's types: the results go to its files, buffers and hashes.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

import init, { textToWbmp } from 'rasterquill';

export async function use(): Promise<void> {
  await init({ wasm: readFileSync('rasterquill.wasm') });
  await init({ wasm: new URL('file:///rasterquill.wasm') });
  const image = textToWbmp('#.#\n');
  writeFileSync('image.wbmp', image);
  createHash('sha256').update(image).digest('hex');
  new Blob([image]);
  Buffer.from(image.buffer);
}
