// init: the conversions refuse to run before it, every call answers the one promise, and the
// module may be handed in as bytes or compiled.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import init, { textToWbmp } from '../node.js';
import initForBrowsers, { textToWbmp as browserTextToWbmp } from '../index.js';

test('before init the conversions throw, after it they run', async () => {
  assert.throws(() => textToWbmp('#'), { message: /await init\(\)/ });
  const first = init({ wasm: await readFile(new URL('../rasterquill.wasm', import.meta.url)) });
  assert.equal(init(), first, 'a second call answers the same promise');
  assert.equal(initForBrowsers(), first, 'both entry points share the one module');
  await first;
  assert.deepEqual(textToWbmp('#.\n'), new Uint8Array([0, 0, 2, 1, 0x40]));
  assert.equal(browserTextToWbmp, textToWbmp);
});
