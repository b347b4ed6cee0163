// The npm package's conversion in Node, in-process: textToWbmp of a drawing's bytes. Prints the
// median seconds of one conversion over the runs, after one untimed run. Timed by run.py beside
// memory_convert.cpp.
//
// Usage: node bench/npm_convert.mjs DRAWING RUNS
import { readFileSync } from 'node:fs';

import init, { textToWbmp } from '../npm/node.js';

const [path, runsText] = process.argv.slice(2);
const runs = Number(runsText);
await init();
const source = new Uint8Array(readFileSync(path));
textToWbmp(source);
const seconds = [];
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  textToWbmp(source);
  seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
}
seconds.sort((a, b) => a - b);
console.log(seconds[Math.floor(seconds.length / 2)].toFixed(9));
