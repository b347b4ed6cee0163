// An ES module Jest test that imports the package: the results as JSON into $RESULTS.
import { writeFileSync } from 'node:fs';

import init, * as rasterquill from 'rasterquill';

import { convertAll } from './convert.js';

beforeAll(() => init());

test('the conversions run', () => {
  writeFileSync(process.env.RESULTS, JSON.stringify(convertAll(rasterquill)));
});
