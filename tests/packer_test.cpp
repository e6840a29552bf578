// The packer's coder: whatever it packs unpacks to the same bytes, with or
// without the x86 call rewriting, through a payload padded as a section pads
// it; it packs what repeats into little and noise into not much more; and
// the decoder refuses headers that are not its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tools/packer/pack.h"
#include "tools/packer/packed_format.h"
#include "tools/packer/unpack.h"
#include "tools/packer/x86_calls.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes PackBytes(const Bytes& program, bool callsAbsolute) {
    PackedBytes packed{};
    EXPECT_TRUE(Pack(program.data(), program.size(), PACK_DEFAULT_MASKS, PACK_DEFAULT_MODELS, callsAbsolute, &packed));
    Bytes bytes(packed.bytes, packed.bytes + packed.size);
    std::free(packed.bytes);
    return bytes;
}

Bytes UnpackBytes(const Bytes& packed) {
    const int64_t size = UnpackedSize(packed.data(), packed.size());
    if (size < 0) return {};
    Bytes out(size_t(size) + 1);
    void* work = std::calloc(1, UnpackWorkBytes(packed.data()));
    EXPECT_EQ(Unpack(packed.data(), packed.size(), out.data(), work), 1);
    std::free(work);
    out.resize(size_t(size));
    return out;
}

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(generator());
    return bytes;
}

// Instruction-like bytes: calls (E8), jumps (E9) and conditional jumps
// (0F 8x) to a few targets among other bytes, with an opcode in the last
// four bytes whose displacement the file cuts short.
Bytes CallsAndJumps() {
    std::mt19937 generator(7);
    Bytes bytes;
    while (bytes.size() < 20000) {
        const uint32_t target = 0x1000 * (generator() % 8);
        switch (generator() % 4) {
            case 0: bytes.push_back(0xE8); break;
            case 1: bytes.push_back(0xE9); break;
            case 2: bytes.insert(bytes.end(), {0x0F, uint8_t(0x80 | (generator() % 16))}); break;
            default: bytes.insert(bytes.end(), {0x48, 0x89, 0xC1}); continue;
        }
        // Counted from the end of the instruction, as the processor counts.
        const uint32_t relative = target - uint32_t(bytes.size() + 4);
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(relative >> (8 * k)));
    }
    bytes.insert(bytes.end(), {0x90, 0xE8, 0x01, 0x02});
    return bytes;
}

TEST(PackerCoder, UnpacksWhatItPackedWhateverTheInput) {
    struct Case {
        const char* name;
        Bytes program;
        size_t mostPackedBytes;  // beyond the header: what the models must achieve on it
    };
    const Bytes text = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "The quick brown fox jumps over the lazy dog " + std::to_string(i % 17) + ".\n";
        return Bytes(s.begin(), s.end());
    }();
    const Case cases[] = {
        {"empty", {}, 8},
        {"one zero byte", {0x00}, 8},
        {"one byte of ones", {0xFF}, 8},
        {"one call opcode", {0xE8}, 8},
        {"100000 equal bytes", Bytes(100000, 0x41), 400},
        // Made absolute, their "displacements" become a counter the models do not follow.
        {"100000 call opcodes", Bytes(100000, 0xE8), 100000 / 4},
        // Fast-moving counters chase noise: a few per cent more.
        {"random bytes", Random(65536, 1), 65536 + 65536 / 25},
        {"calls and jumps", CallsAndJumps(), 20000 / 2},
        {"text", text, text.size() / 8},
    };
    for (const Case& c : cases) {
        for (const bool callsAbsolute : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (callsAbsolute ? ", calls made absolute" : ""));
            const Bytes packed = PackBytes(c.program, callsAbsolute);
            EXPECT_EQ(UnpackedSize(packed.data(), packed.size()), int64_t(c.program.size()));
            EXPECT_EQ(UnpackBytes(packed), c.program);
            // A section pads its bytes with zeros: they must not change a thing.
            Bytes padded = packed;
            padded.resize(packed.size() + 511, 0);
            EXPECT_EQ(UnpackBytes(padded), c.program);
            EXPECT_LE(packed.size(), c.mostPackedBytes + PACKED_HEADER_FIXED_BYTES + size_t(PACK_DEFAULT_MODELS))
                << c.program.size();
        }
    }
}

TEST(PackerCoder, TheDecoderRefusesHeadersThatAreNotItsOwn) {
    const Bytes good = PackBytes(Bytes(100, 1), true);
    Bytes noModels = good, tooManyModels = good, smallTables = good, bigTables = good;
    noModels[5] = 0;
    tooManyModels[5] = PACKED_MAX_MODELS + 1;
    smallTables[6] = PACKED_MIN_TABLE_BITS - 1;
    bigTables[6] = PACKED_MAX_TABLE_BITS + 1;
    const struct {
        const char* name;
        Bytes packed;
    } cases[] = {
        {"nothing", {}},
        {"cut in the fixed header", Bytes(good.begin(), good.begin() + PACKED_HEADER_FIXED_BYTES - 1)},
        {"cut in the model list", Bytes(good.begin(), good.begin() + PACKED_HEADER_FIXED_BYTES + 1)},
        {"no model", noModels},
        {"more models than a predictor has", tooManyModels},
        {"tables smaller than a predictor takes", smallTables},
        {"tables bigger than a predictor takes", bigTables},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnpackedSize(c.packed.data(), c.packed.size()), -1);
        uint8_t out[128];
        EXPECT_EQ(Unpack(c.packed.data(), c.packed.size(), out, nullptr), 0);
    }
}

TEST(PackerCalls, CallsToOneTargetReadTheSameAndComeBackAsTheyWere) {
    Bytes code = CallsAndJumps();
    const Bytes original = code;
    CallsToAbsolute(code.data(), code.size());
    // The first instruction is a call, jump or jcc to one of 8 targets, each a multiple of 0x1000.
    const size_t at = original[0] == 0x0F ? 2 : 1;
    const uint32_t target = uint32_t(code[at]) | uint32_t(code[at + 1]) << 8 | uint32_t(code[at + 2]) << 16 |
                            uint32_t(code[at + 3]) << 24;
    EXPECT_EQ(target % 0x1000, 0u) << target;
    EXPECT_LT(target, 0x8000u);
    EXPECT_EQ(Bytes(code.end() - 4, code.end()), Bytes(original.end() - 4, original.end())) << "cut call rewritten";
    CallsToRelative(code.data(), code.size());
    EXPECT_EQ(code, original);
}

}  // namespace

namespace {

// Operands addressed relative to rip read as their targets once rewritten,
// whatever instruction holds them; other memory operands and look-alikes are
// left as they are, and the bytes come back as they were.
TEST(PackerCalls, RipRelativeOperandsReadAsTheirTargets) {
    const struct {
        const char* name;
        Bytes opcode;       // up to the displacement
        size_t afterBytes;  // an immediate after it
        bool rewritten;
    } cases[] = {
        {"lea rax, [rip+d]", {0x48, 0x8D, 0x05}, 0, true},
        {"mov ecx, [rip+d]", {0x8B, 0x0D}, 0, true},
        {"call [rip+d]", {0xFF, 0x15}, 0, true},
        {"mov dword [rip+d], imm32", {0xC7, 0x05}, 4, true},
        {"movss xmm0, [rip+d]", {0xF3, 0x0F, 0x10, 0x05}, 0, true},
        {"mulss xmm1, [rip+d]", {0xF3, 0x0F, 0x59, 0x0D}, 0, true},
        {"mov eax, [rbp+d]", {0x8B, 0x85}, 0, false},
        {"movss xmm0, [rbp+d]", {0xF3, 0x0F, 0x10, 0x85}, 0, false},
        {"cmovb eax, [rip+d]", {0x0F, 0x42, 0x05}, 0, false},
    };
    const uint32_t target = 0x5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes code;
        std::vector<size_t> displacements;
        for (int copy = 0; copy < 3; ++copy) {
            code.insert(code.end(), {0x90, 0x31, 0xC0});  // nop; xor eax, eax
            code.insert(code.end(), c.opcode.begin(), c.opcode.end());
            displacements.push_back(code.size());
            const uint32_t relative = target - uint32_t(code.size() + 4);
            for (int k = 0; k < 4; ++k) code.push_back(uint8_t(relative >> (8 * k)));
            code.insert(code.end(), c.afterBytes, 0x11);
        }
        code.push_back(0xC3);
        const Bytes original = code;
        CallsToAbsolute(code.data(), code.size());
        for (const size_t at : displacements) {
            const Bytes expected = c.rewritten ? Bytes{0x00, 0x50, 0x00, 0x00} : Bytes(original.begin() + long(at), original.begin() + long(at) + 4);
            EXPECT_EQ(Bytes(code.begin() + long(at), code.begin() + long(at) + 4), expected) << at;
        }
        CallsToRelative(code.data(), code.size());
        EXPECT_EQ(code, original);
    }
}

// Opcodes, ModRM bytes and displacements packed densely, each overlapping the
// next one's: the walk back must make every choice the walk there made.
TEST(PackerCalls, DenseOpcodesComeBackAsTheyWere) {
    const uint8_t alphabet[] = {0x0F, 0x10, 0x59, 0x80, 0x85, 0xE8, 0xE9, 0x8B, 0x8D, 0xFF, 0xC7, 0x05, 0x15, 0x00};
    std::mt19937 generator(11);
    Bytes code(200000);
    for (uint8_t& b : code) b = alphabet[generator() % sizeof alphabet];
    const Bytes original = code;
    CallsToAbsolute(code.data(), code.size());
    EXPECT_NE(code, original);
    CallsToRelative(code.data(), code.size());
    EXPECT_TRUE(code == original);
}

}  // namespace
