/*
 * Compares the shape that ReadComputeShape finds in a scene's SPIR-V with what the renderer
 * provides and with two cost limits. The tests run in a fixed order and the first that fails sets
 * `why`, so a scene with several faults reports one at a time. On Windows the code is accepted
 * unread.
 */
#include "tools/scenes/scene_check.h"

#include "shaders/scene_interface.h"

#ifndef _WIN32
#include <cstring>
#include <vector>

#include "platform/spirv_shape.h"
#endif

bool CheckSceneCode(const uint8_t* code, size_t bytes, std::string& why) {
#ifdef _WIN32
    (void)code, (void)bytes, (void)why;
    return true;
#else
    // Copied into words because a byte pointer need not be aligned for uint32_t. Bytes after the
    // last whole word are left out: 10 bytes give 2 words.
    std::vector<uint32_t> words(bytes / sizeof(uint32_t));
    if (!words.empty()) std::memcpy(words.data(), code, words.size() * sizeof(uint32_t));
    ComputeShape shape;
    if (!ReadComputeShape(words.data(), words.size(), shape, why)) return false;
    const uint32_t* size = shape.localSize;
    if (size[0] != SCENE_TILE_SIZE || size[1] != SCENE_TILE_SIZE || size[2] != 1) {
        why = "thread group " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" +
              std::to_string(size[2]) + ": a scene is drawn in tiles of 16x16 pixels, one thread each, "
              "so its entry point takes [numthreads(16,16,1)]";
        return false;
    }
    if (shape.storageImages != 1) {
        why = "it writes no picture: a scene writes one RWTexture2D<float4>";
        return false;
    }
    // A scene without a constant block passes, as does one declaring fewer bytes than the frame's.
    if (shape.constantBlocks > 1 || shape.constantBlockBytes > sizeof(FrameConstants)) {
        why = "its constants take " + std::to_string(shape.constantBlockBytes) + " bytes; the frame's are " +
              std::to_string(sizeof(FrameConstants)) + " (float t,x,y,e,ee and three spare)";
        return false;
    }
    if (shape.threadBytes > SCENE_THREAD_MAX_BYTES) {
        why = "its variables take " + std::to_string(shape.threadBytes) + " bytes a thread; a scene may hold " +
              std::to_string(SCENE_THREAD_MAX_BYTES);
        return false;
    }
    // The limit itself passes. A function of 3,000 instructions doubled four times comes to 48,000
    // and passes; a fifth doubling makes 96,000 and is refused.
    if (shape.inlinedInstructions > SCENE_INLINED_MAX_INSTRUCTIONS) {
        why = "its code comes to " + std::to_string(shape.inlinedInstructions) +
              " instructions with every function call written out, as drivers compile it; a scene may "
              "come to " + std::to_string(SCENE_INLINED_MAX_INSTRUCTIONS);
        return false;
    }
    return true;
#endif
}
