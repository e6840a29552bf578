// noise_table_fill.wgsl - fills the noise's table (noise_table.wgsl) once: the
// value at K is the precise sines' noiseHash(K) (scene_sines.wgsl, put before
// this file), one K a thread. FILL_GROUP is the page's (noise_table.js).

override FILL_GROUP: u32;

@group(0) @binding(0) var<storage, read_write> table: array<f32>;

@compute @workgroup_size(FILL_GROUP) fn fill(@builtin(global_invocation_id) g: vec3u) {
  table[g.x] = noiseHash(f32(g.x));
}
