// The WGSL scenes' own sine and cosine (noiseSin, noiseCos) at every argument
// the noise uses: the cosine, whose value the noise multiplies by its argument,
// within one unit in the last place of the true value, as the native drivers
// are; the sine, whose value is used as it is, within 2^-24; both mostly
// exact. Run on the page's WebGPU device.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { REPO, startServer, launchBrowser } from './browser.mjs';

const source = readFileSync(path.join(REPO, 'web/scene_sines.wgsl'), 'utf8');

// Small arguments, whole numbers up to three million (the noise's K reaches 2.4
// million), products cos(K)*K, and a few beyond, up to the 26 million the
// reduction is made for: from a fixed pseudo-random sequence.
function argumentsToTry() {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const xs = [];
  for (let i = 0; i < 256; ++i) xs.push(Math.fround((next() - 0.5) * 8));
  for (let i = 0; i < 1024; ++i) {
    const K = Math.fround(Math.floor(next() * 6e6) - 3e6);
    xs.push(K, Math.fround(Math.fround(Math.cos(K)) * K));
  }
  for (let i = 0; i < 256; ++i) xs.push(Math.fround((next() - 0.5) * 2 ** (next() * 25.6)));
  // Where x * 2/pi, rounded to a quarter, picks the wrong quarter turn.
  xs.push(3444531.25, -3476647.75);
  return xs;
}

// In the page: the module with an entry point that writes sn and cs of each value.
async function evaluateInPage([code, xs]) {
  const adapter = await navigator.gpu.requestAdapter();
  const device = await adapter.requestDevice();
  const module = device.createShaderModule({
    code: `${code}
      @group(0) @binding(2) var<storage, read_write> v: array<f32>;
      @compute @workgroup_size(64) fn sines(@builtin(global_invocation_id) g: vec3u) {
        if (3u * g.x >= arrayLength(&v)) { return; }  // the last group's spare threads
        let x = v[3u * g.x];
        v[3u * g.x + 1u] = noiseSin(x);
        v[3u * g.x + 2u] = noiseCos(x);
      }`,
  });
  const errors = (await module.getCompilationInfo()).messages.filter((m) => m.type === 'error');
  if (errors.length) return { error: errors.map((m) => `${m.lineNum}: ${m.message}`).join('\n') };
  const pipeline = device.createComputePipeline({ layout: 'auto', compute: { module, entryPoint: 'sines' } });
  const size = xs.length * 12;
  const buffer = device.createBuffer({ size, usage: GPUBufferUsage.STORAGE | GPUBufferUsage.COPY_SRC | GPUBufferUsage.COPY_DST });
  const readBack = device.createBuffer({ size, usage: GPUBufferUsage.MAP_READ | GPUBufferUsage.COPY_DST });
  const values = new Float32Array(xs.length * 3);
  xs.forEach((x, i) => (values[3 * i] = x));
  device.queue.writeBuffer(buffer, 0, values);
  const encoder = device.createCommandEncoder();
  const pass = encoder.beginComputePass();
  pass.setPipeline(pipeline);
  pass.setBindGroup(0, device.createBindGroup({ layout: pipeline.getBindGroupLayout(0), entries: [{ binding: 2, resource: { buffer } }] }));
  pass.dispatchWorkgroups(Math.ceil(xs.length / 64));
  pass.end();
  encoder.copyBufferToBuffer(buffer, 0, readBack, 0, size);
  device.queue.submit([encoder.finish()]);
  await readBack.mapAsync(GPUMapMode.READ);
  return { values: Array.from(new Float32Array(readBack.getMappedRange())) };
}

// Units in the last place of `want` (a float) that `got` is away from it;
// with `unit`, units of that size instead.
function ulpsApart(got, want, unit) {
  if (unit) return Math.abs(got - want) / unit;
  const bits = new Float32Array([Math.abs(want)]);
  new Uint32Array(bits.buffer)[0] += 1;
  return Math.abs(got - want) / (bits[0] - Math.abs(want));
}

describe('scene sines', () => {
  let server, browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.stop();
  });

  it('noiseSin and noiseCos are within one unit in the last place, and mostly exact', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}style.css`);
    const xs = argumentsToTry();
    const result = await page.evaluate(evaluateInPage, [source, xs]);
    assert.equal(result.error, undefined, result.error);
    const exact = { sin: 0, cos: 0 };
    const far = [];
    xs.forEach((x, i) => {
      const pairs = [
        ['sin', result.values[3 * i + 1], Math.fround(Math.sin(x)), 2 ** -24],
        ['cos', result.values[3 * i + 2], Math.fround(Math.cos(x))],
      ];
      for (const [name, got, want, unit] of pairs) {
        if (got === want) exact[name] += 1;
        else if (ulpsApart(got, want, unit) > 1) far.push(`${name}(${x}) = ${got}, not ${want}`);
      }
    });
    assert.deepEqual(far.slice(0, 5), [], `${far.length} values more than one unit off`);
    // The cosine's exactness carries into the noise; the sine's much less.
    assert.ok(exact.cos >= 0.85 * xs.length, `only ${exact.cos} of ${xs.length} cosines exact`);
    assert.ok(exact.sin >= 0.75 * xs.length, `only ${exact.sin} of ${xs.length} sines exact`);
    await page.close();
  });
});
