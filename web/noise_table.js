// noise_table.js - the scenes' noise, the one owner of everything the page does
// for it: which WGSL gives the noise's lattice values sin(cos(K)*K), what it
// binds, and the check after a frame. Three kinds:
//
//   tabled    read from a table (noise_table.wgsl) filled once on the GPU by
//             the precise sines of scene_sines.wgsl, so the values are theirs
//             to the bit. Working them out in every frame costs, on a CPU
//             renderer, several times native's whole frame, whose built-in
//             sines are cheap there and imprecise. A frame that wanted a value
//             beyond the table is drawn again with them worked out.
//   computed  worked out by the precise sines in every frame (noise_computed.wgsl).
//   builtin   WGSL's own sine and cosine (noise_builtin.wgsl, ?sines=builtin).
//
//   const noise = await createNoise(device, 'tabled');  // the table filled once the queue gets there
//   noise.source           // WGSL that follows scenes.wgsl: noiseLattice and noiseDone
//   noise.fallbackSource   // the same worked out, for a frame beyond the table (null: none)
//   noise.layoutEntries    // the bindings `source` declares, beside the scenes' own
//   noise.bindEntries      // and what is bound to them
//   noise.beforeDraw(encoder); /* the scene's pass */ noise.afterDraw(encoder);
//   await noise.reachedBeyond()  // once submitted: draw the frame again with fallbackSource
//   noise.destroy();

import { compileModule, fetchWgsl, pipelineOrError } from './wgsl.js';

// Whole K from 0 to 2,621,439, 10 MiB; the values at -K are those at K,
// negated. The noise reaches farthest in scene three, whose lights read it far
// along the sky as the song goes on: K from -2.41 million to 1.83 million by
// the song's end.
export const NOISE_TABLE_VALUES = 5 << 19;
const FILL_GROUP = 256;
// As noise_table.wgsl declares them, after the scenes' constants (0) and picture (1).
const TABLE_BINDING = 2;
const MISSED_BINDING = 3;

// The table's fill pipeline (scene_sines.wgsl + noise_table_fill.wgsl).
export async function createNoiseTableFill(device) {
  const [sines, fill] = await fetchWgsl('scene_sines.wgsl', 'noise_table_fill.wgsl');
  const module = await compileModule(device, `${sines}\n${fill}`, 'noise table');
  return pipelineOrError(
    device.createComputePipelineAsync({
      label: 'noise table', layout: 'auto', compute: { module, entryPoint: 'fill', constants: { FILL_GROUP } },
    }),
    'The noise table',
  );
}

// A new table, filled by `fillPipeline` once the queue gets there.
export function fillNoiseTable(device, fillPipeline) {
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

// Noise that binds nothing and is never beyond anything.
function plainNoise(source) {
  return {
    source,
    fallbackSource: null,
    layoutEntries: [],
    bindEntries: [],
    beforeDraw() {},
    afterDraw() {},
    reachedBeyond: async () => false,
    destroy() {},
  };
}

async function tabledNoise(device) {
  // The table is filled on the GPU while the scenes compile.
  const fill = createNoiseTableFill(device);
  const [table, sines, computed] = await fetchWgsl('noise_table.wgsl', 'scene_sines.wgsl', 'noise_computed.wgsl');
  const values = fillNoiseTable(device, await fill);
  // Whether a pixel of the frame just drawn wanted a value beyond the table.
  const missed = device.createBuffer({ label: 'noise missed', size: 4, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST });
  const missedReadBack = device.createBuffer({ label: 'noise missed, read back', size: 4, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  return {
    // The table's size as noise_table.wgsl reads it.
    source: `const NOISE_TABLE_VALUES: u32 = ${NOISE_TABLE_VALUES}u;\n${table}`,
    fallbackSource: `${sines}\n${computed}`,
    layoutEntries: [
      { binding: TABLE_BINDING, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'read-only-storage' } },
      { binding: MISSED_BINDING, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'storage' } },
    ],
    bindEntries: [
      { binding: TABLE_BINDING, resource: { buffer: values } },
      { binding: MISSED_BINDING, resource: { buffer: missed } },
    ],
    beforeDraw: (encoder) => encoder.clearBuffer(missed),
    afterDraw: (encoder) => encoder.copyBufferToBuffer(missed, 0, missedReadBack, 0, 4),
    async reachedBeyond() {
      await missedReadBack.mapAsync(GPUMapMode.READ);
      const beyond = new Uint32Array(missedReadBack.getMappedRange())[0] !== 0;
      missedReadBack.unmap();
      return beyond;
    },
    destroy() {
      values.destroy();
      missed.destroy();
      missedReadBack.destroy();
    },
  };
}

// `kind`: 'tabled', 'computed' or 'builtin', as above.
export async function createNoise(device, kind) {
  if (kind === 'tabled') return tabledNoise(device);
  if (kind === 'computed') {
    const [sines, computed] = await fetchWgsl('scene_sines.wgsl', 'noise_computed.wgsl');
    return plainNoise(`${sines}\n${computed}`);
  }
  if (kind === 'builtin') return plainNoise((await fetchWgsl('noise_builtin.wgsl'))[0]);
  throw new Error(`There is no noise of the kind ${kind}.`);
}
