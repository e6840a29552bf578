// input.js - play mode's keys and clicks: a click or Enter asks for play,
// Escape for a stop, and F or the corner button toggles full screen.

import { installFullScreenToggle } from './full_screen.js';

// onPlay(timeStamp) gets the event's time (performance.now() clock).
export function installPlayInput({ onPlay, onStop }) {
  installFullScreenToggle();
  window.addEventListener('click', (event) => onPlay(event.timeStamp));
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') onStop();
    else if (event.key === 'Enter') onPlay(event.timeStamp);
  });
}
