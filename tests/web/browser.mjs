// browser.mjs - what the browser tests and benchmarks share: build-web/ served
// on a private port, and Debian's Chromium, headless, with WebGPU on its own
// CPU renderer (SwiftShader), driven by playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
// Chromium's own SwiftShader as a Vulkan driver file, for native programs
// (VK_ICD_FILENAMES) to run on the same driver as the page's WebGPU.
export const SWIFTSHADER_ICD = '/usr/lib/chromium/vk_swiftshader_icd.json';

export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--enable-unsafe-webgpu',
  '--use-webgpu-adapter=swiftshader',
  // The compositor on SwiftShader's Vulkan too: without it the WebGPU canvas
  // has no shared image to present into, and the device is lost on first use.
  '--enable-features=Vulkan',
  '--use-vulkan=swiftshader',
  '--use-angle=swiftshader',
  '--disable-gpu-sandbox',
  // Headless, frames of a page with a WebGPU canvas come about once a second
  // (animation frames wait for a display that never ticks); unpaced, they come
  // as fast as they are drawn, so play mode's frame loop runs at its own rate.
  '--disable-frame-rate-limit',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Serves build-web/ with tools/serve-web.sh on a free port. stop() ends that
// server by its process id.
export async function startServer() {
  const child = spawn(path.join(REPO, 'tools/serve-web.sh'), ['0'], {
    cwd: REPO,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (found) resolve(found[0]);
    });
    child.on('exit', (code) => reject(new Error(`serve-web.sh ended (${code}): ${errors}`)));
  });
  const stop = () => {
    if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGTERM');
  };
  return { url, stop };
}

// A fresh headless Chromium (its own profile folder, removed on close; its
// processes name it in --user-data-dir). `extraFlags` go after the usual ones;
// `flags` replaces them.
export async function launchBrowser({ flags = CHROMIUM_FLAGS, extraFlags = [], viewport = { width: 160, height: 96 } } = {}) {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'intro-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...flags, ...extraFlags],
    viewport,
    deviceScaleFactor: 1,
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close, profile };
}

// Opens `url` in a new page and waits until the page's state is one of
// `states`; console errors are collected in page.consoleErrors.
export async function openPage(context, url, states, timeout = 120_000) {
  const page = await context.newPage();
  page.consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => page.consoleErrors.push(String(error)));
  await page.goto(url);
  await page.waitForFunction(
    (wanted) => wanted.includes(document.documentElement.dataset.state),
    states,
    { timeout },
  );
  return page;
}

// Has every page of `context` keep window.messagesShown: each message the
// page shows, in order ('' while none is shown).
export async function recordMessages(context) {
  await context.addInitScript(() => {
    window.messagesShown = [];
    document.addEventListener('DOMContentLoaded', () => {
      const line = document.getElementById('message');
      const record = () => {
        const text = line.hidden ? '' : line.textContent;
        if (window.messagesShown.at(-1) !== text) window.messagesShown.push(text);
      };
      record();
      new MutationObserver(record).observe(line, { childList: true, characterData: true, subtree: true, attributes: true });
    });
  });
}
