// play.js - play mode: the click that starts the song, the sound, the clock
// and the frame loop (states ready, playing, ended).
//
// HOOK: the web build's sound side replaces this module. It is called once the
// scenes are compiled, with what the page has set up:
//   startPlay({ device, renderer, params, canvas })
// and owns the page's state from then on.

export async function startPlay() {
  throw new Error('This build of the page shows still frames only (add ?constants=T,E,EE); playing is not in it yet.');
}
