// wgsl.js - the page's WGSL: its files fetched from beside this module, and
// compiled with the compiler's messages as the page shows them.
//
//   const [scenes, sines] = await fetchWgsl('scenes.wgsl', 'scene_sines.wgsl');
//   const module = await compileModule(device, scenes, 'scenes.wgsl');
//   const pipeline = await pipelineOrError(device.createComputePipelineAsync(...), 'Scene P1');

export async function fetchWgsl(...names) {
  return Promise.all(names.map(async (name) => {
    const url = new URL(`./${name}`, import.meta.url);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`The scenes could not be loaded from ${url}: HTTP ${response.status}`);
    return response.text();
  }));
}

// Compiler messages of `module`, one line each: "scenes.wgsl:LINE:COLUMN error: ...".
async function compileErrors(module, name) {
  const info = await module.getCompilationInfo();
  return info.messages
    .filter((m) => m.type === 'error')
    .map((m) => `${name}:${m.lineNum}:${m.linePos} error: ${m.message}`);
}

export async function compileModule(device, code, name) {
  const module = device.createShaderModule({ code, label: name });
  const errors = await compileErrors(module, name);
  if (errors.length > 0) throw new Error(`The scenes did not compile:\n${errors.join('\n')}`);
  return module;
}

export async function pipelineOrError(promise, what) {
  try {
    return await promise;
  } catch (error) {
    throw new Error(`${what} could not be created: ${error.message}`);
  }
}
