// gpu_spirv_fixup.cpp - see gpu_spirv_fixup.h. A single walk over the module's
// instructions collects types, pointers, variables and decorations; a second
// pass rewrites the words that need it. Word layouts follow the SPIR-V binary form;
// names are those of SPIR-V's own header (as glslang ships it).
#include "platform/gpu_spirv_fixup.h"

#include <map>
#include <set>

#include <glslang/SPIRV/spirv.hpp>

#include "platform/gpu.h"

namespace {

struct Pointer {
    uint32_t storage;
    uint32_t pointee;
};

}  // namespace

bool FixUpSpirv(std::vector<uint32_t>& spirv, std::string& error) {
    if (spirv.size() < 5 || spirv[0] != spv::MagicNumber) {
        error = "not a SPIR-V module";
        return false;
    }

    std::set<uint32_t> floatTypes, structTypes, otherResourceTypes;
    std::map<uint32_t, size_t> storageImages;  // type id -> word offset of its OpTypeImage
    std::map<uint32_t, Pointer> pointers;
    std::map<uint32_t, uint32_t> resourceBinding;  // variable id -> binding it must get
    const auto hasBinding = [&](uint32_t wanted) {
        for (const auto& entry : resourceBinding)
            if (entry.second == wanted) return true;
        return false;
    };

    // First walk: types, pointers and resource variables.
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t words = spirv[at] >> 16;
        const uint32_t op = spirv[at] & 0xffff;
        if (words == 0 || at + words > spirv.size()) {
            error = "malformed SPIR-V instruction stream";
            return false;
        }
        const uint32_t* w = &spirv[at];
        switch (op) {
            case spv::OpTypeFloat: floatTypes.insert(w[1]); break;
            case spv::OpTypeStruct: structTypes.insert(w[1]); break;
            case spv::OpTypeSampler:
            case spv::OpTypeSampledImage: otherResourceTypes.insert(w[1]); break;
            case spv::OpTypeImage:
                if (words >= 9 && w[7] == 2)
                    storageImages[w[1]] = at;
                else
                    otherResourceTypes.insert(w[1]);
                break;
            case spv::OpTypePointer:
                if (words >= 4) pointers[w[1]] = {w[2], w[3]};
                break;
            case spv::OpVariable: {
                if (words < 4) break;
                const uint32_t storage = w[3];
                // glslang gives a returned value or an out parameter an output
                // variable, which a compute stage does not have.
                if (storage == spv::StorageClassOutput) {
                    error = "the entry point returns a value or has an out parameter; a compute "
                            "entry point returns void and writes only its RWTexture2D";
                    return false;
                }
                if (storage != spv::StorageClassUniformConstant && storage != spv::StorageClassUniform &&
                    storage != spv::StorageClassStorageBuffer)
                    break;
                const auto ptr = pointers.find(w[1]);
                if (ptr == pointers.end()) break;
                const uint32_t pointee = ptr->second.pointee;
                if (storage == spv::StorageClassUniform && structTypes.count(pointee)) {
                    if (hasBinding(GPU_CONSTANTS_BINDING)) {
                        error = "more than one constant block; only the global constants are bound";
                        return false;
                    }
                    resourceBinding[w[2]] = GPU_CONSTANTS_BINDING;
                } else if (storage == spv::StorageClassUniformConstant && storageImages.count(pointee)) {
                    if (hasBinding(GPU_IMAGE_BINDING)) {
                        error = "more than one RWTexture2D; only one output image is bound";
                        return false;
                    }
                    const uint32_t* image = &spirv[storageImages[pointee]];
                    if (!floatTypes.count(image[2])) {
                        error = "the RWTexture2D must hold float values (the back buffer is rgba8 unorm)";
                        return false;
                    }
                    resourceBinding[w[2]] = GPU_IMAGE_BINDING;
                } else {
                    error = "unsupported resource: only the global constants and one RWTexture2D are bound";
                    return false;
                }
                break;
            }
            default: break;
        }
        at += words;
    }

    // Second walk: rewrite decorations, image formats and the remainder opcode.
    std::set<uint32_t> boundVariables;
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t words = spirv[at] >> 16;
        const uint32_t op = spirv[at] & 0xffff;
        uint32_t* w = &spirv[at];
        if (op == spv::OpDecorate && words >= 4) {
            const auto found = resourceBinding.find(w[1]);
            if (found != resourceBinding.end()) {
                if (w[2] == spv::DecorationBinding) {
                    w[3] = found->second;
                    boundVariables.insert(w[1]);
                } else if (w[2] == spv::DecorationDescriptorSet) {
                    w[3] = 0;
                }
            }
        } else if (op == spv::OpTypeImage && storageImages.count(w[1])) {
            w[8] = spv::ImageFormatRgba8;
        } else if (op == spv::OpFMod) {
            spirv[at] = (words << 16) | spv::OpFRem;
        }
        at += words;
    }
    if (boundVariables.size() != resourceBinding.size()) {
        error = "a resource of the module carries no binding decoration";
        return false;
    }
    return true;
}
