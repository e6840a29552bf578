// play.js - play mode: the song played from the viewer's click (or Enter)
// until its end or Escape, in states ready, playing, ended.
//
// Called once the scenes are compiled: startPlay({ renderer, params, frameClock }).
// The sound (synth_audio.js) gives the position being heard; the frame loop
// (frame_loop.js) draws at it; input.js turns keys and clicks into play and stop.

import { installPlayInput } from './input.js';
import { loadSynthWorker, startSongSound } from './synth_audio.js';
import { startFrameLoop } from './frame_loop.js';
import { demo, fail, setPosition, setState, showMessage } from './state.js';

// How far the song is rendered towards a start part-way in, in words.
function renderingMessage(fromSeconds, renderedSeconds) {
  const percent = Math.floor((100 * Math.min(renderedSeconds, fromSeconds)) / fromSeconds);
  return `Rendering the song up to ${fromSeconds} s… ${Math.floor(renderedSeconds)} s (${percent}%)`;
}

// One play of the song from `fromSeconds` (null: its start), until its end or
// stop(); the session exists from the click on, so a stop before the first
// sound is honoured too. onEnd(state, text) is told once.
function playSong({ renderer, frameClock, params, fromSeconds, workerLoaded, clickedAt, onEnd }) {
  const startPosition = fromSeconds === null ? 0 : frameClock.startPosition(fromSeconds);
  setPosition(startPosition / frameClock.sampleRate);
  demo.firstSoundSeconds = null;
  setState('playing', fromSeconds === null ? '' : renderingMessage(fromSeconds, 0));

  let ended = false;
  let sound = null;
  let loop = null;
  const end = (state, text) => {
    if (ended) return;
    ended = true;
    loop?.stop();
    sound?.close();
    onEnd(state, text);
  };
  const failed = (error) => {
    end('error');
    fail(error);
  };

  const run = async () => {
    const worker = await workerLoaded;
    frameClock.start(params.width, params.height);
    // Part-way in, the music values are integrated from the song's start as
    // the envelope rows come, before anything is drawn.
    let skipped = fromSeconds === null;
    const samplesToSkip = skipped ? 0 : frameClock.samplesNeededToSkip(fromSeconds);
    sound = await startSongSound({
      worker,
      sampleRate: frameClock.sampleRate,
      startPosition,
      onEnvelopes: ({ firstRow, words, rowSamples, rowWords }) => {
        frameClock.addEnvelopeRows(firstRow, words, rowSamples, rowWords);
        if (skipped || ended) return;
        skipped = frameClock.skipTo(fromSeconds);
        const rendered = Math.min((firstRow + words.length / rowWords) * rowSamples, samplesToSkip);
        if (!skipped) showMessage(renderingMessage(fromSeconds, rendered / frameClock.sampleRate));
      },
      onFirstSound: (at) => {
        demo.firstSoundSeconds = (at - clickedAt) / 1000;
      },
      onFailure: (message) => failed(message),
    });
    if (ended) {
      sound.close();
      return;
    }
    loop = startFrameLoop({
      renderer,
      frameClock,
      songClock: sound.songClock,
      canDraw: () => skipped,
      onFirstFrame: () => showMessage(''),
      onSongEnd: () => end('ended', 'The end. Click (or press Enter) to play it again.'),
    });
  };
  run().catch((error) => {
    if (!ended) failed(error);
  });
  return { stop: () => end('ended', 'Stopped. Click (or press Enter) to play again.') };
}

export async function startPlay({ renderer, params, frameClock }) {
  const { fromSeconds } = params;
  showMessage('Loading the synthesizer…');
  let workerLoaded = loadSynthWorker();
  await workerLoaded;

  let session = null;
  installPlayInput({
    onPlay: (clickedAt) => {
      if (session !== null || demo.state === 'error') return;
      session = playSong({
        renderer,
        frameClock,
        params,
        fromSeconds,
        workerLoaded,
        clickedAt,
        onEnd: (state, text) => {
          session = null;
          if (state === 'error') return;
          workerLoaded = loadSynthWorker();
          setState(state, text);
        },
      });
    },
    onStop: () => session?.stop(),
  });
  const where = fromSeconds === null ? '' : ` from ${fromSeconds} s`;
  if (fromSeconds !== null) setPosition(frameClock.startPosition(fromSeconds) / frameClock.sampleRate);
  setState('ready', `Click (or press Enter) to play${where}, with sound. F: full screen, Escape: stop.`);
}
