// noise_table.wgsl - the noise's lattice values read from the table that the
// page filled once with the precise sines (noise_table.js), for every whole K
// from -NOISE_TABLE_HALF to NOISE_TABLE_HALF - 1 (a constant the page puts
// before this file).
//
// A K outside the table is noted; a pixel that needed one says so in
// `noiseMissed` when it is done, and the page then draws the frame again with
// the sines worked out (scene_sines.wgsl). The song's frames
// stay well inside the table.

@group(0) @binding(2) var<storage, read> noiseTable: array<f32>;
@group(0) @binding(3) var<storage, read_write> noiseMissed: atomic<u32>;

// Whether every K of this pixel's noise was inside the table (a NaN is not).
var<private> noiseInside: bool = true;

fn noiseLattice(K: vec4f) -> NoiseLattice {
  // K and 1 + K inside: -half <= K <= half - 2.
  noiseInside = noiseInside & all(abs(K + 1) <= vec4f(NOISE_TABLE_HALF - 1));
  // Outside, the index is any: WebGPU keeps the reads within the table, and
  // the values are not shown.
  let at = vec4u(vec4i(K) + i32(NOISE_TABLE_HALF));
  let next = at + 1;
  return NoiseLattice(vec4f(noiseTable[at.x], noiseTable[at.y], noiseTable[at.z], noiseTable[at.w]),
                      vec4f(noiseTable[next.x], noiseTable[next.y], noiseTable[next.z], noiseTable[next.w]));
}

fn noiseDone() {
  if (!noiseInside) { atomicStore(&noiseMissed, 1u); }
}
