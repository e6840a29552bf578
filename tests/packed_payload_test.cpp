// intro-packed.exe and intro-probe-packed.exe of the Windows build carry,
// byte for byte, the programs they were packed from: their payloads unpacked
// by intro-pack, whose decoder is the stub's. A program without a payload is
// refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/host_run_util.h"

namespace {

using namespace host_run;

std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedPayload, UnpacksToTheProgramItWasPackedFrom) {
    const std::string dir = std::string(WINDOWS_BUILD_DIR) + "/";
    const std::string out = testing::TempDir() + "packed-payload-" + std::to_string(getpid()) + ".exe";
    for (const auto& [packed, program] : {std::pair{"intro-packed.exe", "intro.exe"},
                                          std::pair{"intro-probe-packed.exe", "intro-probe.exe"}}) {
        SCOPED_TRACE(packed);
        const std::vector<char> original = ReadBytes(dir + program);
        ASSERT_FALSE(original.empty()) << dir + program << " is missing: run tools/build-windows.sh";
        const std::string log = out + ".log";
        const pid_t unpack = Spawn({INTRO_PACK_PATH, "--unpack", dir + packed, out}, {}, log);
        ASSERT_EQ(WaitExit(unpack, 60), 0) << ReadAll(log);
        const std::vector<char> unpacked = ReadBytes(out);
        EXPECT_EQ(unpacked.size(), original.size());
        EXPECT_TRUE(unpacked == original) << "the unpacked bytes differ from " << program;
        std::remove(out.c_str());
        std::remove(log.c_str());
    }
}

// A program that carries no packed one is refused in words, and no output appears.
TEST(PackedPayload, AProgramWithoutAPayloadIsRefused) {
    const std::string out = testing::TempDir() + "packed-payload-" + std::to_string(getpid()) + ".exe";
    const std::string log = out + ".log";
    const pid_t unpack = Spawn({INTRO_PACK_PATH, "--unpack", std::string(WINDOWS_BUILD_DIR) + "/intro.exe", out}, {}, log);
    EXPECT_EQ(WaitExit(unpack, 60), 1);
    EXPECT_NE(ReadAll(log).find("intro.exe: is not a Windows program with a .packed section"), std::string::npos)
        << ReadAll(log);
    EXPECT_NE(access(out.c_str(), F_OK), 0) << out << " was written";
    std::remove(log.c_str());
}

}  // namespace
