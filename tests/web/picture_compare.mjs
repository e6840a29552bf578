// picture_compare.mjs - whether two renderings of a scene agree: the mean
// difference over every colour value at most 3/255, and no 8x8 block whose
// mean colour differs by more than 10/255 in any channel. Two correct
// renderers differ only by speckle, which averages out within a block; a
// moved or missing object moves whole blocks. The native tests use the same
// rule (tests/picture_compare.h).

export const MEAN_LIMIT = 3;
export const BLOCK_LIMIT = 10;
export const BLOCK = 8;

// a and b: packed RGB, rows top first. Blocks at the right and bottom edges
// are as large as the picture leaves them. `limits` overrides the two limits
// where the renderers compared are known to differ more (see the still test).
export function comparePictures(a, b, width, height, limits = {}) {
  const meanLimit = limits.mean ?? MEAN_LIMIT;
  const blockLimit = limits.block ?? BLOCK_LIMIT;
  if (a.length !== width * height * 3 || b.length !== a.length) {
    throw new Error(`pictures of ${a.length} and ${b.length} bytes for ${width}x${height}`);
  }
  let total = 0;
  for (let i = 0; i < a.length; ++i) total += Math.abs(a[i] - b[i]);
  const mean = total / a.length;
  let worstBlock = 0, worstAt = [0, 0];
  for (let by = 0; by < height; by += BLOCK) {
    for (let bx = 0; bx < width; bx += BLOCK) {
      const sums = [0, 0, 0];
      let count = 0;
      for (let y = by; y < Math.min(by + BLOCK, height); ++y) {
        for (let x = bx; x < Math.min(bx + BLOCK, width); ++x, ++count) {
          for (let c = 0; c < 3; ++c) sums[c] += a[(y * width + x) * 3 + c] - b[(y * width + x) * 3 + c];
        }
      }
      const difference = Math.max(...sums.map((s) => Math.abs(s) / count));
      if (difference > worstBlock) {
        worstBlock = difference;
        worstAt = [bx, by];
      }
    }
  }
  return {
    mean,
    worstBlock,
    worstAt,
    agree: mean <= meanLimit && worstBlock <= blockLimit,
    toString() {
      return (
        `mean ${mean.toFixed(2)}/255 (limit ${meanLimit}), worst 8x8 block ` +
        `${worstBlock.toFixed(2)}/255 at (${worstAt}) (limit ${blockLimit})`
      );
    },
  };
}

// RGBA bytes to packed RGB.
export function rgbOf(rgba) {
  const rgb = new Uint8Array((rgba.length / 4) * 3);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) rgb.set([rgba[i], rgba[i + 1], rgba[i + 2]], o);
  return rgb;
}
