// The page's still frame (?constants=T,E,EE) against the native capture of the
// same constants: every scene in both passes, and two more sets of values.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage } from './browser.mjs';
import { nativeStill } from './native_still.mjs';
import { comparePictures, rgbOf } from './picture_compare.mjs';

const WIDTH = 160;
const HEIGHT = 96;

// How far SwiftShader's WebGPU and lavapipe land apart for a correct
// translation. Both round sin, exp, log, pow and division differently, and
// the scenes amplify last-bit differences into speckle: on lavapipe alone,
// one unit in the last place of one function (cos in the noise, or exp in the
// smooth minimum) already moves scene three's mean by 3-4/255 and scene one's
// by 1-3/255. Measured here: scene three mean 4.4-5.1/255, worst block
// 8.4-9.7/255; scene two mean 4.1-8.2/255 (the most far into the music),
// worst block 8.4-11.4/255; scene one mean 16-17/255 (its glowing tubes turn
// pixel-sized grooves into bright or dark pixels), worst block 18-24/255. A
// wrong sign moves whole regions beyond these.
const LIMITS = {
  P1: { mean: 20, block: 30 },
  P2: { mean: 9, block: 14 },
  P3: { mean: 6, block: 14 },
};

const CASES = [
  { what: 'P1, first pass', scene: 'P1', constants: '40,0.4,1' },
  { what: 'P2, first pass', scene: 'P2', constants: '80,0.8,0.5' },
  { what: 'P3, first pass', scene: 'P3', constants: '150,1.5,0.5' },
  { what: 'P1, fish-eye pass', scene: 'P1', constants: '200,1,1' },
  { what: 'P2, fish-eye pass', scene: 'P2', constants: '260,2.6,0.5' },
  { what: 'P3, fish-eye pass', scene: 'P3', constants: '320,3.2,0.5' },
  { what: 'P2 in a flash, far into the music', scene: 'P2', constants: '95,3.4,1' },
  { what: 'P3 fading out at the end', scene: 'P3', constants: '345,3.45,0.8' },
];

describe('still frame', () => {
  let server, browser, folder;
  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), 'intro-still-'));
    server = await startServer();
    browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
  });
  after(async () => {
    await browser?.close();
    server?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  for (const c of CASES) {
    it(`${c.what} (${c.constants}) agrees with the native capture`, async () => {
      const expected = nativeStill(c.constants, folder, WIDTH, HEIGHT);
      const page = await openPage(browser.context, `${server.url}?constants=${c.constants}&w=${WIDTH}&h=${HEIGHT}`, ['still', 'error']);
      const state = await page.evaluate(() => [window.demo.state, document.getElementById('message').textContent]);
      assert.deepEqual(state, ['still', ''], `the page says: ${state[1]}`);
      const shot = await page.evaluate(() => window.demo.snapshot());
      assert.deepEqual([shot.width, shot.height], [WIDTH, HEIGHT], 'the canvas is the picture, one to one');
      const result = comparePictures(rgbOf(shot.rgba), expected, WIDTH, HEIGHT, LIMITS[c.scene]);
      assert.ok(result.agree, `WGSL and native differ: ${result}`);
      assert.deepEqual(page.consoleErrors, []);
      await page.close();
    });
  }
});
