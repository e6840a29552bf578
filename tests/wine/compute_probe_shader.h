// compute_probe_shader.h - a compute shader that shows the frame constants it
// receives, as Direct3D shader bytecode assembled by hand.
//
// Test programs run it in place of the scenes where no HLSL compiler can
// compile them (Wine's cannot). Each thread writes one pixel of the
// unordered-access view in slot 0 from the constant buffer in slot 0
// (t, x, y, e, ee, as the scenes declare them):
//
//     red   = frac(t / 8)     moves with the music time
//     green = x / 1024        the width the host set
//     blue  = y / 1024        the height
//
// It runs 16 x 16 threads a group, like the scenes.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> ComputeProbeBytecode();
