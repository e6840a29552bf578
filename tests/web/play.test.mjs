// The page's play mode in headless Chromium (WebGPU on SwiftShader, Web Audio
// without a sound card): the click starts the song, the heard position is the
// clock, scenes change where the frame loop changes them, the song ends by
// itself, Escape stops, and the console stays clean.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, recordMessages, startServer } from './browser.mjs';

const SAMPLE_RATE = 44100;
const SONG_SAMPLES = 7937280;

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // Keep hold of the page's audio contexts, so a test can stop the audio clock.
  await browser.context.addInitScript(() => {
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        (window.audioContexts ??= []).push(this);
      }
    };
  });
  await recordMessages(browser.context);
});

after(async () => {
  await browser?.close();
  server?.stop();
});

const demo = (page) => page.evaluate(() => ({ ...window.demo, message: document.getElementById('message').textContent }));
const samplesOf = (seconds) => Math.round(seconds * SAMPLE_RATE);
const waitFor = (page, predicate, arg, timeout = 120_000) => page.waitForFunction(predicate, arg, { timeout, polling: 20 });

// Opens the page at `query`, waits for `ready` and clicks it.
// A tiny picture by default: frames come often even on a CPU renderer.
async function startPlaying(query, size = 'w=16&h=16') {
  const page = await openPage(browser.context, `${server.url}?${size}${query}`, ['ready', 'error']);
  assert.equal((await demo(page)).state, 'ready', (await demo(page)).message);
  await page.mouse.click(80, 48);
  await waitFor(page, () => window.demo.state === 'playing');
  return page;
}

async function closeClean(page) {
  assert.deepEqual(page.consoleErrors, [], 'the console shows errors');
  await page.close();
}

test('after the click the position advances with the audio clock, and holds while it stands', async () => {
  const page = await startPlaying('');
  await waitFor(page, () => window.demo.position > 0.5);
  const first = await demo(page);
  const firstAt = Date.now();
  await page.waitForTimeout(1500);
  const second = await demo(page);
  const elapsed = (Date.now() - firstAt) / 1000;
  const advanced = second.position - first.position;
  assert.ok(advanced > 0.5 * elapsed && advanced < 1.5 * elapsed, `the position moved ${advanced} s in ${elapsed} s`);

  // The audio clock stops: so does the song position, and the picture with it.
  // (Frames come slowly on a CPU renderer: let one pass before reading.)
  await page.evaluate(() => window.audioContexts.at(-1).suspend());
  await page.waitForTimeout(2000);
  const held = (await demo(page)).position;
  await page.waitForTimeout(2000);
  assert.equal((await demo(page)).position, held, 'the position moved while the audio clock stood');
  await page.evaluate(() => window.audioContexts.at(-1).resume());
  await waitFor(page, (was) => window.demo.position > was + 0.2, held, 10_000);
  await closeClean(page);
});

// The frame loop's rules, in single precision: music time, scene time, scene.
function frameAt(samples) {
  const T = Math.fround(Math.fround(samples) / 220480);
  return { t: Math.fround(T * 10), scene: Math.trunc(Math.fround(T / 6)) % 3 };
}

test('each frame shows the scene and scene time of its song position; the scene changes where the frame loop changes it', async () => {
  const page = await startPlaying('&from=29');
  const seen = [];
  for (;;) {
    const now = await page.evaluate(() => ({ ...window.demo }));
    if (now.scene !== undefined) seen.push({ samples: samplesOf(now.position), scene: now.scene, ...now.constants });
    if (now.position > 31) break;
    await page.waitForTimeout(15);
  }
  for (const frame of seen) {
    const expected = frameAt(frame.samples);
    assert.equal(frame.scene, expected.scene, `scene ${frame.scene} drawn at sample ${frame.samples}`);
    assert.equal(frame.t, expected.t, `scene time ${frame.t} drawn at sample ${frame.samples}`);
  }
  assert.ok(seen.some((f) => f.scene === 0) && seen.some((f) => f.scene === 1), `both scenes were seen: ${JSON.stringify(seen)}`);
  assert.ok(seen[0].e > 0, 'the music phase was not integrated from the song\'s start');
  await closeClean(page);
});

test('from near the end: the position holds until the sound comes, and the song ends by itself', async () => {
  const page = await startPlaying('&from=177');
  // The synthesizer renders from the start up to 177 s first: nothing plays, nothing moves.
  const start = await demo(page);
  assert.equal(start.position, 177);
  assert.equal(start.firstSoundSeconds, null, 'sound came before the song was rendered that far');
  await waitFor(page, () => window.demo.state !== 'playing', undefined, 120_000);
  const end = await demo(page);
  assert.equal(end.state, 'ended', end.message);
  assert.equal(samplesOf(end.position), SONG_SAMPLES, 'the last frame is at the song\'s end');
  assert.match(end.message, /play it again/);
  assert.ok(end.firstSoundSeconds > 0, 'the song was heard');
  await closeClean(page);
});

test('F toggles full screen; Escape stops the song; Enter plays it again from the start', async () => {
  const page = await startPlaying('');
  await page.keyboard.press('f');
  await waitFor(page, () => document.fullscreenElement !== null, undefined, 5_000);
  await page.keyboard.press('F');
  await waitFor(page, () => document.fullscreenElement === null, undefined, 5_000);
  assert.equal((await demo(page)).state, 'playing');
  await waitFor(page, () => window.demo.position > 2);
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.demo.state === 'ended', undefined, 5_000);
  const stopped = await demo(page);
  assert.match(stopped.message, /play again/);
  await page.waitForTimeout(500);
  assert.equal((await demo(page)).position, stopped.position, 'the position moved after Escape');
  assert.equal(await page.evaluate(() => window.audioContexts.at(-1).state), 'closed');

  await page.keyboard.press('Enter');
  await waitFor(page, () => window.demo.state === 'playing', undefined, 30_000);
  const again = (await demo(page)).position;
  assert.ok(again < stopped.position, `the second play began at ${again} s, not at the start`);
  await waitFor(page, (was) => window.demo.position > was, again, 30_000);
  await closeClean(page);
});

test('from near the end: the render shows how far it is, and the last picture is the last scene', async () => {
  const page = await startPlaying('&from=177');
  await waitFor(page, () => window.demo.state !== 'playing', undefined, 120_000);
  const end = await demo(page);
  assert.equal(end.state, 'ended', end.message);
  // Rendering the song up to 177 s… 42 s (23%): more than one step, rising.
  const shown = await page.evaluate(() => window.messagesShown);
  const progress = shown
    .map((text) => text.match(/^Rendering the song up to 177 s… (\d+) s \((\d+)%\)$/))
    .filter(Boolean)
    .map((m) => Number(m[1]));
  assert.ok(progress.length >= 3, `the render's progress was shown ${progress.length} times: ${JSON.stringify(shown)}`);
  assert.ok(progress.every((s, i) => i === 0 || s > progress[i - 1]), `the progress did not rise: ${progress}`);
  assert.ok(progress.at(-1) > 150, `the progress stopped at ${progress.at(-1)} s`);
  // Nothing is drawn at the end itself, which would be scene one again.
  assert.equal(end.scene, 2, 'the last picture is not the last scene');
  assert.ok(end.constants.t < 360, `the last picture is at scene time ${end.constants.t}`);
  await closeClean(page);
});

test('Escape between the click and the first sound stops the song', async () => {
  const page = await openPage(browser.context, `${server.url}?w=16&h=16`, ['ready', 'error']);
  await page.keyboard.press('Escape');  // nothing to stop yet
  await page.mouse.click(80, 48);
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.demo.state === 'ended', undefined, 10_000);
  assert.match((await demo(page)).message, /Stopped/);
  await waitFor(page, () => window.audioContexts.every((audio) => audio.state === 'closed'), undefined, 10_000);
  const stopped = await demo(page);
  await page.waitForTimeout(1000);
  const later = await demo(page);
  assert.equal(later.state, 'ended', later.message);
  assert.equal(later.position, stopped.position, 'the position moved after Escape');
  await closeClean(page);
});

// window.demo as read within `seconds`, or a failure saying the page did not answer.
async function demoWithin(page, seconds) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`window.demo could not be read for ${seconds} s`)), seconds * 1000);
  });
  try {
    return await Promise.race([demo(page), late]);
  } finally {
    clearTimeout(timer);
  }
}

test('on a slow GPU the picture drops frames: the state, the position and Escape stay live', async () => {
  // How many submitted batches of GPU work are not done yet, and the most
  // there were at once.
  await browser.context.addInitScript(() => {
    const work = (window.gpuWork = { inFlight: 0, most: 0 });
    const submit = GPUQueue.prototype.submit;
    GPUQueue.prototype.submit = function (commandBuffers) {
      submit.call(this, commandBuffers);
      work.most = Math.max(work.most, ++work.inFlight);
      this.onSubmittedWorkDone().then(() => work.inFlight--);
    };
  });
  // A large picture: each frame takes far longer than an animation frame on a
  // CPU renderer. (Last in this file: the frame being drawn still holds the
  // GPU after the page closed.)
  const page = await startPlaying('', 'w=480&h=320');
  const startedAt = Date.now();
  let last = await demoWithin(page, 5);
  while (Date.now() - startedAt < 8000) {
    await page.waitForTimeout(500);
    const now = await demoWithin(page, 5);
    assert.equal(now.state, 'playing', now.message);
    assert.ok(now.position >= last.position, `the position went back from ${last.position} to ${now.position} s`);
    last = now;
  }
  const elapsed = (Date.now() - startedAt) / 1000;
  assert.ok(last.position > 0.5 * elapsed, `the position is ${last.position} s after ${elapsed} s of play`);
  const work = await page.evaluate(() => window.gpuWork);
  assert.equal(work.most, 1, 'more than one frame was in flight at once');
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.demo.state === 'ended', undefined, 5_000);
  await closeClean(page);
});
