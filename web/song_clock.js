// song_clock.js - the song position that is being heard now, from what the
// song player says it played and the audio context's output clock.
//
// The player tells runs: from context frame F on, song positions P, P+1, ...
// P+n-1. The frame being heard now is the context's output timestamp; its song
// position is read off the run that covers it. Before a run covers it, and in
// silence after one, the position holds: it never runs ahead of the sound.

export function createSongClock(audioContext, startPosition) {
  const runs = [];  // in context-frame order
  let held = startPosition;

  // The context frame being heard now.
  const heardFrame = () => {
    const stamp = audioContext.getOutputTimestamp?.();
    const time = stamp && stamp.contextTime > 0 ? stamp.contextTime : audioContext.currentTime;
    return Math.floor(time * audioContext.sampleRate);
  };

  return {
    addRun(run) {
      runs.push(run);
    },
    // The song position heard at context frame `frame` (default: now).
    position(frame = heardFrame()) {
      // A run is wholly heard once a later one has begun: drop it.
      while (runs.length > 1 && runs[1].frame <= frame) runs.shift();
      const run = runs[0];
      if (run && run.frame <= frame) held = run.position + Math.min(frame - run.frame, run.count);
      return held;
    },
  };
}
