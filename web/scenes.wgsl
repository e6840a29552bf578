// scenes.wgsl - a translation into WGSL of shaders/scenes.hlsl, the demo's three
// scenes, for WebGPU, which takes no HLSL. The browser tests compare its
// pictures of every scene in both passes with the native renderer's, and the
// build refuses it when the HLSL has changed since (the hash below).
//
// translates shaders/scenes.hlsl sha256 74a06d1fa3f3a7bd1c773c06a4548ad776b5e59ba713c2ecdec8c9b6d48b0e8d
//
// It follows the HLSL line by line, its macros written out as functions where
// their text expands cleanly and inline where it does not (V's and E's last
// argument is pasted in unbracketed: see the notes there). HLSL's fmod keeps
// the sign of x, frac is x - floor(x), lerp is mix. The noise N takes its
// lattice values sin(cos(K)*K) from noiseLattice, which the page appends: read
// from the table it filled (noise_table.wgsl), or worked out with sines that
// keep their precision at large arguments as the native drivers' do
// (scene_sines.wgsl). Each scene's march takes its steps and its surface
// normals' distances in one loop (see marchPoint).

struct Frame {
  t: f32,   // scene time
  x: f32,   // width in pixels
  y: f32,   // height in pixels
  e: f32,   // music phase
  ee: f32,  // flash
  spare0: u32,
  spare1: u32,
  spare2: u32,
}

@group(0) @binding(0) var<uniform> F: Frame;
@group(0) @binding(1) var w: texture_storage_2d<rgba8unorm, write>;

const PI: f32 = 3.14159265358979;

// Distances of the last M3 call to each of scene three's parts.
var<private> D: vec4f;

fn fmod(a: f32, b: f32) -> f32 { return a - b * trunc(a / b); }
fn fmod2(a: vec2f, b: f32) -> vec2f { return a - b * trunc(a / b); }

// Smooth minimum of a and b, sharpness c.
fn S(a: f32, b: f32, c: f32) -> f32 { return -log(exp(-c * b) + exp(-c * a)) / c; }

// The hue a, moved towards white by b; the caller multiplies by the third
// argument itself, since V(a,b,c) pastes c in as `...*c` without brackets.
fn V(a: f32, b: f32) -> vec3f {
  return mix(saturate(abs(fract(a + vec3f(1, 2, 3) / 3) * 6 - 3) - 1), vec3f(1), b);
}

// a turned by angle b.
fn W(a: vec2f, b: f32) -> vec2f { return cos(b) * a + sin(b) * vec2f(-a.y, a.x); }

// a folded into the sector of b sectors about the second axis.
fn WW(a: vec2f, b: f32) -> vec2f {
  let c = W(a, -PI / (b * 2));
  return W(a, floor(atan2(c.x, c.y) / PI * b) * (PI / b));
}

fn B(a: vec3f, b: f32) -> f32 { return length(a) - b; }

// H(a,b,c) = max(max(a.x+a.y*.5,a.y)-b,a.z-c)
fn H(a: vec3f, b: f32, c: f32) -> f32 { return max(max(a.x + a.y * .5, a.y) - b, a.z - c); }

// H and C with an infinite third side, which never wins the max: the term is
// left out, as WGSL cannot spell 1.#INF.
fn Hinf(a: vec3f, b: f32) -> f32 { return max(a.x + a.y * .5, a.y) - b; }
// C(a, float3(1.#INF, b, 1.#INF)) = abs(a.y) - b
fn Cslab(a: vec3f, b: f32) -> f32 { return abs(a.y) - b; }

// The noise's lattice values sin(cos(K)*K) at K and at 1+K (noiseLattice).
struct NoiseLattice {
  at: vec4f,
  next: vec4f,
}

fn N(p: vec3f) -> f32 {
  let i = floor(p);
  let f = p - i;
  let s = cos(f * PI) * -.5 + .5;
  let lattice = noiseLattice(dot(i, vec3f(1, 57, 21)) + vec4f(0, 57, 21, 78));
  var A = mix(lattice.at, lattice.next, s.x);
  A = vec4f(mix(A.xz, A.yw, s.y), A.zw);
  return mix(A.x, A.y, s.z);
}

fn O(p0: vec3f) -> f32 {
  var p = p0;
  var a: f32 = 0;
  var b: f32 = 1;
  for (var k = 0; k < 8; k++) {
    a += (N(p) + 1) * b;
    b *= .5;
    p *= 2;
  }
  return saturate(a / 3.5);
}

// The fine grooves: abs(floor(9*N(q)))%9<2 ? 0 : depth (a float %, sign of x).
fn groove(q: vec3f, depth: f32) -> f32 {
  return select(depth, 0, abs(floor(9 * N(q))) % 9 < 2);
}

// ---------------------------------------------------------------- scene one

fn L(p0: vec3f, a0: f32, b: f32) -> f32 {
  var p = p0;
  p.x -= 20;
  p.x = fmod(p.x + 4000, 40) - 20;
  let a = a0 + .025 * p.z - F.t - 99 * F.e;
  p.x += 14 * sin(a);
  p.y += 9 * cos(a);
  // E(p,1+.3*sin(...),b) = max(length(p.xy)-1+.3*sin(...),abs(p.z)-b): the
  // radius is pasted in unbracketed.
  return max(length(p.xy) - 1 + .3 * sin(.2 * p.z + F.t + 222 * F.e), abs(p.z) - b);
}

// The lights' distances L at the point of the last M call, which the colour
// of a surface reads: M's last call before it is at the surface point itself.
var<private> lights: vec4f;

fn M(p0: vec3f) -> f32 {
  var p = p0;
  lights = vec4f(L(p, 0, 10000), L(p, 1.5, 10500), L(p, 3, 10250), L(p, 4.5, 10750));
  let T = .5 * min(min(min(lights.x, lights.y), lights.z), lights.w);
  p = vec3f(fmod2(p.xz + 40000, 40) - 20, p.y).xzy;
  p.y = abs(p.y);
  return min(S(abs(p.y - 11), max(length(p.xz) - 4 + sin(p.y - 666 * F.e), p.y - 22), .2), T) -
         groove(2 * p, .02);
}

// Pixel position on the screen: -1..1 across, the height in proportion.
fn screen(v: vec3u) -> vec2f {
  let size = vec2f(F.x, F.y);
  return (vec2f(v.xy) / size - .5) * (size / F.x) * 2;
}

fn inside(v: vec3u) -> bool {
  let size = textureDimensions(w);
  return v.x < size.x && v.y < size.y;
}

// A pixel's colour, written once at the end of each scene; the noise then says
// whether this pixel's values were all at hand (noiseDone).
fn put(v: vec3u, colour: vec4f) {
  textureStore(w, v.xy, saturate(colour));
  noiseDone();
}

// The scenes' march calls its distance function once a turn of its loop: a
// step along the ray (normalAt < 0), or one of the four points of a surface
// normal (normalAt 0 to 3) where a step found the surface; i counts the steps
// alone. The values are the HLSL's, and the compiled scene holds one copy of
// the distance function where the HLSL calls it five times; on SIMD hardware
// the pixels that found a surface take their normal's points while the
// others go on marching, where the HLSL's pixels would wait for them.
//
// The point of a turn: p for a step; for a normal, p moved by `step` along
// x, y and z, then p itself, as the HLSL's n-M(p), which leaves scene
// three's D at p. Scene three takes one more turn at p before that last one,
// for its sky's texture (see P3).
fn marchPoint(p: vec3f, normalAt: i32, step: f32) -> vec3f {
  let moved = p + vec3f(f32(normalAt == 0), f32(normalAt == 1), f32(normalAt == 2)) * step;
  return select(moved, p, normalAt < 0 || normalAt >= 3);
}

fn normalSlot(normalAt: i32) -> vec4<bool> { return vec4i(normalAt) == vec4i(0, 1, 2, 3); }

@compute @workgroup_size(16, 16, 1)
fn P1(@builtin(global_invocation_id) v: vec3u) {
  if (!inside(v)) { return; }
  let t = F.t;
  let e = F.e;
  let u = screen(v);
  let q = vec3f(6 * sin(.13 * t + 17 * e), 6 * cos(.17 * t + 13 * e), 9 * t + 2222 * e - 11111);
  var p = q;
  var r = normalize(vec3f(u, select(1 - length(u), 1, t < 180)));
  var n: vec3f;
  var c = vec3f(0);
  r = vec3f(W(r.xz, select(3., .7, t < 180) * sin(.07 * t + 9 * e)), r.y).xzy;
  r = vec3f(r.x, W(r.yz, .2 * cos(.1 * t + 7 * e)));
  r = vec3f(W(r.xy, sin(.02 * t + 33 * e)), r.z);
  var d: f32;
  var z: f32 = 0;
  var i = 0;
  var j = 1;
  var m: vec4f;
  var normalAt = -1;
  loop {
    if (normalAt < 0) {
      i++;
      if (!(i < 666 && z < 333)) { break; }
    }
    let measured = M(marchPoint(p, normalAt, .05));
    if (normalAt < 0) {
      d = measured;
      p += r * d * f32(j);
      z = length(p - q);
      if (d < .01) { normalAt = 0; }
      continue;
    }
    m = select(m, vec4f(measured), normalSlot(normalAt));
    normalAt++;
    if (normalAt < 4) { continue; }
    normalAt = -1;
    n = normalize(m.xyz - m.w);
    c += (V(.1 * t, .5) * 4 / exp(.2 * lights.x) +
          V(.1 * t + .25, .5) * 4 / exp(.2 * lights.y) +
          V(.1 * t + .5, .5) * 4 / exp(.2 * lights.z) +
          V(.1 * t + .75, .5) * 4 / exp(.2 * lights.w)) *
         select(.15 + .5 * F.ee, 1, j < 2);
    j++;
    if (j > 4) { break; }
    r = reflect(r, n);
    p += r * .02;
  }
  c /= 4;
  c = mix(c, pow(c, vec3f(5)), .5);
  put(v, vec4f(pow(c, vec3f(.45)), 1) * saturate(1.1 - length(u)));
}

// ---------------------------------------------------------------- scene two

fn L2(p0: vec3f) -> f32 {
  let t = F.t;
  let e = F.e;
  var p = p0 - vec3f(.25 * sin(.17 * t + 13 * e), .25 * cos(.13 * t + 17 * e), 3 * t + 333 * e);
  p.z -= 9 + 7 * sin(t + 33 * e + .5 * F.ee);
  p.z *= 4;
  return B(p, .0001);
}

fn M2(p0: vec3f) -> f32 {
  let t = F.t;
  let e = F.e;
  var p = p0;
  let pp = p;
  let s = floor(p.z / 2);
  let k = 6 - 4 * sin(.15 * t + 15 * e);
  p = vec3f(W(p.xy, 6 * sin(.1 * s)), p.z);
  p.z = fmod(p.z + 80, 2) - 1;
  p.x = fmod(p.x + 80, 8) - 4;
  p = vec3f(WW(p.xy, 12), p.z);
  p.y -= 3 + 1.5 * cos(.23 * s + .15 * t + 5 * e);
  return .5 * S(max(S(H(abs(p.yzx), .25, 1), H(abs(p.xzy), 1e-9, 3), k), -B(vec3f(pp.xy, 0), .5)),
                -Hinf(abs(pp), 7.5), 1) -
         groove(9 * p, .002);
}

@compute @workgroup_size(16, 16, 1)
fn P2(@builtin(global_invocation_id) v: vec3u) {
  if (!inside(v)) { return; }
  let t = F.t;
  let e = F.e;
  let u = screen(v);
  let q = vec3f(.25 * sin(.17 * t + 13 * e), .25 * cos(.13 * t + 17 * e), 3 * t + 333 * e);
  var p = q;
  var r = normalize(vec3f(u, select(1 - length(u), 1, t < 180)));
  let l = vec3f(.5, .7, -1);
  let ll = vec3f(-.5, -.7, 1);
  var n: vec3f;
  var c = vec3f(0);
  var g: vec3f;
  r = vec3f(W(r.xz, .6 * sin(.13 * t + 17 * e)), r.y).xzy;
  r = vec3f(r.x, W(r.yz, .4 * cos(.17 * t + 13 * e)));
  r = vec3f(W(r.xy, 6 * sin(.05 * t + 7 * e)), r.z);
  r = vec3f(abs(r.xy), r.z);
  var d: f32;
  var z: f32 = 0;
  var s: f32;
  var i = 0;
  var j = 1;
  var m: vec4f;
  var normalAt = -1;
  loop {
    if (normalAt < 0) {
      i++;
      if (!(i < 222 && z < 55)) { break; }
    }
    let measured = M2(marchPoint(p, normalAt, .01));
    if (normalAt < 0) {
      d = measured;
      p += r * d * f32(j);
      z = length(p - q);
      if (d < .01) { normalAt = 0; }
      continue;
    }
    m = select(m, vec4f(measured), normalSlot(normalAt));
    normalAt++;
    if (normalAt < 4) { continue; }
    normalAt = -1;
    n = normalize(m.xyz - m.w);
    s = floor(p.z / 2);
    g = reflect(r, n) * .75 + .25;
    c += (V(.13 * s, .5) * 1 * mix(saturate(dot(n, l)), saturate(dot(n, ll)), .5) +
          pow(saturate(dot(g, l)), 9) * V(.6, .5) * 1 +
          pow(saturate(dot(g, ll)), 9) * V(.1, .5) * 1 +
          V(.13 * s, .5) * 2 / exp(.25 * L2(p))) *
         select(.3, 1, j < 2);
    j++;
    if (j > 4) { break; }
    r = reflect(r, n);
    p += r * .02;
  }
  c = mix(c, pow(c, vec3f(7)), .5);
  c = mix(c, V(9 * e, .2) * 3 / exp((1 - z / 55) * 3), vec3f(.75));
  put(v, vec4f(pow(c / 4, vec3f(.45)), 1) * saturate(3.5 - length(u * 3)));
}

// -------------------------------------------------------------- scene three

fn L3(p0: vec3f) -> f32 {
  let t = F.t;
  let e = F.e;
  var p = p0 - vec3f(-70 * sin(.13 * t + 17 * e), 40 - 15 * cos(.17 * t + 13 * e), 90 - 60 * sin(.3 * t + 55 * e));
  p = vec3f(W(p.xy, .3 * cos(.13 * t + 17 * e)), p.z);
  p = vec3f(p.x, W(p.yz, .3 * cos(.17 * t + 13 * e)));
  let a = B(p, 6);
  p.y *= 5;
  p.y += 6;
  return S(B(p, 15), a, .25);
}

// The point of the texture O that M3 takes at p0.
fn M3TexturePoint(p0: vec3f) -> vec3f {
  var p = p0;
  p.z = p.z + 9 * F.t + 999 * F.e;
  return vec3f(p.x, .5 * p.y, p.z) * .08 + 9 * F.e;
}

// a: O at M3TexturePoint(p0), which the caller works out (see P3).
fn M3(p0: vec3f, a: f32) -> f32 {
  let t = F.t;
  let e = F.e;
  var p = p0;
  D.x = L3(p);
  D.y = -B(p, 177);
  p.z = p.z + 9 * t + 999 * e;
  D.z = Cslab(abs(p), 7 + .01 * sin(2 * p.x + 22 * t) + .01 * cos(5 * p.z + 33 * t)) - 2 * a;
  D.w = Cslab(abs(p), 1) - 15 * a + 7 * saturate(1 - abs(.1 * p.x));
  return min(min(.5 * min(D.x, D.w), D.y), D.z);
}

@compute @workgroup_size(16, 16, 1)
fn P3(@builtin(global_invocation_id) v: vec3u) {
  if (!inside(v)) { return; }
  let t = F.t;
  let e = F.e;
  let u = screen(v);
  let q = vec3f(0, 15 + 6 * sin(.15 * t + 15 * e), 0);
  var p = q;
  var r = normalize(vec3f(-u, select(1 - length(u), 1, t < 180)));
  let l = vec3f(.5, .7, -1);
  let ll = vec3f(-.5, -.7, -1);
  var n: vec3f;
  var c = vec3f(0);
  var g: vec3f;
  r = vec3f(W(r.xz, sin(.13 * t + 17 * e)), r.y).xzy;
  r = vec3f(r.x, W(r.yz, .2 * cos(.17 * t + 13 * e) + .2));
  r = vec3f(W(r.xy, .4 * sin(.26 * t + 34 * e)), r.z);
  var d: f32;
  var z: f32 = 0;
  var b: f32;
  var i = 0;
  var j = 1;
  var cc: i32;
  var ccc = 0;
  var m: vec4f;
  var normalAt = -1;
  loop {
    if (normalAt < 0) {
      i++;
      if (!(i < 222 && z < 222)) { break; }
    }
    // Each turn works out one texture O, so the scene holds one copy of it:
    // M3's own, or on a normal's fourth turn (normalAt 3, at p) the sky's b,
    // the HLSL's second O call; that turn's M3 is thrown away, and the fifth,
    // at p again, is the HLSL's M(p), which leaves D at p.
    let at = marchPoint(p, normalAt, .01);
    let sky = vec3f(.02 * p.x, .07 * p.y - .5 * t - 99 * e, .02 * p.z + .5 * t + 99 * e);
    let texture = O(select(M3TexturePoint(at), sky, normalAt == 3));
    let measured = M3(at, texture);
    if (normalAt < 0) {
      d = measured;
      p += r * d * f32(j);
      z = length(p - q);
      if (d < .1) { normalAt = 0; }
      continue;
    }
    if (normalAt == 3) { b = texture; }
    m = select(m, vec4f(measured), vec4i(normalAt) == vec4i(0, 1, 2, 4));
    normalAt++;
    if (normalAt < 5) { continue; }
    normalAt = -1;
    n = normalize(m.xyz - m.w);  // D is left at p
    if (D.x < D.y && D.x < D.z && D.x < D.w) {
      cc = 1;
    } else if (D.y < D.z && D.y < D.w) {
      cc = 2;
    } else if (D.z < D.w) {
      cc = 3;
    } else {
      cc = 4;
    }
    g = reflect(r, n) * .75 + .25;
    var lit: vec3f;
    if (cc < 2) {
      lit = V(t, .7) * .5;  // the saucer
    } else if (cc < 3) {
      // The sky. V(-.1*b,1-b,.3+b*b) pastes in as V(...)*.3+b*b.
      lit = mix(V(.57, .5) * 2, V(-.1 * b, 1 - b) * .3 + b * b,
                saturate(.01 * length(vec2f(p.x, p.y - 22)))) *
            select(select(0., 1.5, ccc < 4), 1, j < 2);
    } else {
      lit = select(V(.04 * p.y, .5) * .5, V(.2, .5) * 1, cc < 4) *
                mix(saturate(dot(n, l)), saturate(dot(n, ll)), .5) +
            saturate(dot(g, l)) * V(.6, .5) * 1 + saturate(dot(g, ll)) * V(.1, .5) * 1 +
            V(t, .1) * 1.5 / exp(.05 * D.x);  // D.x is L3(p), D being at p
    }
    c += lit / f32(j);
    ccc = cc;
    j++;
    if (j > 3 || cc == 2) { break; }
    r = reflect(r, n);
    p += r * .2;
  }
  c = mix(c, pow(c, vec3f(7)), .5);
  put(v, vec4f(pow(c / 4, vec3f(.45)), 1) * saturate(3.5 - length(u * 3)) *
             select(1, 1 - (t - 340) * .05, t > 340));
}
