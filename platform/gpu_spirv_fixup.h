// gpu_spirv_fixup.h - brings a compute module from glslang's HLSL front end into
// the binding contract of gpu.h, in place:
//   - the constant block (a Uniform block) gets set 0 binding 0,
//   - the one storage image gets set 0 binding 1 and the rgba8 format of the back buffer,
//   - OpFMod becomes OpFRem, so fmod and float % keep the sign of the dividend.
// Any other resource (a second image, an image other than a plain RWTexture2D<float4>,
// a texture, a sampler, a structured buffer) is refused, since the device binds
// nothing else, and so is an output variable (a value the entry point returns)
// or an input other than the compute stage's own, which a compute stage does
// not have. So are what drivers crash on or take gigabytes for though the
// validator passes it: a copy of the image in another variable, an [unroll]
// hint, and specialisation constants, whose sizes nothing can check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Returns false with a one-line reason when the module does not fit the contract.
bool FixUpSpirv(std::vector<uint32_t>& spirv, std::string& error);
