// scene_renderer.js - the three scenes on a WebGPU device, and the picture
// they draw shown on a canvas, scaled to fit with its shape kept.
//
//   const r = await createSceneRenderer(device, context, format, width, height);
//   await r.draw(scene, { t, e, ee });  // scene 0, 1, 2: P1, P2, P3; drawn, shown, done
//   r.present();                        // show the picture again (after the canvas was resized)
//   r.resize(width, height);            // a new picture size
//   r.framesBeyondTable                 // frames drawn again with the noise worked out
//
// All three pipelines are compiled and the noise table filled before the
// renderer is returned, so no scene switch waits for a compile. Failures are
// thrown as Error with the message to show.

import { NOISE_TABLE_FILL_WGSL, createNoiseTable, noiseTableConstants } from './noise_table.js';

export const SCENE_ENTRY_POINTS = ['P1', 'P2', 'P3'];
export const SCENE_TILE_SIZE = 16;
// t, x, y, e, ee and three spare words, as the native hosts upload them.
const CONSTANTS_BYTES = 32;

const PRESENT_WGSL = /* wgsl */ `
@group(0) @binding(0) var picture: texture_2d<f32>;

struct Varyings {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
}

// One triangle over the viewport; uv runs 0..1 across the picture, top row first.
@vertex fn cover(@builtin(vertex_index) i: u32) -> Varyings {
  let corner = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return Varyings(vec4f(corner * vec2f(2, -2) + vec2f(-1, 1), 0, 1), corner);
}

// Nearest picture pixel; alpha, which the scenes use for nothing shown, is dropped.
@fragment fn show(v: Varyings) -> @location(0) vec4f {
  let size = textureDimensions(picture);
  let texel = min(vec2u(v.uv * vec2f(size)), size - 1u);
  return vec4f(textureLoad(picture, texel, 0).rgb, 1);
}
`;

// Compiler messages of `module`, one line each: "scenes.wgsl:LINE:COLUMN error: ...".
async function compileErrors(module, name) {
  const info = await module.getCompilationInfo();
  return info.messages
    .filter((m) => m.type === 'error')
    .map((m) => `${name}:${m.lineNum}:${m.linePos} error: ${m.message}`);
}

async function compileModule(device, code, name) {
  const module = device.createShaderModule({ code, label: name });
  const errors = await compileErrors(module, name);
  if (errors.length > 0) throw new Error(`The scenes did not compile:\n${errors.join('\n')}`);
  return module;
}

async function pipelineOrError(promise, what) {
  try {
    return await promise;
  } catch (error) {
    throw new Error(`${what} could not be created: ${error.message}`);
  }
}

// The noise's lattice values with WGSL's own sine and cosine: exact on native
// drivers only near zero, so the scenes' pictures change with them. Chosen by
// ?sines=builtin, it shows the rest of the translation against native on the
// same driver.
const BUILTIN_NOISE_WGSL = /* wgsl */ `
fn noiseLattice(K: vec4f) -> NoiseLattice {
  let K1 = 1 + K;
  return NoiseLattice(sin(cos(K) * K), sin(cos(K1) * K1));
}
fn noiseDone() {}
`;

// The lattice values worked out by the precise sines' noiseHash, lane by lane.
const COMPUTED_NOISE_WGSL = /* wgsl */ `
fn noiseHashes(K: vec4f) -> vec4f {
  return vec4f(noiseHash(K.x), noiseHash(K.y), noiseHash(K.z), noiseHash(K.w));
}
fn noiseLattice(K: vec4f) -> NoiseLattice { return NoiseLattice(noiseHashes(K), noiseHashes(1 + K)); }
fn noiseDone() {}
`;

async function fetchText(name) {
  const url = new URL(`./${name}`, import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`The scenes could not be loaded from ${url}: HTTP ${response.status}`);
  return response.text();
}

// The scene sources next to this module, by how the noise gets its values:
// `tabled` reads them from the table, which `fill` fills; `computed` works
// them out with the precise sines (for frames beyond the table, and for
// `noise: 'computed'`); `builtin` uses WGSL's own sines (?sines=builtin).
export async function loadSceneSources(noise) {
  const names = ['scenes.wgsl', ...(noise === 'builtin' ? [] : ['scene_sines.wgsl', 'noise_table.wgsl'])];
  const [scenes, sines, table] = await Promise.all(names.map(fetchText));
  if (noise === 'builtin') return { builtin: `${scenes}\n${BUILTIN_NOISE_WGSL}` };
  return {
    tabled: `${scenes}\n${noiseTableConstants()}\n${table}`,
    computed: `${scenes}\n${sines}\n${COMPUTED_NOISE_WGSL}`,
    fill: `${sines}\n${NOISE_TABLE_FILL_WGSL}`,
  };
}

// The constant block as the scenes read it (struct Frame): t, x, y, e, ee as
// 32-bit floats from offset 0, three spare words, 32 bytes in all.
export function frameConstants({ t, e, ee }, width, height) {
  const block = new Float32Array(CONSTANTS_BYTES / 4);
  block.set([t, width, height, e, ee]);
  return block;
}

// The part of a canvas of canvasWidth x canvasHeight that shows a picture of
// width x height: as large as fits, centred, the rest black.
export function fitPicture(canvasWidth, canvasHeight, width, height) {
  const scale = Math.min(canvasWidth / width, canvasHeight / height);
  const w = Math.min(canvasWidth, width * scale);
  const h = Math.min(canvasHeight, height * scale);
  return { x: (canvasWidth - w) / 2, y: (canvasHeight - h) / 2, width: w, height: h };
}

// options.noise: 'tabled' (the default), 'computed' or 'builtin', as above.
export async function createSceneRenderer(device, context, format, width, height, options = {}) {
  const noise = options.noise ?? 'tabled';
  const sources = await loadSceneSources(noise);
  const tabled = noise === 'tabled';
  context.configure({ device, format, alphaMode: 'opaque' });

  const presentModule = await compileModule(device, PRESENT_WGSL, 'present');
  const sceneLayout = device.createBindGroupLayout({
    entries: [
      { binding: 0, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'uniform' } },
      {
        binding: 1,
        visibility: GPUShaderStage.COMPUTE,
        storageTexture: { access: 'write-only', format: 'rgba8unorm' },
      },
      ...(tabled
        ? [
            { binding: 2, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'read-only-storage' } },
            { binding: 3, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'storage' } },
          ]
        : []),
    ],
  });
  const pipelineLayout = device.createPipelineLayout({ bindGroupLayouts: [sceneLayout] });
  // One pipeline after another: compiled side by side, they cost a CPU
  // renderer more CPU time in all and hardly less wall time.
  const createScenes = async (source) => {
    const module = await compileModule(device, source, 'scenes.wgsl');
    const pipelines = [];
    for (const entryPoint of SCENE_ENTRY_POINTS) {
      pipelines.push(await pipelineOrError(
        device.createComputePipelineAsync({ label: entryPoint, layout: pipelineLayout, compute: { module, entryPoint } }),
        `Scene ${entryPoint}`,
      ));
    }
    return pipelines;
  };
  // The table is filled on the GPU while the scenes compile.
  const fillNoiseTable = async () => {
    const module = await compileModule(device, sources.fill, 'noise table');
    const fill = await pipelineOrError(
      device.createComputePipelineAsync({ label: 'noise table', layout: 'auto', compute: { module, entryPoint: 'fill' } }),
      'The noise table',
    );
    return createNoiseTable(device, fill);
  };
  const noiseTable = tabled ? await fillNoiseTable() : null;
  const scenes = await createScenes(sources[noise]);
  await device.queue.onSubmittedWorkDone();
  // Compiled when a frame first reaches beyond the table.
  let computedScenes = null;
  const present = await pipelineOrError(
    device.createRenderPipelineAsync({
      label: 'present',
      layout: 'auto',
      vertex: { module: presentModule, entryPoint: 'cover' },
      fragment: { module: presentModule, entryPoint: 'show', targets: [{ format }] },
      primitive: { topology: 'triangle-list' },
    }),
    'The picture display',
  );

  // Whether a pixel of the frame just drawn wanted a value beyond the table.
  const missed = tabled
    ? device.createBuffer({ label: 'noise missed', size: 4, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST })
    : null;
  const missedReadBack = tabled
    ? device.createBuffer({ label: 'noise missed, read back', size: 4, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST })
    : null;

  const constantsBuffer = device.createBuffer({
    size: CONSTANTS_BYTES,
    usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST,
  });

  const r = { width: 0, height: 0, picture: null, sceneBindGroup: null, presentBindGroup: null, framesBeyondTable: 0 };

  r.resize = (newWidth, newHeight) => {
    r.picture?.destroy();
    r.width = newWidth;
    r.height = newHeight;
    r.picture = device.createTexture({
      label: 'picture',
      size: [newWidth, newHeight],
      format: 'rgba8unorm',
      usage: GPUTextureUsage.STORAGE_BINDING | GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_SRC,
    });
    r.sceneBindGroup = device.createBindGroup({
      layout: sceneLayout,
      entries: [
        { binding: 0, resource: { buffer: constantsBuffer } },
        { binding: 1, resource: r.picture.createView() },
        ...(tabled ? [{ binding: 2, resource: { buffer: noiseTable } }, { binding: 3, resource: { buffer: missed } }] : []),
      ],
    });
    r.presentBindGroup = device.createBindGroup({
      layout: present.getBindGroupLayout(0),
      entries: [{ binding: 0, resource: r.picture.createView() }],
    });
  };

  // Records the scene's dispatch over every tile that touches the picture.
  const encodeScene = (encoder, pipelines, scene, { t, e, ee }) => {
    if (!(scene >= 0 && scene < SCENE_ENTRY_POINTS.length)) throw new Error(`There is no scene ${scene}.`);
    device.queue.writeBuffer(constantsBuffer, 0, frameConstants({ t, e, ee }, r.width, r.height));
    const pass = encoder.beginComputePass({ label: SCENE_ENTRY_POINTS[scene] });
    pass.setPipeline(pipelines[scene]);
    pass.setBindGroup(0, r.sceneBindGroup);
    pass.dispatchWorkgroups(Math.ceil(r.width / SCENE_TILE_SIZE), Math.ceil(r.height / SCENE_TILE_SIZE));
    pass.end();
  };

  const encodePresent = (encoder) => {
    const target = context.getCurrentTexture();
    const pass = encoder.beginRenderPass({
      colorAttachments: [
        { view: target.createView(), clearValue: [0, 0, 0, 1], loadOp: 'clear', storeOp: 'store' },
      ],
    });
    const fit = fitPicture(target.width, target.height, r.width, r.height);
    pass.setViewport(fit.x, fit.y, fit.width, fit.height, 0, 1);
    pass.setPipeline(present);
    pass.setBindGroup(0, r.presentBindGroup);
    pass.draw(3);
    pass.end();
  };

  r.present = () => {
    const encoder = device.createCommandEncoder();
    encodePresent(encoder);
    device.queue.submit([encoder.finish()]);
  };

  // The scene in the picture. With the table, the frame is drawn from it and
  // then asked whether any pixel reached beyond it; if one did, the frame is
  // drawn again with the sines worked out, before anything is shown.
  const drawScene = async (scene, values) => {
    const encoder = device.createCommandEncoder();
    if (tabled) encoder.clearBuffer(missed);
    encodeScene(encoder, scenes, scene, values);
    if (tabled) encoder.copyBufferToBuffer(missed, 0, missedReadBack, 0, 4);
    device.queue.submit([encoder.finish()]);
    if (!tabled) return;
    await missedReadBack.mapAsync(GPUMapMode.READ);
    const beyondTable = new Uint32Array(missedReadBack.getMappedRange())[0] !== 0;
    missedReadBack.unmap();
    if (!beyondTable) return;
    r.framesBeyondTable += 1;
    computedScenes ??= createScenes(sources.computed);
    const again = device.createCommandEncoder();
    encodeScene(again, await computedScenes, scene, values);
    device.queue.submit([again.finish()]);
  };

  // One frame at a time: each waits for the one before to be done.
  let last = Promise.resolve();
  const inTurn = (work) => {
    const next = last.then(work, work);
    last = next.catch(() => {});
    return next;
  };

  // The scene alone, without showing it (what the benchmark times); resolves
  // when the GPU is done with it.
  r.dispatch = (scene, values) =>
    inTurn(async () => {
      await drawScene(scene, values);
      await device.queue.onSubmittedWorkDone();
    });

  // The scene, then shown; resolves when the GPU is done with both.
  r.draw = (scene, values) =>
    inTurn(async () => {
      await drawScene(scene, values);
      r.present();
      await device.queue.onSubmittedWorkDone();
    });

  r.destroy = () => {
    r.picture?.destroy();
    constantsBuffer.destroy();
    noiseTable?.destroy();
    missed?.destroy();
    missedReadBack?.destroy();
  };

  r.resize(width, height);
  return r;
}
