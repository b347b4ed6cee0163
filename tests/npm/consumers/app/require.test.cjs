// A CommonJS Jest test that requires the package: the results as JSON into $RESULTS.
const { writeFileSync } = require('node:fs');

const rasterquill = require('rasterquill');

beforeAll(() => rasterquill.init());

test('the conversions run', async () => {
  const { convertAll } = await import('./convert.js');
  writeFileSync(process.env.RESULTS, JSON.stringify(convertAll(rasterquill)));
});
