// scene_renderer.js - the three scenes on a WebGPU device, and the picture
// they draw shown on a canvas, scaled to fit with its shape kept.
//
//   const r = await createSceneRenderer(device, context, format, width, height);
//   r.draw(scene, { t, e, ee });   // scene 0, 1, 2: P1, P2, P3; dispatch and present
//   r.present();                   // show the picture again (after the canvas was resized)
//   r.resize(width, height);       // a new picture size
//
// All three pipelines are compiled before the renderer is returned, so no scene
// switch waits for a compile. Failures are thrown as Error with the message to show.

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

// The noise's sine and cosine as WGSL's own: exact on native drivers only near
// zero, so the scenes' pictures change with them. Chosen by ?sines=builtin, it
// shows the rest of the translation against native on the same driver.
const BUILTIN_SINES_WGSL = /* wgsl */ `
fn noiseSin(x: vec4f) -> vec4f { return sin(x); }
fn noiseCos(x: vec4f) -> vec4f { return cos(x); }
`;

async function fetchText(name) {
  const url = new URL(`./${name}`, import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`The scenes could not be loaded from ${url}: HTTP ${response.status}`);
  return response.text();
}

// The scene source next to this module: the scenes, then the noise's sine and
// cosine, precise unless `builtinSines` (the page's ?sines=builtin) asks for
// WGSL's own.
export async function loadSceneSource(builtinSines = false) {
  const [scenes, sines] = await Promise.all([
    fetchText('scenes.wgsl'),
    builtinSines ? BUILTIN_SINES_WGSL : fetchText('scene_sines.wgsl'),
  ]);
  return `${scenes}\n${sines}`;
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

export async function createSceneRenderer(device, context, format, width, height, options = {}) {
  const source = options.source ?? (await loadSceneSource(options.builtinSines));
  context.configure({ device, format, alphaMode: 'opaque' });

  const sceneModule = await compileModule(device, source, 'scenes.wgsl');
  const presentModule = await compileModule(device, PRESENT_WGSL, 'present');

  const sceneLayout = device.createBindGroupLayout({
    entries: [
      { binding: 0, visibility: GPUShaderStage.COMPUTE, buffer: { type: 'uniform' } },
      {
        binding: 1,
        visibility: GPUShaderStage.COMPUTE,
        storageTexture: { access: 'write-only', format: 'rgba8unorm' },
      },
    ],
  });
  const pipelineLayout = device.createPipelineLayout({ bindGroupLayouts: [sceneLayout] });
  const scenes = await Promise.all(
    SCENE_ENTRY_POINTS.map((entryPoint) =>
      pipelineOrError(
        device.createComputePipelineAsync({
          label: entryPoint,
          layout: pipelineLayout,
          compute: { module: sceneModule, entryPoint },
        }),
        `Scene ${entryPoint}`,
      ),
    ),
  );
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

  const constantsBuffer = device.createBuffer({
    size: CONSTANTS_BYTES,
    usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST,
  });

  const r = { width: 0, height: 0, picture: null, sceneBindGroup: null, presentBindGroup: null };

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
      ],
    });
    r.presentBindGroup = device.createBindGroup({
      layout: present.getBindGroupLayout(0),
      entries: [{ binding: 0, resource: r.picture.createView() }],
    });
  };

  // Records the scene's dispatch over every tile that touches the picture.
  const encodeScene = (encoder, scene, { t, e, ee }) => {
    if (!(scene >= 0 && scene < SCENE_ENTRY_POINTS.length)) throw new Error(`There is no scene ${scene}.`);
    device.queue.writeBuffer(constantsBuffer, 0, frameConstants({ t, e, ee }, r.width, r.height));
    const pass = encoder.beginComputePass({ label: SCENE_ENTRY_POINTS[scene] });
    pass.setPipeline(scenes[scene]);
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

  // The scene alone, without showing it: what the benchmark times.
  r.dispatch = (scene, values) => {
    const encoder = device.createCommandEncoder();
    encodeScene(encoder, scene, values);
    device.queue.submit([encoder.finish()]);
  };

  r.present = () => {
    const encoder = device.createCommandEncoder();
    encodePresent(encoder);
    device.queue.submit([encoder.finish()]);
  };

  r.draw = (scene, values) => {
    const encoder = device.createCommandEncoder();
    encodeScene(encoder, scene, values);
    encodePresent(encoder);
    device.queue.submit([encoder.finish()]);
  };

  r.destroy = () => {
    r.picture?.destroy();
    constantsBuffer.destroy();
  };

  r.resize(width, height);
  return r;
}
