// scenes_bench.mjs - one 640x360 frame of each scene, both passes, on the
// web page's WebGPU renderer in headless Chromium (SwiftShader on this
// machine's CPU), against the native renderer (build/bench/scenes_bench, on
// lavapipe). For each case: the bare dispatch and the page's whole draw
// (dispatch and showing the picture on the canvas), each awaited to GPU
// completion, and showing the picture alone, which is what the page adds to
// the scene's dispatch each frame. SwiftShader
// compiles the pipelines when they are created, so there is no warm-up frame.
//
//   node bench/web/scenes_bench.mjs [repeats [NAME_PART]]   (after tools/build-web.sh)
// e.g. `node bench/web/scenes_bench.mjs 1 first_pass` for the first passes only.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { REPO, startServer, launchBrowser, openPage } from '../../tests/web/browser.mjs';

const WIDTH = 640;
const HEIGHT = 360;
const repeats = Number(process.argv[2] ?? 3);
const ALL_CASES = [
  ['P1_first_pass', 0, 40, 0.4, 1], ['P1_second_pass', 0, 200, 1.0, 1],
  ['P2_first_pass', 1, 80, 0.8, 0.5], ['P2_second_pass', 1, 260, 2.6, 0.5],
  ['P3_first_pass', 2, 150, 1.5, 0.5], ['P3_second_pass', 2, 320, 3.2, 0.5],
];
const CASES = ALL_CASES.filter(([name]) => name.includes(process.argv[3] ?? ''));

// Runs in the page: its own renderer on a canvas of the picture's size.
async function timeInPage([cases, repeats, width, height]) {
  const { createSceneRenderer } = await import('./scene_renderer.js');
  const adapter = await navigator.gpu.requestAdapter();
  const device = await adapter.requestDevice();
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  document.body.append(canvas);
  const format = navigator.gpu.getPreferredCanvasFormat();
  const renderer = await createSceneRenderer(device, canvas.getContext('webgpu'), format, width, height);
  const timed = async (run) => {
    const start = performance.now();
    run();
    await device.queue.onSubmittedWorkDone();
    return performance.now() - start;
  };
  const results = [];
  for (const [name, scene, t, e, ee] of cases) {
    const values = { t, e, ee };
    let dispatch = 0, draw = 0, present = 0;
    for (let i = 0; i < repeats; ++i) {
      dispatch += await timed(() => renderer.dispatch(scene, values));
      draw += await timed(() => renderer.draw(scene, values));
      present += await timed(() => renderer.present());
    }
    results.push({ name, dispatch: dispatch / repeats, draw: draw / repeats, present: present / repeats });
  }
  return results;
}

function nativeTimes() {
  const bench = path.join(REPO, 'build/bench/scenes_bench');
  if (!existsSync(bench)) return null;
  const filter = CASES.map(([name]) => name).join('|');
  const text = execFileSync(bench, ['--benchmark_format=json', `--benchmark_filter=${filter}`], { encoding: 'utf8' });
  const out = JSON.parse(text.replace(/^device:.*$/m, ''));
  return Object.fromEntries(out.benchmarks.map((b) => [b.name.split('/')[1], b.real_time]));
}

const server = await startServer();
const browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
let results;
try {
  const page = await openPage(browser.context, `${server.url}?constants=0,0,0&w=16&h=16`, ['still', 'error']);
  page.setDefaultTimeout(0);
  results = await page.evaluate(timeInPage, [CASES, repeats, WIDTH, HEIGHT]);
} finally {
  await browser.close();
  server.stop();
}
console.log(JSON.stringify(results));
const native = nativeTimes();
console.log(`${WIDTH}x${HEIGHT}, mean of ${repeats}; web: Chromium WebGPU on SwiftShader; native: build/bench/scenes_bench`);
console.log('case              dispatch ms   draw ms   present ms   present/dispatch   native ms   web/native');
for (const r of results) {
  const n = native?.[r.name];
  const added = (r.present / r.dispatch) * 100;
  console.log(
    `${r.name.padEnd(16)} ${r.dispatch.toFixed(0).padStart(11)} ${r.draw.toFixed(0).padStart(9)} ` +
      `${r.present.toFixed(1).padStart(12)} ${added.toFixed(3).padStart(17)}% ${n ? n.toFixed(0).padStart(11) : '          -'} ` +
      `${n ? (r.dispatch / n).toFixed(2).padStart(12) : ''}`,
  );
}
