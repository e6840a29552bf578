// scenes_bench.mjs - one frame of each scene, both passes, on the web page's
// WebGPU renderer in headless Chromium against the native renderer on the
// same driver: Chromium's SwiftShader, which native programs reach through
// the Vulkan driver file Debian's chromium ships. The music values are
// bench/scenes_bench's own (read from bench/scenes.cpp). Native on lavapipe,
// the machine's usual CPU driver, is shown beside them for context.
//
// Measured is CPU time, best of `repeats`: of Chromium's GPU process, which
// runs WebGPU, over the scene's dispatch and the wait for it; of the native
// process, `capture --constants` of the frame, less the same capture at 16x16,
// which leaves the frame (and reading back and writing its pixels). The
// start: the page's createSceneRenderer (GPU process CPU time), each time in
// a new Chromium, against the whole 16x16 capture, which also starts the
// process, opens the device and compiles the HLSL. The renderer also fills
// the noise table, work that native does in every frame instead; the fill's
// GPU work is timed alone as well, and what is left is creating pipelines.
//
//   node bench/web/scenes_bench.mjs [repeats [WIDTHxHEIGHT [NAME_PART]]]
//   (after tools/build.sh and tools/build-web.sh; 3 and 320x180 by default)
// e.g. `node bench/web/scenes_bench.mjs 1 320x180 P3` for scene three alone;
// SCENES_BENCH_NOISE=computed times the page with the noise's values worked out
// in every frame instead of read from its table, =builtin with WGSL's own sines.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO, SWIFTSHADER_ICD, startServer, launchBrowser, openPage } from '../../tests/web/browser.mjs';

const repeats = Number(process.argv[2] ?? 3);
const [WIDTH, HEIGHT] = (process.argv[3] ?? '320x180').split('x').map(Number);
const CAPTURE = process.env.INTRO_CAPTURE ?? path.join(REPO, 'build/tools/capture/capture');
const NOISE = process.env.SCENES_BENCH_NOISE ?? 'tabled';
const TABLED = NOISE === 'tabled';
const LAVAPIPE_ICD = '/usr/share/vulkan/icd.d/lvp_icd.x86_64.json';
const TICKS_PER_SECOND = 100;  // Linux's USER_HZ, the unit of /proc/PID/stat's times

// bench/scenes_bench's cases: BENCHMARK_CAPTURE(frame, NAME, SceneCase{"P1", t, e, ee}).
function benchCases() {
  const source = readFileSync(path.join(REPO, 'bench/scenes.cpp'), 'utf8');
  const found = [...source.matchAll(/BENCHMARK_CAPTURE\(frame, (\w+), SceneCase\{"P(\d)", ([\d.]+)f?, ([\d.]+)f?, ([\d.]+)f?\}\)/g)];
  if (found.length === 0) throw new Error('no BENCHMARK_CAPTURE(frame, ...) cases in bench/scenes.cpp');
  return found.map(([, name, scene, t, e, ee]) => ({ name, scene: Number(scene) - 1, t: Number(t), e: Number(e), ee: Number(ee) }));
}
const CASES = benchCases().filter((c) => c.name.includes(process.argv[4] ?? ''));

// CPU seconds so far of the GPU process of the Chromium using `profile`.
function gpuProcessSeconds(profile) {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let cmdline;
    try {
      cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    if (cmdline.includes('--type=gpu-process') && cmdline.includes(`--user-data-dir=${profile}`)) {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;  // utime + stime
    }
  }
  throw new Error('Chromium has no GPU process');
}

// CPU seconds (user + system) that `command` took, by bash's `times`.
function childSeconds(command, env) {
  const out = execFileSync('bash', ['-c', '"$@" >/dev/null 2>&1 || exit 1; times', 'bash', ...command], {
    encoding: 'utf8',
    env: { ...process.env, ...env },
  });
  const [user, system] = out.trim().split('\n')[1].split(' ').map((m) => {
    const [, minutes, seconds] = m.match(/(\d+)m([\d.]+)s/);
    return 60 * Number(minutes) + Number(seconds);
  });
  return user + system;
}

// A page with its own WebGPU device, and the profile of its Chromium.
async function openBenchPage(server) {
  const browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
  const page = await openPage(browser.context, `${server.url}?constants=0,0,0&w=16&h=16`, ['still', 'error']);
  page.setDefaultTimeout(0);
  await page.evaluate(async () => {
    const adapter = await navigator.gpu.requestAdapter();
    window.benchDevice = await adapter.requestDevice();
  });
  return { browser, page };
}

// GPU process CPU seconds and wall seconds of creating the renderer, which is
// left in window.benchRenderer.
async function createRenderer({ browser, page }) {
  const before = gpuProcessSeconds(browser.profile);
  const wall = await page.evaluate(async ([width, height, noise]) => {
    const { createSceneRenderer } = await import('./scene_renderer.js');
    const { loadFrameClock } = await import('./frame_clock.js');
    const { scenes } = await loadFrameClock();
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    document.body.append(canvas);
    const start = performance.now();
    window.benchRenderer = await createSceneRenderer(window.benchDevice, canvas.getContext('webgpu'),
      navigator.gpu.getPreferredCanvasFormat(), width, height, { scenes, noise });
    return (performance.now() - start) / 1000;
  }, [WIDTH, HEIGHT, NOISE]);
  return { cpu: gpuProcessSeconds(browser.profile) - before, wall };
}

// GPU process CPU seconds of filling one more noise table, the work the
// renderer's creation submits beside its compiles; its fill pipeline comes
// from the device's cache, so only the fill itself is timed.
async function fillTable({ browser, page }) {
  await page.evaluate(async () => {
    const { createNoiseTableFill } = await import('./noise_table.js');
    window.benchFill = await createNoiseTableFill(window.benchDevice);
  });
  const before = gpuProcessSeconds(browser.profile);
  await page.evaluate(async () => {
    const { fillNoiseTable } = await import('./noise_table.js');
    const table = fillNoiseTable(window.benchDevice, window.benchFill);
    await window.benchDevice.queue.onSubmittedWorkDone();
    table.destroy();
  });
  return gpuProcessSeconds(browser.profile) - before;
}

async function measurePage() {
  const server = await startServer();
  let open = null;
  try {
    // Each creation in a new Chromium, so that none finds the work of one before in a cache.
    let start = { cpu: Infinity, wall: Infinity, fill: 0 };
    for (let i = 0; i < repeats; ++i) {
      await open?.browser.close();
      open = await openBenchPage(server);
      const created = await createRenderer(open);
      if (created.cpu < start.cpu) start = created;
    }
    if (TABLED) {
      start.fill = Infinity;
      for (let i = 0; i < repeats; ++i) start.fill = Math.min(start.fill, await fillTable(open));
    }
    const { browser, page } = open;
    const frames = {};
    for (const c of CASES) {
      let best = Infinity;
      for (let i = 0; i < repeats; ++i) {
        const start = gpuProcessSeconds(browser.profile);
        await page.evaluate(async ({ scene, t, e, ee }) => {
          await window.benchRenderer.dispatch(scene, { t, e, ee });
        }, c);
        best = Math.min(best, gpuProcessSeconds(browser.profile) - start);
      }
      frames[c.name] = best;
    }
    return { start, frames };
  } finally {
    await open?.browser.close();
    server.stop();
  }
}

function measureNative(icd, folder) {
  const env = { VK_ICD_FILENAMES: icd };
  const capture = (c, size) =>
    childSeconds([CAPTURE, '--constants', `${c.t},${c.e},${c.ee}`, '-o', path.join(folder, 'frame.png'), '--size', size], env);
  const best = (run) => Math.min(...Array.from({ length: repeats }, run));
  const frames = {};
  let start = null;
  for (const c of CASES) {
    const small = best(() => capture(c, '16x16'));
    // The first case's, best of as many runs as the page's creation had.
    start ??= small;
    frames[c.name] = best(() => capture(c, `${WIDTH}x${HEIGHT}`)) - small;
  }
  return { start, frames };
}

for (const file of [CAPTURE, SWIFTSHADER_ICD, LAVAPIPE_ICD, path.join(REPO, 'build-web/index.html')]) {
  if (!existsSync(file)) {
    console.error(`scenes_bench: ${file} is missing (tools/build.sh, tools/build-web.sh, tools/setup-web-tests.sh)`);
    process.exit(1);
  }
}
const folder = mkdtempSync(path.join(os.tmpdir(), 'intro-scenes-bench-'));
let web, swiftshader, lavapipe;
try {
  web = await measurePage();
  swiftshader = measureNative(SWIFTSHADER_ICD, folder);
  lavapipe = measureNative(LAVAPIPE_ICD, folder);
} finally {
  rmSync(folder, { recursive: true, force: true });
}

const ms = (s) => (s * 1000).toFixed(0).padStart(9);
const ratio = (a, b) => (a / b).toFixed(2).padStart(8);
console.log(`${WIDTH}x${HEIGHT}, CPU time, best of ${repeats}; page: Chromium's GPU process (WebGPU on SwiftShader); ` +
  'native: capture --constants, less the same at 16x16');
console.log('case             page ms  SwiftShader ms  page/native  lavapipe ms  page/lavapipe');
for (const c of CASES) {
  const p = web.frames[c.name], s = swiftshader.frames[c.name], l = lavapipe.frames[c.name];
  console.log(`${c.name.padEnd(15)} ${ms(p)} ${ms(s).padStart(15)} ${ratio(p, s).padStart(12)} ${ms(l).padStart(12)} ${ratio(p, l).padStart(14)}`);
}
const { cpu, wall, fill } = web.start;
console.log(`start: the page's renderer ${cpu.toFixed(2)} s CPU (${wall.toFixed(2)} s wall) to create its pipelines` +
  (TABLED ? ` and fill the noise table, the fill's GPU work ${fill.toFixed(2)} s of it, ${(cpu - fill).toFixed(2)} s the rest` : '') +
  `; native, a whole 16x16 capture (start, device, HLSL compile, pipelines, frame): ` +
  `${swiftshader.start.toFixed(2)} s on SwiftShader, ${lavapipe.start.toFixed(2)} s on lavapipe`);
