// The Direct3D 11 and D3DX11 stand-ins on the Vulkan module: compile, bind,
// upload, dispatch into the back buffer and present it to a window on a
// private X server, whose pixels are read back through Xlib; and the device
// failures and refusals the stand-in must report.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/d3d11.h"
#include "platform/d3dx11.h"
#include "platform/win32.h"
#include "shaders/scene_interface.h"
#include "tests/host_run_util.h"

namespace {

// Writes (ee, t, x / 256, 1): ee and t above 1 come out as full intensity.
const char Source[] =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void Q(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(ee,t,x/256,1);}\n";

// Passing sizeof Source counts the terminating NUL as part of the source text. The caller owns the
// blobs that come back. On failure code stays null and errors holds the text, which the callers
// pass to Text for their failure messages.
HRESULT Compile(const char* entry, const char* profile, ID3D10Blob** code, ID3D10Blob** errors) {
    return D3DX11CompileFromMemory(Source, sizeof Source, nullptr, nullptr, nullptr, entry, profile,
                                   D3D10_SHADER_DEBUG, 0, nullptr, code, errors, nullptr);
}

// The string ends at the first NUL, so the error blob has to be terminated, which the test below
// checks. A null blob gives an empty string, so callers can pass errors without knowing whether
// the compiler filled it in.
std::string Text(ID3D10Blob* blob) {
    return blob ? std::string(static_cast<const char*>(blob->GetBufferPointer())) : "";
}

TEST(D3DX11Layer, CompilesComputeEntryPointsAndReportsFailuresInTheErrorBlob) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    ASSERT_EQ(Compile("Q", "cs_5_0", &code, &errors), S_OK) << Text(errors);
    ASSERT_NE(code, nullptr);
    // A SPIR-V module opens with a header of five 32-bit words, so anything below 5 x 4 = 20 bytes
    // cannot be one.
    ASSERT_GE(code->GetBufferSize(), 20u);
    uint32_t magic = 0;
    std::memcpy(&magic, code->GetBufferPointer(), 4);
    EXPECT_EQ(magic, 0x07230203u);  // a SPIR-V module
    code->Release();

    struct Case {
        const char* entry;
        const char* profile;
        const char* mentions;
    };
    // Source has no entry point P2, and Q is a compute shader asked for under a pixel shader
    // profile. In both cases the message must name the argument that was wrong.
    for (const Case& c : {Case{"P2", "cs_5_0", "P2"}, Case{"Q", "ps_5_0", "ps_5_0"}}) {
        SCOPED_TRACE(c.entry);
        // The success case released code, and each round releases errors, so both are cleared
        // here. A stale pointer would otherwise defeat the null checks that follow.
        code = errors = nullptr;
        EXPECT_TRUE(FAILED(Compile(c.entry, c.profile, &code, &errors)));
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(Text(errors).find(c.mentions), std::string::npos) << Text(errors);
        // The NUL has to lie inside the reported size, because Text reads the buffer as a C string
        // and never looks at the size.
        EXPECT_EQ(static_cast<const char*>(errors->GetBufferPointer())[errors->GetBufferSize() - 1], '\0');
        errors->Release();
    }
}

// One device on a window of 64 x 32 at 0,0 of a private X server.
struct Device {
    // Q runs in groups of 16 x 16 threads with one pixel per thread, so 4 x 2 groups cover this
    // picture exactly.
    static constexpr int width = 64, height = 32;
    HWND window = nullptr;
    HRESULT created = E_FAIL;
    std::string createLine;  // what device creation printed
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;

    // The constructor records the outcome and asserts nothing, so tests that expect creation to
    // fail can use it too. DISPLAY must already point at the private server, since the window is
    // opened here. Tests check created before they use the three interface pointers, which start
    // as null.
    explicit Device(UINT flags) {
        window = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                 nullptr, nullptr);
        // Unordered access usage lets the compute shader write straight into the single back
        // buffer. The chain starts windowed, and the full-screen test switches it later.
        DXGI_SWAP_CHAIN_DESC desc = {{width, height, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM,
                                      DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED},
                                     {1, 0},
                                     DXGI_USAGE_UNORDERED_ACCESS,
                                     1,
                                     window,
                                     TRUE,
                                     DXGI_SWAP_EFFECT_DISCARD,
                                     0};
        // GoogleTest allows one stderr capture at a time, so a Device must not be constructed
        // while a test is capturing.
        testing::internal::CaptureStderr();
        created = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0,
                                                D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context);
        createLine = testing::internal::GetCapturedStderr();
    }

    // Binds the back buffer and a constant buffer of `constantBytes`, and sets
    // the compiled Q; returns the constant buffer.
    ID3D11Buffer* Bind(UINT constantBytes) {
        // The checks in this method are EXPECT and not ASSERT because a failing ASSERT returns
        // without a value, which a function returning a pointer cannot do.
        ID3D11Texture2D* backBuffer = nullptr;
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
        EXPECT_EQ(device->CreateUnorderedAccessView(backBuffer, nullptr, &view), S_OK);
        // w is the only read-write texture in Source, so the compiler gives it the first slot, u0.
        context->CSSetUnorderedAccessViews(0, 1, &view, nullptr);
        ID3D11Buffer* constants = nullptr;
        // The size must be a multiple of 16; the refusal test below shows 24 being turned down.
        const D3D11_BUFFER_DESC bufferDesc = {constantBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        EXPECT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &constants), S_OK);
        // Globals declared outside a cbuffer go into an implicit constant buffer, here in slot 0.
        // They are packed in order: t, x, y and e fill bytes 0 to 15, and ee starts at byte 16.
        context->CSSetConstantBuffers(0, 1, &constants);
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        EXPECT_EQ(Compile("Q", "cs_5_0", &code, &errors), S_OK) << Text(errors);
        ID3D11ComputeShader* shader = nullptr;
        EXPECT_EQ(device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader),
                  S_OK);
        context->CSSetShader(shader, nullptr, 0);
        return constants;
    }
};

// The screen's pixel at (x, y) as 0xRRGGBB, and the size of the top window.
unsigned long ScreenPixel(const host_run::Display& x, int col, int row, int* windowWidth = nullptr) {
    Display* display = XOpenDisplay(x.name.c_str());
    if (!display) return ~0ul;
    XSync(display, False);
    const ::Window root = DefaultRootWindow(display);
    unsigned long pixel = ~0ul;
    // An image of the root includes the visible windows on top of it, so col and row are screen
    // coordinates, and places outside the program's window can be read as well.
    if (XImage* image = XGetImage(display, root, col, row, 1, 1, AllPlanes, ZPixmap)) {
        pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
    }
    if (windowWidth) {
        ::Window rootOut, parent, *children = nullptr;
        unsigned int count = 0;
        // XQueryTree lists children from bottom to top, so the last one is the topmost window.
        XQueryTree(display, root, &rootOut, &parent, &children, &count);
        // Zeroed so that a screen without windows reports a width of 0.
        XWindowAttributes a = {};
        if (count > 0) XGetWindowAttributes(display, children[count - 1], &a);
        *windowWidth = a.width;
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return pixel;
}

class D3D11Layer : public host_run::OnPrivateDisplay {};

TEST_F(D3D11Layer, AComputeShaderWritesTheBackBufferThatPresentShows) {
    Device d(D3D11_CREATE_DEVICE_DEBUG);
    ASSERT_EQ(d.created, S_OK) << d.createLine;
    EXPECT_EQ(d.createLine, "");
    void* surface = nullptr;
    const IID notATexture = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9d}};
    // A debug device prints refusals. The capture keeps that line out of the test log, and its
    // text is not checked here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.swapChain->GetBuffer(0, notATexture, &surface), E_NOINTERFACE);
    testing::internal::GetCapturedStderr();
    ID3D11Buffer* constants = d.Bind(sizeof(FrameConstants));

    // With t = 2, x = 128 and ee = 0 the shader writes (0, 2, 0.5, 1). Green is clamped to 0xff,
    // and blue is 0.5 x 255 = 127.5, which may round to 0x7f or 0x80, so the check accepts both.
    const FrameConstants values = {2.0f, 128.0f, 0, 0, 0, {}};
    // The constants must be uploaded before Dispatch. With no box given, the whole buffer is
    // replaced.
    d.context->UpdateSubresource(constants, 0, nullptr, &values, 4, 4);
    d.context->Dispatch(Device::width / SCENE_TILE_SIZE, Device::height / SCENE_TILE_SIZE, 1);
    EXPECT_EQ(d.swapChain->Present(0, 0), S_OK);
    // The window sits at 0,0, so screen and picture coordinates agree. Pixel (40, 20) belongs to
    // group (2, 1), so it is only right if more than the first group ran.
    const unsigned long pixel = ScreenPixel(x, 40, 20);
    EXPECT_TRUE(pixel == 0x00ff80 || pixel == 0x00ff7f) << std::hex << pixel;
}

// As in Direct3D, the context keeps the shader it has bound: released by the
// program, it draws until another one is bound.
TEST_F(D3D11Layer, AShaderReleasedWhileBoundDrawsUntilAnotherIsBound) {
    Device d(D3D11_CREATE_DEVICE_DEBUG);
    ASSERT_EQ(d.created, S_OK) << d.createLine;
    ID3D11Buffer* constants = d.Bind(sizeof(FrameConstants));
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    ASSERT_EQ(Compile("Q", "cs_5_0", &code, &errors), S_OK) << Text(errors);
    ID3D11ComputeShader* shader = nullptr;
    ASSERT_EQ(d.device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader), S_OK);
    // This replaces the shader that Bind set, so the Dispatch below runs the one released next.
    d.context->CSSetShader(shader, nullptr, 0);
    // Gives up the program's only reference; from here on the shader lives only through the
    // context's binding.
    shader->Release();

    const FrameConstants values = {0.0f, 256.0f, 0, 0, 1.0f, {}};  // red ee, green t, blue x / 256
    d.context->UpdateSubresource(constants, 0, nullptr, &values, 4, 4);
    // The debug flag makes refused calls print, so empty output shows that Dispatch accepted the
    // released shader.
    testing::internal::CaptureStderr();
    d.context->Dispatch(Device::width / SCENE_TILE_SIZE, Device::height / SCENE_TILE_SIZE, 1);
    EXPECT_EQ(d.swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // ee = 1 gives red 0xff, t = 0 gives green 0, and x / 256 = 1 gives blue 0xff.
    EXPECT_EQ(ScreenPixel(x, 40, 20), 0xff00ffu);
}

TEST_F(D3D11Layer, AConstantBufferOf16BytesIsReadAs16Bytes) {
    Device d(0);
    ASSERT_EQ(d.created, S_OK) << d.createLine;
    ID3D11Buffer* constants = d.Bind(16);
    // t, x, y, e fill the buffer; the ee behind them in memory is not its own.
    const FrameConstants source = {2.0f, 0, 0, 0, 2.0f, {}};
    // The source struct is longer than the buffer, and only its first 16 bytes belong in the
    // upload. If ee = 2 got through, red would saturate and the pixel would be 0xffff00 instead of
    // 0x00ff00.
    d.context->UpdateSubresource(constants, 0, nullptr, &source, 4, 4);
    d.context->Dispatch(Device::width / SCENE_TILE_SIZE, Device::height / SCENE_TILE_SIZE, 1);
    ASSERT_EQ(d.swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(ScreenPixel(x, 8, 8), 0x00ff00u) << "ee must read 0, t 2";
}

TEST_F(D3D11Layer, FullScreenShowsTheWholePictureWithItsAspectRatio) {
    Device d(D3D11_CREATE_DEVICE_DEBUG);
    ASSERT_EQ(d.created, S_OK) << d.createLine;
    ID3D11Buffer* constants = d.Bind(sizeof(FrameConstants));
    const FrameConstants values = {2.0f, 0, 0, 0, 2.0f, {}};  // yellow
    d.context->UpdateSubresource(constants, 0, nullptr, &values, 4, 4);
    // The picture is drawn once, before the mode switch. Nothing dispatches again, so the back
    // buffer has to keep it through the switch and both Present calls.
    d.context->Dispatch(Device::width / SCENE_TILE_SIZE, Device::height / SCENE_TILE_SIZE, 1);
    ASSERT_EQ(d.swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    MSG msg;
    // PeekMessageA does not wait, so the loop ends as soon as the queue is empty.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ASSERT_EQ(d.swapChain->Present(0, 0), S_OK);
    ASSERT_EQ(d.swapChain->Present(0, 0), S_OK);
    // 64 x 32 on 1024 x 768: 1024 x 512 in rows 128 to 639, black above and below.
    int windowWidth = 0;
    // Both axes scale by 1024 / 64 = 16, so the height is 32 x 16 = 512 and each bar is (768 -
    // 512) / 2 = 128 rows. Row 120 lies in the upper bar and row 645 in the lower one.
    EXPECT_EQ(ScreenPixel(x, 512, 120, &windowWidth), 0u);
    EXPECT_EQ(windowWidth, 1024);
    // This point and the next lie near opposite corners of the scaled picture, so a shifted,
    // cropped or smaller picture would miss at least one of them.
    EXPECT_EQ(ScreenPixel(x, 5, 130), 0xffff00u);
    EXPECT_EQ(ScreenPixel(x, 1018, 635), 0xffff00u);
    EXPECT_EQ(ScreenPixel(x, 512, 645), 0u);

    ASSERT_EQ(d.swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    ASSERT_EQ(d.swapChain->Present(0, 0), S_OK);
    // Only the window width matters here, so the pixel is ignored.
    ScreenPixel(x, 0, 0, &windowWidth);
    EXPECT_EQ(windowWidth, Device::width);
}

// Refused calls change nothing and, on a device made with the debug flag,
// print one line naming the call; without the flag they are silent.
TEST_F(D3D11Layer, UnderTheDebugFlagEachRefusedCallPrintsOneLine) {
    Device debug(D3D11_CREATE_DEVICE_DEBUG);
    ASSERT_EQ(debug.created, S_OK) << debug.createLine;
    // A second window on the same screen for the device without the flag.
    Device plain(0);
    ASSERT_EQ(plain.created, S_OK) << plain.createLine;

    struct Case {
        const char* call;
        // Takes the device as an argument so that the same misuse runs on both the debug and the
        // plain one.
        std::function<void(Device&)> misuse;
    };
    const Case cases[] = {
        {"Dispatch", [](Device& d) { d.context->Dispatch(1, 1, 1); }},  // no shader, no view yet
        {"CreateBuffer",
         [](Device& d) {
             const D3D11_BUFFER_DESC odd = {24, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
             ID3D11Buffer* buffer = nullptr;
             EXPECT_EQ(d.device->CreateBuffer(&odd, nullptr, &buffer), E_INVALIDARG);
         }},
        {"UpdateSubresource",
         [](Device& d) {
             const float data[8] = {};
             // The box covers bytes 0 to 15 of a 32-byte buffer. Direct3D 11 does not allow such a
             // partial update of a constant buffer.
             const D3D11_BOX box = {0, 0, 0, 16, 1, 1};
             ID3D11Buffer* constants = nullptr;
             // This buffer is valid, since 32 is a multiple of 16. Creating it must print nothing,
             // or the count of one line per case would fail.
             const D3D11_BUFFER_DESC desc = {32, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
             d.device->CreateBuffer(&desc, nullptr, &constants);
             d.context->UpdateSubresource(constants, 0, &box, data, 4, 4);
         }},
        {"CSSetUnorderedAccessViews",
         [](Device& d) {
             ID3D11UnorderedAccessView* none = nullptr;
             d.context->CSSetUnorderedAccessViews(1, 1, &none, nullptr);
         }},
        {"CSSetConstantBuffers",
         [](Device& d) {
             ID3D11Buffer* none = nullptr;
             d.context->CSSetConstantBuffers(2, 1, &none);
         }},
        {"CreateUnorderedAccessView",
         [](Device& d) {
             ID3D11UnorderedAccessView* view = nullptr;
             EXPECT_EQ(d.device->CreateUnorderedAccessView(nullptr, nullptr, &view), E_INVALIDARG);
         }},
        {"GetBuffer",
         [](Device& d) {
             void* surface = nullptr;
             // The swap chain has one buffer, so index 1 is out of range; the code is
             // DXGI_ERROR_INVALID_CALL.
             EXPECT_EQ(d.swapChain->GetBuffer(1, IID_ID3D11Texture2D, &surface), static_cast<HRESULT>(0x887A0001u));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        testing::internal::CaptureStderr();
        c.misuse(debug);
        const std::string line = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(line.rfind(std::string(c.call) + ": refused: ", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;

        testing::internal::CaptureStderr();
        // The checks inside the lambdas run again here, so without the flag the calls must still
        // return the same error codes, just without text.
        c.misuse(plain);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(D3D11LayerFailure, AScreenWithoutAUsablePixelFormatFailsDeviceCreation) {
    // This test starts its own server because it needs a screen unlike the fixture's.
    host_run::Display x(16);
    ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.name.c_str(), 1);
    Device d(D3D11_CREATE_DEVICE_DEBUG);
    // The window must exist, so that the failure below comes from the device and not from a
    // missing window.
    ASSERT_NE(d.window, nullptr);
    EXPECT_EQ(d.created, DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(d.createLine.rfind("graphics device not created (0x887A0004): ", 0), 0u) << d.createLine;
    EXPECT_NE(d.createLine.find("pixel format"), std::string::npos) << d.createLine;
    EXPECT_EQ(std::count(d.createLine.begin(), d.createLine.end(), '\n'), 1) << d.createLine;
}

TEST(D3D11LayerFailure, WithoutAVulkanDriverNoGraphicsDeviceIsFound) {
    host_run::Display x;
    ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.name.c_str(), 1);
    // This variable replaces the Vulkan loader's own driver search, so a path that does not exist
    // leaves it no driver, even on a machine that has one. It must be set before the Device is
    // made.
    setenv("VK_ICD_FILENAMES", "/nonexistent/no-driver.json", 1);
    Device d(D3D11_CREATE_DEVICE_DEBUG);
    ASSERT_NE(d.window, nullptr) << "the window does not need the driver";
    EXPECT_EQ(d.created, DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(d.createLine.rfind("graphics device not created (0x887A0004): no graphics device found", 0), 0u)
        << d.createLine;
    EXPECT_EQ(std::count(d.createLine.begin(), d.createLine.end(), '\n'), 1) << d.createLine;
}

}  // namespace
