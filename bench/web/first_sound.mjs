// first_sound.mjs - time from the click to the first sound in headless
// Chromium, once the page is loaded (state `ready`): the page's own figure,
// window.demo.firstSoundSeconds (click to the first played frames reported by
// the song player, plus the context's output latency).
//
//   node bench/web/first_sound.mjs [repeats]     (default 5; needs build-web/)
import { CHROMIUM_FLAGS, launchBrowser, openPage, startServer } from '../../tests/web/browser.mjs';

const repeats = Number(process.argv[2] ?? 5);
if (!Number.isInteger(repeats) || repeats < 1 || repeats > 50) {
  console.error('usage: node bench/web/first_sound.mjs [repeats 1..50]');
  process.exit(2);
}

const server = await startServer();
// Frames paced, as a browser on a display paces them: unpaced, the CPU
// renderer's frames would take the cores the song's first stretch needs.
const browser = await launchBrowser({ flags: CHROMIUM_FLAGS.filter((flag) => flag !== '--disable-frame-rate-limit') });
const times = [];
try {
  for (let run = 0; run < repeats; run++) {
    const page = await openPage(browser.context, `${server.url}?w=16&h=16`, ['ready']);
    await page.mouse.click(8, 8);
    await page.waitForFunction(() => window.demo.firstSoundSeconds > 0, undefined, { timeout: 60_000 });
    times.push(await page.evaluate(() => window.demo.firstSoundSeconds));
    await page.close();
  }
} finally {
  await browser.close();
  server.stop();
}
times.sort((a, b) => a - b);
const ms = (s) => `${(s * 1000).toFixed(0)} ms`;
console.log(`click to first sound, ${repeats} runs: best ${ms(times[0])}, median ${ms(times[Math.floor(times.length / 2)])}, worst ${ms(times.at(-1))}`);
