// noise_table.wgsl - the noise's lattice values read from the table that the
// page filled once with the precise sines (noise_table.js), for every whole K
// from -NOISE_TABLE_HALF to NOISE_TABLE_HALF - 1 (a constant the page puts
// before this file).
//
// A K outside the table is noted; a pixel that needed one says so in
// `noiseMissed` when it is done, and the page then draws the frame again with
// the sines worked out (noiseHash from scene_sines.wgsl). The song's frames
// stay well inside the table.

@group(0) @binding(2) var<storage, read> noiseTable: array<f32>;
@group(0) @binding(3) var<storage, read_write> noiseMissed: atomic<u32>;

// Whether every K of this pixel's noise was inside the table (a NaN is not).
var<private> noiseInside: bool = true;

fn noiseHash(K: f32) -> f32 {
  noiseInside = noiseInside & (abs(K + .5) < NOISE_TABLE_HALF);
  // Outside, the index is any: WebGPU keeps the read within the table, and
  // the value is not shown.
  return noiseTable[u32(i32(K) + i32(NOISE_TABLE_HALF))];
}

fn noiseDone() {
  if (!noiseInside) { atomicStore(&noiseMissed, 1u); }
}
