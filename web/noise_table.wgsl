// noise_table.wgsl - the noise's lattice values read from the table that the
// page filled once with the precise sines (noise_table.js). It holds
// sin(cos(K)*K) for every whole K from 0 to NOISE_TABLE_VALUES - 1 (a constant
// the page puts before this file); the value at -K is minus that at K, to the
// bit, as the precise cosine is even and the sine odd.
//
// A K outside the table is noted; a pixel that needed one says so in
// `noiseMissed` when it is done, and the page then draws the frame again with
// the sines worked out (scene_sines.wgsl). The song's frames stay well inside
// the table.

@group(0) @binding(2) var<storage, read> noiseTable: array<f32, NOISE_TABLE_VALUES>;
@group(0) @binding(3) var<storage, read_write> noiseMissed: atomic<u32>;

// Whether every K of this pixel's noise was inside the table (a NaN is not).
var<private> noiseInside: bool = true;

fn noiseLattice(K: vec4f) -> NoiseLattice {
  // |K| and |1 + K| inside: |K| <= values - 2.
  noiseInside = noiseInside & all(abs(K) <= vec4f(f32(NOISE_TABLE_VALUES - 2)));
  // Outside, the index is any: WebGPU keeps the reads within the table, and
  // the values are not shown.
  let at = vec4i(abs(K));
  let next = vec4u(at + select(vec4i(-1), vec4i(1), K >= vec4f(0)));
  let a = vec4u(at);
  let valueAt = vec4f(noiseTable[a.x], noiseTable[a.y], noiseTable[a.z], noiseTable[a.w]);
  let valueNext = vec4f(noiseTable[next.x], noiseTable[next.y], noiseTable[next.z], noiseTable[next.w]);
  return NoiseLattice(select(valueAt, -valueAt, K < vec4f(0)), select(valueNext, -valueNext, 1 + K < vec4f(0)));
}

fn noiseDone() {
  if (!noiseInside) { atomicStore(&noiseMissed, 1u); }
}
