// A CommonJS Node program that requires the package.
'use strict';

const rasterquill = require('rasterquill');

(async () => {
  await rasterquill.init();
  const { convertAll } = await import('./convert.js');
  process.stdout.write(JSON.stringify(convertAll(rasterquill)));
})();
