// noise_computed.wgsl - the noise's lattice values worked out by the precise
// sines' noiseHash (scene_sines.wgsl, put before this file), lane by lane.

fn noiseHashes(K: vec4f) -> vec4f {
  return vec4f(noiseHash(K.x), noiseHash(K.y), noiseHash(K.z), noiseHash(K.w));
}
fn noiseLattice(K: vec4f) -> NoiseLattice { return NoiseLattice(noiseHashes(K), noiseHashes(1 + K)); }
fn noiseDone() {}
