// The page never stays blank: without WebGPU, or with parameters it cannot
// use, it is in state `error` and says why in words.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { CHROMIUM_FLAGS, REPO, startServer, launchBrowser, openPage } from './browser.mjs';

const BUILD_WEB = path.join(REPO, 'build-web');

// A static server of build-web/ on a private port that sends every file as
// text/plain, as a careless server would. stop() closes it.
async function startPlainTextServer() {
  const server = http.createServer(async (request, response) => {
    const name = new URL(request.url, 'http://x').pathname.slice(1) || 'index.html';
    try {
      const body = await readFile(path.join(BUILD_WEB, path.normalize(name)));
      const type = name.endsWith('.html') ? 'text/html' : 'text/plain';
      response.writeHead(200, { 'Content-Type': type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, stop: () => server.close() };
}

// What the page shows once it settled, read from the markup alone (where the
// modules never ran there is no window.demo).
async function messageShown(context, url) {
  const page = await openPage(context, url, ['error', 'still', 'ready', 'playing'], 30_000);
  const shown = await page.evaluate(() => ({
    state: document.documentElement.dataset.state,
    message: document.getElementById('message').textContent,
    visible: !document.getElementById('message').hidden,
  }));
  await page.close();
  return shown;
}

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

  // Where the page cannot run at all, it says what to do instead of "Loading…"
  // for ever (modules that never load) or blaming the browser (no WebGPU
  // outside a secure page).
  const whereItCannotRun = [
    {
      what: 'opened as a file',
      url: () => pathToFileURL(path.join(BUILD_WEB, 'index.html')).href + '?w=16&h=16',
      says: /has to come from a web server: opened as a file.*tools\/serve-web\.sh/s,
    },
    {
      what: 'served with .js as text/plain',
      url: () => plainTextServer.url + '?w=16&h=16',
      says: /modules did not load.*not as JavaScript.*tools\/serve-web\.sh/s,
    },
    {
      what: 'over plain HTTP from another machine',
      url: () => server.url.replace('127.0.0.1', 'intro.test') + '?w=16&h=16',
      says: /only to secure pages: open it over HTTPS, or on the machine that serves it \(http:\/\/localhost/,
    },
  ];
  let plainTextServer;
  describe('where the page cannot run', () => {
    let browser;
    before(async () => {
      plainTextServer = await startPlainTextServer();
      // intro.test is this machine under a name that is not local, so its pages are not secure.
      browser = await launchBrowser({ extraFlags: ['--host-resolver-rules=MAP intro.test 127.0.0.1'] });
    });
    after(async () => {
      await browser?.close();
      plainTextServer?.stop();
    });
    for (const c of whereItCannotRun) {
      it(`${c.what}, it says why and what to do`, async () => {
        const shown = await messageShown(browser.context, c.url());
        assert.equal(shown.state, 'error');
        assert.ok(shown.visible);
        assert.match(shown.message, c.says);
      });
    }
  });
});
