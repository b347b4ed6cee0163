// A Node program bundled with the module file inlined by the bundler's binary loader.
import init, * as rasterquill from 'rasterquill';
import wasm from 'rasterquill/rasterquill.wasm';

import { convertAll } from './convert.js';

await init({ wasm });
process.stdout.write(JSON.stringify(convertAll(rasterquill)));
