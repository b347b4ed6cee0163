// A page's script for a bundler that does not emit the module by itself: the module file is
// imported through the bundler's loader (its bytes, or the URL it emitted it at) and handed
// to init.
import init, * as rasterquill from 'rasterquill';
import wasm from 'rasterquill/rasterquill.wasm';

import { convertAll } from './convert.js';

const out = document.getElementById('out');
try {
  await init({ wasm });
  out.textContent = JSON.stringify(convertAll(rasterquill));
} catch (error) {
  out.textContent = JSON.stringify({ error: String(error.message) });
}
