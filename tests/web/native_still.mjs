// The native capture's still of the same constants, for the page's pictures
// to be compared with: `capture --constants` at the page's size, on the
// Vulkan driver the environment names (lavapipe unless told).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { REPO } from './browser.mjs';
import { readPng } from './png.mjs';

const CAPTURE = process.env.INTRO_CAPTURE ?? path.join(REPO, 'build/tools/capture/capture');

// The RGB bytes of the still of `constants` ("T,E,EE"), written into `folder`.
export function nativeStill(constants, folder, width, height, environment = {}) {
  const file = path.join(folder, `${constants}.png`);
  execFileSync(CAPTURE, ['--constants', constants, '-o', file, '--size', `${width}x${height}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...environment },
  });
  const png = readPng(file);
  assert.deepEqual([png.width, png.height], [width, height]);
  return png.rgb;
}
