// scene_renderer.js - the scenes on a WebGPU device: their pipelines, and a
// frame of one of them drawn into the picture, which the picture display
// (picture_display.js) shows on the canvas. The scenes themselves (how many,
// their entry points, their tile, their constants' size) are the native
// programs' (shaders/scene_interface.h), which the frame clock's module
// carries: frameClock.scenes.
//
//   const r = await createSceneRenderer(device, context, format, width, height, { scenes });
//   await r.draw(scene, { t, e, ee });  // scene index of scenes.entryPoints; drawn, shown, done
//   r.present();                        // show the picture again (after the canvas was resized)
//   r.resize(width, height);            // a new picture size
//   r.framesBeyondTable                 // frames drawn again with the noise worked out
//
// Every scene's pipeline is compiled and the noise made ready (noise_table.js)
// before the renderer is returned, so no scene switch waits for a compile.
// Failures are thrown as Error with the message to show.

import { createNoise } from './noise_table.js';
import { createPictureDisplay } from './picture_display.js';
import { compileModule, fetchWgsl, pipelineOrError } from './wgsl.js';

// As scenes.wgsl declares them.
const CONSTANTS_BINDING = 0;
const PICTURE_BINDING = 1;

// The constant block as the scenes read it (struct Frame): t, x, y, e, ee as
// 32-bit floats from offset 0, and zero up to its size, `bytes` (the native
// FrameConstants', scenes.constantBytes).
export function frameConstants({ t, e, ee }, width, height, bytes) {
  const block = new Float32Array(bytes / 4);
  block.set([t, width, height, e, ee]);
  return block;
}

// options.scenes: the frame clock's scenes. options.noise: 'tabled' (the
// default), 'computed' or 'builtin' (noise_table.js).
export async function createSceneRenderer(device, context, format, width, height, options) {
  const { entryPoints, tileSize, constantBytes } = options.scenes;
  const noise = await createNoise(device, options.noise ?? 'tabled');
  const [scenesWgsl] = await fetchWgsl('scenes.wgsl');

  const sceneLayout = device.createBindGroupLayout({
    entries: [
      { binding: CONSTANTS_BINDING, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'uniform' } },
      {
        binding: PICTURE_BINDING,
        visibility: GPUShaderStage.COMPUTE,
        storageTexture: { access: 'write-only', format: 'rgba8unorm' },
      },
      ...noise.layoutEntries,
    ],
  });
  const pipelineLayout = device.createPipelineLayout({ bindGroupLayouts: [sceneLayout] });
  // One pipeline after another: compiled side by side, they cost a CPU
  // renderer more CPU time in all and hardly less wall time.
  const createScenes = async (noiseSource) => {
    const module = await compileModule(device, `${scenesWgsl}\n${noiseSource}`, 'scenes.wgsl');
    const pipelines = [];
    for (const entryPoint of entryPoints) {
      pipelines.push(await pipelineOrError(
        device.createComputePipelineAsync({ label: entryPoint, layout: pipelineLayout, compute: { module, entryPoint } }),
        `Scene ${entryPoint}`,
      ));
    }
    return pipelines;
  };
  const scenes = await createScenes(noise.source);
  await device.queue.onSubmittedWorkDone();
  // Compiled when a frame first reaches beyond the noise's table.
  let fallbackScenes = null;
  const display = await createPictureDisplay(device, context, format);

  const constantsBuffer = device.createBuffer({
    size: constantBytes,
    usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST,
  });

  const r = { width: 0, height: 0, picture: null, sceneBindGroup: null, framesBeyondTable: 0 };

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
        { binding: CONSTANTS_BINDING, resource: { buffer: constantsBuffer } },
        { binding: PICTURE_BINDING, resource: r.picture.createView() },
        ...noise.bindEntries,
      ],
    });
    display.setPicture(r.picture);
  };

  // Records the scene's dispatch over every tile that touches the picture.
  const encodeScene = (encoder, pipelines, scene, { t, e, ee }) => {
    if (!(scene >= 0 && scene < entryPoints.length)) throw new Error(`There is no scene ${scene}.`);
    device.queue.writeBuffer(constantsBuffer, 0, frameConstants({ t, e, ee }, r.width, r.height, constantBytes));
    const pass = encoder.beginComputePass({ label: entryPoints[scene] });
    pass.setPipeline(pipelines[scene]);
    pass.setBindGroup(0, r.sceneBindGroup);
    pass.dispatchWorkgroups(Math.ceil(r.width / tileSize), Math.ceil(r.height / tileSize));
    pass.end();
  };

  r.present = () => display.show();

  // The scene in the picture. The noise is asked after the frame whether it
  // reached beyond its table; if it did, the frame is drawn again with the
  // noise's fallback, before anything is shown.
  const drawScene = async (scene, values) => {
    const encoder = device.createCommandEncoder();
    noise.beforeDraw(encoder);
    encodeScene(encoder, scenes, scene, values);
    noise.afterDraw(encoder);
    device.queue.submit([encoder.finish()]);
    if (!(await noise.reachedBeyond())) return;
    r.framesBeyondTable += 1;
    fallbackScenes ??= createScenes(noise.fallbackSource);
    const again = device.createCommandEncoder();
    encodeScene(again, await fallbackScenes, scene, values);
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
    noise.destroy();
  };

  r.resize(width, height);
  return r;
}
