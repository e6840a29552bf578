// The noise's table (web/noise_table.js): a scene drawn with the noise's
// values read from it is, byte for byte, the scene drawn with them worked out
// by the precise sines, in every scene; and a frame that reaches beyond the
// table is drawn again with them worked out, so it too is the same.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser } from './browser.mjs';

const WIDTH = 128;  // rows of 512 bytes, as a texture copy wants them
const HEIGHT = 72;

const CASES = [
  { what: 'scene one', scene: 0, values: { t: 40, e: 0.4, ee: 1 }, beyond: false },
  { what: 'scene two', scene: 1, values: { t: 260, e: 2.6, ee: 0.5 }, beyond: false },
  { what: 'scene three at the end of the song', scene: 2, values: { t: 350, e: 3.5, ee: 0.5 }, beyond: false },
  { what: 'scene three far beyond the song', scene: 2, values: { t: 335, e: 5, ee: 0.5 }, beyond: true },
];

// In the page: each case drawn by a renderer of each kind of noise; the
// pictures' bytes and how many frames went beyond the table.
async function drawAll([cases, width, height]) {
  const { createSceneRenderer } = await import('./scene_renderer.js');
  const { loadFrameClock } = await import('./frame_clock.js');
  const { scenes } = await loadFrameClock();
  const adapter = await navigator.gpu.requestAdapter();
  const device = await adapter.requestDevice();
  const picture = async (renderer) => {
    const buffer = device.createBuffer({ size: width * height * 4, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ });
    const encoder = device.createCommandEncoder();
    encoder.copyTextureToBuffer({ texture: renderer.picture }, { buffer, bytesPerRow: width * 4 }, [width, height]);
    device.queue.submit([encoder.finish()]);
    await buffer.mapAsync(GPUMapMode.READ);
    return Array.from(new Uint8Array(buffer.getMappedRange()));
  };
  const results = {};
  for (const noise of ['tabled', 'computed']) {
    const canvas = document.createElement('canvas');
    const renderer = await createSceneRenderer(device, canvas.getContext('webgpu'),
      navigator.gpu.getPreferredCanvasFormat(), width, height, { scenes, noise });
    results[noise] = [];
    for (const c of cases) {
      const before = renderer.framesBeyondTable;
      await renderer.draw(c.scene, c.values);
      results[noise].push({ bytes: await picture(renderer), beyond: renderer.framesBeyondTable > before });
    }
  }
  return results;
}

describe('noise table', () => {
  let server, browser, results;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    const page = await browser.context.newPage();
    await page.goto(`${server.url}style.css`);
    page.setDefaultTimeout(0);
    results = await page.evaluate(drawAll, [CASES, WIDTH, HEIGHT]);
    await page.close();
  });
  after(async () => {
    await browser?.close();
    server?.stop();
  });

  CASES.forEach((c, i) => {
    it(`${c.what} (${Object.values(c.values)}) from the table is the scene with the noise worked out`, () => {
      const tabled = results.tabled[i];
      const computed = results.computed[i];
      assert.equal(tabled.beyond, c.beyond, c.beyond ? 'the frame was not drawn again' : 'the frame went beyond the table');
      let differing = 0;
      for (let k = 0; k < tabled.bytes.length; ++k) differing += tabled.bytes[k] !== computed.bytes[k];
      assert.equal(differing, 0, `${differing} of ${tabled.bytes.length} bytes differ`);
      assert.ok(computed.bytes.some((b, k) => k % 4 !== 3 && b !== 0), 'the picture is black');
    });
  });
});
