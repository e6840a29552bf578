// synth_worker.js - renders the song in a worker of its own, with the
// synthesizer compiled to WebAssembly, and hands out each stretch as soon as
// it is rendered: its sound frames to the song player (the audio worklet,
// through the port the page gives), its envelope rows to the page.
//
// Messages in:  { kind: 'start', startPosition, player: MessagePort }
// Messages out: { kind: 'loaded' }, once the synthesizer is compiled;
//               { kind: 'envelopes', firstRow, words: Float32Array, rowSamples,
//                 rowWords }, whole rows of the envelope record;
//               { kind: 'failed', message }.
// To the player: { kind: 'sound', first, frames: Float32Array } (left, right
// interleaved), only from startPosition on.

import createSynthModule from './synth.js';
import { floatsAt } from './wasm_heap.js';

// The first stretches are short, so the sound starts at once; later ones are
// longer, so fewer messages carry the rest.
const FIRST_STRETCH = 2048;
const LONGEST_STRETCH = 65536;

let synth = null;

function render(startPosition, player) {
  if (!synth._SynthUseBuiltInSong(1)) throw new Error('the built-in song failed its check');
  const songSamples = synth._SynthSongSamples();
  const rowSamples = synth._SynthEnvelopeRowSamples();
  const rowWords = synth._SynthEnvelopeRowWords();
  let done = 0;
  let rowsSent = 0;
  let stretch = FIRST_STRETCH;
  while (done < songSamples) {
    const first = done;
    done = synth._SynthRenderTo(Math.min(songSamples, done + stretch));
    stretch = Math.min(LONGEST_STRETCH, stretch * 2);

    const soundFirst = Math.max(first, startPosition);
    if (done > soundFirst) {
      const frames = floatsAt(synth, synth._SynthSoundBuffer(), 2 * soundFirst, 2 * done).slice();
      player.postMessage({ kind: 'sound', first: soundFirst, frames }, [frames.buffer]);
    }
    const rows = Math.floor(done / rowSamples);
    if (rows > rowsSent) {
      const words = floatsAt(synth, synth._SynthEnvelopeRecord(), rowsSent * rowWords, rows * rowWords).slice();
      postMessage({ kind: 'envelopes', firstRow: rowsSent, words, rowSamples, rowWords }, [words.buffer]);
      rowsSent = rows;
    }
  }
}

onmessage = (event) => {
  try {
    if (event.data.kind === 'start') render(event.data.startPosition, event.data.player);
  } catch (error) {
    postMessage({ kind: 'failed', message: `The synthesizer failed: ${error.message}` });
  }
};

createSynthModule().then(
  (module) => {
    synth = module;
    postMessage({ kind: 'loaded' });
  },
  (error) => postMessage({ kind: 'failed', message: `The synthesizer could not be loaded: ${error.message ?? error}` }),
);
