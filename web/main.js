// main.js - the page: checks its parameters, opens WebGPU, compiles the
// scenes, then draws the still frame asked for or hands over to play mode.

import { readParams } from './params.js';
import { openDevice } from './gpu.js';
import { createSceneRenderer } from './scene_renderer.js';
import { loadFrameClock } from './frame_clock.js';
import { trackCanvasSize } from './canvas_size.js';
import { startPlay } from './play.js';
import { snapshotCanvas } from './snapshot.js';
import { demo, setState, fail, showMessage } from './state.js';

async function drawStill(renderer, frameClock, constants) {
  showMessage('Drawing…');
  await renderer.draw(frameClock.sceneOfSceneTime(constants.t), constants);
}

async function main() {
  setState('loading', 'Loading…');
  // The clock's module carries the parameters' rules: every bad one is told
  // before WebGPU is opened and the scenes compile.
  const frameClock = await loadFrameClock();
  const params = readParams(location.search, window, frameClock.rules);
  const canvas = document.getElementById('picture');
  const { device } = await openDevice(fail);
  const context = canvas.getContext('webgpu');
  const format = navigator.gpu.getPreferredCanvasFormat();

  showMessage('Compiling the scenes…');
  let renderer = null;
  trackCanvasSize(canvas, () => renderer?.present());
  renderer = await createSceneRenderer(device, context, format, params.width, params.height,
                                        { scenes: frameClock.scenes, noise: params.builtinSines ? 'builtin' : 'tabled' });

  // The canvas as shown, for anyone who wants the pixels (the tests do).
  demo.snapshot = () => snapshotCanvas(canvas, () => renderer.present());

  if (params.constants) {
    await drawStill(renderer, frameClock, params.constants);
    setState('still', '');
    return;
  }
  await startPlay({ renderer, params, canvas, frameClock });
}

window.addEventListener('error', (event) => fail(event.error ?? event.message));
window.addEventListener('unhandledrejection', (event) => fail(event.reason));
main().catch(fail);
