// The Direct3D 11 and D3DX11 stand-ins on the Vulkan module: compile, bind,
// upload, dispatch into the back buffer and present it to a window on Xvfb.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d11.h"
#include "platform/d3dx11.h"
#include "platform/win32.h"
#include "tests/host_run_util.h"

namespace {

// Writes (t, x, y, 1): t above 1 must come out as full intensity.
const char Source[] =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void Q(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(t,x,y,1);}\n";

HRESULT Compile(const char* entry, const char* profile, ID3D10Blob** code, ID3D10Blob** errors) {
    return D3DX11CompileFromMemory(Source, sizeof Source, nullptr, nullptr, nullptr, entry, profile,
                                   D3D10_SHADER_DEBUG, 0, nullptr, code, errors, nullptr);
}

std::string Text(ID3D10Blob* blob) {
    return blob ? std::string(static_cast<const char*>(blob->GetBufferPointer())) : "";
}

TEST(D3DX11Layer, CompilesComputeEntryPointsAndReportsFailuresInTheErrorBlob) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    ASSERT_EQ(Compile("Q", "cs_5_0", &code, &errors), S_OK) << Text(errors);
    ASSERT_NE(code, nullptr);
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
    for (const Case& c : {Case{"P2", "cs_5_0", "P2"}, Case{"Q", "ps_5_0", "ps_5_0"}}) {
        SCOPED_TRACE(c.entry);
        code = errors = nullptr;
        EXPECT_TRUE(FAILED(Compile(c.entry, c.profile, &code, &errors)));
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(Text(errors).find(c.mentions), std::string::npos) << Text(errors);
        EXPECT_EQ(static_cast<const char*>(errors->GetBufferPointer())[errors->GetBufferSize() - 1], '\0');
        errors->Release();
    }
}

TEST(D3D11Layer, AComputeShaderWritesTheBackBufferThatPresentShows) {
    host_run::Display display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.name.c_str(), 1);

    const int width = 64, height = 32;
    HWND window = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DXGI_SWAP_CHAIN_DESC desc = {{width, height, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                  DXGI_MODE_SCALING_UNSPECIFIED},
                                 {1, 0},
                                 DXGI_USAGE_UNORDERED_ACCESS, 1, window, TRUE, DXGI_SWAP_EFFECT_DISCARD, 0};
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level = {};
    ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG,
                                            nullptr, 0, D3D11_SDK_VERSION, &desc, &swapChain, &device, &level,
                                            &context),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);

    void* surface = nullptr;
    const IID notATexture = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9d}};
    EXPECT_EQ(swapChain->GetBuffer(0, notATexture, &surface), E_NOINTERFACE);
    ID3D11Texture2D* backBuffer = nullptr;
    ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
    ID3D11UnorderedAccessView* view = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(backBuffer, nullptr, &view), S_OK);
    context->CSSetUnorderedAccessViews(0, 1, &view, nullptr);
    ID3D11Buffer* constants = nullptr;
    const D3D11_BUFFER_DESC bufferDesc = {32, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &constants), S_OK);
    context->CSSetConstantBuffers(0, 1, &constants);

    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    ASSERT_EQ(Compile("Q", "cs_5_0", &code, &errors), S_OK) << Text(errors);
    ID3D11ComputeShader* shader = nullptr;
    ASSERT_EQ(device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader), S_OK);

    const float values[8] = {2.0f, 0.5f, 0.0f};
    context->UpdateSubresource(constants, 0, nullptr, values, 4, 4);
    context->CSSetShader(shader, nullptr, 0);
    context->Dispatch(width / 16, height / 16, 1);
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);

    const std::string png = testing::TempDir() + "d3d11_present.png";
    const std::string pixel = host_run::Output("import -display " + display.name + " -window root -crop " +
                                               std::to_string(width) + "x" + std::to_string(height) + "+0+0 " +
                                               png + " && convert " + png + " -format '%[pixel:p{40,20}]' info:");
    EXPECT_TRUE(pixel == "srgb(255,128,0)" || pixel == "srgb(255,127,0)") << pixel;
}

}  // namespace
