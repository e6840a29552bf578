// spirv_shape.cpp - see spirv_shape.h. One pass over the module's
// instructions (spirv_module.h) in order: SPIR-V declares a type before any use
// of it, so each type's size is known when a later one or a variable needs it.
#include "platform/spirv_shape.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

#include "platform/spirv_module.h"

namespace {

// Far above any device's limit, and far below overflow when summed.
constexpr uint64_t SIZE_CEILING = uint64_t{1} << 40;

uint64_t Product(uint64_t a, uint64_t b) {
    return a != 0 && b > SIZE_CEILING / a ? SIZE_CEILING : a * b;
}

uint64_t Sum(uint64_t a, uint64_t b) { return std::min(SIZE_CEILING, a + b); }

// Sizes of the types declared so far.
struct TypeSizes {
    std::unordered_map<uint32_t, uint64_t> bytes;   // the values packed, as a thread holds them
    std::unordered_map<uint32_t, uint64_t> extent;  // from the first byte to the last in a block's layout
    uint64_t Bytes(uint32_t type) const {
        const auto found = bytes.find(type);
        return found == bytes.end() ? 0 : found->second;
    }
    uint64_t Extent(uint32_t type) const {
        const auto found = extent.find(type);
        return found == extent.end() ? Bytes(type) : found->second;
    }
};

// An array's length; one that is no plain constant cannot be sized.
uint64_t LengthOf(const SpirvModule& module, uint32_t id) {
    uint32_t length = 0;
    return ConstantValue(module, id, length) ? length : SIZE_CEILING;
}

// The extent of member `member` of block struct `block` of type `type`: arrays
// step by their ArrayStride, a matrix by the member's MatrixStride, column by
// column or (RowMajor) row by row.
uint64_t MemberExtent(const SpirvModule& module, const TypeSizes& sizes, uint32_t block, int member,
                      uint32_t type) {
    uint64_t lastElement = 0;  // where the last element of the arrays around `type` begins
    const SpirvInstruction* t = DefinitionOf(module, type);
    while (t != nullptr && t->op == spv::OpTypeArray && t->count >= 4) {
        const uint64_t length = LengthOf(module, t->w[3]);
        if (length == 0) return 0;
        uint32_t stride = 0;
        const uint64_t step = FindDecoration(module, t->w[1], -1, spv::DecorationArrayStride, &stride)
                                  ? stride
                                  : sizes.Extent(t->w[2]);
        lastElement = Sum(lastElement, Product(length - 1, step));
        type = t->w[2];
        t = DefinitionOf(module, type);
    }
    uint32_t matrixStride = 0;
    if (t != nullptr && t->op == spv::OpTypeMatrix && t->count >= 4 &&
        FindDecoration(module, block, member, spv::DecorationMatrixStride, &matrixStride)) {
        const SpirvInstruction* column = DefinitionOf(module, t->w[2]);
        const uint64_t rows = column != nullptr && column->count >= 4 ? column->w[3] : 0;
        const uint64_t scalar = rows != 0 ? sizes.Bytes(t->w[2]) / rows : 0;
        const uint64_t columns = t->w[3];
        const bool rowMajor = FindDecoration(module, block, member, spv::DecorationRowMajor);
        const uint64_t lines = rowMajor ? rows : columns, perLine = rowMajor ? columns : rows;
        if (lines == 0) return lastElement;
        return Sum(lastElement, Sum(Product(lines - 1, matrixStride), Product(perLine, scalar)));
    }
    return Sum(lastElement, sizes.Extent(type));
}

void SizeType(const SpirvModule& module, const SpirvInstruction& i, TypeSizes& sizes) {
    const uint32_t* w = i.w;
    switch (i.op) {
        case spv::OpTypeBool: sizes.bytes[w[1]] = 4; break;
        case spv::OpTypeInt:
        case spv::OpTypeFloat:
            if (i.count >= 3) sizes.bytes[w[1]] = w[2] / 8;
            break;
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
            if (i.count >= 4) sizes.bytes[w[1]] = Product(sizes.Bytes(w[2]), w[3]);
            break;
        case spv::OpTypeArray:
            if (i.count < 4) break;
            sizes.bytes[w[1]] = Product(sizes.Bytes(w[2]), LengthOf(module, w[3]));
            break;
        case spv::OpTypeRuntimeArray: sizes.bytes[w[1]] = SIZE_CEILING; break;
        case spv::OpTypeStruct: {
            uint64_t sum = 0, end = 0;
            for (uint32_t m = 2; m < i.count; ++m) {
                sum = Sum(sum, sizes.Bytes(w[m]));
                uint32_t offset = 0;
                const int member = static_cast<int>(m - 2);
                if (FindDecoration(module, w[1], member, spv::DecorationOffset, &offset))
                    end = std::max(end, Sum(offset, MemberExtent(module, sizes, w[1], member, w[m])));
            }
            sizes.bytes[w[1]] = sum;
            if (end != 0) sizes.extent[w[1]] = end;  // laid out for a block
            break;
        }
        default: break;
    }
}

// The instructions of each function, and the functions it calls.
struct FunctionBody {
    uint64_t instructions = 0;
    std::vector<uint32_t> calls;
};

// The instructions an entry point comes to with every call written out, as a
// driver that inlines everything compiles it. Iterative, since a module may
// chain thousands of calls; a recursive call (which no shader may make)
// counts as too many.
uint64_t InlinedInstructions(const std::unordered_map<uint32_t, FunctionBody>& bodies, uint32_t entry) {
    enum State { OPEN, DONE };
    std::unordered_map<uint32_t, State> state;
    std::unordered_map<uint32_t, uint64_t> inlined;
    std::vector<std::pair<uint32_t, size_t>> path;  // function, next call to follow
    path.emplace_back(entry, 0);
    state[entry] = OPEN;
    while (!path.empty()) {
        auto& [function, next] = path.back();
        const auto body = bodies.find(function);
        if (body != bodies.end() && next < body->second.calls.size()) {
            const uint32_t callee = body->second.calls[next++];
            const auto seen = state.find(callee);
            if (seen == state.end()) {
                state[callee] = OPEN;
                path.emplace_back(callee, 0);
            } else if (seen->second == OPEN) {
                inlined[callee] = SIZE_CEILING;
            }
            continue;
        }
        uint64_t total = body == bodies.end() ? 0 : body->second.instructions;
        if (body != bodies.end())
            for (const uint32_t callee : body->second.calls) total = Sum(total, inlined[callee]);
        if (inlined.count(function) == 0 || inlined[function] < total) inlined[function] = total;
        state[function] = DONE;
        path.pop_back();
    }
    return inlined[entry];
}

}  // namespace

bool ReadComputeShape(const uint32_t* words, size_t wordCount, ComputeShape& shape, std::string& error) {
    shape = ComputeShape{};
    SpirvModule module;
    if (!ReadSpirvModule(words, wordCount, module, error)) return false;
    TypeSizes sizes;
    std::unordered_map<uint32_t, FunctionBody> bodies;
    std::vector<uint32_t> entries;
    FunctionBody* body = nullptr;  // the function being read
    for (const SpirvInstruction& i : module.instructions) {
        const uint32_t* w = i.w;
        if (body != nullptr) ++body->instructions;
        switch (i.op) {
            case spv::OpEntryPoint:
                if (i.count >= 3) entries.push_back(w[2]);
                break;
            case spv::OpExecutionMode:
                if (i.count >= 6 && w[2] == spv::ExecutionModeLocalSize) std::copy(w + 3, w + 6, shape.localSize);
                break;
            case spv::OpFunction:
                if (i.count >= 3) body = &bodies[w[2]];
                break;
            case spv::OpFunctionEnd: body = nullptr; break;
            case spv::OpFunctionCall:
                if (body != nullptr && i.count >= 4) body->calls.push_back(w[3]);
                break;
            case spv::OpVariable: {
                if (i.count < 4) break;
                const SpirvInstruction* pointer = DefinitionOf(module, w[1]);
                if (pointer == nullptr || pointer->op != spv::OpTypePointer || pointer->count < 4) break;
                const uint32_t pointee = pointer->w[3];
                switch (static_cast<spv::StorageClass>(w[3])) {
                    case spv::StorageClassWorkgroup:
                        shape.groupSharedBytes = Sum(shape.groupSharedBytes, sizes.Bytes(pointee));
                        break;
                    case spv::StorageClassPrivate:
                    case spv::StorageClassFunction:
                        shape.threadBytes = Sum(shape.threadBytes, sizes.Bytes(pointee));
                        break;
                    case spv::StorageClassUniform:
                        ++shape.constantBlocks;
                        shape.constantBlockBytes = std::max(shape.constantBlockBytes, sizes.Extent(pointee));
                        break;
                    case spv::StorageClassUniformConstant: {
                        const SpirvInstruction* type = DefinitionOf(module, pointee);
                        if (type != nullptr && IsStorageImage(*type)) ++shape.storageImages;
                        break;
                    }
                    default: break;
                }
                break;
            }
            default: SizeType(module, i, sizes); break;
        }
    }
    for (const uint32_t entry : entries)
        shape.inlinedInstructions = std::max(shape.inlinedInstructions, InlinedInstructions(bodies, entry));
    return true;
}
