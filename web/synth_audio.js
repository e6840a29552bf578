// synth_audio.js - the song's sound: the synthesizer's worker that renders it
// and the audio graph that plays it (an AudioContext with the song player
// worklet), with the clock of the position being heard.
//
//   const worker = await loadSynthWorker();           // compiled, waiting
//   const sound = await startSongSound({ worker, sampleRate, startPosition,
//                                        onEnvelopes, onFirstSound, onFailure });
//   sound.songClock.position();  sound.close();

import { createSongClock } from './song_clock.js';

// The synthesizer's worker, compiled and waiting for its start.
export function loadSynthWorker() {
  const worker = new Worker(new URL('./synth_worker.js', import.meta.url), { type: 'module' });
  return new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      if (event.data.kind === 'loaded') resolve(worker);
      else if (event.data.kind === 'failed') reject(new Error(event.data.message));
    };
    worker.onerror = (event) => reject(new Error(`The synthesizer's worker failed: ${event.message}`));
  });
}

// Starts `worker` rendering and the audio graph playing from song position
// `startPosition`. Must be called within the viewer's click or key press: that
// is what lets the sound start. Envelope rows go to onEnvelopes(message) as the
// worker renders them; onFirstSound(at) is told once when the first frames
// reach the ear (`at` a performance.now() time); a failure of the worker goes
// to onFailure(message). A start that fails closes what it opened, the audio
// context and the worker, and throws.
export async function startSongSound({ worker, sampleRate, startPosition, onEnvelopes, onFirstSound, onFailure }) {
  const audio = new AudioContext({ sampleRate, latencyHint: 'interactive' });
  try {
    return await playOn(audio, { worker, startPosition, onEnvelopes, onFirstSound, onFailure });
  } catch (error) {
    worker.terminate();
    if (audio.state !== 'closed') await audio.close();
    throw error;
  }
}

async function playOn(audio, { worker, startPosition, onEnvelopes, onFirstSound, onFailure }) {
  const resumed = audio.resume();
  const sound = {
    audio,
    songClock: createSongClock(audio, startPosition),
    close() {
      worker.terminate();
      if (audio.state !== 'closed') audio.close();
    },
  };
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.kind === 'envelopes') onEnvelopes(message);
    else if (message.kind === 'failed') onFailure(message.message);
  };
  worker.onerror = (event) => onFailure(`The synthesizer's worker failed: ${event.message}`);

  await audio.audioWorklet.addModule(new URL('./song_player_worklet.js', import.meta.url));
  const player = new AudioWorkletNode(audio, 'song-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { startPosition },
  });
  player.connect(audio.destination);
  let heard = false;
  player.port.onmessage = (event) => {
    if (event.data.kind !== 'played') return;
    sound.songClock.addRun(event.data);
    if (heard) return;
    heard = true;
    // The first frames played reach the ear after the output's latency.
    onFirstSound(performance.now() + 1000 * ((audio.baseLatency || 0) + (audio.outputLatency || 0)));
  };

  const channel = new MessageChannel();
  player.port.postMessage({ kind: 'synth', port: channel.port1 }, [channel.port1]);
  worker.postMessage({ kind: 'start', startPosition, player: channel.port2 }, [channel.port2]);
  await resumed;
  return sound;
}
