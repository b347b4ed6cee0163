// The package from CommonJS, as require() finds it by its name: before init the conversions
// throw, after it each export is the ES module's (the same bytes, the same refusals, which are
// instances of the RasterQuillError required), and the limits are the ES module's values.
const assert = require('node:assert/strict');
const { test } = require('node:test');

const required = require('rasterquill');

test('require() gives the package, which converts once init has run', async () => {
  assert.throws(() => required.textToWbmp('#'), { message: /await init\(\)/ });
  assert.equal(required.default, required.init);
  await required.init();
  const esm = await import('rasterquill');
  const names = Object.keys(esm).filter((name) => name !== 'default').sort();
  assert.deepEqual(Object.keys(required).filter((name) => !['default', '__esModule'].includes(name))
    .sort(), names, 'the same exports');
  for (const name of names) {
    if (typeof esm[name] !== 'function') assert.equal(required[name], esm[name], name);
  }
  const image = new Uint8Array([0, 0, 10, 2, 0x5a, 0x40, 0xff, 0xc0]);
  assert.deepEqual(required.textToWbmp('#.#..#.##.\n..........\n'), image);
  assert.equal(required.wbmpToText(image, { ink: 'X', paper: ' ' }), 'X X  X XX \n          \n');
  assert.deepEqual(required.decodeWbmp(image), esm.decodeWbmp(image));
  assert.deepEqual(required.textToImage('#.#\n', 'xbm', { name: 'icon' }),
    esm.textToImage('#.#\n', 'xbm', { name: 'icon' }));
  assert.throws(() => required.textToWbmp('\n'), (error) => {
    assert.ok(error instanceof required.RasterQuillError);
    assert.ok(error instanceof esm.RasterQuillError);
    assert.equal(error.code, 'cant-create-image');
    return true;
  });
  assert.ok(!(new Error('no') instanceof required.RasterQuillError));
});
