#!/usr/bin/env node
// render-song.mjs - the soundtrack rendered by the WebAssembly synthesizer under
// Node.js, written as the same WAV file and envelope record as render-song:
//
//   node build-web/render-song.mjs -o song.wav [--envelopes env.bin]
//
// Every output is written under a temporary name beside its final one and
// renamed into place only once all of them are complete; a failed or stopped
// run leaves existing files as they were.

import { closeSync, openSync, readFileSync, realpathSync, renameSync, statSync, unlinkSync, writeSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { randomBytes } from 'node:crypto';
import { parseArgs } from 'node:util';
import createSynthModule from './synth.js';

const USAGE = `usage: node render-song.mjs [options]
Renders the soundtrack with the synthesizer compiled to WebAssembly.

  -o, --output FILE     write the song as a WAV file (32-bit float, stereo, 44100 Hz);
                        '-' writes it to standard output
  --envelopes FILE      write the envelope record: one row of 32 little-endian
                        32-bit words per 256 samples, plus the spare zero row
  -h, --help            print this text

At least one of -o and --envelopes is needed. Files appear only once they are
complete; a failed or stopped run leaves existing files as they were.
Exit status: 0 done, 1 failed, 2 bad command line, 130/143 stopped by SIGINT/SIGTERM.
`;

const EXIT_FAILED = 1;
const EXIT_USAGE = 2;
const STOP_STATUS = { SIGINT: 130, SIGTERM: 143 };

// Samples rendered between looks at the event loop (where a stop signal lands).
const RENDER_STRETCH = 262144;

// "ENOENT: no such file or directory, open 'x.tmp'" -> "no such file or directory".
const reasonOf = (error) => error.message.replace(/^[A-Z]+: /, '').replace(/, \w+ '.*'$/, '');

class Failure extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The file a path reaches, through links where they lead somewhere.
function fileNamed(path) {
  try {
    return realpathSync(path);
  } catch {
    return resolve(path);
  }
}

function readOptions(argv) {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      options: {
        output: { type: 'string', short: 'o' },
        envelopes: { type: 'string' },
        help: { type: 'boolean', short: 'h' },
      },
      strict: true,
      allowPositionals: false,
    });
  } catch (error) {
    throw new Failure(EXIT_USAGE, `${error.message} (see --help)`);
  }
  const { output, envelopes, help } = parsed.values;
  if (help) return { help: true };
  for (const [name, value] of [['-o', output], ['--envelopes', envelopes]]) {
    if (value === '') throw new Failure(EXIT_USAGE, `${name} needs a file name (see --help)`);
  }
  if (output === undefined && envelopes === undefined) {
    throw new Failure(EXIT_USAGE, 'nothing to do: give -o FILE and/or --envelopes FILE (see --help)');
  }
  if (envelopes === '-') throw new Failure(EXIT_USAGE, '--envelopes cannot go to standard output (see --help)');
  if (output !== undefined && envelopes !== undefined && fileNamed(output) === fileNamed(envelopes)) {
    throw new Failure(EXIT_USAGE, `-o and --envelopes both name '${output}' (see --help)`);
  }
  return { output, envelopes };
}

// An output under a temporary name beside the file `path` names ("song.wav.3f9a0c1d.tmp"),
// or written in place when it is standard output or not a regular file. Through
// a symbolic link, the file it points to is replaced and the link kept.
function openOutput(path) {
  if (path === '-') return { path, fd: process.stdout.fd, inPlace: true };
  let existing = null;
  let target = path;
  try {
    existing = statSync(path);
    target = realpathSync(path);
  } catch {
    // not there yet (or a link to nothing: the link itself is replaced)
  }
  try {
    if (existing?.isDirectory()) throw new Error('it is a folder');
    if (existing && !existing.isFile()) return { path, fd: openSync(path, 'w'), inPlace: true };
    const writePath = join(dirname(target), `${basename(target)}.${randomBytes(4).toString('hex')}.tmp`);
    return { path, target, writePath, fd: openSync(writePath, 'wx', 0o666), inPlace: false };
  } catch (error) {
    throw new Failure(EXIT_FAILED, `cannot write '${path}': ${reasonOf(error)}`);
  }
}

function discardOutput(out) {
  if (out.inPlace || out.fd === null) return;
  try {
    closeSync(out.fd);
  } catch {
    // already closed
  }
  out.fd = null;
  try {
    unlinkSync(out.writePath);
  } catch {
    // already gone
  }
}

// For waiting a millisecond at a time on a full pipe.
const PAUSE = new Int32Array(new SharedArrayBuffer(4));

function writeAll(out, bytes) {
  for (let done = 0; done < bytes.length; ) {
    try {
      done += writeSync(out.fd, bytes, done, bytes.length - done);
    } catch (error) {
      // Standard output may be a pipe that Node.js does not block on: when it
      // is full, wait for the reader instead of giving up.
      if (error.code === 'EAGAIN') {
        Atomics.wait(PAUSE, 0, 0, 1);
        continue;
      }
      throw new Failure(EXIT_FAILED, `cannot write '${out.path}': ${reasonOf(error)}`);
    }
  }
}

function commitOutput(out) {
  if (out.inPlace) return;
  try {
    closeSync(out.fd);
    out.fd = null;
    renameSync(out.writePath, out.target);
  } catch (error) {
    throw new Failure(EXIT_FAILED, `cannot write '${out.path}': ${reasonOf(error)}`);
  }
}

async function loadSynth() {
  const wasmBinary = readFileSync(new URL('./synth.wasm', import.meta.url));
  return createSynthModule({ wasmBinary });
}

const breathe = () => new Promise((done) => setImmediate(done));

async function run(argv, outputs, stopped) {
  const options = readOptions(argv);
  if (options.help) {
    process.stdout.write(USAGE);
    return;
  }
  // Outputs are opened before the long render, so a bad path shows at once.
  const wav = options.output === undefined ? null : openOutput(options.output);
  if (wav) outputs.push(wav);
  const envelopes = options.envelopes === undefined ? null : openOutput(options.envelopes);
  if (envelopes) outputs.push(envelopes);

  const synth = await loadSynth();
  if (!synth._SynthUseBuiltInSong(1)) throw new Failure(EXIT_FAILED, 'the built-in song failed its check');
  const songSamples = synth._SynthSongSamples();
  const start = performance.now();
  for (let done = 0; done < songSamples; ) {
    done = synth._SynthRenderTo(Math.min(songSamples, done + RENDER_STRETCH));
    await breathe();
    if (stopped.signal) return;
  }
  const seconds = (performance.now() - start) / 1000;
  const songSeconds = songSamples / synth._SynthSampleRate();
  process.stderr.write(
    `render-song.mjs: rendered ${songSeconds.toFixed(2)} s of audio in ${seconds.toFixed(2)} s ` +
      `(${(songSeconds / seconds).toFixed(1)} times real time)\n`,
  );

  const heap = synth.HEAPU8;
  if (wav) {
    const header = synth._SynthWavHeader();
    writeAll(wav, heap.subarray(header, header + synth._SynthWavHeaderBytes()));
    const sound = synth._SynthSoundBuffer();
    writeAll(wav, heap.subarray(sound, sound + songSamples * 8));
  }
  if (envelopes) {
    const record = synth._SynthEnvelopeRecord();
    writeAll(envelopes, heap.subarray(record, record + synth._SynthEnvelopeRecordWords() * 4));
  }
  for (const out of outputs) {
    commitOutput(out);
    process.stderr.write(`render-song.mjs: wrote ${out.path === '-' ? 'standard output' : out.path}\n`);
  }
}

async function main() {
  const outputs = [];
  const stopped = { signal: null };
  for (const signal of Object.keys(STOP_STATUS)) {
    process.on(signal, () => {
      stopped.signal = signal;
    });
  }
  try {
    await run(process.argv.slice(2), outputs, stopped);
    if (stopped.signal) {
      outputs.forEach(discardOutput);
      process.stderr.write(`render-song.mjs: stopped by ${stopped.signal}; no file written\n`);
      process.exit(STOP_STATUS[stopped.signal]);
    }
  } catch (error) {
    outputs.forEach(discardOutput);
    if (!(error instanceof Failure)) throw error;
    process.stderr.write(`render-song.mjs: ${error.message}\n`);
    process.exit(error.status);
  }
}

await main();
