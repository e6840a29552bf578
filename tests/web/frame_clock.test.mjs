// The page's frame clock (the frame loop's update in WebAssembly, over the
// envelope rows as the synthesizer's worker hands them over) against the
// frame loop's rules written out here in single precision: a start part-way
// in integrates music phase and flash from the song's start at 30 frames a
// second as capture does, and play carries on frame by frame from there.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD_WEB = process.env.BUILD_WEB_DIR ?? path.join(REPO, 'build-web');
const f = Math.fround;

async function load(name) {
  const module = await import(pathToFileURL(path.join(BUILD_WEB, name)));
  return module;
}

let envelopes;  // the whole envelope record, as the worker renders it
let frameClock;

before(async () => {
  const { default: createSynthModule } = await load('synth.js');
  const synth = await createSynthModule({ wasmBinary: readFileSync(path.join(BUILD_WEB, 'synth.wasm')) });
  assert.equal(synth._SynthUseBuiltInSong(1), 1);
  synth._SynthRenderTo(synth._SynthSongSamples());
  const at = synth._SynthEnvelopeRecord() / 4;
  envelopes = synth.HEAPF32.slice(at, at + synth._SynthEnvelopeRecordWords());
  const { loadFrameClock } = await load('frame_clock.js');
  frameClock = await loadFrameClock({ wasmBinary: readFileSync(path.join(BUILD_WEB, 'clock.wasm')) });
});

// Hands the clock rows [0, rows) in stretches of `stretchRows`, as the worker does.
function handRows(rows, stretchRows) {
  for (let first = 0; first < rows; first += stretchRows) {
    const end = Math.min(rows, first + stretchRows);
    frameClock.addEnvelopeRows(first, envelopes.subarray(first * 32, end * 32), 256, 32);
  }
}

// The frame loop's update, one frame at song position `pos`.
function updateFrame(state, pos) {
  const row = Math.floor(pos / 256) * 32;
  const L4 = envelopes[row + 8];
  const L5 = envelopes[row + 10];
  const T = f(f(pos) / 220480);
  const dT = f(T - state.T);
  state.t = f(T * 10);
  state.e = f(f(f(dT * L4) * f(0.1)) + state.e);
  state.ee = f(state.ee - f(dT * 15));
  if (!(state.ee > 0)) state.ee = 0;
  if (L5 > f(0.8)) state.ee = 1;
  state.T = T;
  state.scene = Math.trunc(f(T / 6)) % 3;
}

// Frame k of a 30 fps capture shows position round(k * 44100 / 30).
const capturePosition = (k) => Math.floor((2 * k * 44100 + 30) / 60);

test('a start part-way in has the constants of capture\'s frame there, and play carries on from them', () => {
  for (const seconds of [0, 29.96, 95.5, 179.95]) {
    frameClock.start(160, 96);
    handRows(Math.floor((frameClock.samplesNeededToSkip(seconds) - 1) / 256), 700);
    assert.equal(frameClock.skipTo(seconds), false, `${seconds} s: skipped without the rows it needs`);
    handRows(31005, 700);
    assert.equal(frameClock.skipTo(seconds), true, `${seconds} s: not skipped with every row there`);

    const expected = { T: 0, t: 0, e: 0, ee: 0, scene: 0 };
    const lastFrame = Math.ceil(seconds * 30 - 1e-6);
    for (let k = 0; k <= lastFrame; k++) updateFrame(expected, capturePosition(k));
    assert.equal(frameClock.startPosition(seconds), capturePosition(lastFrame), `${seconds} s: start position`);

    // Then play: frames at whatever positions the audio clock gives.
    for (const step of [0, 733, 1, 20000]) {
      const pos = Math.min(frameClock.startPosition(seconds) + step, 7937280);
      updateFrame(expected, pos);
      const { scene, constants } = frameClock.frame(pos);
      const got = { t: constants.t, e: constants.e, ee: constants.ee, scene };
      const want = { t: expected.t, e: expected.e, ee: expected.ee, scene: expected.scene };
      assert.deepEqual(got, want, `${seconds} s, then position ${pos}`);
      assert.deepEqual([constants.x, constants.y], [160, 96]);
    }
  }
});

test('rows not handed over yet read as zero levels, as in the frame loop', () => {
  handRows(31005, 5000);  // the clock's copy holds every row from an earlier play...
  frameClock.start(16, 16);
  handRows(10, 10);  // ...but this play has handed over rows 0..9 only
  const state = { T: 0, t: 0, e: 0, ee: 0, scene: 0 };
  const saved = envelopes.slice(0);
  envelopes.fill(0, 10 * 32);  // what the rule sees past the rows the clock has
  try {
    for (const pos of [2000, 2559, 2560, 50000, 90000]) {
      updateFrame(state, pos);
      assert.equal(frameClock.frame(pos).constants.e, state.e, `position ${pos}`);
    }
    assert.ok(state.e > 0, 'the rows handed over drive e');
  } finally {
    envelopes.set(saved);
  }
});
