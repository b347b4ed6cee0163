// rollup for the browser: node-resolve finds the package by its browser condition, and
// import-meta-assets emits the files a `new URL('…', import.meta.url)` names: the package's
// documented one line for rollup.
import { nodeResolve } from '@rollup/plugin-node-resolve';
import { importMetaAssets } from '@web/rollup-plugin-import-meta-assets';

export default {
  input: 'browser.js',
  output: { dir: 'dist/rollup', format: 'es' },
  plugins: [nodeResolve({ browser: true }), importMetaAssets()],
};
