// noise_table.wgsl - the noise's lattice values read from the table that the
// page filled once with the precise sines (noise_table.js), for every whole K
// from -NOISE_TABLE_HALF to NOISE_TABLE_HALF - 1 (a constant the page puts
// before this file).
//
// A K outside the table is read as the nearest end and noted; a pixel that
// needed one says so in `noiseMissed` when it is done, and the page then
// draws the frame again with the sines worked out (noiseHash from
// scene_sines.wgsl). The song's frames stay well inside the table.

@group(0) @binding(2) var<storage, read> noiseTable: array<f32>;
@group(0) @binding(3) var<storage, read_write> noiseMissed: atomic<u32>;

// How far the pixel's K went beyond the table (NaN for a NaN K).
var<private> noiseOutside: f32;

fn noiseHash(K: f32) -> f32 {
  let at = clamp(K, -NOISE_TABLE_HALF, NOISE_TABLE_HALF - 1);
  noiseOutside += abs(K - at);
  return noiseTable[u32(at + NOISE_TABLE_HALF)];
}

fn noiseDone() {
  if (!(noiseOutside == 0)) { atomicStore(&noiseMissed, 1u); }
}
