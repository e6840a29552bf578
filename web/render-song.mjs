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
import { constants } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { randomBytes } from 'node:crypto';
import { parseArgs } from 'node:util';
import createSynthModule from './synth.js';
import { bytesAt } from './wasm_heap.js';

// A stop signal that arrives while the synthesizer loads is kept for later.
const STOP_SIGNALS = ['SIGINT', 'SIGTERM'];
const stopped = { signal: null };
for (const signal of STOP_SIGNALS) {
  process.on(signal, () => {
    stopped.signal = signal;
  });
}

async function loadSynth() {
  try {
    const wasmBinary = readFileSync(new URL('./synth.wasm', import.meta.url));
    return await createSynthModule({ wasmBinary });
  } catch (error) {
    // The exit statuses come with the module; without it, 1, as Node.js ends
    // on any error.
    process.stderr.write(`render-song.mjs: the synthesizer could not be loaded: ${error.message}\n`);
    process.exit(1);
  }
}
const synth = await loadSynth();

// The exit statuses of the native tools (base/exit_status.h).
const EXIT_FAILED = synth._ToolExitFailed();
const EXIT_USAGE = synth._ToolExitUsage();
const stopStatus = (signal) => synth._ToolExitStatusOfSignal(constants.signals[signal]);

const USAGE = `usage: node render-song.mjs [options]
Renders the soundtrack with the synthesizer compiled to WebAssembly.

  -o, --output FILE     write the song as a WAV file (32-bit float, stereo, 44100 Hz);
                        '-' writes it to standard output
  --envelopes FILE      write the envelope record: one row of 32 little-endian
                        32-bit words per 256 samples, plus the spare zero row
  -h, --help            print this text

At least one of -o and --envelopes is needed. Files appear only once they are
complete; a failed or stopped run leaves existing files as they were.
Exit status: 0 done, ${EXIT_FAILED} failed, ${EXIT_USAGE} bad command line, \
${stopStatus('SIGINT')}/${stopStatus('SIGTERM')} stopped by SIGINT/SIGTERM.
`;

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

const breathe = () => new Promise((done) => setImmediate(done));

async function run(argv, outputs) {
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

  if (wav) {
    writeAll(wav, bytesAt(synth, synth._SynthWavHeader(), 0, synth._SynthWavHeaderBytes()));
    writeAll(wav, bytesAt(synth, synth._SynthSoundBuffer(), 0, songSamples * 8));
  }
  if (envelopes) {
    writeAll(envelopes, bytesAt(synth, synth._SynthEnvelopeRecord(), 0, synth._SynthEnvelopeRecordWords() * 4));
  }
  for (const out of outputs) {
    commitOutput(out);
    process.stderr.write(`render-song.mjs: wrote ${out.path === '-' ? 'standard output' : out.path}\n`);
  }
}

async function main() {
  const outputs = [];
  try {
    await run(process.argv.slice(2), outputs);
    if (stopped.signal) {
      outputs.forEach(discardOutput);
      process.stderr.write(`render-song.mjs: stopped by ${stopped.signal}; no file written\n`);
      process.exit(stopStatus(stopped.signal));
    }
  } catch (error) {
    outputs.forEach(discardOutput);
    if (!(error instanceof Failure)) throw error;
    process.stderr.write(`render-song.mjs: ${error.message}\n`);
    process.exit(error.status);
  }
}

await main();
