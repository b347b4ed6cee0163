// A Node program that imports the package: the results as JSON on standard output.
import init, * as rasterquill from 'rasterquill';

import { convertAll } from './convert.js';

await init();
process.stdout.write(JSON.stringify(convertAll(rasterquill)));
