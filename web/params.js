// params.js - the page's URL parameters, checked, with what is wrong in plain words.
//
//   ?w=640&h=360        picture size (default: the window's size, at most 1920x1080)
//   ?constants=T,E,EE   one still frame of scene time, music phase and flash
//
// Every problem becomes an Error whose message the page shows.

export const PICTURE_MIN_SIDE = 16;
export const PICTURE_MAX_SIDE = 8192;
export const DEFAULT_MAX_WIDTH = 1920;
export const DEFAULT_MAX_HEIGHT = 1080;

// A whole number and nothing else around it.
function wholeNumber(text) {
  return /^\d+$/.test(text) ? Number(text) : NaN;
}

// A decimal number as C's strtod reads one, finite, nothing before or after it.
function decimal(text) {
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text.trim()) || text.trim() !== text) return NaN;
  return Number(text);
}

function side(name, text) {
  const value = wholeNumber(text);
  if (Number.isNaN(value)) {
    throw new Error(`The picture ${name} "${text}" is not a whole number of pixels (try ?w=640&h=360).`);
  }
  if (value < PICTURE_MIN_SIDE || value > PICTURE_MAX_SIDE) {
    throw new Error(`The picture ${name} must be from ${PICTURE_MIN_SIDE} to ${PICTURE_MAX_SIDE} pixels, not ${value}.`);
  }
  return value;
}

// The window's size in device pixels, capped at 1920x1080, at least the smallest picture.
export function defaultPictureSize(win) {
  const scale = win.devicePixelRatio || 1;
  const fit = (length, cap) =>
    Math.max(PICTURE_MIN_SIDE, Math.min(cap, Math.round(length * scale)));
  return { width: fit(win.innerWidth, DEFAULT_MAX_WIDTH), height: fit(win.innerHeight, DEFAULT_MAX_HEIGHT) };
}

// "T,E,EE": three numbers, each within a 32-bit float's range; T not negative.
export function parseConstants(text) {
  const parts = text.split(',');
  const values = parts.map(decimal);
  if (parts.length !== 3 || values.some(Number.isNaN)) {
    throw new Error(`?constants wants three numbers T,E,EE (scene time, music phase, flash), not "${text}".`);
  }
  if (values.some((v) => !Number.isFinite(Math.fround(v)))) {
    throw new Error(`?constants=${text}: every value must be within the range of a 32-bit float (about 3.4e38).`);
  }
  if (values[0] < 0) throw new Error('?constants: the scene time T must not be negative.');
  const [t, e, ee] = values.map(Math.fround);
  return { t, e, ee };
}

// Reads `search` (location.search). Returns { width, height, constants } with
// constants null when the page is to play.
export function readParams(search, win) {
  const query = new URLSearchParams(search);
  let { width, height } = defaultPictureSize(win);
  const w = query.get('w');
  const h = query.get('h');
  if ((w === null) !== (h === null)) {
    throw new Error('Give the picture size as both ?w= and ?h=, e.g. ?w=640&h=360.');
  }
  if (w !== null) {
    width = side('width', w);
    height = side('height', h);
  }
  const constantsText = query.get('constants');
  const constants = constantsText === null ? null : parseConstants(constantsText);
  return { width, height, constants, query };
}
