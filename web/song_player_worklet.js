// song_player_worklet.js - the audio worklet that plays the song as the
// synthesizer's worker hands it over, and tells which song position was
// played at which frame of the audio context.
//
// It plays the frames it holds in order; when it holds none (the song is not
// rendered that far yet) it plays silence and the song position holds, so the
// picture, which follows the played position, can never run ahead of the sound.
//
// Port messages in:  { kind: 'synth', port } (the worker's channel);
// from the worker:   { kind: 'sound', first, frames }.
// Port messages out: { kind: 'played', frame, position, count }: from context
//                    frame `frame` on, song positions position..position+count-1
//                    were played one frame each (runs joined while contiguous).

// Runs of played frames are told at least this often (render quanta).
const REPORT_EVERY = 4;

class SongPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.position = options.processorOptions.startPosition;
    this.queue = [];       // { first, frames } in song order
    this.offset = 0;       // frames of queue[0] already played
    this.run = null;       // the run not told yet
    this.quanta = 0;
    this.port.onmessage = (event) => {
      if (event.data.kind === 'synth') event.data.port.onmessage = (e) => this.receive(e.data);
    };
  }

  receive(message) {
    if (message.kind === 'sound') this.queue.push(message);
  }

  // Plays up to `length` frames into left/right; returns how many it played.
  play(left, right, length) {
    let played = 0;
    while (played < length && this.queue.length > 0) {
      const stretch = this.queue[0];
      const available = stretch.frames.length / 2 - this.offset;
      const n = Math.min(available, length - played);
      for (let i = 0; i < n; i++) {
        left[played + i] = stretch.frames[2 * (this.offset + i)];
        right[played + i] = stretch.frames[2 * (this.offset + i) + 1];
      }
      played += n;
      this.offset += n;
      if (this.offset * 2 === stretch.frames.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    left.fill(0, played);
    right.fill(0, played);
    return played;
  }

  tell(frame, count) {
    const run = this.run;
    if (run && run.frame + run.count === frame && run.position + run.count === this.position) {
      run.count += count;
    } else {
      this.flush();
      this.run = { kind: 'played', frame, position: this.position, count };
    }
  }

  flush() {
    if (this.run) this.port.postMessage(this.run);
    this.run = null;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const played = this.play(left, right ?? new Float32Array(left.length), left.length);
    if (played > 0) {
      this.tell(currentFrame, played);
      this.position += played;
    }
    if (++this.quanta % REPORT_EVERY === 0 || played < left.length) this.flush();
    return true;
  }
}

registerProcessor('song-player', SongPlayer);
