// The heard song position from the song player's runs of played frames: it
// follows the runs, and holds (never runs ahead) before the first one, in
// silence between them and after the last.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSongClock } from '../../web/song_clock.js';

// An audio context whose output clock the test sets (in frames).
function fakeContext() {
  return {
    sampleRate: 44100,
    heard: 0,
    getOutputTimestamp() {
      return { contextTime: this.heard / this.sampleRate };
    },
  };
}

test('the position follows the played runs and holds wherever nothing was played', () => {
  const audio = fakeContext();
  const clock = createSongClock(audio, 1000);
  // Played: context frames 256..767 were song 1000..1511; then an underrun of
  // 128 frames of silence; then frames 896.. were song 1512..1767.
  clock.addRun({ frame: 256, position: 1000, count: 512 });
  clock.addRun({ frame: 896, position: 1512, count: 256 });
  const cases = [
    [0, 1000, 'before the first sound: the start'],
    [255, 1000, 'the frame before the first run'],
    [256, 1000, 'the first frame of the first run'],
    [600, 1344, 'inside the first run'],
    [767, 1511, 'the last frame of the first run'],
    [800, 1512, 'in the silence after it: held at its end'],
    [895, 1512, 'the last frame of the silence'],
    [1000, 1616, 'inside the second run'],
    [5000, 1768, 'long after the last run: held at its end'],
  ];
  for (const [heard, position, what] of cases) {
    audio.heard = heard;
    assert.equal(clock.position(), position, `${what} (context frame ${heard})`);
  }
});
