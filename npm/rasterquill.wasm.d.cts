// rasterquill.wasm as a bundler's loader hands it to require(): its bytes (a binary loader,
// esbuild's --loader:.wasm=binary) or the URL it is served at (a file or asset loader).
// init({ wasm }) takes either.
declare const wasm: Uint8Array | string;
export = wasm;
