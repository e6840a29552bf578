// spirv_shape.h - what a compute module asks of the device, read from its
// SPIR-V: the thread-group size and the memory each group and each thread
// holds, and the resources it binds. The device checks the first against its
// limits; the scene tools check the rest against what a scene must be.
//
//     ComputeShape shape;
//     if (!ReadComputeShape(spirv.data(), spirv.size(), shape, error)) ...
//     if (shape.localSize[0] * shape.localSize[1] > 256) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ComputeShape {
    uint32_t localSize[3] = {0, 0, 0};  // [numthreads(x,y,z)]; 0 when the module gives none
    uint64_t groupSharedBytes = 0;      // groupshared variables, held once per group
    uint64_t threadBytes = 0;           // static and local variables, held by every thread
    int constantBlocks = 0;
    uint64_t constantBlockBytes = 0;    // the end of the block's last member
    int storageImages = 0;
};

// Sizes are the sums of the declared types (no padding), saturating far above
// any limit. Fails with one line when the words are no SPIR-V module.
bool ReadComputeShape(const uint32_t* words, size_t wordCount, ComputeShape& shape, std::string& error);
