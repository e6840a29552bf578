// spirv_module.cpp - see spirv_module.h.
#define SPV_ENABLE_UTILITY_CODE  // spv::HasResultAndType
#include "platform/spirv_module.h"

#include <cstring>

#include <glslang/SPIRV/spirv.hpp>

namespace {

// Also the smallest length accepted: a header with no instructions after it reads as an empty
// module.
constexpr size_t HEADER_WORDS = 5;

// Nesting of arrays and structs that HoldsResource follows; types are declared
// before use, so a deeper one is no module glslang makes.
constexpr int MAX_TYPE_DEPTH = 64;

bool HoldsResourceAt(const SpirvModule& module, uint32_t id, int depth) {
    const SpirvInstruction* type = DefinitionOf(module, id);
    // The depth limit also ends the recursion when a pointer leads back to a struct that contains
    // it.
    if (type == nullptr || depth > MAX_TYPE_DEPTH) return false;
    switch (type->op) {
        case spv::OpTypeImage:
        case spv::OpTypeSampler:
        case spv::OpTypeSampledImage: return true;
        case spv::OpTypeArray:
        case spv::OpTypeRuntimeArray:
        case spv::OpTypePointer: {
            // An array names its element type in w[2]; a pointer has its storage class there and
            // the type it points to in w[3].
            const uint32_t element = type->op == spv::OpTypePointer ? 3 : 2;
            return type->count > element && HoldsResourceAt(module, type->w[element], depth + 1);
        }
        case spv::OpTypeStruct:
            for (uint32_t m = 2; m < type->count; ++m)
                if (HoldsResourceAt(module, type->w[m], depth + 1)) return true;
            return false;
        default: return false;
    }
}

}  // namespace

bool ReadSpirvModule(const uint32_t* words, size_t wordCount, SpirvModule& module, std::string& error) {
    module = SpirvModule{};
    if (words == nullptr || wordCount < HEADER_WORDS || words[0] != spv::MagicNumber) {
        error = "not a SPIR-V module";
        return false;
    }
    for (size_t at = HEADER_WORDS; at < wordCount;) {
        const uint32_t count = words[at] >> 16;
        // A zero count would leave the loop standing still. An instruction may end exactly at the
        // last word: at 5 with count 4 needs a wordCount of at least 9.
        if (count == 0 || at + count > wordCount) {
            error = "malformed SPIR-V instruction stream";
            return false;
        }
        const SpirvInstruction instruction{words[at] & 0xffff, count, &words[at], at};
        // Taken before the push_back below, so it is the place this instruction will have. The
        // maps keep indices because the vector moves its elements as it grows.
        const size_t index = module.instructions.size();
        bool hasResult = false, hasType = false;
        spv::HasResultAndType(static_cast<spv::Op>(instruction.op), &hasResult, &hasType);
        // A result type comes before the result id: OpTypeInt has its id in w[1], OpConstant has
        // its type in w[1] and its id in w[2].
        const uint32_t resultWord = hasType ? 2 : 1;
        if (hasResult && count > resultWord) module.definitions[instruction.w[resultWord]] = index;
        if ((instruction.op == spv::OpDecorate || instruction.op == spv::OpMemberDecorate) && count >= 3)
            module.decorations.emplace(instruction.w[1], index);
        if (instruction.op == spv::OpName && count >= 3) module.names[instruction.w[1]] = index;
        module.instructions.push_back(instruction);
        at += count;
    }
    return true;
}

// The pointer leads into module.instructions, so it lasts only until the module is read again or
// that vector changes.
const SpirvInstruction* DefinitionOf(const SpirvModule& module, uint32_t id) {
    const auto found = module.definitions.find(id);
    return found == module.definitions.end() ? nullptr : &module.instructions[found->second];
}

bool FindDecoration(const SpirvModule& module, uint32_t id, int member, uint32_t decoration, uint32_t* value) {
    const auto [first, last] = module.decorations.equal_range(id);
    for (auto entry = first; entry != last; ++entry) {
        const SpirvInstruction& d = module.instructions[entry->second];
        // OpDecorate: target, decoration, operands; OpMemberDecorate: target, member, decoration, operands.
        const bool onMember = d.op == spv::OpMemberDecorate;
        const uint32_t at = onMember ? 3 : 2;
        // A member of -1 matches OpDecorate alone, 0 or more OpMemberDecorate alone. For a
        // member's Offset of 16 the count is 5, w[3] is the decoration and w[4] gives 16; RowMajor
        // ends at w[3] and gives 0.
        if (onMember != (member >= 0) || d.count <= at || d.w[at] != decoration) continue;
        if (onMember && d.w[2] != static_cast<uint32_t>(member)) continue;
        if (value != nullptr) *value = d.count > at + 1 ? d.w[at + 1] : 0;
        return true;
    }
    return false;
}

bool ConstantValue(const SpirvModule& module, uint32_t id, uint32_t& value) {
    const SpirvInstruction* constant = DefinitionOf(module, id);
    // Four words leave room for one literal word; a 64-bit constant has five and is refused, with
    // value left as it was.
    if (constant == nullptr || constant->op != spv::OpConstant || constant->count != 4) return false;
    value = constant->w[3];
    return true;
}

bool IsStorageImage(const SpirvInstruction& type) {
    return type.op == spv::OpTypeImage && type.count >= 9 && type.w[7] == SPIRV_IMAGE_FOR_STORAGE;
}

bool HoldsResource(const SpirvModule& module, uint32_t id) { return HoldsResourceAt(module, id, 0); }

std::string NameOf(const SpirvModule& module, uint32_t id) {
    const auto found = module.names.find(id);
    if (found == module.names.end()) return "";
    const SpirvInstruction& name = module.instructions[found->second];
    // A literal string: bytes from the second operand on, up to their terminating zero.
    const char* text = reinterpret_cast<const char*>(name.w + 2);
    // The index holds only names of three words or more, so the subtraction cannot wrap. The bound
    // stops a string without a terminating zero at the instruction's end: a count of 4 gives at
    // most 8 bytes.
    return std::string(text, strnlen(text, (name.count - 2) * sizeof(uint32_t)));
}
