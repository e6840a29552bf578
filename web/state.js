// state.js - where the page is, told to the viewer and to automation.
//
// <html data-state="..."> and window.demo.state carry one of STATES;
// window.demo.position is the song position in seconds; while playing,
// window.demo.scene (0, 1, 2) and window.demo.constants ({ t, x, y, e, ee })
// are those of the frame at that position (drawn, unless the GPU was still
// busy with the one before). The message line says
// in words what the page is doing, or what went wrong.

export const STATES = ['loading', 'ready', 'playing', 'ended', 'still', 'error'];

export const demo = { state: 'loading', position: 0 };
window.demo = demo;

const messageLine = () => document.getElementById('message');

// A URL parameter named in a message, such as ?w=640&h=360.
const PARAMETER = /(\?\S+)/;

// Shows `text` on the page, the URL parameters it names each kept on one
// line; an empty text hides the line.
export function showMessage(text) {
  const line = messageLine();
  line.replaceChildren(
    ...text.split(PARAMETER).map((part, i) => {
      if (i % 2 === 0) return part;
      const parameter = document.createElement('span');
      parameter.className = 'parameter';
      parameter.textContent = part;
      return parameter;
    }),
  );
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
