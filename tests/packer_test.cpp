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
#include "tools/packer/packed_image.h"
#include "tools/packer/unpack.h"
#include "tools/packer/x86_addresses.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes PackBytes(const Bytes& program, bool addressesAbsolute) {
    PackedBytes packed{};
    EXPECT_TRUE(Pack(program.data(), program.size(), PACK_DEFAULT_MASKS, PACK_DEFAULT_MODELS, addressesAbsolute, &packed));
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
        for (const bool addressesAbsolute : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (addressesAbsolute ? ", calls made absolute" : ""));
            const Bytes packed = PackBytes(c.program, addressesAbsolute);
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
    Bytes noModels = good, tooManyModels = good, smallTables = good, bigTables = good, huge = good;
    noModels[9] = 0;
    tooManyModels[9] = PACKED_MAX_MODELS + 1;
    smallTables[10] = PACKED_MIN_TABLE_BITS - 1;
    bigTables[10] = PACKED_MAX_TABLE_BITS + 1;
    huge[3] = 0xF0;  // about 4 GB: refused rather than decoded for hours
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
        {"a size beyond what a packed program holds", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnpackedSize(c.packed.data(), c.packed.size()), -1);
        uint8_t out[128];
        EXPECT_EQ(Unpack(c.packed.data(), c.packed.size(), out, nullptr), 0);
    }
}

// A payload damaged anywhere in its coded bits decodes to something else,
// which its check value tells: the decoder says so instead of handing it on.
TEST(PackerCoder, ADamagedPayloadFailsItsCheck) {
    const Bytes program = CallsAndJumps();
    const Bytes good = PackBytes(program, true);
    for (const size_t at : {size_t(PACKED_HEADER_FIXED_BYTES + PACK_DEFAULT_MODELS), good.size() / 2, good.size() - 5}) {
        SCOPED_TRACE(at);
        Bytes damaged = good;
        damaged[at] ^= 0x04;
        Bytes out(program.size() + 1);
        void* work = std::calloc(1, UnpackWorkBytes(damaged.data()));
        EXPECT_EQ(Unpack(damaged.data(), damaged.size(), out.data(), work), 0);
        std::free(work);
    }
    Bytes wrongCheck = good;
    wrongCheck[4] ^= 1;
    Bytes out(program.size() + 1);
    void* work = std::calloc(1, UnpackWorkBytes(wrongCheck.data()));
    EXPECT_EQ(Unpack(wrongCheck.data(), wrongCheck.size(), out.data(), work), 0);
    std::free(work);
}

TEST(PackerCalls, CallsToOneTargetReadTheSameAndComeBackAsTheyWere) {
    Bytes code = CallsAndJumps();
    const Bytes original = code;
    X86AddressesToAbsolute(code.data(), code.size());
    // The first instruction is a call, jump or jcc to one of 8 targets, each a multiple of 0x1000.
    const size_t at = original[0] == 0x0F ? 2 : 1;
    const uint32_t target = uint32_t(code[at]) | uint32_t(code[at + 1]) << 8 | uint32_t(code[at + 2]) << 16 |
                            uint32_t(code[at + 3]) << 24;
    EXPECT_EQ(target % 0x1000, 0u) << target;
    EXPECT_LT(target, 0x8000u);
    EXPECT_EQ(Bytes(code.end() - 4, code.end()), Bytes(original.end() - 4, original.end())) << "cut call rewritten";
    X86AddressesToRelative(code.data(), code.size());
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
        X86AddressesToAbsolute(code.data(), code.size());
        for (const size_t at : displacements) {
            const Bytes expected = c.rewritten ? Bytes{0x00, 0x50, 0x00, 0x00} : Bytes(original.begin() + long(at), original.begin() + long(at) + 4);
            EXPECT_EQ(Bytes(code.begin() + long(at), code.begin() + long(at) + 4), expected) << at;
        }
        X86AddressesToRelative(code.data(), code.size());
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
    X86AddressesToAbsolute(code.data(), code.size());
    EXPECT_NE(code, original);
    X86AddressesToRelative(code.data(), code.size());
    EXPECT_TRUE(code == original);
}

}  // namespace

namespace {

void Put(Bytes& file, size_t at, uint64_t value, int bytes) {
    if (file.size() < at + size_t(bytes)) file.resize(at + size_t(bytes));
    for (int k = 0; k < bytes; ++k) file[at + size_t(k)] = uint8_t(value >> (8 * k));
}

void PutText(Bytes& file, size_t at, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) Put(file, at + i, i < text.size() ? uint8_t(text[i]) : 0, 1);
}

// A 64-bit Windows program of four sections: code with zeros after it,
// zero-filled data, import tables (one function of one DLL) and resources.
Bytes SmallProgram() {
    Bytes file(0x600, 0);
    PutText(file, 0, "MZ");
    Put(file, 0x3C, 0x40, 4);
    PutText(file, 0x40, "PE");
    Put(file, 0x44, 0x8664, 2);  // x86-64
    Put(file, 0x46, 4, 2);       // sections
    Put(file, 0x54, 240, 2);     // optional header
    const size_t optional = 0x58;
    Put(file, optional, 0x20B, 2);  // PE32+
    Put(file, optional + 16, 0x1004, 4);
    Put(file, optional + 24, 0x140000000, 8);
    Put(file, optional + 56, 0x5000, 4);
    Put(file, optional + 60, 0x200, 4);
    Put(file, optional + 108, 16, 4);
    Put(file, optional + 112 + 8 * 1, 0x3000, 4);  // imports
    Put(file, optional + 112 + 8 * 1 + 4, 40, 4);
    const struct {
        const char* name;
        uint32_t address, virtualSize, rawSize, offset;
    } sections[] = {{".text", 0x1000, 0x20, 0x100, 0x200},
                    {".bss", 0x2000, 0x800, 0, 0},
                    {".idata", 0x3000, 0x100, 0x100, 0x300},
                    {".rsrc", 0x4000, 0x10, 0x100, 0x400}};
    for (size_t i = 0; i < 4; ++i) {
        const size_t header = optional + 240 + 40 * i;
        PutText(file, header, sections[i].name);
        Put(file, header + 8, sections[i].virtualSize, 4);
        Put(file, header + 12, sections[i].address, 4);
        Put(file, header + 16, sections[i].rawSize, 4);
        Put(file, header + 20, sections[i].offset, 4);
    }
    PutText(file, 0x200, "\x55\x48\x89\xE5\xC3");  // code, then zeros
    Put(file, 0x300, 0x3040, 4);                  // the DLL's names of functions
    Put(file, 0x300 + 12, 0x3080, 4);             // its name
    Put(file, 0x300 + 16, 0x3060, 4);             // its table of addresses
    Put(file, 0x340, 0x3090, 8);
    Put(file, 0x360, 0x3090, 8);
    PutText(file, 0x380, "kernel32.dll");
    PutText(file, 0x392, "ExitProcess");
    PutText(file, 0x400, "resources");
    return file;
}

// The image record of a program: its code without the zeros after it, no
// span for zero-filled data, import tables or resources, and the import
// list; what it cannot carry, it refuses in words.
TEST(PackerImage, RecordsTheSpansAndImportsTheStubLaysOut) {
    const Bytes program = SmallProgram();
    PackedBytes record{};
    const char* why = nullptr;
    ASSERT_TRUE(PackedImageFromPe(program.data(), program.size(), &record, &why)) << why;
    Bytes expected;
    Put(expected, 0, 0x140000000, 8);
    for (const uint32_t field : {0x5000u, 0x1004u, 0u, 0u, 0u, 1u, 0x1000u, 5u}) Put(expected, expected.size(), field, 4);
    for (const uint8_t b : {0x55, 0x48, 0x89, 0xE5, 0xC3}) expected.push_back(b);
    Put(expected, expected.size(), 0x3060, 4);
    for (const std::string name : {"kernel32.dll", "ExitProcess", ""}) PutText(expected, expected.size(), name);
    Put(expected, expected.size(), 0, 4);
    EXPECT_EQ(Bytes(record.bytes, record.bytes + record.size), expected);
    std::free(record.bytes);

    Bytes byOrdinal = program, beyondImage = program, notPe = program, cut = program, dll = program,
          atStubsBase = program, overStubsBase = program, nameOutOfSection = program;
    Put(byOrdinal, 0x340, 0x8000000000000001, 8);
    Put(beyondImage, 0x58 + 56, 0x1010, 4);
    notPe[0x41] = 'X';
    cut.resize(0x210);
    Put(dll, 0x56, 0x2022, 2);  // characteristics: a DLL
    Put(atStubsBase, 0x58 + 24, 0x400000, 8);
    Put(overStubsBase, 0x58 + 24, 0x3FC000, 8);  // its 0x5000 bytes reach into the stub's
    // The DLL's name in the last 8 bytes of the import section, no zero after
    // it there: the zero that ends "resources" in the next one does not end it.
    Put(nameOutOfSection, 0x300 + 12, 0x30F8, 4);
    for (size_t i = 0; i < 8; ++i) Put(nameOutOfSection, 0x3F8 + i, uint8_t("kernel32"[i]), 1);
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } refused[] = {
        {"a function imported by ordinal", byOrdinal, "imports a function by ordinal, which the stub does not bind"},
        {"a section past the image's end", beyondImage, "has a section beyond its image's size"},
        {"no PE signature", notPe, "is not a 64-bit Windows program"},
        {"cut short in its sections", cut, "is cut short in a section"},
        {"a DLL", dll, "is a DLL, not a program: packed, it could not start"},
        {"at the stub's base", atStubsBase,
         "lies where the loader stub lies (its base address clashes with the stub's, 0x400000): link it at another base"},
        {"reaching into the stub's image", overStubsBase,
         "lies where the loader stub lies (its base address clashes with the stub's, 0x400000): link it at another base"},
        {"a DLL name that runs out of its section", nameOutOfSection, "has an import table outside its sections"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        why = nullptr;
        EXPECT_FALSE(PackedImageFromPe(c.file.data(), c.file.size(), &record, &why));
        EXPECT_STREQ(why, c.why);
    }
}

}  // namespace
