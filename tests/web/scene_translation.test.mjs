// The scenes' translation to WGSL, exactly: with WGSL's own sine and cosine in
// the noise (?sines=builtin) the page's still frame of every scene in both
// passes is, byte for byte, the native capture's on the same driver (Chromium's
// SwiftShader through its Vulkan driver file). Only the shipped noise's sines
// differ from native; any other departure of the WGSL from the HLSL shows here.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { SWIFTSHADER_ICD, startServer, launchBrowser, openPage } from './browser.mjs';
import { nativeStill } from './native_still.mjs';
import { comparePictures, rgbOf } from './picture_compare.mjs';

const WIDTH = 160;
const HEIGHT = 96;

const CASES = [
  { what: 'P1, first pass', constants: '40,0.4,1' },
  { what: 'P2, first pass', constants: '80,0.8,0.5' },
  { what: 'P3, first pass', constants: '150,1.5,0.5' },
  { what: 'P1, fish-eye pass', constants: '200,1,1' },
  { what: 'P2, fish-eye pass', constants: '260,2.6,0.5' },
  { what: 'P3, fish-eye pass', constants: '320,3.2,0.5' },
];

describe('scene translation', () => {
  let server, browser, folder;
  before(async () => {
    assert.ok(existsSync(SWIFTSHADER_ICD), `${SWIFTSHADER_ICD} is missing: install Debian's chromium (tools/setup-web-tests.sh)`);
    folder = mkdtempSync(path.join(os.tmpdir(), 'intro-translation-'));
    server = await startServer();
    browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
  });
  after(async () => {
    await browser?.close();
    server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  for (const c of CASES) {
    it(`${c.what} (${c.constants}) with the built-in sines is the native capture on SwiftShader`, async () => {
      const expected = nativeStill(c.constants, folder, WIDTH, HEIGHT, { VK_ICD_FILENAMES: SWIFTSHADER_ICD });
      const url = `${server.url}?constants=${c.constants}&w=${WIDTH}&h=${HEIGHT}&sines=builtin`;
      const page = await openPage(browser.context, url, ['still', 'error']);
      const state = await page.evaluate(() => [window.demo.state, document.getElementById('message').textContent]);
      assert.deepEqual(state, ['still', ''], `the page says: ${state[1]}`);
      const shot = await page.evaluate(() => window.demo.snapshot());
      const got = rgbOf(shot.rgba);
      let differing = 0;
      for (let i = 0; i < got.length; ++i) differing += got[i] !== expected[i];
      assert.equal(differing, 0, `${differing} of ${got.length} colour values differ from native ` +
        `(${comparePictures(got, expected, WIDTH, HEIGHT)})`);
      assert.deepEqual(page.consoleErrors, []);
      await page.close();
    });
  }
});
