// render-song.mjs (the WebAssembly synthesizer under Node.js) against the
// native render-song: the same files byte for byte, the same refusals, and
// existing files left alone by a refused or stopped run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createHash } from 'node:crypto';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const NODE_RENDER = path.join(process.env.BUILD_WEB_DIR ?? path.join(REPO, 'build-web'), 'render-song.mjs');
const NATIVE_RENDER = process.env.NATIVE_RENDER_SONG ?? path.join(REPO, 'build/tools/render-song/render-song');

function scratchFolder(t) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'render-song-mjs-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

const renderNode = (args, cwd) => spawnSync(process.execPath, [NODE_RENDER, ...args], { cwd, encoding: 'utf8' });

test('the WAV file and the envelope record equal render-song\'s, byte for byte', (t) => {
  assert.ok(existsSync(NATIVE_RENDER), `native render-song missing at ${NATIVE_RENDER}`);
  const folder = scratchFolder(t);
  const native = spawnSync(NATIVE_RENDER, ['-o', 'native.wav', '--envelopes', 'native.bin'], { cwd: folder });
  assert.equal(native.status, 0, String(native.stderr));
  // The envelope record goes through a symbolic link, which stays a link.
  writeFileSync(path.join(folder, 'web.bin'), 'old');
  symlinkSync('web.bin', path.join(folder, 'link.bin'));
  const web = renderNode(['-o', 'web.wav', '--envelopes', 'link.bin'], folder);
  assert.equal(web.status, 0, web.stderr);
  assert.ok(lstatSync(path.join(folder, 'link.bin')).isSymbolicLink(), 'the link was replaced by a file');
  for (const [ours, theirs] of [['web.wav', 'native.wav'], ['web.bin', 'native.bin']]) {
    const a = readFileSync(path.join(folder, ours));
    const b = readFileSync(path.join(folder, theirs));
    assert.equal(a.length, b.length, `${ours} has ${a.length} bytes, ${theirs} ${b.length}`);
    if (!a.equals(b)) assert.fail(`${ours} first differs from ${theirs} at byte ${a.findIndex((byte, i) => byte !== b[i])}`);
  }
  assert.deepEqual(readdirSync(folder).sort(), ['link.bin', 'native.bin', 'native.wav', 'web.bin', 'web.wav']);
});

test('the WAV file through a pipe on standard output is the same, whole', (t) => {
  const folder = scratchFolder(t);
  const native = spawnSync(NATIVE_RENDER, ['-o', 'native.wav'], { cwd: folder });
  assert.equal(native.status, 0, String(native.stderr));
  // The reader here takes the pipe's contents only now and then, so it fills.
  const web = spawnSync(process.execPath, [NODE_RENDER, '-o', '-'], { cwd: folder, maxBuffer: 1 << 27 });
  assert.equal(web.status, 0, String(web.stderr));
  const expected = readFileSync(path.join(folder, 'native.wav'));
  assert.equal(web.stdout.length, expected.length);
  assert.ok(web.stdout.equals(expected), 'the piped WAV differs from render-song\'s');
});

test('a bad command line is refused with exit 2 and one line, and touches no file', (t) => {
  const folder = scratchFolder(t);
  writeFileSync(path.join(folder, 'song.wav'), 'kept');
  symlinkSync('song.wav', path.join(folder, 'link.wav'));
  const cases = [
    { args: [], says: /nothing to do/ },
    { args: ['-o'], says: /-o/ },
    { args: ['-o', ''], says: /-o needs a file name/ },
    { args: ['--envelopes', '-'], says: /standard output/ },
    { args: ['--bogus', 'x'], says: /--bogus/ },
    { args: ['-o', 'song.wav', 'extra'], says: /extra/ },
    { args: ['-o', 'song.wav', '--envelopes', './song.wav'], says: /both name/ },
    { args: ['-o', 'link.wav', '--envelopes', 'song.wav'], says: /both name/ },
  ];
  for (const { args, says } of cases) {
    const run = renderNode(args, folder);
    assert.equal(run.status, 2, `${args.join(' ')}: exit ${run.status}\n${run.stderr}`);
    assert.match(run.stderr, /^render-song\.mjs: .*\(see --help\)\n$/, args.join(' '));
    assert.match(run.stderr, says, args.join(' '));
  }
  assert.deepEqual(readdirSync(folder).sort(), ['link.wav', 'song.wav']);
  assert.equal(readFileSync(path.join(folder, 'song.wav'), 'utf8'), 'kept');
});

test('an output that cannot be written fails with exit 1 and leaves the other output as it was', (t) => {
  const folder = scratchFolder(t);
  mkdirSync(path.join(folder, 'a-folder'));
  writeFileSync(path.join(folder, 'env.bin'), 'kept');
  const run = renderNode(['--envelopes', 'env.bin', '-o', 'a-folder'], folder);
  assert.equal(run.status, 1, run.stderr);
  assert.match(run.stderr, /cannot write 'a-folder'/);
  assert.deepEqual(readdirSync(folder).sort(), ['a-folder', 'env.bin']);
  assert.equal(readFileSync(path.join(folder, 'env.bin'), 'utf8'), 'kept');
});

test('a run stopped by SIGTERM exits 143 and leaves the existing file and no temporary one', async (t) => {
  const folder = scratchFolder(t);
  writeFileSync(path.join(folder, 'song.wav'), 'kept');
  const child = spawn(process.execPath, [NODE_RENDER, '-o', 'song.wav'], { cwd: folder });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  // The temporary file is made before the song is rendered: stop the render then.
  while (!readdirSync(folder).some((name) => name.endsWith('.tmp'))) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  process.kill(child.pid, 'SIGTERM');
  assert.equal(await ended, 143, stderr);
  assert.match(stderr, /stopped by SIGTERM; no file written/);
  assert.deepEqual(readdirSync(folder), ['song.wav']);
  assert.equal(readFileSync(path.join(folder, 'song.wav'), 'utf8'), 'kept');
});

test('the unit machine in WebAssembly renders the pinned soundtrack too', async () => {
  // The straight-line programs are the default (above); the unit machine, the
  // path of any other song, must give the same bits: the digests the native
  // soundtrack test pins.
  const pinned = readFileSync(path.join(REPO, 'tests/song_soundtrack_test.cpp'), 'utf8');
  const digest = (name) => pinned.match(new RegExp(`${name} = "([0-9a-f]{64})"`))[1];
  const { default: createSynthModule } = await import(pathToFileURL(path.join(path.dirname(NODE_RENDER), 'synth.js')));
  const wasmBinary = readFileSync(path.join(path.dirname(NODE_RENDER), 'synth.wasm'));
  const synth = await createSynthModule({ wasmBinary });
  assert.equal(synth._SynthUseBuiltInSong(0), 1, 'the unit machine could not be selected');
  const samples = synth._SynthSongSamples();
  assert.equal(synth._SynthRenderTo(samples), samples);
  const sha256 = (at, bytes) => createHash('sha256').update(synth.HEAPU8.subarray(at, at + bytes)).digest('hex');
  assert.equal(sha256(synth._SynthSoundBuffer(), samples * 8), digest('SOUND_SHA256'));
  assert.equal(sha256(synth._SynthEnvelopeRecord(), synth._SynthEnvelopeRecordWords() * 4), digest('ENVELOPES_SHA256'));
});
