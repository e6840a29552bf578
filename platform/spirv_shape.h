// spirv_shape.h - what a compute module asks of the device, read from its
// SPIR-V: the thread-group size, the memory each group and each thread holds,
// the resources it binds and how large its code grows once inlined. The device
// checks the first two against its limits; the scene tools check the rest
// against what a scene must be.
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
    uint64_t constantBlockBytes = 0;    // the end of the block's last byte, as laid out (offsets and strides)
    int storageImages = 0;
    uint64_t inlinedInstructions = 0;   // the entry point's, with every function call written out
};

// Variables' sizes are the sums of the declared types (no padding); the
// constant block's follows its layout, where an array of floats takes 16 bytes
// an element. An array whose length is no plain constant, and a recursive call,
// count as far too many. Sizes saturate far above any limit. Fails with one
// line when the words are no SPIR-V module.
bool ReadComputeShape(const uint32_t* words, size_t wordCount, ComputeShape& shape, std::string& error);
