// A page's script that imports the package as a bundler resolves it, and finds the module as
// the package's browser entry does: beside itself, as the bundler emitted it.
import init, * as rasterquill from 'rasterquill';

import { convertAll } from './convert.js';

const out = document.getElementById('out');
try {
  await init();
  out.textContent = JSON.stringify(convertAll(rasterquill));
} catch (error) {
  out.textContent = JSON.stringify({ error: String(error.message) });
}
