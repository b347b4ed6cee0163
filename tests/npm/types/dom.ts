// With the DOM library: the results go straight into the APIs that take an ArrayBuffer's bytes.
import { decodeWbmp, textToWbmp } from 'rasterquill';

export async function use(): Promise<void> {
  const image = textToWbmp('#.#\n');
  const blob = new Blob([image], { type: 'image/vnd.wap.wbmp' });
  const response = new Response(image);
  const digest = await crypto.subtle.digest('SHA-256', image);
  const module = await WebAssembly.compile(new Uint8Array(8));
  const { pixels } = decodeWbmp(image);
  new ImageData(new Uint8ClampedArray(pixels.length * 4), 1);
  console.log(blob, response, digest, module, new Blob([pixels]));
}
