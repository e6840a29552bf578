// synth_speed.mjs - the WebAssembly synthesizer against the native one on this
// machine: the whole song rendered on one thread, in Node.js and in headless
// Chromium, and by build/bench/synth_bench, for both ways of running the
// programs; best wall time of each, and the speed of WebAssembly as a share
// of native speed.
//
//   node bench/web/synth_speed.mjs [repeats]     (default 3; needs build-web/ and build/bench/synth_bench)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { REPO, launchBrowser, startServer } from '../../tests/web/browser.mjs';

const repeats = Number(process.argv[2] ?? 3);
if (!Number.isInteger(repeats) || repeats < 1 || repeats > 20) {
  console.error('usage: node bench/web/synth_speed.mjs [repeats 1..20]');
  process.exit(2);
}
const PATHS = [
  { name: 'specialised programs', specialised: 1 },
  { name: 'unit machine', specialised: 0 },
];

// Best wall seconds of `repeats` whole-song renders, per path, and where the
// process's CPU time can be read (Node.js), the best CPU seconds. Runs wherever
// `createSynthModule` can be called: here, or inside a page (serialised).
async function timeRenders(createSynthModule, options, paths, count) {
  const synth = await createSynthModule(options);
  const cpuSeconds = () => {
    if (typeof process === 'undefined') return NaN;
    const { user, system } = process.cpuUsage();
    return (user + system) / 1e6;
  };
  const best = {};
  for (const { name, specialised } of paths) {
    best[name] = { wall: Infinity, cpu: Infinity };
    for (let run = 0; run < count; run++) {
      if (!synth._SynthUseBuiltInSong(specialised)) throw new Error(`${name}: not available`);
      const start = performance.now();
      const startCpu = cpuSeconds();
      synth._SynthRenderTo(synth._SynthSongSamples());
      best[name].wall = Math.min(best[name].wall, (performance.now() - start) / 1000);
      best[name].cpu = Math.min(best[name].cpu, cpuSeconds() - startCpu);
    }
  }
  return best;
}

function nativeBest() {
  const out = execFileSync(path.join(REPO, 'build/bench/synth_bench'), [String(repeats)], { encoding: 'utf8' });
  const best = {};
  for (const { name } of PATHS) {
    const found = out.match(new RegExp(`^${name}: best ([0-9.]+) s wall .* best cpu ([0-9.]+) s`, 'm'));
    best[name] = { wall: Number(found[1]), cpu: Number(found[2]) };
  }
  return best;
}

async function chromiumBest() {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}index.html?constants=0,0,0&w=16&h=16`);
    return await page.evaluate(
      async ([source, paths, count]) => {
        const { default: createSynthModule } = await import('./synth.js');
        const timeRendersHere = new Function(`return (${source})`)();
        return timeRendersHere(createSynthModule, {}, paths, count);
      },
      [timeRenders.toString(), PATHS, repeats],
    );
  } finally {
    await browser.close();
    server.stop();
  }
}

const buildWeb = path.join(REPO, 'build-web');
const { default: createSynthModule } = await import(pathToFileURL(path.join(buildWeb, 'synth.js')));
const node = await timeRenders(createSynthModule, { wasmBinary: readFileSync(path.join(buildWeb, 'synth.wasm')) }, PATHS, repeats);
const chromium = await chromiumBest();
const native = nativeBest();

const SONG_SECONDS = 7937280 / 44100;
const times = (seconds) => `${seconds.toFixed(3)} s (${(SONG_SECONDS / seconds).toFixed(1)}x)`;
console.log(`whole song (${SONG_SECONDS.toFixed(2)} s) on one thread, best of ${repeats}: seconds (times real time); share of native speed`);
for (const { name } of PATHS) {
  const n = native[name];
  console.log(`${name}:`);
  console.log(`  native    wall ${times(n.wall)}  cpu ${times(n.cpu)}`);
  console.log(`  node      wall ${times(node[name].wall)} = ${(n.wall / node[name].wall).toFixed(2)}` +
    `  cpu ${times(node[name].cpu)} = ${(n.cpu / node[name].cpu).toFixed(2)}`);
  console.log(`  chromium  wall ${times(chromium[name].wall)} = ${(n.wall / chromium[name].wall).toFixed(2)}`);
}
