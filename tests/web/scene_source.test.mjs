// The scenes' WGSL against what it translates: it names the SHA-256 of the
// shaders/scenes.hlsl it was made from, and tools/build-web.sh refuses to
// build from a stale one; the constant block the page writes is the one
// shaders/scene_interface.h lays out for the native hosts.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD_WEB = process.env.BUILD_WEB_DIR ?? path.join(REPO, 'build-web');
const read = (name) => readFileSync(path.join(REPO, name), 'utf8');

// A scratch tree with the tools the check needs and the scenes given.
function scratchTree(folder, hlsl, wgsl) {
  for (const dir of ['tools', 'shaders', 'web']) mkdirSync(path.join(folder, dir), { recursive: true });
  for (const tool of ['build-web.sh', 'check-scenes-wgsl.sh', 'install-packages.sh']) {
    copyFileSync(path.join(REPO, 'tools', tool), path.join(folder, 'tools', tool));
  }
  writeFileSync(path.join(folder, 'shaders/scenes.hlsl'), hlsl);
  writeFileSync(path.join(folder, 'web/scenes.wgsl'), wgsl);
}

function run(script, cwd) {
  return spawnSync('bash', [script], { cwd, encoding: 'utf8' });
}

describe('scene source', () => {
  let folder;
  before(() => (folder = mkdtempSync(path.join(os.tmpdir(), 'intro-scene-source-'))));
  after(() => rmSync(folder, { recursive: true, force: true }));

  it('this tree\'s scenes.wgsl names the scenes.hlsl beside it', () => {
    const result = run(path.join(REPO, 'tools/check-scenes-wgsl.sh'), REPO);
    assert.equal(result.status, 0, result.stderr);
  });

  const hlsl = read('shaders/scenes.hlsl');
  const wgsl = read('web/scenes.wgsl');
  const stale = [
    {
      what: 'a changed scenes.hlsl',
      hlsl: hlsl.replace('p.x-=20', 'p.x-=21'),
      wgsl,
      says: /scenes\.hlsl has changed since .*scenes\.wgsl was translated from it .*carry the change over into .*put the new hash in its 'translates' line/,
    },
    {
      what: 'a scenes.wgsl that names no scenes.hlsl',
      hlsl,
      wgsl: wgsl.replace(/^\/\/ translates .*$/m, ''),
      says: /has no line '\/\/ translates shaders\/scenes\.hlsl sha256 HASH'/,
    },
  ];
  for (const c of stale) {
    it(`tools/build-web.sh refuses ${c.what}, saying what to do, and builds nothing`, () => {
      assert.notEqual(c.hlsl + c.wgsl, hlsl + wgsl, 'the fixture changes one of the two files');
      const tree = path.join(folder, c.what.replaceAll(' ', '-'));
      scratchTree(tree, c.hlsl, c.wgsl);
      const result = run('tools/build-web.sh', tree);
      assert.equal(result.status, 1, result.stderr);
      assert.match(result.stderr, c.says);
      assert.equal(existsSync(path.join(tree, 'build-web')), false);
    });
  }

  it('the page writes the constant block shaders/scene_interface.h lays out', async () => {
    const header = read('shaders/scene_interface.h');
    // The fields in order, and the offsets and the size the header asserts.
    const body = header.match(/struct FrameConstants \{([^}]*)\};/)[1];
    const fields = [...body.matchAll(/^\s*(float|uint32_t)\s+(\w+)(?:\[(\d+)\])?;/gm)].map((m) => ({
      type: m[1], name: m[2], count: Number(m[3] ?? 1),
    }));
    const offsets = Object.fromEntries(
      [...header.matchAll(/offsetof\(FrameConstants, (\w+)\) == (\d+)/g)].map((m) => [m[1], Number(m[2])]));
    const size = Number(header.match(/sizeof\(FrameConstants\) == (\d+)/)[1]);
    assert.deepEqual(fields.map((f) => f.name), ['t', 'x', 'y', 'e', 'ee', 'spare']);

    // The WGSL's struct Frame: the same floats in the same order, the spare
    // words as u32, the same size.
    const frame = wgsl.match(/struct Frame \{([^}]*)\}/)[1];
    const members = [...frame.matchAll(/^\s*(\w+): (f32|u32),/gm)].map((m) => [m[1], m[2]]);
    const expected = fields.flatMap((f) =>
      f.count === 1 ? [[f.name, f.type === 'float' ? 'f32' : 'u32']]
        : Array.from({ length: f.count }, (_, i) => [`${f.name}${i}`, 'u32']));
    assert.deepEqual(members, expected);
    assert.equal(members.length * 4, size);

    // What the renderer uploads, in a block of the size the frame clock's
    // module gives it: each value at its field's offset, the spare words zero.
    const { frameConstants } = await import(pathToFileURL(path.join(REPO, 'web/scene_renderer.js')));
    const { loadFrameClock } = await import(pathToFileURL(path.join(BUILD_WEB, 'frame_clock.js')));
    const { scenes } = await loadFrameClock({ wasmBinary: readFileSync(path.join(BUILD_WEB, 'clock.wasm')) });
    const block = frameConstants({ t: 1.5, e: 2.5, ee: 3.5 }, 640, 360, scenes.constantBytes);
    assert.equal(block.byteLength, size);
    const words = new DataView(block.buffer);
    const wanted = { t: 1.5, x: 640, y: 360, e: 2.5, ee: 3.5 };
    for (const [name, value] of Object.entries(wanted)) {
      assert.equal(words.getFloat32(offsets[name], true), value, `${name} at offset ${offsets[name]}`);
    }
    for (let at = offsets.ee + 4; at < size; at += 4) assert.equal(words.getUint32(at, true), 0);
  });
});
