// spirv_shape.cpp - see spirv_shape.h. One walk over the module's instructions;
// word layouts follow the SPIR-V binary form, names are those of SPIR-V's own
// header (as glslang ships it).
#include "platform/spirv_shape.h"

#include <algorithm>
#include <map>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

namespace {

constexpr uint32_t ImageSampledForStorage = 2;

// Far above any device's limit, and far below overflow when summed.
constexpr uint64_t SIZE_CEILING = uint64_t{1} << 40;

uint64_t Product(uint64_t a, uint64_t b) {
    return a != 0 && b > SIZE_CEILING / a ? SIZE_CEILING : a * b;
}

struct Pointer {
    uint32_t storage;
    uint32_t pointee;
};

}  // namespace

bool ReadComputeShape(const uint32_t* words, size_t wordCount, ComputeShape& shape, std::string& error) {
    shape = ComputeShape{};
    if (words == nullptr || wordCount < 5 || words[0] != spv::MagicNumber) {
        error = "not a SPIR-V module";
        return false;
    }
    std::map<uint32_t, uint64_t> typeBytes;     // type id -> bytes
    std::map<uint32_t, uint64_t> constants;     // id -> first value word
    std::map<uint32_t, Pointer> pointers;
    std::map<uint32_t, bool> storageImageTypes;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> memberOffsets;  // struct -> member -> offset
    std::map<uint32_t, std::vector<uint32_t>> structMembers;
    const auto bytesOf = [&](uint32_t type) {
        const auto found = typeBytes.find(type);
        return found == typeBytes.end() ? uint64_t{0} : found->second;
    };

    for (size_t at = 5; at < wordCount;) {
        const uint32_t count = words[at] >> 16;
        const auto op = static_cast<spv::Op>(words[at] & 0xffff);
        if (count == 0 || at + count > wordCount) {
            error = "malformed SPIR-V instruction stream";
            return false;
        }
        const uint32_t* w = &words[at];
        switch (op) {
            case spv::OpExecutionMode:
                if (count >= 6 && w[2] == spv::ExecutionModeLocalSize) std::copy(w + 3, w + 6, shape.localSize);
                break;
            case spv::OpTypeBool: typeBytes[w[1]] = 4; break;
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
                if (count >= 3) typeBytes[w[1]] = w[2] / 8;
                break;
            case spv::OpTypeVector:
            case spv::OpTypeMatrix:
                if (count >= 4) typeBytes[w[1]] = Product(bytesOf(w[2]), w[3]);
                break;
            case spv::OpTypeImage:
                if (count >= 9) storageImageTypes[w[1]] = w[7] == ImageSampledForStorage;
                break;
            case spv::OpTypeArray:
                if (count >= 4) typeBytes[w[1]] = Product(bytesOf(w[2]), constants[w[3]]);
                break;
            case spv::OpTypeStruct: {
                uint64_t sum = 0;
                for (uint32_t m = 2; m < count; ++m) sum = std::min(SIZE_CEILING, sum + bytesOf(w[m]));
                typeBytes[w[1]] = sum;
                structMembers[w[1]].assign(w + 2, w + count);
                break;
            }
            case spv::OpTypePointer:
                if (count >= 4) pointers[w[1]] = {w[2], w[3]};
                break;
            case spv::OpConstant:
                if (count >= 4) constants[w[2]] = w[3];
                break;
            case spv::OpMemberDecorate:
                if (count >= 5 && w[3] == spv::DecorationOffset) memberOffsets[w[1]][w[2]] = w[4];
                break;
            case spv::OpVariable: {
                if (count < 4) break;
                const auto pointer = pointers.find(w[1]);
                if (pointer == pointers.end()) break;
                const uint32_t pointee = pointer->second.pointee;
                const uint64_t bytes = bytesOf(pointee);
                switch (static_cast<spv::StorageClass>(w[3])) {
                    case spv::StorageClassWorkgroup:
                        shape.groupSharedBytes = std::min(SIZE_CEILING, shape.groupSharedBytes + bytes);
                        break;
                    case spv::StorageClassPrivate:
                    case spv::StorageClassFunction:
                        shape.threadBytes = std::min(SIZE_CEILING, shape.threadBytes + bytes);
                        break;
                    case spv::StorageClassUniform: {
                        ++shape.constantBlocks;
                        // The block ends where its last member does.
                        const std::vector<uint32_t>& members = structMembers[pointee];
                        for (const auto& [member, offset] : memberOffsets[pointee])
                            if (member < members.size())
                                shape.constantBlockBytes =
                                    std::max(shape.constantBlockBytes, offset + bytesOf(members[member]));
                        break;
                    }
                    case spv::StorageClassUniformConstant:
                        if (storageImageTypes[pointee]) ++shape.storageImages;
                        break;
                    default: break;
                }
                break;
            }
            default: break;
        }
        at += count;
    }
    return true;
}
