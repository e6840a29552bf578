// frame_loop.js - play mode's frame loop. On every animation frame it reads
// the song position being heard (the only clock), runs the frame's update
// there and tells both; it draws the frame only once the previous one's GPU
// work is done. On a slow GPU the picture so drops frames instead of falling
// behind the sound, and the page (its state, its position, Escape) stays live.
//
//   const loop = startFrameLoop({ renderer, frameClock, songClock,
//                                 canDraw, onFirstFrame, onSongEnd });
//   loop.stop();
//
// canDraw() is false while the music values are not integrated up to the
// start yet. At the song's end nothing more is drawn: the last picture stays
// that of the last scene fading out, and onSongEnd() is called.

import { demo, setPosition } from './state.js';

export function startFrameLoop({ renderer, frameClock, songClock, canDraw, onFirstFrame, onSongEnd }) {
  let running = true;
  let request = 0;
  let inFlight = false;
  let drawn = null;  // what the canvas shows, or is being drawn

  const draw = (scene, constants) => {
    inFlight = true;
    renderer.draw(scene, constants).then(
      () => {
        inFlight = false;
      },
      (error) => {
        inFlight = false;
        throw error;  // the page's handler of unhandled rejections shows it
      },
    );
    if (drawn === null) onFirstFrame();
    drawn = { scene, ...constants };
  };

  const stop = () => {
    running = false;
    cancelAnimationFrame(request);
  };

  const tick = () => {
    if (!running) return;
    const position = songClock.position();
    setPosition(position / frameClock.sampleRate);
    if (position >= frameClock.songSamples) {
      stop();
      onSongEnd();
      return;
    }
    if (canDraw()) {
      // The frame loop's update runs every frame; the frame is drawn when
      // the GPU is free and it differs from the one shown. (While the sound
      // holds, not rendered that far yet, so does the picture.)
      const { scene, constants } = frameClock.frame(position);
      demo.scene = scene;
      demo.constants = constants;
      const { t, e, ee } = constants;
      const same = drawn !== null && drawn.scene === scene && drawn.t === t && drawn.e === e && drawn.ee === ee;
      if (!inFlight && !same) draw(scene, constants);
    }
    request = requestAnimationFrame(tick);
  };
  request = requestAnimationFrame(tick);
  return { stop };
}
