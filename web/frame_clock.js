// frame_clock.js - the frame loop's per-frame update (music time, scene time,
// music phase, flash, scene pick), run by the native code compiled to
// WebAssembly (clock.js), over a copy of the envelope record that fills as the
// synthesizer's worker renders it.

import createClockModule from './clock.js';

// `moduleOptions` go to the module's loader (Node.js hands over the .wasm bytes as wasmBinary).
export async function loadFrameClock(moduleOptions = {}) {
  const clock = await createClockModule(moduleOptions);
  const record = () => clock.HEAPF32.subarray(clock._ClockEnvelopeRecord() / 4);
  let rowWords = 32;

  return {
    sampleRate: clock._ClockSampleRate(),
    songSamples: clock._ClockSongSamples(),
    // Starts over at the song's beginning for a picture of width x height.
    start(width, height) {
      clock._ClockStart(width, height);
    },
    // Whole envelope rows from row `firstRow` on; `rowSamples` samples a row.
    addEnvelopeRows(firstRow, words, rowSamples, wordsPerRow) {
      rowWords = wordsPerRow;
      record().set(words, firstRow * rowWords);
      clock._ClockSetRenderedSamples((firstRow + words.length / rowWords) * rowSamples);
    },
    // The song position (samples) where a start at `seconds` begins.
    startPosition(seconds) {
      return clock._ClockStartPosition(seconds);
    },
    // The samples whose envelope rows skipTo(seconds) needs.
    samplesNeededToSkip(seconds) {
      return clock._ClockSamplesNeededToSkip(seconds);
    },
    // Integrates from the start to `seconds` as a capture does; false while
    // the rows it needs are not there yet.
    skipTo(seconds) {
      return clock._ClockSkipTo(seconds) >= 0;
    },
    // The scene a still frame of scene time `t` shows.
    sceneOfSceneTime(t) {
      return clock._ClockSceneOfSceneTime(t);
    },
    // One frame at song position `pos`: the scene index and the constants.
    frame(pos) {
      const scene = clock._ClockFrame(pos);
      const at = clock._ClockConstants() / 4;
      const [t, x, y, e, ee] = clock.HEAPF32.subarray(at, at + 5);
      return { scene, constants: { t, x, y, e, ee } };
    },
  };
}
