// scene_pick.js - which scene a scene time shows, decided as the frame loop
// decides it: from the song position of that time, in single precision.

export const SAMPLES_PER_TIME_UNIT = 220480;
export const UNITS_PER_SCENE = 6;
export const SCENE_COUNT = 3;
const MAX_POSITION = 4294967295;

// The scene (0, 1, 2: P1, P2, P3) at song position `position` (samples).
export function sceneOfPosition(position) {
  const T = Math.fround(Math.fround(position) / SAMPLES_PER_TIME_UNIT);
  return Math.trunc(Math.fround(T / UNITS_PER_SCENE)) % SCENE_COUNT;
}

// The scene of scene time `t` (t = 10 T): the position of that time, rounded
// to a whole sample, picks it.
export function sceneOfSceneTime(t) {
  const position = Math.round((Math.fround(t) * SAMPLES_PER_TIME_UNIT) / 10);
  return sceneOfPosition(Math.min(position, MAX_POSITION));
}
