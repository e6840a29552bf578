#include "tests/wine/compute_probe_shader.h"

#include <bit>
#include <initializer_list>

#include "tests/wine/dxbc.h"

namespace {

// Shader model 5 tokens: the instructions and operand kinds the probe uses,
// with the numbers the bytecode gives them.
enum Opcode : uint32_t {
    FRC = 26,
    MOV = 54,
    MUL = 56,
    RET = 62,
    DCL_CONSTANT_BUFFER = 89,
    DCL_INPUT = 95,
    DCL_TEMPS = 104,
    DCL_GLOBAL_FLAGS = 106,
    DCL_THREAD_GROUP = 155,
    DCL_UAV_TYPED = 156,
    STORE_UAV_TYPED = 164,
};
enum OperandType : uint32_t { TEMP = 0, IMMEDIATE32 = 4, CONSTANT_BUFFER = 8, UAV = 30, THREAD_ID = 32 };

constexpr uint32_t COMPUTE_SHADER_5_0 = 5u << 16 | 5u << 4 | 0u;  // program type, major, minor
constexpr uint32_t REFACTORING_ALLOWED = 1u << 11;
constexpr uint32_t TEXTURE2D = 3u << 11;              // resource dimension of a UAV declaration
constexpr uint32_t FLOAT4_RETURN = 0x5555;            // four components of return type float
constexpr uint32_t X = 0, Y = 1, Z = 2, W = 3;

// How an operand of four components picks them.
uint32_t Mask(uint32_t mask) { return 2u | 0u << 2 | mask << 4; }
uint32_t Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return 2u | 1u << 2 | (x | y << 2 | z << 4 | w << 6) << 4;
}
uint32_t Select(uint32_t component) { return 2u | 2u << 2 | component << 4; }
constexpr uint32_t SCALAR = 1;  // an operand of one component

// An operand token: its components, type and number of (immediate) indices.
uint32_t Operand(OperandType type, uint32_t components, uint32_t indices) {
    return components | static_cast<uint32_t>(type) << 12 | indices << 20;
}

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Appends one instruction: its opcode token (with opcode-specific control
// bits and the instruction's length in tokens), then its operand tokens.
void Emit(std::vector<uint32_t>& program, uint32_t opcode, std::initializer_list<uint32_t> operands,
          uint32_t control = 0) {
    program.push_back(opcode | control | static_cast<uint32_t>(1 + operands.size()) << 24);
    program.insert(program.end(), operands);
}

}  // namespace

std::vector<uint8_t> ComputeProbeBytecode() {
    std::vector<uint32_t> p = {COMPUTE_SHADER_5_0, 0};
    Emit(p, DCL_GLOBAL_FLAGS, {}, REFACTORING_ALLOWED);
    // dcl_constantbuffer cb0[1], immediateIndexed
    Emit(p, DCL_CONSTANT_BUFFER, {Operand(CONSTANT_BUFFER, Swizzle(X, Y, Z, W), 2), 0, 1});
    // dcl_uav_typed_texture2d (float,float,float,float) u0
    Emit(p, DCL_UAV_TYPED, {Operand(UAV, 0, 1), 0, FLOAT4_RETURN}, TEXTURE2D);
    // dcl_input vThreadID.xy
    Emit(p, DCL_INPUT, {Operand(THREAD_ID, Mask(0b0011), 0)});
    Emit(p, DCL_TEMPS, {1});
    Emit(p, DCL_THREAD_GROUP, {16, 16, 1});
    // mul r0.xyz, cb0[0].xyzx, l(0.125, 1/1024, 1/1024, 0)
    Emit(p, MUL, {Operand(TEMP, Mask(0b0111), 1), 0, Operand(CONSTANT_BUFFER, Swizzle(X, Y, Z, X), 2), 0, 0,
                  Operand(IMMEDIATE32, 2, 0), Bits(0.125f), Bits(1.0f / 1024.0f), Bits(1.0f / 1024.0f), 0});
    // frc r0.x, r0.x
    Emit(p, FRC, {Operand(TEMP, Mask(0b0001), 1), 0, Operand(TEMP, Select(X), 1), 0});
    // mov r0.w, l(1.0)
    Emit(p, MOV, {Operand(TEMP, Mask(0b1000), 1), 0, Operand(IMMEDIATE32, SCALAR, 0), Bits(1.0f)});
    // store_uav_typed u0.xyzw, vThreadID.xyyy, r0.xyzw
    Emit(p, STORE_UAV_TYPED, {Operand(UAV, Mask(0b1111), 1), 0, Operand(THREAD_ID, Swizzle(X, Y, Y, Y), 0),
                              Operand(TEMP, Swizzle(X, Y, Z, W), 1), 0});
    Emit(p, RET, {});
    p[1] = static_cast<uint32_t>(p.size());
    return DxbcContainer(p);
}
