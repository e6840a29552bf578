// gpu_spirv_fixup.cpp - see gpu_spirv_fixup.h. The module is read once
// (spirv_module.h); its resources are given their bindings, and what the
// contract leaves out is refused, before any word is rewritten.
#include "platform/gpu_spirv_fixup.h"

#include <map>
#include <set>

#include <glslang/SPIRV/spirv.hpp>

#include "platform/spirv_module.h"

namespace {

constexpr uint32_t CONSTANTS_BINDING = 0;
constexpr uint32_t IMAGE_BINDING = 1;

// The inputs a compute entry point may take, as HLSL names them.
bool IsComputeInput(uint32_t builtIn) {
    switch (builtIn) {
        case spv::BuiltInGlobalInvocationId:    // SV_DispatchThreadID
        case spv::BuiltInWorkgroupId:           // SV_GroupID
        case spv::BuiltInLocalInvocationId:     // SV_GroupThreadID
        case spv::BuiltInLocalInvocationIndex:  // SV_GroupIndex
            return true;
        default: return false;
    }
}

// "RWTexture3D<float2>", as HLSL would have declared the image `type`.
std::string HlslImageName(const SpirvInstruction& type) {
    std::string name;
    switch (type.w[3]) {
        case spv::Dim1D: name = "RWTexture1D"; break;
        case spv::Dim2D: name = "RWTexture2D"; break;
        case spv::Dim3D: name = "RWTexture3D"; break;
        case spv::DimBuffer: name = "RWBuffer"; break;
        default: name = "RWTexture"; break;
    }
    if (type.w[5] != 0) name += "Array";
    if (type.w[6] != 0) name = "RWTexture2DMS";
    switch (type.w[8]) {
        case spv::ImageFormatR32f: return name + "<float>";
        case spv::ImageFormatRg32f: return name + "<float2>";
        case spv::ImageFormatRgba32f: return name + "<float4>";
        default: return name;
    }
}

// True for HLSL's RWTexture2D<float4> (or its half4 alias) and nothing else:
// the picture is one plain 2D image of four components.
bool IsPlainPicture(const SpirvModule& module, const SpirvInstruction& type) {
    const SpirvInstruction* sampled = DefinitionOf(module, type.w[2]);
    return sampled != nullptr && sampled->op == spv::OpTypeFloat && sampled->w[2] == 32 &&
           type.w[3] == spv::Dim2D && type.w[4] == 0 && type.w[5] == 0 && type.w[6] == 0 &&
           type.w[8] == spv::ImageFormatRgba32f;
}

// What one module binds: its variables' bindings and the image types to give
// the back buffer's format.
struct Bindings {
    std::map<uint32_t, uint32_t> ofVariable;  // variable id -> binding it must get
    std::map<uint32_t, size_t> imageTypes;    // image type id -> word offset of its OpTypeImage
    bool Has(uint32_t binding) const {
        for (const auto& entry : ofVariable)
            if (entry.second == binding) return true;
        return false;
    }
};

// Checks one OpVariable against the contract and notes the binding it gets.
bool TakeVariable(const SpirvModule& module, const SpirvInstruction& variable, Bindings& bindings,
                  std::string& error) {
    const uint32_t id = variable.w[2], storage = variable.w[3];
    const SpirvInstruction* pointer = DefinitionOf(module, variable.w[1]);
    if (pointer == nullptr || pointer->op != spv::OpTypePointer || pointer->count < 4) return true;
    const SpirvInstruction* pointee = DefinitionOf(module, pointer->w[3]);
    const std::string name = NameOf(module, id);
    switch (storage) {
        case spv::StorageClassOutput:
            // glslang gives a returned value or an out parameter an output
            // variable, which a compute stage does not have.
            error = "the entry point returns a value or has an out parameter; a compute "
                    "entry point returns void and writes only its RWTexture2D";
            return false;
        case spv::StorageClassInput: {
            uint32_t builtIn = 0;
            if (FindDecoration(module, id, -1, spv::DecorationBuiltIn, &builtIn) && IsComputeInput(builtIn))
                return true;
            error = "the entry point's parameter '" + name + "' is no compute input: a compute entry point "
                    "takes only SV_DispatchThreadID, SV_GroupID, SV_GroupThreadID and SV_GroupIndex";
            return false;
        }
        case spv::StorageClassUniform:
            if (pointee == nullptr || pointee->op != spv::OpTypeStruct) break;
            if (bindings.Has(CONSTANTS_BINDING)) {
                error = "more than one constant block; only the global constants are bound";
                return false;
            }
            bindings.ofVariable[id] = CONSTANTS_BINDING;
            return true;
        case spv::StorageClassUniformConstant:
            if (pointee == nullptr || !IsStorageImage(*pointee)) break;
            if (bindings.Has(IMAGE_BINDING)) {
                error = "more than one RWTexture2D; only one output image is bound";
                return false;
            }
            if (const SpirvInstruction* sampled = DefinitionOf(module, pointee->w[2]);
                sampled == nullptr || sampled->op != spv::OpTypeFloat) {
                error = "the RWTexture2D must hold float values (the back buffer is rgba8 unorm)";
                return false;
            }
            if (!IsPlainPicture(module, *pointee)) {
                error = "'" + name + "' is a " + HlslImageName(*pointee) +
                        "; the picture is written through one RWTexture2D<float4>";
                return false;
            }
            bindings.ofVariable[id] = IMAGE_BINDING;
            bindings.imageTypes[pointer->w[3]] = pointee->at;
            return true;
        case spv::StorageClassStorageBuffer: break;
        default:
            // Some drivers crash on an image held anywhere else (a static or
            // local copy, a parameter), though the validator passes it.
            if (!HoldsResource(module, pointer->w[3])) return true;
            error = "'" + name + "' holds a copy of a resource; a scene writes its one global "
                    "RWTexture2D<float4> by that global's name";
            return false;
    }
    error = "unsupported resource: only the global constants and one RWTexture2D are bound";
    return false;
}

// Checks the instructions other than variables that the contract leaves out.
bool TakeInstruction(const SpirvInstruction& i, std::string& error) {
    switch (i.op) {
        case spv::OpSpecConstantTrue:
        case spv::OpSpecConstantFalse:
        case spv::OpSpecConstant:
        case spv::OpSpecConstantComposite:
        case spv::OpSpecConstantOp:
            // Nothing sets them, and a size made of one (an array's length) cannot be checked.
            error = "specialisation constants ([[vk::constant_id]]) are not supported: sizes made of "
                    "them cannot be checked";
            return false;
        case spv::OpLoopMerge:
            // An unrolled loop of many turns takes a driver gigabytes and minutes.
            if (i.count >= 4 && (i.w[3] & spv::LoopControlUnrollMask) != 0) {
                error = "[unroll] is not supported: the driver unrolls loops where that pays";
                return false;
            }
            return true;
        default: return true;
    }
}

}  // namespace

bool FixUpSpirv(std::vector<uint32_t>& spirv, std::string& error) {
    SpirvModule module;
    if (!ReadSpirvModule(spirv.data(), spirv.size(), module, error)) return false;
    Bindings bindings;
    for (const SpirvInstruction& i : module.instructions) {
        if (!TakeInstruction(i, error)) return false;
        if (i.op == spv::OpVariable && i.count >= 4 && !TakeVariable(module, i, bindings, error)) return false;
    }

    // Rewrite decorations, image formats and the remainder opcode.
    std::set<uint32_t> bound;
    for (const SpirvInstruction& i : module.instructions) {
        uint32_t* w = &spirv[i.at];
        if (i.op == spv::OpDecorate && i.count >= 4) {
            const auto found = bindings.ofVariable.find(w[1]);
            if (found == bindings.ofVariable.end()) continue;
            if (w[2] == spv::DecorationBinding) {
                w[3] = found->second;
                bound.insert(w[1]);
            } else if (w[2] == spv::DecorationDescriptorSet) {
                w[3] = 0;
            }
        } else if (i.op == spv::OpTypeImage && bindings.imageTypes.count(w[1])) {
            w[8] = spv::ImageFormatRgba8;
        } else if (i.op == spv::OpFMod) {
            w[0] = (i.count << 16) | spv::OpFRem;
        }
    }
    if (bound.size() != bindings.ofVariable.size()) {
        error = "a resource of the module carries no binding decoration";
        return false;
    }
    return true;
}
