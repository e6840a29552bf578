// spirv_module.h - the one reading of a SPIR-V module's words: the header
// check, the walk over its instructions, and an index of what each id is and
// how it is decorated. The HLSL compile's fix-up (gpu_spirv_fixup.h) rewrites
// a module through it; the shape (spirv_shape.h) sizes one with it.
//
//     SpirvModule module;
//     if (!ReadSpirvModule(words, count, module, error)) ...   // "not a SPIR-V module"
//     for (const SpirvInstruction& i : module.instructions)
//         if (i.op == spv::OpVariable) { const SpirvInstruction* pointer = DefinitionOf(module, i.w[1]); ... }
//
// Word layouts follow the SPIR-V binary form; names are those of SPIR-V's own
// header (as glslang ships it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SpirvInstruction {
    uint32_t op;         // spv::Op
    uint32_t count;      // words, this first one included
    const uint32_t* w;   // the words: w[0] holds count and op, the operands follow
    size_t at;           // where w[0] lies in the module
};

struct SpirvModule {
    std::vector<SpirvInstruction> instructions;  // every one after the header, in order
    std::unordered_map<uint32_t, size_t> definitions;  // result id -> index of the instruction that makes it
    std::unordered_multimap<uint32_t, size_t> decorations;  // id -> indices of its OpDecorate and OpMemberDecorate
    std::unordered_map<uint32_t, size_t> names;  // id -> index of its OpName
};

// Indexes the module. The words must outlive `module` and keep their place;
// they may be changed in place, but not the instructions' lengths. Fails with
// one line when the words are no SPIR-V module or an instruction runs past them.
bool ReadSpirvModule(const uint32_t* words, size_t wordCount, SpirvModule& module, std::string& error);

// The instruction that makes `id`, or null.
const SpirvInstruction* DefinitionOf(const SpirvModule& module, uint32_t id);

// True when `id` carries `decoration` (on its member `member` when that is 0 or
// more, on itself when -1); `value` then gets the decoration's first operand
// (0 where it has none).
bool FindDecoration(const SpirvModule& module, uint32_t id, int member, uint32_t decoration,
                    uint32_t* value = nullptr);

// The value of the 32-bit (or narrower) OpConstant `id`; false for anything
// else, a specialisation constant among them.
bool ConstantValue(const SpirvModule& module, uint32_t id, uint32_t& value);

// What an OpTypeImage's "sampled" operand says of an image read and written
// without a sampler: HLSL's RWTexture and RWBuffer types.
constexpr uint32_t SPIRV_IMAGE_FOR_STORAGE = 2;

// True when `type` is an OpTypeImage of that kind.
bool IsStorageImage(const SpirvInstruction& type);

// True when the type `id` is, or holds, an image, a sampler or a sampled image.
bool HoldsResource(const SpirvModule& module, uint32_t id);

// The name OpName gives `id`, or "".
std::string NameOf(const SpirvModule& module, uint32_t id);
