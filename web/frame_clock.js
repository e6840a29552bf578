// frame_clock.js - the frame loop's per-frame update (music time, scene time,
// music phase, flash, scene pick), run by the native code compiled to
// WebAssembly (clock.js), over a copy of the envelope record that fills as the
// synthesizer's worker renders it; and the rules of the page's parameters and
// the scenes' facts, which the same module carries.

import createClockModule from './clock.js';
import { doublesAt, floatsAt, textAt, withText } from './wasm_heap.js';

// `moduleOptions` go to the module's loader (Node.js hands over the .wasm bytes as wasmBinary).
export async function loadFrameClock(moduleOptions = {}) {
  const clock = await createClockModule(moduleOptions);
  let rowWords = 32;

  // A rule's verdict on a text: its values, or an Error with the rule's reason.
  const verdict = (accepted, count) => {
    if (!accepted) throw new Error(textAt(clock, clock._PageMessage(), clock._PageMessageBytes()));
    return Array.from(doublesAt(clock, clock._PageValues(), 0, count));
  };
  const ask = (call, text) => withText(clock, text, call);

  return {
    // The rules of the page's parameters, the native tools' own: each takes a
    // parameter's text and returns its value or throws what is wrong with it.
    rules: {
      minSide: clock._PagePictureMinSide(),
      // A picture side in pixels; `index` 0 for the width, 1 for the height.
      side: (index, text) => verdict(ask((at, n) => clock._PagePictureSide(index, at, n), text), 1)[0],
      constants(text) {
        const [t, e, ee] = verdict(ask(clock._PageConstants, text), 3);
        return { t, e, ee };
      },
      // Seconds from the song's start, at a frame inside the song.
      from: (text) => verdict(ask(clock._PageFrom, text), 1)[0],
    },
    // The scenes as the native programs have them: entry points in the order
    // of their index, the tile a thread group covers, the constant block's size.
    scenes: {
      entryPoints: Array.from({ length: clock._SceneCount() }, (_, i) => textAt(clock, clock._SceneEntryPoint(i))),
      tileSize: clock._SceneTileSize(),
      constantBytes: clock._SceneConstantBytes(),
    },
    sampleRate: clock._ClockSampleRate(),
    songSamples: clock._ClockSongSamples(),
    // Starts over at the song's beginning for a picture of width x height.
    start(width, height) {
      clock._ClockStart(width, height);
    },
    // Whole envelope rows from row `firstRow` on; `rowSamples` samples a row.
    addEnvelopeRows(firstRow, words, rowSamples, wordsPerRow) {
      rowWords = wordsPerRow;
      const first = firstRow * rowWords;
      floatsAt(clock, clock._ClockEnvelopeRecord(), first, first + words.length).set(words);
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
      const [t, x, y, e, ee] = floatsAt(clock, clock._ClockConstants(), 0, 5);
      return { scene, constants: { t, x, y, e, ee } };
    },
  };
}
