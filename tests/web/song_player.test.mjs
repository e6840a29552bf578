// The song player (the audio worklet) outside a browser: its processor class
// run quantum by quantum in a context that stands in for the worklet's global
// scope. It plays the frames it is handed in order, left and right, across
// stretch and quantum borders; plays silence without moving the position when
// it holds nothing; and tells which song positions it played at which frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const QUANTUM = 128;
const source = readFileSync(new URL('../../web/song_player_worklet.js', import.meta.url), 'utf8');

// A SongPlayer starting at song position `startPosition`, with a feed(message)
// standing in for the synthesizer's port and quantum() for the audio thread.
function startPlayer(startPosition) {
  const told = [];
  const scope = {
    currentFrame: 0,
    AudioWorkletProcessor: class {
      constructor() {
        this.port = { postMessage: (message) => told.push(structuredClone(message)), onmessage: null };
      }
    },
    registerProcessor(name, processorClass) {
      scope.registered = processorClass;
    },
  };
  vm.runInNewContext(source, scope);
  const player = new scope.registered({ processorOptions: { startPosition } });
  const synthPort = { onmessage: null };
  player.port.onmessage({ data: { kind: 'synth', port: synthPort } });
  return {
    told,
    feed: (message) => synthPort.onmessage({ data: message }),
    quantum() {
      const out = [new Float32Array(QUANTUM), new Float32Array(QUANTUM)];
      out[0].fill(7);  // whatever the buffers held before
      out[1].fill(7);
      player.process([], [out]);
      scope.currentFrame += QUANTUM;
      return out;
    },
  };
}

// Stereo frames whose left value is its song position and right its negative.
function stretch(first, count) {
  const frames = new Float32Array(2 * count);
  for (let i = 0; i < count; i++) {
    frames[2 * i] = first + i;
    frames[2 * i + 1] = -(first + i);
  }
  return { kind: 'sound', first, frames };
}

test('plays the frames in order across stretch and quantum borders, silence where it holds none', () => {
  const p = startPlayer(500);
  const silent = p.quantum();  // nothing handed over yet
  assert.ok(silent[0].every((v) => v === 0) && silent[1].every((v) => v === 0), 'not silent before the song came');

  p.feed(stretch(500, 100));
  p.feed(stretch(600, 200));  // 300 frames: two whole quanta and 44 frames of a third
  const played = [p.quantum(), p.quantum(), p.quantum(), p.quantum()];
  const left = played.flatMap((q) => Array.from(q[0]));
  const right = played.flatMap((q) => Array.from(q[1]));
  for (let i = 0; i < 4 * QUANTUM; i++) {
    const expected = i < 300 ? 500 + i : 0;
    assert.equal(left[i], expected, `left frame ${i}`);
    assert.equal(right[i], expected === 0 ? 0 : -expected, `right frame ${i}`);
  }

  // What it told: one run, from context frame 128, of song positions 500..799.
  const runs = p.told.filter((m) => m.kind === 'played');
  assert.deepEqual(runs, [{ kind: 'played', frame: 128, position: 500, count: 300 }]);

  // More of the song after the underrun: a new run, where the position had held.
  p.feed(stretch(800, QUANTUM));
  const resumed = p.quantum();
  assert.equal(resumed[0][0], 800);
  p.feed({ kind: 'end' });
  p.quantum();
  assert.deepEqual(p.told.slice(runs.length), [
    { kind: 'played', frame: 640, position: 800, count: QUANTUM },
  ]);
});
