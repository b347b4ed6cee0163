// What every consumer computes through the package it was built with: the image of each
// drawing, the drawing of each image with each ink, paper and line end, the pixels of each
// image, and the refusal of a drawing without pixels. cases.js is written by run.mjs.
import { drawingOptions, drawings } from './cases.js';

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

export function convertAll({ textToWbmp, wbmpToText, decodeWbmp, RasterQuillError }) {
  const results = { images: {}, drawings: {}, decoded: {}, refused: null };
  for (const { name, text, bytes } of drawings) {
    const image = textToWbmp(text ?? new Uint8Array(bytes));
    results.images[name] = hex(image);
    drawingOptions.forEach((options, i) => {
      results.drawings[`${name} ${i}`] = wbmpToText(image, options);
    });
    const { width, height, pixels } = decodeWbmp(image.buffer);
    results.decoded[name] = `${width}x${height} ${Array.from(pixels).join('')}`;
  }
  try {
    textToWbmp('\n');
  } catch (error) {
    results.refused = [error instanceof RasterQuillError, error.code, error.message];
  }
  return results;
}
