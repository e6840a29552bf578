// noise_builtin.wgsl - the noise's lattice values with WGSL's own sine and
// cosine: exact on native drivers only near zero, so the scenes' pictures
// change with them. Chosen by ?sines=builtin, it shows the rest of the
// translation against native on the same driver.

fn noiseLattice(K: vec4f) -> NoiseLattice {
  let K1 = 1 + K;
  return NoiseLattice(sin(cos(K) * K), sin(cos(K1) * K1));
}
fn noiseDone() {}
