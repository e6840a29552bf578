// Scene shader tests: the library's values through test entry points appended
// to the scene text, what the three scenes make checkable from their pixels
// (pixel mapping and vignette in alpha, unwritten partial tiles, the end fade,
// scene one's dark start, scene two's view down its clear channel), and small
// golden frames of every scene in both passes. Everything renders on the
// Vulkan module's device at tiny sizes, through the tools' headless scene
// renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "shaders/scene_source.h"
#include "tests/picture_compare.h"
#include "tools/scenes/png_file.h"
#include "tools/scenes/scene_renderer.h"

namespace {

using Colour = std::array<double, 3>;
constexpr double kPi = std::numbers::pi;

// The values a frame is drawn with; x and y (the screen size the shader maps
// pixels with) default to the image size when left at 0.
struct SceneFrame {
    float t = 0;
    float e = 0;
    float ee = 0;
    float x = 0;
    float y = 0;
};

// An image of exactly the given size, dispatched over its whole tiles as the
// frame loop does; a test without a device fails here.
struct Renderer {
    SceneRenderer render;
    bool opened = false;
    Renderer(int width, int height) {
        std::string error;
        opened = CreateSceneRenderer(render, {width, height, false, false}, error);
        EXPECT_TRUE(opened) << error;
    }
    ~Renderer() {
        if (opened) DestroySceneRenderer(render);
    }
    int pipeline(const char* entry, const std::string& appended = "") {
        std::string error;
        const int p = AddScenePipeline(render, entry, appended, error);
        EXPECT_GE(p, 0) << error;
        return p;
    }
    // Clears the image to `clearRgba` (bytes r, g, b, a in memory order), runs
    // `pipeline` and returns the image, RGBA8, rows top first.
    std::vector<uint8_t> frame(int pipeline, const SceneFrame& f, uint32_t clearRgba = 0) {
        FrameConstants constants{};
        constants.t = f.t;
        constants.x = f.x != 0 ? f.x : static_cast<float>(render.width);
        constants.y = f.y != 0 ? f.y : static_cast<float>(render.height);
        constants.e = f.e;
        constants.ee = f.ee;
        std::string error;
        if (!ClearSceneImage(render, clearRgba, error) ||
            !DrawScene(render, pipeline, constants, error) || !ReadSceneImage(render, error)) {
            ADD_FAILURE() << error;
            return {};
        }
        return render.rgba;
    }
};

const uint8_t* pixel_at(const std::vector<uint8_t>& rgba, int width, int column, int row) {
    return rgba.data() + (static_cast<size_t>(row) * width + column) * 4;
}

// The pure hue `a` moved towards white by `b` and scaled by `c`.
Colour hue_colour(double a, double b, double c) {
    Colour colour{};
    for (int k = 1; k <= 3; ++k) {
        const double shifted = a + k / 3.0;
        const double pure = std::clamp(std::fabs((shifted - std::floor(shifted)) * 6 - 3) - 1, 0.0, 1.0);
        colour[k - 1] = (pure + (1 - pure) * b) * c;
    }
    return colour;
}

// Screen position of a pixel's corner for a screen of x by y.
std::array<double, 2> screen_position(int column, int row, double x, double y) {
    return {2.0 * column / x - 1, (2.0 * row / y - 1) * y / x};
}

// ---------------------------------------------------------------------------
// The library through a test entry point: every row is an HLSL block that
// returns a float3 (a scalar fills all three); each thread writes the raw bits
// of one component.

struct LibraryCase {
    const char* what;
    const char* body;
    Colour low;
    Colour high;
};

LibraryCase near(const char* what, const char* body, Colour v, double tolerance = 2e-5) {
    Colour low{}, high{};
    for (int k = 0; k < 3; ++k) {
        low[k] = v[k] - tolerance;
        high[k] = v[k] + tolerance;
    }
    return {what, body, low, high};
}

// A scalar result fills all three components.
Colour same(double v) { return {v, v, v}; }

// Value of lattice number m: the noise at a lattice point.
double lattice(double m) { return std::sin(std::cos(m) * m); }

// The noise blended from its eight corners with cosine weights, at (fx, fy, fz) in cell 0.
double noise_in_cell_zero(double fx, double fy, double fz) {
    const double f[3] = {fx, fy, fz};
    double s[3];
    for (int k = 0; k < 3; ++k) s[k] = 0.5 - 0.5 * std::cos(f[k] * kPi);
    double sum = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const int cx = corner & 1, cy = (corner >> 1) & 1, cz = (corner >> 2) & 1;
        const double weight = (cx ? s[0] : 1 - s[0]) * (cy ? s[1] : 1 - s[1]) * (cz ? s[2] : 1 - s[2]);
        sum += weight * lattice(cx + 57 * cy + 21 * cz);
    }
    return sum;
}

// The 24-sector fold: the point turned by a whole multiple of pi/12 into the
// sector within +-pi/24 of the positive second axis.
Colour fold24(double px, double py) {
    const double angle = std::atan2(px, py);  // from the second axis towards the first
    const double turn = std::floor((angle + kPi / 24) / (kPi / 12)) * (kPi / 12);
    return {px * std::cos(turn) - py * std::sin(turn), py * std::cos(turn) + px * std::sin(turn), 0};
}

std::vector<LibraryCase> library_cases() {
    const double ln2 = std::log(2.0);
    return {
        near("V blue at hue 0", "return V(0.,0.,1.);", {0, 0, 1}),
        near("V cyan at 1/6", "return V(1./6,0.,1.);", {0, 1, 1}),
        near("V green at 1/3", "return V(1./3,0.,1.);", {0, 1, 0}),
        near("V yellow at 1/2", "return V(.5,0.,1.);", {1, 1, 0}),
        near("V red at 2/3", "return V(2./3,0.,1.);", {1, 0, 0}),
        near("V magenta at 5/6", "return V(5./6,0.,1.);", {1, 0, 1}),
        near("V negative hue wraps", "return V(-1./3,0.,1.);", {1, 0, 0}),
        near("V whitened fully", "return V(.37,1.,2.5);", {2.5, 2.5, 2.5}),
        near("V(0.6,0.5,1)", "return V(.6,.5,1.);", {1, 0.7, 0.5}),
        near("V(0.1,0.5,1)", "return V(.1,.5,1.);", {0.5, 0.8, 1}),
        near("V(0.2,0.5,1)", "return V(.2,.5,1.);", {0.5, 1, 0.9}),
        near("V(0.57,0.5,2)", "return V(.57,.5,2.);", {2, 1.58, 1}, 1e-4),
        near("V with a sum as scale adds the rest", "return V(.6,.5,.3+.2);", {0.5, 0.41, 0.35}),
        near("W quarter turn", "return float3(W(float2(1,0),PI/2),0);", {0, 1, 0}),
        near("W general turn", "return float3(W(float2(2,3),.5),0);",
             {2 * std::cos(0.5) - 3 * std::sin(0.5), 3 * std::cos(0.5) + 2 * std::sin(0.5), 0}),
        near("WW keeps the second axis", "float2 a=float2(0,1);WW(a,12)return float3(a,0);", {0, 1, 0}),
        near("WW turns the first axis", "float2 a=float2(1,0);WW(a,12)return float3(a,0);", {0, 1, 0}),
        near("WW turns the negative first axis", "float2 a=float2(-1,0);WW(a,12)return float3(a,0);",
             {0, 1, 0}),
        near("WW turns the negative second axis", "float2 a=float2(0,-1);WW(a,12)return float3(a,0);",
             {0, 1, 0}),
        near("WW off-axis point", "float2 a=float2(.3,2);WW(a,12)return float3(a,0);", fold24(0.3, 2), 1e-5),
        near("WW point behind", "float2 a=float2(-1.7,-.4);WW(a,12)return float3(a,0);",
             fold24(-1.7, -0.4), 1e-5),
        near("S at equal arguments", "return S(1.5,1.5,4.);", same(1.5 - ln2 / 4)),
        near("S far apart is the minimum", "return S(1.,10.,5.);",
             same(-std::log(std::exp(-50.0) + std::exp(-5.0)) / 5), 1e-5),
        near("B sphere", "return B(float3(3,4,0),1.);", {4, 4, 4}),
        near("C slab with endless axes", "return C(abs(float3(5,-2,7)),float3(1.#INF,1.5,1.#INF));",
             {0.5, 0.5, 0.5}),
        near("E cylinder side and cap", "return float3(E(float3(3,4,0),2.,1.),E(float3(0,0,5),2.,1.),0);",
             {3, 4, 0}),
        near("H hexagon corners and inside",
             "return float3(H(abs(float3(3,0,0)),3.,1.#INF),H(abs(float3(-1.5,3,100)),3.,1.#INF),"
             "H(abs(float3(0,2,0)),3.,1.));",
             {0, 0, -1}),
        near("N at lattice points",
             "return float3(N(float3(1,0,0)),N(float3(2,-1,3)),N(float3(-3,2,-1)));",
             {lattice(1), lattice(8), lattice(90)}, 1e-4),
        near("N halfway along each axis",
             "return float3(N(float3(.5,0,0)),N(float3(0,.5,0)),N(float3(0,0,.5)));",
             {0.5 * lattice(1), 0.5 * lattice(57), 0.5 * lattice(21)}, 1e-4),
        near("N inside a cell", "return N(float3(.3,.6,.9));",
             same(noise_in_cell_zero(0.3, 0.6, 0.9)), 1e-4),
        near("O at the origin", "return O(float3(0,0,0));", same(1.9921875 / 3.5), 1e-5),
        {"O stays within 0 and 1",
         "float a=1,b=0;for(int i=0;i<400;i++){float o=O(float3(i*.37,i*-1.3,i*2.1));a=min(a,o);b=max(b,o);}"
         "return float3(a,b,0);",
         {0, 0.5, 0}, {0.5, 1, 0}},
    };
}

std::string library_entry(const std::vector<LibraryCase>& cases) {
    std::string text = "float3 R(int k){";
    for (size_t k = 0; k < cases.size(); ++k)
        text += "if(k==" + std::to_string(k) + "){" + cases[k].body + "}";
    text +=
        "return 0;}"
        "float4 F(float f){uint b=asuint(f);return float4(b&255,(b>>8)&255,(b>>16)&255,b>>24)/255.;}"
        "[numthreads(16,16,1)]void TL(uint3 v:sv_dispatchthreadid){int n=v.x+16*v.y;float3 r=R(n/3);"
        "w[v.xy]=F(n%3==0?r.x:n%3==1?r.y:r.z);}";
    return text;
}

TEST(SceneLibrary, ValuesMatchTheirDefinitions) {
    const std::vector<LibraryCase> cases = library_cases();
    ASSERT_LE(cases.size() * 3, 256u);
    Renderer renderer(16, 16);
    ASSERT_TRUE(renderer.opened);
    const int p = renderer.pipeline("TL", library_entry(cases));
    ASSERT_GE(p, 0);
    const std::vector<uint8_t> rgba = renderer.frame(p, {});
    ASSERT_FALSE(rgba.empty());
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        for (int c = 0; c < 3; ++c) {
            float value;
            std::memcpy(&value, rgba.data() + (k * 3 + c) * 4, 4);
            EXPECT_GE(value, cases[k].low[c]) << "component " << c;
            EXPECT_LE(value, cases[k].high[c]) << "component " << c;
        }
    }
}

// ---------------------------------------------------------------------------
// Alpha carries the vignette (and scene three's end fade) for every pixel the
// dispatch covers; pixels beyond whole 16x16 tiles keep the clear colour.

struct AlphaCase {
    const char* entry;
    float t;
    double (*vignette)(double length);
    double fade;
};

double vignette_one(double length) { return std::clamp(1.1 - length, 0.0, 1.0); }
double vignette_two(double length) { return std::clamp(3.5 - 3 * length, 0.0, 1.0); }

TEST(Scenes, AlphaIsVignetteTimesFadeAndPartialTilesStayUnwritten) {
    const AlphaCase cases[] = {
        {"P1", 30, vignette_one, 1},    {"P1", 200, vignette_one, 1},  {"P2", 100, vignette_two, 1},
        {"P2", 250, vignette_two, 1},   {"P3", 150, vignette_two, 1},  {"P3", 340, vignette_two, 1},
        {"P3", 345, vignette_two, 0.75}, {"P3", 350, vignette_two, 0.5}, {"P3", 360, vignette_two, 0},
    };
    constexpr int kWidth = 72, kHeight = 20;  // 4 by 1 whole tiles
    constexpr uint32_t kClear = 0x04030201;  // bytes 1, 2, 3, 4
    Renderer renderer(kWidth, kHeight);
    ASSERT_TRUE(renderer.opened);
    const int pipelines[3] = {renderer.pipeline("P1"), renderer.pipeline("P2"), renderer.pipeline("P3")};
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " at t = " + std::to_string(c.t));
        const int p = pipelines[c.entry[1] - '1'];
        ASSERT_GE(p, 0);
        const std::vector<uint8_t> rgba = renderer.frame(p, {c.t, 0.7f, 0.3f}, kClear);
        ASSERT_FALSE(rgba.empty());
        int mismatches = 0;
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) {
                const uint8_t* px = pixel_at(rgba, kWidth, column, row);
                if (column >= 64 || row >= 16) {
                    const bool untouched = px[0] == 1 && px[1] == 2 && px[2] == 3 && px[3] == 4;
                    if (!untouched && mismatches++ < 5)
                        ADD_FAILURE() << "pixel " << column << "," << row << " outside the tiles was written";
                    continue;
                }
                const auto u = screen_position(column, row, kWidth, kHeight);
                const double expected = c.vignette(std::hypot(u[0], u[1])) * c.fade * 255;
                if (std::fabs(px[3] - expected) > 1 && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << column << "," << row << ": alpha " << int(px[3])
                                  << ", expected " << expected;
                if (c.fade == 0 && (px[0] | px[1] | px[2]) != 0 && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << column << "," << row << " is not black at the end";
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// ---------------------------------------------------------------------------
// Scene one starts far in front of the tube ends: every hit is at least 28
// units from a tube, so no channel can exceed what that distance allows.

TEST(SceneOne, StartsNearBlackAndBrightensAtTheTubeEnds) {
    // Four tubes at 4*exp(-0.2*28) each, bounce weights 1 + 3*0.15, then /4,
    // contrast and gamma.
    double c = 4 * 4 * std::exp(-0.2 * 28) * 1.45 / 4;
    c = (c + std::pow(c, 5)) / 2;
    const double brightest_at_start = std::pow(c, 0.45) * 255;

    struct Case {
        float t;
        bool dark;
    };
    const Case cases[] = {{0, true}, {40, false}};
    constexpr int kWidth = 48, kHeight = 32;
    Renderer renderer(kWidth, kHeight);
    ASSERT_TRUE(renderer.opened);
    const int p = renderer.pipeline("P1");
    ASSERT_GE(p, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE("t = " + std::to_string(k.t));
        const std::vector<uint8_t> rgba = renderer.frame(p, {k.t, 0, 0});
        ASSERT_FALSE(rgba.empty());
        int brightest = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            brightest = std::max({brightest, int(rgba[i]), int(rgba[i + 1]), int(rgba[i + 2])});
        if (k.dark)
            EXPECT_LE(brightest, std::ceil(brightest_at_start));
        else
            EXPECT_GT(brightest, 2 * brightest_at_start);
    }
}

// ---------------------------------------------------------------------------
// Scene two: at times where the camera sits on the tunnel axis, one pixel's
// ray runs straight down the clear channel, meets nothing and shows the fog
// colour alone. The screen size is chosen so that pixel (8, 0) is that ray.

struct ChannelCase {
    int k;  // 0.13 t + 17 e = pi/2 + k pi: camera y = 0, turn about the vertical +-0.6
    int m;  // 0.17 t + 13 e = m pi: camera x = 0, tilt +-0.4
};

TEST(SceneTwo, RayDownTheClearChannelShowsTheFogColour) {
    // k even and m odd: the ray is found right of centre and above it.
    const ChannelCase cases[] = {{4, 5}, {12, 15}};  // t about 69 (pinhole) and 242 (fish-eye)
    Renderer renderer(16, 16);
    ASSERT_TRUE(renderer.opened);
    const int p = renderer.pipeline("P2");
    ASSERT_GE(p, 0);
    for (const ChannelCase& c : cases) {
        const double a1 = kPi / 2 + c.k * kPi, a2 = c.m * kPi;
        const double det = 0.13 * 13 - 17 * 0.17;
        const double t = (a1 * 13 - 17 * a2) / det;
        const double e = (0.13 * a2 - 0.17 * a1) / det;
        SCOPED_TRACE("t = " + std::to_string(t) + ", e = " + std::to_string(e));
        const double alpha = 0.6 * std::sin(a1), beta = 0.4 * std::cos(a2);
        // Direction before the turns that the turns take to (0, 0, 1).
        const double dx = std::cos(beta) * std::sin(alpha), dy = std::sin(beta),
                     dz = std::cos(beta) * std::cos(alpha);
        double ux, uy;
        if (t < 180) {
            ux = dx / dz;
            uy = dy / dz;
        } else {
            const double scale = 1 / (std::hypot(dx, dy) + dz);  // lens term 1 - length(u)
            ux = dx * scale;
            uy = dy * scale;
        }
        ASSERT_GT(ux, -1);
        ASSERT_LT(uy, 0);
        const double x = 2 * 8 / (1 + ux), y = -uy * x;  // pixel (8, 0)
        const std::vector<uint8_t> rgba =
            renderer.frame(p, {float(t), float(e), 0, float(x), float(y)});
        ASSERT_FALSE(rgba.empty());
        const uint8_t* px = pixel_at(rgba, 16, 8, 0);
        const Colour fog = hue_colour(9 * e, 0.2, 3);
        const double vignette = vignette_two(std::hypot(ux, uy));
        for (int ch = 0; ch < 3; ++ch) {
            const double expected = std::min(1.0, std::pow(0.75 * fog[ch] / 4, 0.45) * vignette) * 255;
            EXPECT_NEAR(px[ch], expected, 3) << "channel " << ch;
        }
        EXPECT_NEAR(px[3], vignette * 255, 1);
    }
}

// ---------------------------------------------------------------------------
// A picture whose sides are not whole tiles is what a window of that size
// shows: the top-left corner of the whole tiles around it, drawn with the
// picture's own size as x and y.

TEST(Scenes, APictureOfAnySizeIsTheTopLeftOfItsWholeTiles) {
    constexpr int kWidth = 40, kHeight = 24;  // 48x32 in whole tiles
    SceneRenderer picture;
    std::string error;
    ASSERT_TRUE(CreateSceneRenderer(picture, {kWidth, kHeight}, error)) << error;
    Renderer tiles(48, 32);
    ASSERT_TRUE(tiles.opened);
    const int p2 = tiles.pipeline("P2");
    const FrameConstants constants{75, kWidth, kHeight, 0.7f, 0.5f, {}};
    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    ASSERT_TRUE(RenderSceneRgb(picture, constants, 1, rgb.data(), error)) << error;
    const std::vector<uint8_t> rgba = tiles.frame(p2, {75, 0.7f, 0.5f, kWidth, kHeight});
    ASSERT_EQ(rgba.size(), 48u * 32 * 4);
    int mismatches = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column)
            for (int c = 0; c < 3; ++c)
                mismatches += rgb[(row * kWidth + column) * 3 + c] != pixel_at(rgba, 48, column, row)[c];
    EXPECT_EQ(mismatches, 0);
    DestroySceneRenderer(picture);
}

// ---------------------------------------------------------------------------
// Golden frames: every scene in both passes at 160x96, rendered as capture
// renders (padded to whole tiles and cropped), against pictures that an
// independent implementation of the scenes (the web page's WGSL on another
// driver) agrees with. Drivers round sin, exp and pow differently, so the
// pictures are compared by ComparePictures: mean difference and 8x8 block
// means, which let speckle through and catch a moved object. 160x96 is large
// enough that the small objects (scene three's saucer) span whole blocks. The
// pictures were made with
//     scene-still --scene P1 --constants 40,0.4,1 --size 160x96 -o p1-first-pass.png
// and so on for each row of the table.

struct GoldenCase {
    const char* fixture;
    int scene;  // 0, 1, 2: P1, P2, P3
    float t, e, ee;
};

constexpr int kGoldenWidth = 160, kGoldenHeight = 96;

std::vector<uint8_t> read_golden(const char* fixture) {
    std::vector<uint8_t> golden;
    int width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(ReadPng(std::string(SCENE_FIXTURE_DIR) + "/" + fixture, golden, width, height, error))
        << error;
    EXPECT_EQ(width, kGoldenWidth);
    EXPECT_EQ(height, kGoldenHeight);
    return golden;
}

TEST(Scenes, FramesMatchTheirGoldenPictures) {
    const GoldenCase cases[] = {
        {"p1-first-pass.png", 0, 40, 0.4f, 1},     {"p1-second-pass.png", 0, 200, 1.0f, 1},
        {"p2-first-pass.png", 1, 80, 0.8f, 0.5f},  {"p2-second-pass.png", 1, 260, 2.6f, 0.5f},
        {"p3-first-pass.png", 2, 150, 1.5f, 0.5f}, {"p3-second-pass.png", 2, 320, 3.2f, 0.5f},
    };
    SceneRenderer renderer;
    std::string error;
    ASSERT_TRUE(CreateSceneRenderer(renderer, {kGoldenWidth, kGoldenHeight}, error)) << error;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        const FrameConstants constants{c.t, kGoldenWidth, kGoldenHeight, c.e, c.ee, {}};
        std::vector<uint8_t> rgb(kGoldenWidth * kGoldenHeight * 3);
        ASSERT_TRUE(RenderSceneRgb(renderer, constants, c.scene, rgb.data(), error)) << error;
        const std::vector<uint8_t> golden = read_golden(c.fixture);
        ASSERT_EQ(golden.size(), rgb.size());
        const PictureDifference d = ComparePictures(rgb.data(), golden.data(), kGoldenWidth, kGoldenHeight);
        EXPECT_TRUE(d.agree) << DescribeDifference(d);
    }
    DestroySceneRenderer(renderer);
}

// Scene three's entry points again, renamed (P3 to P3moved and so on) and with
// the saucer's centre moved by `shift` along x.
std::string scene_three_with_saucer_moved(const std::string& shift) {
    const std::string source(SceneSource, SceneSourceLength - 1);
    std::string text = source.substr(source.find("float L3("));
    const std::string centre = "p-=float3(-70*sin(";
    const size_t at = text.find(centre);
    if (at == std::string::npos) return "";
    text.replace(at, centre.size(), "p-=float3(" + shift + "-70*sin(");
    for (const char* name : {"L3(", "M3(", "P3("}) {
        const std::string from = name, to = std::string(name, 2) + "moved(";
        for (size_t k = text.find(from); k != std::string::npos; k = text.find(from, k + to.size()))
            text.replace(k, from.size(), to);
    }
    return text;
}

TEST(Scenes, TheGoldenComparisonCatchesTheSaucerMovedByAFewUnits) {
    SceneRenderer renderer;
    std::string error;
    ASSERT_TRUE(CreateSceneRenderer(renderer, {kGoldenWidth, kGoldenHeight}, error)) << error;
    const std::string moved = scene_three_with_saucer_moved("3");
    ASSERT_NE(moved, "") << "the saucer's centre is no longer where this test moves it";
    const int p3moved = AddScenePipeline(renderer, "P3moved", moved, error);
    ASSERT_GE(p3moved, 0) << error;
    const std::vector<uint8_t> golden = read_golden("p3-first-pass.png");
    ASSERT_EQ(golden.size(), size_t{kGoldenWidth} * kGoldenHeight * 3);
    const FrameConstants constants{150, kGoldenWidth, kGoldenHeight, 1.5f, 0.5f, {}};
    std::string why;
    ASSERT_TRUE(DrawScene(renderer, p3moved, constants, why) && ReadSceneImage(renderer, why)) << why;
    std::vector<uint8_t> rgb(golden.size());
    CropToRgb(renderer, rgb.data());
    const PictureDifference d = ComparePictures(rgb.data(), golden.data(), kGoldenWidth, kGoldenHeight);
    EXPECT_FALSE(d.agree) << DescribeDifference(d);
    // The old rule, 90% of pixels within 8/255, let this through.
    int within = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int worst = 0;
        for (size_t k = i; k < i + 3; ++k) worst = std::max(worst, std::abs(rgb[k] - golden[k]));
        within += worst <= 8;
    }
    EXPECT_GE(within, 0.9 * kGoldenWidth * kGoldenHeight) << "the move is larger than meant: " << within << "; " << DescribeDifference(d);
    DestroySceneRenderer(renderer);
}

// The rule itself on small made-up pictures: speckle passes; a patch moved,
// or a picture slightly off everywhere, fails.
TEST(Scenes, PictureComparisonPassesSpeckleAndCatchesMovedPatches) {
    constexpr int kWidth = 32, kHeight = 24;
    std::vector<uint8_t> base(kWidth * kHeight * 3);
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(60 + (i * 37) % 120);
    auto changed = [&](auto change) {
        std::vector<uint8_t> copy = base;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) change(copy[(y * kWidth + x) * 3 + c], x, y, c);
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> picture;
        bool agree;
    };
    const Case cases[] = {
        {"same", base, true},
        // every 8th value off by 20 either way: mean 2.5, blocks within 5
        {"speckle", changed([](uint8_t& v, int x, int y, int c) {
             if ((x + 3 * y + c) % 8 == 0) v = static_cast<uint8_t>(v + ((x + y) % 2 ? 20 : -20));
         }), true},
        // a 6x6 patch brightened by 60 inside one block, in the bottom-right corner
        {"patch", changed([](uint8_t& v, int x, int y, int) {
             if (x >= 26 && y >= 18) v = static_cast<uint8_t>(v + 60);
         }), false},
        // everything 4 brighter: no block over 10, but the mean is
        {"all off by 4", changed([](uint8_t& v, int, int, int) { v = static_cast<uint8_t>(v + 4); }),
         false},
    };
    for (const Case& c : cases) {
        const PictureDifference d = ComparePictures(c.picture.data(), base.data(), kWidth, kHeight);
        EXPECT_EQ(d.agree, c.agree) << c.what << ": " << DescribeDifference(d);
    }
}

}  // namespace
