// The package loaded with its module's memory in view, for the tests of its growth: init's
// instantiation is watched once, from outside, and the package itself is unchanged.
import init from '../node.js';

export async function initWatched() {
  const instantiate = WebAssembly.instantiate;
  let memory = null;
  WebAssembly.instantiate = async (...args) => {
    const instance = await instantiate(...args);
    memory = instance.exports.memory;
    return instance;
  };
  try {
    await init();
  } finally {
    WebAssembly.instantiate = instantiate;
  }
  return () => memory.buffer.byteLength;
}
