// The page never stays blank: without WebGPU, or with parameters it cannot
// use, it is in state `error` and says why in words.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { CHROMIUM_FLAGS, startServer, launchBrowser, openPage } from './browser.mjs';

async function errorShown(context, url) {
  const page = await openPage(context, url, ['error', 'still', 'ready', 'playing']);
  const shown = await page.evaluate(() => ({
    state: document.documentElement.dataset.state,
    demoState: window.demo.state,
    message: document.getElementById('message').textContent,
    visible: !document.getElementById('message').hidden,
  }));
  await page.close();
  return shown;
}

describe('page errors', () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(() => server?.stop());

  // Chromium keeps navigator.gpu with WebGPU switched off but gives no
  // adapter; older browsers have no navigator.gpu at all.
  const withoutWebGpu = [
    {
      what: 'no adapter (WebGPU switched off)',
      flags: CHROMIUM_FLAGS.filter((f) => f !== '--enable-unsafe-webgpu').concat('--disable-features=WebGPU'),
      says: /found no graphics adapter/,
    },
    {
      what: 'no navigator.gpu',
      flags: CHROMIUM_FLAGS,
      hideGpu: true,
      says: /does not offer WebGPU/,
    },
  ];
  for (const c of withoutWebGpu) {
    it(`without WebGPU (${c.what}) the page is in error and names the browsers that have it`, async () => {
      const browser = await launchBrowser({ flags: c.flags });
      try {
        if (c.hideGpu) {
          await browser.context.addInitScript(() =>
            Object.defineProperty(Navigator.prototype, 'gpu', { get: () => undefined }),
          );
        }
        const shown = await errorShown(browser.context, `${server.url}?constants=150,1.5,0.5&w=160&h=96`);
        assert.equal(shown.state, 'error');
        assert.equal(shown.demoState, 'error');
        assert.ok(shown.visible);
        assert.match(shown.message, c.says);
        assert.match(shown.message, /Chrome (or|and) Edge \(?on Windows, macOS (or|and) Linux/);
      } finally {
        await browser.close();
      }
    });
  }

  const badParameters = [
    { query: '?w=640', says: /both \?w= and \?h=/ },
    { query: '?w=640&h=abc', says: /height "abc" is not a whole number/ },
    { query: '?w=8&h=360', says: /width must be from 16 to 8192 pixels, not 8/ },
    { query: '?w=640&h=9000', says: /height must be from 16 to 8192 pixels, not 9000/ },
    { query: '?constants=1,2', says: /three numbers T,E,EE/ },
    { query: '?constants=1,2,x', says: /three numbers T,E,EE/ },
    { query: '?constants=-1,0,0', says: /must not be negative/ },
    { query: '?constants=1e39,0,0', says: /range of a 32-bit float/ },
    { query: '?w=16&h=16&from=-3', says: /\?from wants a song position in seconds/ },
    // The last frame is at 179.9667 s: the message offers a start that is taken.
    { query: '?w=16&h=16&from=180', says: /\?from=180 is too late: the last start allowed is \?from=179\.966,/ },
    { query: '?w=16&h=16&from=179.97', says: /\?from=179\.97 is too late: the last start allowed is \?from=179\.966,/ },
    // The numbers capture takes, no more: no hexadecimal, no blanks anywhere.
    { query: '?constants=0x10,1,1', says: /three numbers T,E,EE/ },
    { query: '?w=16&h=16&from=0x10', says: /\?from wants a song position in seconds/ },
    { query: '?w=16&h=16&from=%2060', says: /\?from wants a song position in seconds, such as \?from=60, not " 60"/ },
    { query: '?w=%20160&h=96', says: /width " 160" is not a whole number/ },
    { query: '?constants=1,2,%203', says: /three numbers T,E,EE/ },
    // A NUL ends no text early: the whole of it is read, and quoted.
    { query: '?w=16&h=16&from=60%00', says: /not "60\0"\.$/ },
    // Nothing given is left unused without a word.
    { query: '?w=16&h=16&size=32', says: /\?size= is not a parameter of this page, so it would not be used/ },
    { query: '?w=16&h=16&w=32', says: /\?w= is given twice/ },
    { query: '?w=16&h=16&sines=fast', says: /\?sines=fast is not a choice: \?sines=builtin is the only one/ },
    { query: '?constants=1,1,1&from=60', says: /\?from= is not used with \?constants=/ },
  ];

  // Opens every bad case in a browser launched with `options`: each is refused
  // with its message.
  async function expectRefusals(options) {
    const browser = await launchBrowser(options);
    try {
      for (const c of badParameters) {
        const shown = await errorShown(browser.context, server.url + c.query);
        assert.equal(shown.state, 'error', c.query);
        assert.match(shown.message, c.says, c.query);
      }
    } finally {
      await browser.close();
    }
  }

  it('parameters it cannot use are refused in words', () => expectRefusals());

  // Without WebGPU the page stops at the adapter, before any scene compiles:
  // a parameter refused there was checked first.
  it('every bad parameter is told before WebGPU is opened and the scenes compile', () =>
    expectRefusals({ flags: withoutWebGpu[0].flags }));

  it('the last start it offers is taken', async () => {
    const browser = await launchBrowser();
    try {
      const shown = await errorShown(browser.context, `${server.url}?w=16&h=16&from=179.966`);
      assert.equal(shown.state, 'ready', shown.message);
    } finally {
      await browser.close();
    }
  });
});
