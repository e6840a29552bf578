// intro-packed.exe and intro-probe-packed.exe of the Windows build carry,
// byte for byte, the images of the programs they were packed from: their
// payloads unpacked by intro-pack, whose decoder is the stub's, against the
// image record read here from each program's own file. A program without a
// payload is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/host_run_util.h"

namespace {

using namespace host_run;

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t Little(const Bytes& bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = value << 8 | bytes.at(at + size_t(k));
    return value;
}

void Put32(Bytes& out, uint64_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(value >> (8 * k)));
}

// The record a program's image packs into, as the loader stub reads it: base,
// image size, entry, exception table and its size, TLS directory, spans; the
// spans' bytes; the import list. A span is a loaded section's bytes without
// trailing zeros, or the headers of a program on the C runtime (one with a
// TLS directory); resources, import tables and discardable sections are not
// spans.
Bytes ImageRecord(const Bytes& file) {
    const size_t pe = Little(file, 0x3C, 4), optional = pe + 24;
    const size_t sectionTable = optional + Little(file, pe + 20, 2);
    struct Section {
        std::string name;
        uint64_t address, virtualSize, rawSize, offset, flags;
    };
    std::vector<Section> sections;
    for (size_t i = 0; i < Little(file, pe + 6, 2); ++i) {
        const size_t h = sectionTable + 40 * i;
        sections.push_back({std::string(reinterpret_cast<const char*>(&file[h]), strnlen(reinterpret_cast<const char*>(&file[h]), 8)),
                            Little(file, h + 12, 4), Little(file, h + 8, 4), Little(file, h + 16, 4),
                            Little(file, h + 20, 4), Little(file, h + 36, 4)});
    }
    auto rvaToFile = [&](uint64_t rva) -> size_t {
        for (const Section& s : sections)
            if (rva >= s.address && rva < s.address + s.rawSize) return size_t(s.offset + rva - s.address);
        ADD_FAILURE() << "address " << rva << " lies in no section";
        return 0;
    };
    auto directory = [&](int which) { return Little(file, optional + 112 + 8 * size_t(which), 4); };

    std::vector<std::pair<uint64_t, Bytes>> spans;
    if (directory(9) != 0) {
        const size_t headers = Little(file, optional + 60, 4);
        spans.push_back({0, Bytes(file.begin(), file.begin() + long(headers))});
    }
    for (const Section& s : sections) {
        if (s.name == ".rsrc" || s.name == ".idata" || (s.flags & 0x02000000) != 0) continue;
        const uint64_t size = s.virtualSize != 0 ? std::min(s.virtualSize, s.rawSize) : s.rawSize;
        Bytes bytes(file.begin() + long(s.offset), file.begin() + long(s.offset + size));
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
        if (!bytes.empty()) spans.push_back({s.address, bytes});
    }

    Bytes record;
    Put32(record, Little(file, optional + 24, 4));
    Put32(record, Little(file, optional + 28, 4));
    Put32(record, Little(file, optional + 56, 4));
    Put32(record, Little(file, optional + 16, 4));
    Put32(record, directory(3));
    Put32(record, directory(3) != 0 ? Little(file, optional + 112 + 8 * 3 + 4, 4) : 0);
    Put32(record, directory(9));
    Put32(record, spans.size());
    for (const auto& [address, bytes] : spans) {
        Put32(record, address);
        Put32(record, bytes.size());
    }
    for (const auto& span : spans) record.insert(record.end(), span.second.begin(), span.second.end());
    auto appendName = [&](uint64_t rva) {
        for (size_t at = rvaToFile(rva); file.at(at) != 0; ++at) record.push_back(file[at]);
        record.push_back(0);
    };
    for (size_t dll = rvaToFile(directory(1)); Little(file, dll + 12, 4) != 0; dll += 20) {
        Put32(record, Little(file, dll + 16, 4));
        appendName(Little(file, dll + 12, 4));
        for (size_t thunk = rvaToFile(Little(file, dll, 4)); Little(file, thunk, 8) != 0; thunk += 8)
            appendName(Little(file, thunk, 8) + 2);
        record.push_back(0);
    }
    Put32(record, 0);
    return record;
}

TEST(PackedPayload, UnpacksToTheImageOfTheProgramItWasPackedFrom) {
    const std::string dir = std::string(WINDOWS_BUILD_DIR) + "/";
    const std::string out = testing::TempDir() + "packed-payload-" + std::to_string(getpid()) + ".bin";
    for (const auto& [packed, program] : {std::pair{"intro-packed.exe", "intro.exe"},
                                          std::pair{"intro-probe-packed.exe", "intro-probe.exe"}}) {
        SCOPED_TRACE(packed);
        const Bytes file = ReadBytes(dir + program);
        ASSERT_FALSE(file.empty()) << dir + program << " is missing: run tools/build-windows.sh";
        const Bytes expected = ImageRecord(file);
        const std::string log = out + ".log";
        const pid_t unpack = Spawn({INTRO_PACK_PATH, "--unpack", dir + packed, out}, {}, log);
        ASSERT_EQ(WaitExit(unpack, 60), 0) << ReadAll(log);
        const Bytes unpacked = ReadBytes(out);
        EXPECT_EQ(unpacked.size(), expected.size());
        EXPECT_TRUE(unpacked == expected) << "the unpacked image differs from " << program << "'s";
        std::remove(out.c_str());
        std::remove(log.c_str());
    }
}

// A program that carries no packed one is refused in words, and no output appears.
TEST(PackedPayload, AProgramWithoutAPayloadIsRefused) {
    const std::string out = testing::TempDir() + "packed-payload-" + std::to_string(getpid()) + ".bin";
    const std::string log = out + ".log";
    const pid_t unpack = Spawn({INTRO_PACK_PATH, "--unpack", std::string(WINDOWS_BUILD_DIR) + "/intro.exe", out}, {}, log);
    EXPECT_EQ(WaitExit(unpack, 60), 1);
    EXPECT_NE(ReadAll(log).find("intro.exe: is not a Windows program with a .packed section"), std::string::npos)
        << ReadAll(log);
    EXPECT_NE(access(out.c_str(), F_OK), 0) << out << " was written";
    std::remove(log.c_str());
}

// A payload damaged in its coded bits, or whose size field names 4 GB, is
// refused in words and nothing is written: neither garbage nor hours of
// decoding. A file of 4 GiB or more is refused before it is read, within far
// less memory than it holds.
TEST(PackedPayload, ADamagedPayloadOrAFileTooLargeIsRefusedAndNothingWritten) {
    const std::string dir = testing::TempDir() + "packed-damaged-" + std::to_string(getpid()) + "/";
    ASSERT_EQ(Output("mkdir -p '" + dir + "' && echo made"), "made\n");
    const Bytes packed = ReadBytes(std::string(WINDOWS_BUILD_DIR) + "/intro-packed.exe");
    ASSERT_FALSE(packed.empty()) << "intro-packed.exe is missing: run tools/build-windows.sh";
    // The payload is the first thing in the .packed section: header, model masks, coded bits.
    const size_t pe = Little(packed, 0x3C, 4), sections = pe + 24 + Little(packed, pe + 20, 2);
    size_t payload = 0;
    for (size_t i = 0; i < Little(packed, pe + 6, 2); ++i) {
        if (std::memcmp(&packed[sections + 40 * i], ".packed", 8) == 0) payload = Little(packed, sections + 40 * i + 20, 4);
    }
    ASSERT_NE(payload, 0u);
    Bytes flipped = packed, huge = packed;
    flipped.at(payload + 3000) ^= 0x10;
    huge.at(payload + 3) = 0xF0;  // the unpacked size's top byte: about 4 GB
    std::ofstream(dir + "flipped.exe", std::ios::binary).write(reinterpret_cast<const char*>(flipped.data()),
                                                              std::streamsize(flipped.size()));
    std::ofstream(dir + "huge.exe", std::ios::binary).write(reinterpret_cast<const char*>(huge.data()),
                                                           std::streamsize(huge.size()));
    ASSERT_EQ(Output("truncate -s 5G '" + dir + "sparse.exe' && echo made"), "made\n");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"flipped.exe", "flipped.exe: has a packed program that is damaged: it fails its check value"},
        {"huge.exe", "huge.exe: has a .packed section that is not a packed program"},
        {"sparse.exe", "sparse.exe: is 4 GiB or more, more than a packed program holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = dir + "out.bin", log = dir + "unpack.log";
        // A memory limit of 1 GiB: a tool that read the whole file first would run out.
        const pid_t unpack = Spawn({"prlimit", "--as=1073741824", INTRO_PACK_PATH, "--unpack", dir + c.file, out},
                                   {}, log);
        EXPECT_EQ(WaitExit(unpack, 60), 1) << ReadAll(log);
        EXPECT_NE(ReadAll(log).find(c.message), std::string::npos) << ReadAll(log);
        EXPECT_NE(access(out.c_str(), F_OK), 0) << out << " was written";
        EXPECT_EQ(Output("ls '" + dir + "' | grep -c tmp"), "0\n") << "a temporary file was left";
    }
    Output("rm -rf '" + dir + "'");
}

}  // namespace
