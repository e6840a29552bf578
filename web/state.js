// state.js - where the page is, told to the viewer and to automation.
//
// <html data-state="..."> and window.demo.state carry one of STATES;
// window.demo.position is the song position in seconds; while playing,
// window.demo.scene (0, 1, 2) and window.demo.constants ({ t, x, y, e, ee })
// are those of the frame drawn last. The message line says
// in words what the page is doing, or what went wrong.

export const STATES = ['loading', 'ready', 'playing', 'ended', 'still', 'error'];

export const demo = { state: 'loading', position: 0 };
window.demo = demo;

const messageLine = () => document.getElementById('message');

// Shows `text` on the page; an empty text hides the line.
export function showMessage(text) {
  const line = messageLine();
  line.textContent = text;
  line.hidden = text === '';
}

export function setState(state, text) {
  if (!STATES.includes(state)) throw new Error(`unknown page state '${state}'`);
  demo.state = state;
  document.documentElement.dataset.state = state;
  if (text !== undefined) showMessage(text);
}

// The one way a failure reaches the viewer: its message on the page, state
// `error`. A later failure does not hide the first one.
export function fail(error) {
  const text = error instanceof Error ? error.message : String(error);
  console.error(text, error?.stack ?? "");
  if (demo.state === 'error') return;
  setState('error', text);
}

export function setPosition(seconds) {
  demo.position = seconds;
}
