// present.wgsl - the scenes' picture shown on the canvas (picture_display.js):
// one triangle over the viewport the picture is fitted into.

@group(0) @binding(0) var picture: texture_2d<f32>;

struct Varyings {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
}

// One triangle over the viewport; uv runs 0..1 across the picture, top row first.
@vertex fn cover(@builtin(vertex_index) i: u32) -> Varyings {
  let corner = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return Varyings(vec4f(corner * vec2f(2, -2) + vec2f(-1, 1), 0, 1), corner);
}

// Nearest picture pixel; alpha, which the scenes use for nothing shown, is dropped.
@fragment fn show(v: Varyings) -> @location(0) vec4f {
  let size = textureDimensions(picture);
  let texel = min(vec2u(v.uv * vec2f(size)), size - 1u);
  return vec4f(textureLoad(picture, texel, 0).rgb, 1);
}
