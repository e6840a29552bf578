// noise_table.js - the table of the noise's lattice values sin(cos(K)*K) that
// the scenes read (noise_table.wgsl), filled once on the GPU by the precise
// sines of scene_sines.wgsl, so the values are theirs to the bit. Working
// them out in every frame costs, on a CPU renderer, several times native's
// whole frame, whose built-in sines are cheap there and imprecise.
//
//   const fill = device.createComputePipeline(...)  // module: scene_sines.wgsl + NOISE_TABLE_FILL_WGSL
//   const table = createNoiseTable(device, fill);    // a GPUBuffer, filled once the queue gets there

// Whole K from 0 to 2,621,439, 10 MiB; the values at -K are those at K,
// negated. The noise reaches farthest in scene three, whose lights read it far
// along the sky as the song goes on: K from -2.41 million to 1.83 million by
// the song's end.
export const NOISE_TABLE_VALUES = 5 << 19;
const FILL_GROUP = 256;

// The table's size as the scenes' noise_table.wgsl reads it.
export function noiseTableConstants() {
  return `const NOISE_TABLE_VALUES: u32 = ${NOISE_TABLE_VALUES}u;`;
}

export const NOISE_TABLE_FILL_WGSL = /* wgsl */ `
@group(0) @binding(0) var<storage, read_write> table: array<f32>;

@compute @workgroup_size(${FILL_GROUP}) fn fill(@builtin(global_invocation_id) g: vec3u) {
  table[g.x] = noiseHash(f32(g.x));
}
`;

export function createNoiseTable(device, fillPipeline) {
  const table = device.createBuffer({ label: 'noise table', size: NOISE_TABLE_VALUES * 4, usage: GPUBufferUsage.STORAGE });
  const encoder = device.createCommandEncoder();
  const pass = encoder.beginComputePass({ label: 'noise table' });
  pass.setPipeline(fillPipeline);
  pass.setBindGroup(0, device.createBindGroup({
    layout: fillPipeline.getBindGroupLayout(0),
    entries: [{ binding: 0, resource: { buffer: table } }],
  }));
  pass.dispatchWorkgroups(NOISE_TABLE_VALUES / FILL_GROUP);
  pass.end();
  device.queue.submit([encoder.finish()]);
  return table;
}
