// play.js - play mode: the click that starts the song, the sound, the clock
// and the frame loop (states ready, playing, ended).
//
// Called once the scenes are compiled: startPlay({ device, renderer, params, canvas, frameClock }).
// Each frame: the song position being heard (the only clock), the frame
// loop's update at that position, then the scene drawn with its constants.

import { createSongClock } from './song_clock.js';
import { installFullScreenToggle } from './full_screen.js';
import { demo, fail, setPosition, setState, showMessage } from './state.js';

// The synthesizer's worker, compiled and waiting for its start.
function loadSynthWorker() {
  const worker = new Worker(new URL('./synth_worker.js', import.meta.url), { type: 'module' });
  const loaded = new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      if (event.data.kind === 'loaded') resolve(worker);
      else if (event.data.kind === 'failed') reject(new Error(event.data.message));
    };
    worker.onerror = (event) => reject(new Error(`The synthesizer's worker failed: ${event.message}`));
  });
  return loaded;
}

// One play of the song from `startPosition`, until its end or stop().
// `clickedAt` (performance.now() time) is when the viewer asked for it.
async function playSong({ worker, renderer, frameClock, params, fromSeconds, clickedAt, onEnd }) {
  const startPosition = fromSeconds === null ? 0 : frameClock.startPosition(fromSeconds);
  setPosition(startPosition / frameClock.sampleRate);
  const audio = new AudioContext({ sampleRate: frameClock.sampleRate, latencyHint: 'interactive' });
  const resumed = audio.resume();  // within the click, which lets sound start
  await audio.audioWorklet.addModule(new URL('./song_player_worklet.js', import.meta.url));
  const player = new AudioWorkletNode(audio, 'song-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { startPosition },
  });
  player.connect(audio.destination);

  const songClock = createSongClock(audio, startPosition);
  frameClock.start(params.width, params.height);
  let skipped = fromSeconds === null;  // music values integrated up to the start

  let frameRequest = 0;
  let running = true;
  const stop = (state, text) => {
    if (!running) return;
    running = false;
    cancelAnimationFrame(frameRequest);
    worker.terminate();
    audio.close();
    onEnd(state, text);
  };

  player.port.onmessage = (event) => {
    if (event.data.kind !== 'played') return;
    songClock.addRun(event.data);
    if (demo.firstSoundSeconds === null) {
      // The first frames played reach the ear after the output's latency.
      demo.firstSoundSeconds = (performance.now() - clickedAt) / 1000 + (audio.baseLatency || 0) + (audio.outputLatency || 0);
    }
  };
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.kind === 'envelopes') {
      frameClock.addEnvelopeRows(message.firstRow, message.words, message.rowSamples, message.rowWords);
      if (!skipped) skipped = frameClock.skipTo(fromSeconds);
    } else if (message.kind === 'rendered') {
      demo.renderSeconds = message.seconds;
    } else if (message.kind === 'failed') {
      stop('error');
      fail(message.message);
    }
  };
  worker.onerror = (event) => {
    stop('error');
    fail(`The synthesizer's worker failed: ${event.message}`);
  };

  const channel = new MessageChannel();
  player.port.postMessage({ kind: 'synth', port: channel.port1 }, [channel.port1]);
  worker.postMessage({ kind: 'start', startPosition, player: channel.port2 }, [channel.port2]);
  await resumed;
  // Part-way in, the song is rendered from its start first: say so until the picture comes.
  if (!skipped) showMessage(`Rendering the song up to ${fromSeconds} s…`);

  let drawn = null;  // what the canvas shows
  const drawFrame = () => {
    if (!running) return;
    const position = songClock.position();
    setPosition(position / frameClock.sampleRate);
    if (skipped) {
      const { scene, constants } = frameClock.frame(position);
      demo.scene = scene;
      demo.constants = constants;
      // While the sound holds (not rendered that far yet), so does the
      // picture: the same frame is not drawn again.
      const { t, e, ee } = constants;
      if (drawn === null) showMessage('');
      if (drawn === null || drawn.scene !== scene || drawn.t !== t || drawn.e !== e || drawn.ee !== ee) {
        renderer.draw(scene, constants);
        drawn = { scene, t, e, ee };
      }
    }
    if (position >= frameClock.songSamples) {
      stop('ended', 'The end. Click (or press Enter) to play it again.');
      return;
    }
    frameRequest = requestAnimationFrame(drawFrame);
  };
  frameRequest = requestAnimationFrame(drawFrame);
  return { stop: () => stop('ended', 'Stopped. Click (or press Enter) to play again.') };
}

export async function startPlay({ renderer, params, frameClock }) {
  const { fromSeconds } = params;
  showMessage('Loading the synthesizer…');
  let nextWorker = loadSynthWorker();
  await nextWorker;
  installFullScreenToggle();

  let session = null;
  let starting = false;
  const begin = async (event) => {
    if (starting || session !== null || demo.state === 'error') return;
    const clickedAt = event.timeStamp;
    starting = true;
    try {
      const worker = await nextWorker;
      demo.firstSoundSeconds = null;
      setState('playing', '');
      session = await playSong({
        worker,
        renderer,
        frameClock,
        params,
        fromSeconds,
        clickedAt,
        onEnd: (state, text) => {
          session = null;
          if (state === 'error') return;
          nextWorker = loadSynthWorker();
          setState(state, text);
        },
      });
    } catch (error) {
      fail(error);
    } finally {
      starting = false;
    }
  };

  window.addEventListener('click', begin);
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && session !== null) session.stop();
    else if (event.key === 'Enter' && session === null) begin(event);
  });
  const where = fromSeconds === null ? '' : ` from ${fromSeconds} s`;
  if (fromSeconds !== null) setPosition(frameClock.startPosition(fromSeconds) / frameClock.sampleRate);
  setState('ready', `Click (or press Enter) to play${where}, with sound. F: full screen, Escape: stop.`);
}
