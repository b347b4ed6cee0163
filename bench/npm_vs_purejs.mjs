#!/usr/bin/env node
// The npm package against plain JavaScript (purejs_wbmp.mjs) in Node, interleaved: for each
// conversion, kind of drawing (art: 40 to 80 columns; tall: lines under 20 bytes) and size, each
// round times a batch of the package's calls and a batch of the yardstick's, in turns whose
// order alternates, and keeps their ratio; the table gives the median of the rounds' ratios,
// package / plain JavaScript (below 1 the package is faster). Before timing, both must give the
// same bytes for every input. Then the cold start: a fresh Node that imports, initialises and
// makes its first image, for each side in turns.
//
// Usage: node --expose-gc bench/npm_vs_purejs.mjs [--rounds N] [--sizes 1k,64k,1m,10m] [--cold N]
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import init, { decodeWbmp, textToWbmp, wbmpToText } from '../npm/node.js';
import * as js from './purejs_wbmp.mjs';

const { values } = parseArgs({ options: {
  rounds: { type: 'string', default: '15' },
  sizes: { type: 'string', default: '1k,64k,1m,10m' },
  cold: { type: 'string', default: '21' },
} });
const rounds = Number(values.rounds);
const unit = { k: 1 << 10, m: 1 << 20 };
const sizes = values.sizes.split(',').map((name) => [name, Number(name.slice(0, -1)) * unit[name.at(-1)]]);

await init();

// Deterministic drawings as art has them: runs of ink and of background, lines drawn from a
// pool (bench/generate.py's shapes).
function random(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}
function drawing(size, low, high, seed) {
  const next = random(seed);
  const ink = '#@%*+=-:oOxX';
  const pool = [];
  for (let n = 0; n < 4096; ++n) {
    const length = low + Math.floor(next() * (high - low + 1));
    let line = '';
    while (line.length < length) {
      const run = 1 + Math.floor(next() * 12);
      const pick = next() < 0.45 ? ink[Math.floor(next() * ink.length)] : ' .'[Math.floor(next() * 2)];
      line += pick.repeat(run);
    }
    pool.push(line.slice(0, length));
  }
  const lines = [];
  for (let written = 0; written < size;) {
    const line = `${pool[Math.floor(next() * pool.length)]}\n`;
    lines.push(line);
    written += line.length;
  }
  return lines.join('');
}

const kinds = { art: [40, 80, 1], tall: [1, 19, 3] };
const sameBytes = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

// Each cell: the two calls on one input, checked to agree first.
const cells = [];
for (const [sizeName, size] of sizes) {
  for (const [kind, [low, high, seed]] of Object.entries(kinds)) {
    const text = drawing(size, low, high, seed);
    const bytes = new TextEncoder().encode(text);
    const image = textToWbmp(bytes);
    const rows = [
      ['textToWbmp, bytes', () => textToWbmp(bytes), () => js.textToWbmp(bytes), sameBytes],
      ['textToWbmp, string', () => textToWbmp(text), () => js.textToWbmp(text), sameBytes],
      ['wbmpToText', () => wbmpToText(image), () => js.wbmpToText(image), (a, b) => a === b],
      ['decodeWbmp', () => decodeWbmp(image).pixels, () => js.decodeWbmp(image).pixels, sameBytes],
    ];
    for (const [conversion, ours, theirs, same] of rows) {
      if (!same(ours(), theirs())) throw new Error(`${conversion} ${kind} ${sizeName}: the two differ`);
      // A batch of about 20 ms of calls on either side, from the fastest of a few warm calls.
      let once = Infinity;
      for (let i = 0; i < 5; ++i) {
        const start = process.hrtime.bigint();
        theirs();
        once = Math.min(once, Math.max(1, Number(process.hrtime.bigint() - start)));
      }
      cells.push({ conversion, kind, sizeName, ours, theirs, calls: Math.max(1, Math.round(2e7 / once)),
        ratios: [] });
    }
  }
}

function timeOf(call, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; ++i) call();
  return Number(process.hrtime.bigint() - start);
}
for (const cell of cells) {
  timeOf(cell.ours, cell.calls);
  timeOf(cell.theirs, cell.calls);
}
// Two rounds untimed first: the first timed cell also ran with everything optimised.
for (let round = -2; round < rounds; ++round) {
  for (const cell of cells) {
    // The garbage of the cell before collected first, where Node lets the bench (--expose-gc),
    // so that neither side pays for it.
    globalThis.gc?.();
    let ours;
    let theirs;
    if (round % 2 === 0) {
      ours = timeOf(cell.ours, cell.calls);
      theirs = timeOf(cell.theirs, cell.calls);
    } else {
      theirs = timeOf(cell.theirs, cell.calls);
      ours = timeOf(cell.ours, cell.calls);
    }
    if (round >= 0) cell.ratios.push(ours / theirs);
  }
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
console.log(`package / plain JavaScript in Node ${process.version}, median of ${rounds} rounds ` +
  '(below 1: the package is faster)\n');
console.log(`| conversion | ${sizes.map(([name]) => name).join(' | ')} |`);
console.log(`|---|${sizes.map(() => '---').join('|')}|`);
for (const conversion of [...new Set(cells.map((cell) => cell.conversion))]) {
  const row = sizes.map(([sizeName]) => Object.keys(kinds).map((kind) => median(cells.find((cell) =>
    cell.conversion === conversion && cell.kind === kind && cell.sizeName === sizeName).ratios)
    .toFixed(2)).join(' / '));
  console.log(`| ${conversion} (art / tall) | ${row.join(' | ')} |`);
}

// The cold start, each side in a fresh Node in turns: import, init, the first image of 1 KB.
const cold = Number(values.cold);
if (cold > 0) {
  const programs = {
    package: `const t = performance.now(); const m = await import(${JSON.stringify(
      new URL('../npm/node.js', import.meta.url).href)}); await m.default();`,
    'plain JavaScript': `const t = performance.now(); const m = await import(${JSON.stringify(
      new URL('./purejs_wbmp.mjs', import.meta.url).href)});`,
  };
  const text = JSON.stringify(drawing(1 << 10, 40, 80, 1));
  const times = { package: [], 'plain JavaScript': [] };
  for (let run = 0; run < cold; ++run) {
    const order = run % 2 === 0 ? Object.keys(programs) : Object.keys(programs).reverse();
    for (const side of order) {
      const ran = spawnSync(process.execPath, ['--input-type=module', '-e',
        `${programs[side]} m.textToWbmp(${text}); process.stdout.write(String(performance.now() - t));`],
      { encoding: 'utf8', cwd: fileURLToPath(new URL('.', import.meta.url)) });
      if (ran.status !== 0) throw new Error(ran.stderr);
      times[side].push(Number(ran.stdout));
    }
  }
  const ours = median(times.package);
  const theirs = median(times['plain JavaScript']);
  console.log(`\ncold start (import, init, first image of 1 KB), median of ${cold} fresh Nodes: ` +
    `package ${ours.toFixed(2)} ms, plain JavaScript ${theirs.toFixed(2)} ms: ${(ours / theirs).toFixed(2)}x`);
}
