// The HLSL compile stand-in and the headless Vulkan path: shaders compiled from
// text, dispatched into the back buffer and read back pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "platform/spirv_shape.h"

namespace {

// Globals declared in the order and form the scenes use.
const std::string kGlobals = "float t,x,y,e,ee;RWTexture2D<float4> w;\n";

// Pastes `colour` into the shader as an HLSL expression, so a test may use the globals t, x, y, e
// and ee as well as the pixel coordinate v in it. The group is 16 x 16 threads, so one group fills
// one tile and a test that dispatches 1 x 1 groups covers pixels 0 to 15 in both directions.
std::string entry_writing(const std::string& colour) {
    return kGlobals + "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=" +
           colour + ";}";
}

// What one compile gave: `spirv` is fit for use when `ok` is true, and `messages` explains a
// refusal, which is why the tests stream it into their assertions.
struct Compiled {
    bool ok;
    std::vector<uint32_t> spirv;
    std::string messages;
};

// Passes the length with the terminating zero counted in, and defaults to the entry name and
// profile that nearly all tests want. A failed compile comes back as a value rather than a test
// failure, so the tests of refused sources can use it too.
Compiled compile(const std::string& source, const char* entry = "P1",
                 const char* profile = "cs_5_0", bool debug = false) {
    Compiled c;
    c.ok = HlslCompile(source.c_str(), source.size() + 1, entry, profile, debug, c.spirv,
                        c.messages);
    return c;
}

// Reads the four bytes of a pixel in host byte order. On a little-endian machine red ends up in
// the lowest byte, which is the layout pack() builds, so the two can be compared as plain
// integers. The row is widened to size_t before the multiplication, and memcpy avoids any demand
// on the alignment of the byte vector.
uint32_t pixel_at(const std::vector<uint8_t>& rgba, int width, int col, int row) {
    uint32_t value;
    std::memcpy(&value, &rgba[(static_cast<size_t>(row) * width + col) * 4], 4);
    return value;
}

// Builds the value pixel_at() returns for a pixel: pack(20, 30, 40, 50) is 0x32281e14. Alpha is
// widened first because a uint8_t is promoted to int, and 255 << 24 does not fit a 32-bit int.
uint32_t pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return r | (g << 8) | (b << 16) | (static_cast<uint32_t>(a) << 24);
}

// One headless device of an awkward size: 2 x 2 whole tiles plus 8 spare
// columns and 4 spare rows, checked by the validation layer.
class GpuHeadless : public ::testing::Test {
protected:
    static constexpr int kWidth = 40, kHeight = 36;
    // Four different bytes, so a channel that is swapped or lost in the clear or the read-back
    // changes the value.
    static constexpr uint32_t kClear = 0x44332211;  // bytes 11 22 33 44

    // The device is made once for the whole suite, so pipelines and back buffer contents carry
    // over from one test to the next. A test that looks at pixels must first clear or draw the
    // ones it checks.
    static void SetUpTestSuite() {
        std::string error;
        gpu = GpuCreate({kWidth, kHeight, nullptr, true}, error);
        ASSERT_NE(gpu, nullptr) << error;
    }
    static void TearDownTestSuite() {
        // The count is read once, before the device goes away, so a message caused by any test of
        // the suite shows up here rather than in the test that caused it.
        EXPECT_EQ(GpuValidationMessages(gpu), 0u) << "the validation layer reported misuse (see stderr)";
        GpuDestroy(gpu);
        gpu = nullptr;
    }

    // Compiles `colour` as P1, clears, runs it over the whole tiles, reads back.
    std::vector<uint8_t> run(const std::string& colour, const FrameConstants& constants) {
        const Compiled c = compile(entry_writing(colour));
        // EXPECT is used throughout this helper because gtest's ASSERT macros return without a
        // value and so need a void function.
        EXPECT_TRUE(c.ok) << c.messages;
        std::string error;
        const int pipeline = GpuCreatePipeline(gpu, c.spirv.data(), c.spirv.size(), "P1", error);
        EXPECT_GE(pipeline, 0) << error;
        GpuSetConstants(gpu, constants);
        std::vector<uint8_t> rgba(kWidth * kHeight * 4);
        // The clear has to come before the dispatch, or the spare columns and rows would hold what
        // an earlier test left there. The chain stops at the first call that fails, so `error`
        // still carries that call's reason.
        EXPECT_TRUE(GpuClear(gpu, kClear, error) &&
                    GpuDispatch(gpu, pipeline, kWidth / SCENE_TILE_SIZE, kHeight / SCENE_TILE_SIZE, 1, error) &&
                    GpuReadBack(gpu, rgba.data(), error))
            << error;
        return rgba;
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static Gpu* gpu;
};
Gpu* GpuHeadless::gpu = nullptr;

TEST_F(GpuHeadless, WholeTilesAreWrittenAndTheRestKeepsTheClearValue) {
    // t = 2 stores as full intensity, e = -0.5 as zero.
    const FrameConstants k{2.0f, kWidth, kHeight, -0.5f, 0, {}};
    // Dividing by 255 undoes the scaling of an 8-bit normalised channel, so each tile pixel stores
    // its own column and row as bytes. A picture that is shifted, flipped or transposed therefore
    // fails at a pixel whose position the message names.
    const auto rgba = run("float4(v.x/255.0,v.y/255.0,t,e)", k);
    for (int row = 0; row < kHeight; ++row)
        for (int col = 0; col < kWidth; ++col) {
            // Two tiles of 16 make 32: pixel (31, 31) must read as pack(31, 31, 255, 0), while
            // (32, 0) and (0, 32) lie outside the dispatched groups and keep the clear value.
            const bool inTile = col < 32 && row < 32;
            const uint32_t want = inTile ? pack(col, row, 255, 0) : kClear;
            ASSERT_EQ(pixel_at(rgba, kWidth, col, row), want) << "col " << col << " row " << row;
        }
}

TEST_F(GpuHeadless, ConstantBlockFieldsArriveAtTheirOffsets) {
    // The fields the shader reads have different values, so two swapped offsets would swap two
    // bytes of the result. x = 20 is stored as 20/255 and comes back as the byte 20.
    const FrameConstants k{0.1f, 20.0f, 30.0f, 40.0f, 50.0f, {9, 9, 9}};
    const auto rgba = run("float4(x,y,e,ee)/255.0", k);
    EXPECT_EQ(pixel_at(rgba, kWidth, 5, 7), pack(20, 30, 40, 50));
    EXPECT_EQ(pixel_at(rgba, kWidth, 31, 31), pack(20, 30, 40, 50));
}

TEST_F(GpuHeadless, RemainderTakesTheSignOfTheDividend) {
    // t = -5.5, x = 2: HLSL gives -1.5 for both forms; a divisor-signed
    // remainder would give 0.5 and store 0 after the negation.
    const FrameConstants k{-5.5f, 2.0f, 0, 0, 0, {}};
    // Each of the first three channels comes to 1.5 * 0.5 = 0.75, and 0.75 * 255 = 191.25 is
    // stored as 191. The third takes fmod of +5.5, so a remainder that is negative for every input
    // fails as well.
    const auto rgba = run("float4(-fmod(t,x)*0.5,-(t%2)*0.5,fmod(-t,x)*0.5,1)", k);
    EXPECT_EQ(pixel_at(rgba, kWidth, 3, 3), pack(191, 191, 191, 255));
}

TEST_F(GpuHeadless, InfinityLiteralIsPositiveInfinity) {
    // |t| - inf = -inf, so max picks 0.5; t < inf; 1/inf = 0.
    const FrameConstants k{1.0e30f, 0, 0, 0, 0, {}};
    // With t at 1e30, a literal read as some smaller finite number would make the comparison in
    // the second channel false and store 0. The first channel's 0.5 scales to 127.5, which is
    // expected as 128.
    const auto rgba = run("float4(max(abs(t)-1.#INF,0.5),t<1.#INF?1:0,1-x/1.#INF,1)", k);
    EXPECT_EQ(pixel_at(rgba, kWidth, 0, 0), pack(128, 255, 255, 255));
}

TEST_F(GpuHeadless, CreatingAPipelineLeavesTheBackBufferAlone) {
    std::string error;
    ASSERT_TRUE(GpuClear(gpu, kClear, error)) << error;
    // The shader writes white, which differs from the clear value, so a creation step that ran the
    // shader would show in the read-back.
    const Compiled c = compile(entry_writing("float4(1,1,1,1)"));
    ASSERT_TRUE(c.ok) << c.messages;
    ASSERT_GE(GpuCreatePipeline(gpu, c.spirv.data(), c.spirv.size(), "P1", error), 0) << error;
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    ASSERT_TRUE(GpuReadBack(gpu, rgba.data(), error)) << error;
    for (int i = 0; i < kWidth * kHeight; ++i)
        ASSERT_EQ(pixel_at(rgba, kWidth, i % kWidth, i / kWidth), kClear) << "pixel " << i;
}

// A player compiles new scenes on a thread of its own while its frames go on.
TEST_F(GpuHeadless, PipelinesMadeOnAnotherThreadWhileFramesAreDrawnRunAsMade) {
    // The frames are blue, and none of the four colours made on the other thread is, so a frame
    // drawn with the wrong pipeline is noticed.
    const Compiled shown = compile(entry_writing("float4(0,0,1,1)"));
    ASSERT_TRUE(shown.ok) << shown.messages;
    std::string error;
    const int frame = GpuCreatePipeline(gpu, shown.spirv.data(), shown.spirv.size(), "P1", error);
    ASSERT_GE(frame, 0) << error;

    const char* const colours[] = {"float4(1,0,0,1)", "float4(0,1,0,1)", "float4(1,1,0,1)", "float4(0,1,1,1)"};
    // Starts at -1, the value of a failed creation, so an entry the thread could not fill fails
    // the check after the join.
    int made[4] = {-1, -1, -1, -1};
    std::string madeError;
    std::atomic<bool> done{false};
    std::thread maker([&] {
        for (int i = 0; i < 4; ++i) {
            const Compiled c = compile(entry_writing(colours[i]));
            // The thread reports through `made` and `madeError` instead of asserting. It keeps an
            // error string of its own because the drawing loop writes to `error` at the same time.
            made[i] = c.ok ? GpuCreatePipeline(gpu, c.spirv.data(), c.spirv.size(), "P1", madeError) : -1;
        }
        done = true;
    });
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    int frames = 0;
    // Draws for as long as the other thread is compiling, and at least three frames even if that
    // thread finishes first.
    while (!done || frames < 3) {
        ASSERT_TRUE(GpuDispatch(gpu, frame, kWidth / SCENE_TILE_SIZE, kHeight / SCENE_TILE_SIZE, 1, error) &&
                    GpuReadBack(gpu, rgba.data(), error))
            << "frame " << frames << ": " << error;
        ASSERT_EQ(pixel_at(rgba, kWidth, 0, 0), pack(0, 0, 255, 255)) << "frame " << frames;
        ++frames;
    }
    // The join makes the thread's writes to `made` and `madeError` visible here, so neither is
    // read before it.
    maker.join();
    const uint32_t want[] = {pack(255, 0, 0, 255), pack(0, 255, 0, 255), pack(255, 255, 0, 255),
                             pack(0, 255, 255, 255)};
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(made[i], 0) << madeError;
        // No clear is needed between the pipelines: each colour differs from the one before it,
        // and the first from the blue of the frames, so a dispatch that drew nothing leaves a
        // wrong pixel.
        ASSERT_TRUE(GpuDispatch(gpu, made[i], 1, 1, 1, error) && GpuReadBack(gpu, rgba.data(), error)) << error;
        EXPECT_EQ(pixel_at(rgba, kWidth, 0, 0), want[i]) << colours[i];
    }
}

TEST_F(GpuHeadless, ADestroyedPipelineIsNotDispatchedAndTheOthersRunOn) {
    std::string error;
    int pipelines[2];
    for (int i = 0; i < 2; ++i) {
        const Compiled c = compile(entry_writing(i == 0 ? "float4(1,0,0,1)" : "float4(0,1,0,1)"));
        ASSERT_TRUE(c.ok) << c.messages;
        pipelines[i] = GpuCreatePipeline(gpu, c.spirv.data(), c.spirv.size(), "P1", error);
        ASSERT_GE(pipelines[i], 0) << error;
    }
    // The handle of the second pipeline must stay valid and keep its meaning after the first is
    // gone, so destroying one may not renumber the others.
    GpuDestroyPipeline(gpu, pipelines[0]);
    EXPECT_FALSE(GpuDispatch(gpu, pipelines[0], 1, 1, 1, error));
    EXPECT_NE(error.find("destroyed pipeline"), std::string::npos) << error;
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    ASSERT_TRUE(GpuDispatch(gpu, pipelines[1], 1, 1, 1, error) && GpuReadBack(gpu, rgba.data(), error)) << error;
    EXPECT_EQ(pixel_at(rgba, kWidth, 0, 0), pack(0, 255, 0, 255));
}

TEST_F(GpuHeadless, RefusedCallsSayWhyAndLeaveTheBackBufferAlone) {
    std::string error;
    ASSERT_TRUE(GpuClear(gpu, kClear, error)) << error;
    // The clear above gives the refused dispatch a known background, and the pixel check below
    // shows that nothing was drawn over it.
    EXPECT_FALSE(GpuDispatch(gpu, 9999, 1, 1, 1, error));
    EXPECT_NE(error.find("unknown pipeline 9999"), std::string::npos) << error;
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    ASSERT_TRUE(GpuReadBack(gpu, rgba.data(), error)) << error;
    EXPECT_EQ(pixel_at(rgba, kWidth, 0, 0), kClear);

    // Emptied so that the check for a non-empty error proves the next call wrote a reason, rather
    // than finding the text of the unknown pipeline.
    error.clear();
    EXPECT_EQ(GpuCreatePipeline(gpu, nullptr, 0, "P1", error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(GpuPresent(gpu, 0, error));  // headless
    EXPECT_NE(error.find("without a window"), std::string::npos) << error;
}

TEST_F(GpuHeadless, AModuleBeyondTheDevicesLimitsIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string source;
        const char* expected;
    };
    // Both expected texts carry figures derived from the source: 64 * 64 * 1 = 4096 threads, and
    // 1048576 floats of 4 bytes = 4194304 bytes. The cases hold on devices whose limits lie below
    // these.
    const Case cases[] = {
        {"more threads a group than the device runs",
         kGlobals + "[numthreads(64,64,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=1;}",
         "thread group 64x64x1 has 4096 threads"},
        {"more groupshared memory than the device has",
         kGlobals + "groupshared float g[1048576];[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid)"
                    "{g[v.x]=1;w[v.xy]=g[v.y];}",
         "groupshared variables of 4194304 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Compiled compiled = compile(c.source);
        // The sources are valid HLSL and must compile; the refusal is expected from pipeline
        // creation, where the device is known.
        ASSERT_TRUE(compiled.ok) << compiled.messages;
        std::string error;
        EXPECT_EQ(GpuCreatePipeline(gpu, compiled.spirv.data(), compiled.spirv.size(), "P1", error), -1);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// A size of zero and a height of 1 << 20 = 1048576 must each be refused with a null device and a
// reason of its own.
TEST(GpuCreate, RefusesSizesTheDeviceCannotHold) {
    std::string error;
    EXPECT_EQ(GpuCreate({0, 16, nullptr, false}, error), nullptr);
    EXPECT_NE(error.find("not positive"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(GpuCreate({16, 1 << 20, nullptr, false}, error), nullptr);
    EXPECT_NE(error.find("limit"), std::string::npos) << error;
}

// The validation layer (installed by tools/setup.sh) checks every device of the
// GpuHeadless tests, which must end without a message; this shows that a
// message, when there is one, is printed and counted.
TEST(GpuValidation, ALayerMessageIsPrintedOnOneLineAndCounted) {
    // Uses a device of its own, since the message provoked here would otherwise be counted on the
    // shared one and fail the check at the end of the GpuHeadless suite.
    std::string error;
    Gpu* gpu = GpuCreate({16, 16, nullptr, true}, error);
    ASSERT_NE(gpu, nullptr) << error;
    const Compiled c = compile(entry_writing("float4(1,1,1,1)"));
    ASSERT_TRUE(c.ok) << c.messages;
    const int pipeline = GpuCreatePipeline(gpu, c.spirv.data(), c.spirv.size(), "P1", error);
    ASSERT_GE(pipeline, 0) << error;
    // The count must be zero before the faulty dispatch, so that what is counted afterwards comes
    // from that call.
    EXPECT_EQ(GpuValidationMessages(gpu), 0u);
    testing::internal::CaptureStderr();
    // One group more in z than the CPU driver (and most GPUs) can be asked for.
    GpuDispatch(gpu, pipeline, 1, 1, 65536, error);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_GE(GpuValidationMessages(gpu), 1u);
    // rfind with position 0 tests for a prefix: the captured text must open with this label.
    // Comparing the number of newlines with the count then shows that each counted message took
    // exactly one line.
    EXPECT_EQ(printed.rfind("vulkan validation error: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), GpuValidationMessages(gpu)) << printed;
    GpuDestroy(gpu);
}

// --- the compile stand-in on its own ---------------------------------------

TEST(HlslCompile, LengthWithOrWithoutTheTerminatingZero) {
    const std::string source = entry_writing("float4(t,x,y,1)");
    // The lengths are without the zero, with it, and 99 bytes beyond it. For the last one the
    // source has to end at its terminating zero, not at the length given.
    for (size_t length : {source.size(), source.size() + 1, source.size() + 100}) {
        std::vector<uint32_t> spirv;
        std::string messages;
        EXPECT_TRUE(HlslCompile(source.c_str(), length, "P1", "cs_5_0", false, spirv, messages))
            << "length " << length << ": " << messages;
        EXPECT_FALSE(spirv.empty());
    }
}

TEST(HlslCompile, ErrorsComeBackAsMessages) {
    struct Case {
        const char* what;
        std::string source;
        const char* entry;
        const char* profile;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {"syntax error", kGlobals + "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=;}",
         "P1", "cs_5_0", "ERROR"},
        {"missing entry point", entry_writing("float4(1,1,1,1)"), "P2", "cs_5_0", "P2"},
        {"pixel profile", entry_writing("float4(1,1,1,1)"), "P1", "ps_5_0", "ps_5_0"},
        {"older compute profile", entry_writing("float4(1,1,1,1)"), "P1", "cs_4_0", "cs_4_0"},
        {"where the syntax error is", kGlobals + "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=;}",
         "P1", "cs_5_0", "ERROR: memory:2:67: "},  // the line and the column the parser stopped at
        // The driver crashed on the output variable glslang makes of a returned value.
        {"a returned value",
         kGlobals + "[numthreads(16,16,1)]float P1(uint3 v:sv_dispatchthreadid){w[v.xy]=1;return 1;}", "P1",
         "cs_5_0", "ERROR: memory: P1: the entry point returns a value"},
        {"second output image",
         "float t;RWTexture2D<float4> w;RWTexture2D<float4> w2;[numthreads(16,16,1)]void P1(uint3 "
         "v:sv_dispatchthreadid){w[v.xy]=t;w2[v.xy]=t;}",
         "P1", "cs_5_0", "RWTexture2D"},
        // The CPU driver crashed on each of the next three, which the validator passes.
        {"an input of another stage",
         kGlobals + "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid,float4 p:TEXCOORD0){w[v.xy]=p;}", "P1",
         "cs_5_0", "ERROR: memory: P1: the entry point's parameter 'p' is no compute input"},
        {"a local copy of the image",
         kGlobals + "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){RWTexture2D<float4> l=w;l[v.xy]=1;}",
         "P1", "cs_5_0", "ERROR: memory: P1: 'l' holds a copy of a resource"},
        {"a static copy of the image",
         kGlobals + "static RWTexture2D<float4> s=w;[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid)"
                    "{s[v.xy]=1;}",
         "P1", "cs_5_0", "ERROR: memory: P1: 's' holds a copy of a resource"},
        {"an image of another shape",
         "float t;RWTexture3D<float4> w;[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v]=t;}", "P1",
         "cs_5_0", "'w' is a RWTexture3D<float4>; the picture is written through one RWTexture2D<float4>"},
        {"an image of fewer components",
         "float t;RWTexture2D<float2> w;[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=t;}", "P1",
         "cs_5_0", "'w' is a RWTexture2D<float2>"},
        {"a specialisation constant",
         kGlobals + "[[vk::constant_id(0)]] const int n=4;[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid)"
                    "{w[v.xy]=n;}",
         "P1", "cs_5_0", "specialisation constants ([[vk::constant_id]]) are not supported"},
        {"an unroll hint",
         kGlobals + "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){float s=0;[unroll]for(int i=0;i<4;"
                    "i++)s+=i*t;w[v.xy]=s;}",
         "P1", "cs_5_0", "[unroll] is not supported"},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.source, c.entry, c.profile);
        EXPECT_FALSE(r.ok) << c.what;
        // A refused source must leave no words behind, so a caller cannot go on with a partial
        // module.
        EXPECT_TRUE(r.spirv.empty()) << c.what;
        EXPECT_NE(r.messages.find(c.expected), std::string::npos) << c.what << ": " << r.messages;
    }
}

// The CPU driver takes the view's format whatever the module declares, so the
// pixel tests cannot see a wrong image format; other drivers can. Check the
// module's words directly.
TEST(HlslCompile, ModuleMeetsTheBindingContract) {
    // Uses both fmod() and %, as either of them could be turned into the remainder instruction
    // that is ruled out below.
    const Compiled c = compile(entry_writing("float4(fmod(t,x),t%2,y,1)"));
    ASSERT_TRUE(c.ok) << c.messages;
    constexpr uint32_t OpTypeImage = 25, OpDecorate = 71, OpFMod = 141;
    constexpr uint32_t Binding = 33, DescriptorSet = 34, Rgba8 = 4;
    std::vector<uint32_t> bindings, sets, storageFormats;
    int fmods = 0;
    // A SPIR-V module opens with a header of five words. After it, the first word of each
    // instruction holds its length in words in the upper 16 bits and its opcode in the lower 16,
    // so adding the length leads to the next instruction.
    for (size_t at = 5; at < c.spirv.size(); at += c.spirv[at] >> 16) {
        const uint32_t* w = &c.spirv[at];
        const uint32_t op = w[0] & 0xffff;
        // Word 7 of OpTypeImage is its Sampled operand, where 2 means an image read and written
        // without a sampler; word 8 is the image format.
        if (op == OpTypeImage && w[7] == 2) storageFormats.push_back(w[8]);
        // In OpDecorate, word 1 is the decorated id, word 2 the decoration and word 3 its value.
        if (op == OpDecorate && w[2] == Binding) bindings.push_back(w[3]);
        if (op == OpDecorate && w[2] == DescriptorSet) sets.push_back(w[3]);
        if (op == OpFMod) ++fmods;
    }
    // Sorted because the order in which the decorations appear in the module does not matter. The
    // constant block and the image must have bindings 0 and 1, both in set 0.
    std::sort(bindings.begin(), bindings.end());
    EXPECT_EQ(bindings, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(sets, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(storageFormats, (std::vector<uint32_t>{Rgba8}));
    // OpFMod gives the remainder the sign of the divisor, while HLSL wants the dividend's, so the
    // module may not contain it. This checks in the words what RemainderTakesTheSignOfTheDividend
    // checks in pixels.
    EXPECT_EQ(fmods, 0);
}

TEST(HlslCompile, TheComputeInputsAndTheHalfAliasOfThePictureAreTaken) {
    // The counterpart to the refusals above: the four compute system values are accepted where
    // TEXCOORD0 is not, in mixed case as well as lower case, and half4 passes as the picture's
    // type where float2 does not.
    const Compiled c = compile(
        "float t;RWTexture2D<half4> w;[numthreads(16,16,1)]void P1(uint3 v:SV_DispatchThreadID,uint3 g:SV_GroupID,"
        "uint3 l:SV_GroupThreadID,uint i:SV_GroupIndex){w[v.xy]=float4(g.x,l.y,i,t);}");
    EXPECT_TRUE(c.ok) << c.messages;
}

// What a module asks of the device and of the scene check, from its words.
TEST(ComputeShape, TheConstantBlockEndsWhereHlslPacksItsLastByte) {
    // Sizes by HLSL's packing rules: every array element and matrix column
    // (row, for row_major) starts a 16-byte register; a vector does not cross one.
    const struct {
        const char* globals;
        uint64_t bytes;
    } cases[] = {
        {"float t,x,y,e,ee;", 20}, {"float a[8];", 116},        {"float2 a[3];", 40},
        {"float3x3 m;", 44},       {"row_major float2x3 m;", 28}, {"float4x4 m;", 64},
    };
    // Worked through: float a[8] has seven full registers and one float, 7 * 16 + 4 = 116 bytes;
    // float3x3 has two full columns and a third of 12 bytes, 44 in all; the row_major float2x3 has
    // one full row and 12 bytes, 28. The padding after the last element is not counted.
    for (const auto& c : cases) {
        // The entry point reads none of the globals, so the size must come from the block's
        // declaration and not from the members in use.
        const Compiled compiled = compile(std::string(c.globals) +
                                          "RWTexture2D<float4> w;[numthreads(16,16,1)]void P1(uint3 "
                                          "v:sv_dispatchthreadid){w[v.xy]=1;}");
        ASSERT_TRUE(compiled.ok) << c.globals << ": " << compiled.messages;
        ComputeShape shape;
        std::string error;
        ASSERT_TRUE(ReadComputeShape(compiled.spirv.data(), compiled.spirv.size(), shape, error)) << error;
        EXPECT_EQ(shape.constantBlocks, 1) << c.globals;
        EXPECT_EQ(shape.constantBlockBytes, c.bytes) << c.globals;
    }
}

TEST(ComputeShape, InlinedInstructionsCountEveryCallWrittenOut) {
    // Each function calls the one before twice: one more level, twice the code.
    const auto inlined = [](int levels) {
        // Writes a chain of functions f0 to f(levels) in which level n holds 2^n calls of sin once
        // inlined. The source itself grows by one function a level, so a count of the module's own
        // instructions would not double.
        std::string source = kGlobals + "float f0(float a){return sin(a);}\n";
        for (int i = 1; i <= levels; ++i)
            source += "float f" + std::to_string(i) + "(float a){return f" + std::to_string(i - 1) + "(a)+f" +
                      std::to_string(i - 1) + "(a+1);}\n";
        source += "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=f" + std::to_string(levels) +
                  "(t);}";
        const Compiled compiled = compile(source);
        EXPECT_TRUE(compiled.ok) << compiled.messages;
        ComputeShape shape;
        std::string error;
        EXPECT_TRUE(ReadComputeShape(compiled.spirv.data(), compiled.spirv.size(), shape, error)) << error;
        // Converted to double so that the ratios below are not cut to whole numbers.
        return static_cast<double>(shape.inlinedInstructions);
    };
    const double eight = inlined(8), nine = inlined(9), twelve = inlined(12);
    // One more level must double the count and four more must multiply it by 2^4 = 16. The
    // tolerances leave room for the entry point's own instructions, which do not grow with the
    // levels.
    EXPECT_NEAR(nine / eight, 2.0, 0.05);
    EXPECT_NEAR(twelve / eight, 16.0, 0.5);
}

TEST(HlslCompile, DebugFlagAddsLineInformation) {
    // Walks the module in the same way as ModuleMeetsTheBindingContract, from the end of the
    // five-word header and by each instruction's length, counting one opcode.
    const auto count_op = [](const std::vector<uint32_t>& spirv, uint32_t opcode) {
        int n = 0;
        for (size_t at = 5; at < spirv.size(); at += spirv[at] >> 16)
            if ((spirv[at] & 0xffff) == opcode) ++n;
        return n;
    };
    constexpr uint32_t OpLine = 8;
    // Functions, loops and nested blocks: glslang's richer debug-info mode
    // crashes on such scopes, so the debug flag must not reach it.
    const std::string source =
        kGlobals +
        "float N(float3 p){float a=0;for(int i=0;i<4;i++){if(p.x>i){a+=sin(p.y*i);}}return a;}\n"
        "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid)"
        "{float c=0;{float d=N(float3(v)*t);c+=d;}w[v.xy]=c;}";
    const Compiled plain = compile(source, "P1", "cs_5_0", false);
    const Compiled debug = compile(source, "P1", "cs_5_0", true);
    // Both modules must compile before their words are compared. The plain one is there to show
    // that the line instructions come from the flag and are not present anyway.
    ASSERT_TRUE(plain.ok && debug.ok) << plain.messages << debug.messages;
    EXPECT_EQ(count_op(plain.spirv, OpLine), 0);
    EXPECT_GT(count_op(debug.spirv, OpLine), 0);
}

}  // namespace
