// The song's sound (web/synth_audio.js) when its start fails part-way: the
// audio context it made and the synthesizer's worker are closed, not left
// running beside the page's error.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer } from './browser.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.stop();
});

// In the page: startSongSound with a worker that only records what is done to
// it, and the worklet's module refused. What it threw, and what was left open.
async function failedStart() {
  const { startSongSound } = await import('./synth_audio.js');
  const contexts = [];
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      contexts.push(this);
    }
  };
  AudioWorklet.prototype.addModule = () => Promise.reject(new Error('the worklet is refused'));
  const worker = { terminated: false, terminate() { this.terminated = true; }, postMessage() {} };
  let thrown = null;
  try {
    await startSongSound({
      worker, sampleRate: 44100, startPosition: 0, onEnvelopes() {}, onFirstSound() {}, onFailure() {},
    });
  } catch (error) {
    thrown = error.message;
  }
  return { thrown, contexts: contexts.map((c) => c.state), terminated: worker.terminated };
}

test('a start that fails after the audio context exists closes it and ends the worker', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}style.css`);
  const result = await page.evaluate(failedStart);
  await page.close();
  assert.equal(result.thrown, 'the worklet is refused');
  assert.deepEqual(result.contexts, ['closed'], 'the audio context is left open');
  assert.equal(result.terminated, true, 'the worker is left running');
});
