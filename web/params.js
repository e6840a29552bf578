// params.js - the page's URL parameters, checked, with what is wrong in plain words.
//
//   ?w=640&h=360        picture size (default: the window's size, at most 1920x1080)
//   ?constants=T,E,EE   one still frame of scene time, music phase and flash
//   ?from=SECONDS       play from this song position, as capture's --from
//   ?sines=builtin      WGSL's own sine and cosine in the noise: the translation's
//                       test against native on the same driver, not for watching
//
// The rules for each value are the native tools' (the frame clock's module
// carries them, see frame_clock.js); this file says which parameters there
// are and how they go together. Every problem becomes an Error whose message
// the page shows.

export const DEFAULT_MAX_WIDTH = 1920;
export const DEFAULT_MAX_HEIGHT = 1080;

// The parameters the page takes, in the order they are named to a viewer.
const PARAMETERS = ['w', 'h', 'constants', 'from', 'sines'];

// The window's size in device pixels, capped at 1920x1080, at least the smallest picture.
export function defaultPictureSize(win, minSide) {
  const scale = win.devicePixelRatio || 1;
  const fit = (length, cap) => Math.max(minSide, Math.min(cap, Math.round(length * scale)));
  return { width: fit(win.innerWidth, DEFAULT_MAX_WIDTH), height: fit(win.innerHeight, DEFAULT_MAX_HEIGHT) };
}

// Each parameter once, and only those the page uses.
function checkNames(query) {
  const seen = new Set();
  for (const name of query.keys()) {
    if (!PARAMETERS.includes(name)) {
      const known = PARAMETERS.map((p) => `?${p}=`).join(', ');
      throw new Error(`?${name}= is not a parameter of this page, so it would not be used (it takes ${known}).`);
    }
    if (seen.has(name)) throw new Error(`?${name}= is given twice; give it once.`);
    seen.add(name);
  }
}

// Reads `search` (location.search) with `rules` (the frame clock's). Returns
// { width, height, constants, fromSeconds, builtinSines }: constants null when
// the page is to play, fromSeconds null when it plays from the beginning.
export function readParams(search, win, rules) {
  const query = new URLSearchParams(search);
  checkNames(query);
  let { width, height } = defaultPictureSize(win, rules.minSide);
  const w = query.get('w');
  const h = query.get('h');
  if ((w === null) !== (h === null)) {
    throw new Error('Give the picture size as both ?w= and ?h=, e.g. ?w=640&h=360.');
  }
  if (w !== null) {
    width = rules.side(0, w);
    height = rules.side(1, h);
  }
  const constantsText = query.get('constants');
  const fromText = query.get('from');
  if (constantsText !== null && fromText !== null) {
    throw new Error('?from= is not used with ?constants=: a still frame has no start in the song. Give one of them.');
  }
  const constants = constantsText === null ? null : rules.constants(constantsText);
  const fromSeconds = fromText === null ? null : rules.from(fromText);
  const sinesText = query.get('sines');
  if (sinesText !== null && sinesText !== 'builtin') {
    throw new Error(`?sines=${sinesText} is not a choice: ?sines=builtin is the only one (leave it out to watch the demo).`);
  }
  return { width, height, constants, fromSeconds, builtinSines: sinesText === 'builtin' };
}
