// What the page says while it works, and how its message box sits in windows
// large and small: centred over the whole width, within the window, clear of
// the full-screen button, URL parameters kept on one line.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, recordMessages, startServer } from './browser.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  await recordMessages(browser.context);
});

after(async () => {
  await browser?.close();
  server?.stop();
});

it('a still says what it does until it is drawn', async () => {
  const page = await openPage(browser.context, `${server.url}?w=16&h=16&constants=40,0.4,1`, ['still', 'error']);
  const shown = await page.evaluate(() => window.messagesShown);
  assert.deepEqual(shown, ['Loading…', 'Compiling the scenes…', 'Drawing…', '']);
  await page.close();
});

describe('the message box', () => {
  const WINDOWS = [
    { width: 1280, height: 720 },
    { width: 360, height: 640 },
    { width: 320, height: 180 },
  ];
  const MESSAGES = [
    { what: 'ready to play', query: '?w=16&h=16', state: 'ready' },
    { what: 'a refused parameter', query: '?w=640&h=abc', state: 'error', namesParameter: true },
  ];

  // The box, its lines, and the full-screen button's box where there is one.
  const layout = (page) =>
    page.evaluate(() => {
      const box = document.getElementById('message');
      const rect = box.getBoundingClientRect();
      const button = document.getElementById('full-screen')?.getBoundingClientRect() ?? null;
      const lineHeight = parseFloat(getComputedStyle(box).lineHeight);
      const padding = parseFloat(getComputedStyle(box).paddingTop) + parseFloat(getComputedStyle(box).paddingBottom);
      const em = parseFloat(getComputedStyle(box).fontSize);
      return {
        window: { width: innerWidth, height: innerHeight },
        box: { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width },
        lines: Math.round((box.clientHeight - padding) / lineHeight),
        clipped: box.scrollHeight > box.clientHeight + 1,
        widest: Math.min(innerWidth, 40 * em),
        button,
        parameterLines: [...box.querySelectorAll('.parameter')].map((p) => p.getClientRects().length),
      };
    });

  for (const m of MESSAGES) {
    it(`showing ${m.what}, it fits every window size`, async () => {
      const page = await openPage(browser.context, server.url + m.query, [m.state]);
      for (const size of WINDOWS) {
        await page.setViewportSize(size);
        await page.waitForFunction((w) => innerWidth === w, size.width);
        const l = await layout(page);
        const where = `${size.width}x${size.height}: ${JSON.stringify(l)}`;
        assert.ok(l.box.left >= 0 && l.box.top >= 0 && l.box.right <= l.window.width && l.box.bottom <= l.window.height, `off the window at ${where}`);
        assert.ok(Math.abs(l.box.left - (l.window.width - l.box.right)) <= 1, `not centred at ${where}`);
        assert.ok(!l.clipped, `the text does not fit at ${where}`);
        if (l.lines > 1) assert.ok(l.box.width >= 0.8 * l.widest, `wrapped within a narrow box at ${where}`);
        if (l.button) {
          const apart = l.box.bottom <= l.button.top || l.box.right <= l.button.left;
          assert.ok(apart, `over the full-screen button at ${where}`);
        }
        if (m.namesParameter) assert.deepEqual(l.parameterLines, [1], `the parameter is broken at ${where}`);
      }
      await page.close();
    });
  }
});
