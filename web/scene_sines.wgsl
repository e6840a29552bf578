// scene_sines.wgsl - the sine and cosine of the scenes' noise, as precise as
// the noise needs at every argument the scenes reach.
//
// The noise N takes sin(cos(K)*K) with K a whole number: the largest |K| the
// scenes reach is 2.4 million (scene three's lights at the end of the song),
// and |cos(K)*K| <= |K|. There one unit in
// the last place of cos(K) moves the sine's argument by a tenth, so the
// cosine must round as the native drivers' does; WebGPU promises that only
// near zero, and CPU renderers are off by whole units beyond a few thousand,
// which changes every lattice value of the noise. The sine's value is used as
// it is: within 2^-24 is enough.
//
// So the argument x is reduced by k quarter turns, k = round(x * 2/pi), with
// pi/2 = C1 + C2 + C3 (Cody-Waite) and the products k*C1 and k*C2 made exact
// by splitting both factors into halves whose products fit a float (Dekker):
// WGSL's fma need not be fused, and on CPU renderers it is not. For the
// cosine that keeps x - k*pi/2 to about 2^-47 in two floats while k is a
// whole float below 2^24, that is for |x| up to 26 million, ten times the
// scenes' range. Then the sine and cosine polynomials on [-pi/4, pi/4] take
// the reduced argument.
//
// Scalars throughout: CPU renderers run the same arithmetic on vectors a third
// slower.

const TWO_OVER_PI: f32 = 0.6366197466850281;
// pi/2 in three floats, the first two also split into halves of 12 bits
// (Veltkamp's split), so that products of halves are exact.
const C1: f32 = 1.5707963705062866;
const C1_HIGH: f32 = 1.57080078125;
const C1_LOW: f32 = -4.4107437133789062e-06;
const C2: f32 = -4.371138828673793e-08;
const C2_HIGH: f32 = -4.3713953346014023e-08;
const C2_LOW: f32 = 2.5650592760939617e-12;
const C3: f32 = -1.7151245100058819e-15;

// a + b as a float and its rounding error (Knuth's sum).
struct Sum {
  hi: f32,
  lo: f32,
}

fn twoSum(a: f32, b: f32) -> Sum {
  let s = a + b;
  let bb = s - a;
  return Sum(s, (a - (s - bb)) + (b - bb));
}

// k*c - fl(k*c) exactly (Dekker's product), k split as kHigh + kLow and c as
// cHigh + cLow, all halves of 12 bits.
fn productError(kHigh: f32, kLow: f32, cHigh: f32, cLow: f32, p: f32) -> f32 {
  return ((kHigh * cHigh - p) + kHigh * cLow + kLow * cHigh) + kLow * cLow;
}

// k, the whole number of quarter turns nearest x, in halves of 12 bits, and
// x - k*C1 exactly as rest - error.
struct QuarterTurns {
  k: f32,
  kHigh: f32,
  kLow: f32,
  rest: f32,
  error: f32,
}

fn quarterTurns(x: f32) -> QuarterTurns {
  let k = round(x * TWO_OVER_PI);
  let kSplit = 4097 * k;
  let kHigh = kSplit - (kSplit - k);
  let kLow = k - kHigh;
  let p1 = k * C1;
  // x - p1 is exact: the two are within a factor of two of each other.
  return QuarterTurns(k, kHigh, kLow, x - p1, productError(kHigh, kLow, C1_HIGH, C1_LOW, p1));
}

// x = quadrant * pi/2 + (hi + lo), with |hi + lo| <= pi/4 and a little.
struct Reduced {
  quadrant: i32,
  hi: f32,
  lo: f32,
}

fn reduceQuarterTurns(x: f32) -> Reduced {
  let q = quarterTurns(x);
  let k = q.k;
  let p2 = k * C2;
  let e2 = productError(q.kHigh, q.kLow, C2_HIGH, C2_LOW, p2);
  let a = twoSum(q.rest, -q.error);
  let b = twoSum(a.hi, -p2);
  var lo = (a.lo + b.lo) - e2 - k * C3;
  // x * TWO_OVER_PI is rounded to a quarter unit at a few million and k can be
  // one off there: one more quarter turn, d, brings the rest within pi/4.
  // b.hi - d*C1 is exact as x - k*C1 was.
  let d = round(b.hi * TWO_OVER_PI);
  let c = twoSum(b.hi - d * C1, -d * C2);
  lo = lo + c.lo - d * C3;
  let hi = c.hi + lo;
  return Reduced(i32(k + d) & 3, hi, lo - (hi - c.hi));
}

// sin(x + y) for |x + y| <= pi/4, y a small correction.
fn sinKernel(x: f32, y: f32) -> f32 {
  let z = x * x;
  let v = z * x;
  let r = 8.3333337680e-03 + z * (-1.9841270114e-04 + z * (2.7557314297e-06 +
          z * (-2.5050759689e-08 + z * 1.5896910177e-10)));
  return x - ((z * (.5 * y - v * r) - y) - v * -1.6666667163e-01);
}

// cos(x + y) for |x + y| <= pi/4, y a small correction.
fn cosKernel(x: f32, y: f32) -> f32 {
  let z = x * x;
  let r = z * (4.1666667908e-02 + z * (-1.3888889225e-03 + z * (2.4801587642e-05 +
          z * (-2.7557314297e-07 + z * (2.0875723372e-09 + z * -1.1359647598e-11)))));
  let ax = abs(x);
  let near = 1 - (.5 * z - (z * r - x * y));
  // Further out 1 - z/2 loses bits: a quarter of x's size is taken off exactly first.
  let qx = select(bitcast<f32>(bitcast<u32>(ax) - 0x01000000u), 0.28125, ax > 0.78125);
  let hz = .5 * z - qx;
  let far = (1 - qx) - (hz - (z * r - x * y));
  return select(far, near, ax < 0.3);
}

// x = quadrant * pi/2 + rest, the rest in one float: to about 1e-8, the
// rounding of the products k*C2 and k*C3, which is enough for the sine of the
// noise: its value is used, not multiplied up as the cosine's is.
struct Rough {
  quadrant: i32,
  rest: f32,
}

fn reduceQuarterTurnsRoughly(x: f32) -> Rough {
  let q = quarterTurns(x);
  return Rough(i32(q.k) & 3, (q.rest - q.error) - q.k * (C2 + C3));
}

// sin(x) to within one unit of 2^-24.
fn noiseSin(x: f32) -> f32 {
  let r = reduceQuarterTurnsRoughly(x);
  let odd = (r.quadrant & 1) != 0;
  let v = select(sinKernel(r.rest, 0), cosKernel(r.rest, 0), odd);
  return select(v, -v, (r.quadrant & 2) != 0);
}

// cos(x) to within one unit in its last place, mostly exact.
fn noiseCos(x: f32) -> f32 {
  let r = reduceQuarterTurns(x);
  let odd = (r.quadrant & 1) != 0;
  let v = select(cosKernel(r.hi, r.lo), sinKernel(r.hi, r.lo), odd);
  return select(v, -v, ((r.quadrant + 1) & 2) != 0);
}

// The noise's lattice value at K.
fn noiseHash(K: f32) -> f32 { return noiseSin(noiseCos(K) * K); }
