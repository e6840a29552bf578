// The Direct3D 11 stand-in's own cost per frame: upload, shader bind, dispatch
// of a shader that does almost nothing (record, submit, wait), blit and present.
// Compare with intro's frame time (INTRO_FPS=1 intro W H). Needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./host_layer_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "platform/d3d11.h"
#include "platform/d3dx11.h"
#include "platform/win32.h"

namespace {

const char TrivialScene[] =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(t,x,y,1);}\n";

// What one window size needs from frame to frame. The shader is set last, so a non-null shader
// means that the other members have been set up too.
struct Frame {
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Buffer* constants = nullptr;
    ID3D11ComputeShader* shader = nullptr;
};

// Builds the window, the swap chain and its device, binds the back buffer as the compute shader's
// output u0 and the constants as b0, then compiles the shader. These bindings stay on the context,
// so the timed loop doesn't repeat them.
bool Open(int width, int height, Frame& f) {
    HWND window = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                  nullptr, nullptr, nullptr);
    DXGI_SWAP_CHAIN_DESC desc = {{UINT(width), UINT(height), {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM,
                                  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED},
                                 {1, 0}, DXGI_USAGE_UNORDERED_ACCESS, 1, window, TRUE, DXGI_SWAP_EFFECT_DISCARD, 0};
    ID3D11Device* device = nullptr;
    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &desc, &f.swapChain, &device, nullptr, &f.context)))
        return false;
    ID3D11Texture2D* backBuffer = nullptr;
    ID3D11UnorderedAccessView* view = nullptr;
    f.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer));
    device->CreateUnorderedAccessView(backBuffer, nullptr, &view);
    f.context->CSSetUnorderedAccessViews(0, 1, &view, nullptr);
    // 32 bytes because a constant buffer's size must be a multiple of 16, and the shader's five
    // floats take 20.
    const D3D11_BUFFER_DESC bufferDesc = {32, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    device->CreateBuffer(&bufferDesc, nullptr, &f.constants);
    f.context->CSSetConstantBuffers(0, 1, &f.constants);
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    if (FAILED(D3DX11CompileFromMemory(TrivialScene, sizeof TrivialScene, nullptr, nullptr, nullptr, "P1",
                                       "cs_5_0", 0, 0, nullptr, &code, &errors, nullptr)))
        return false;
    device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &f.shader);
    return f.shader != nullptr;
}

void LayerFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // The benchmark library may call this function several times for one size while it settles the
    // iteration count; static storage lets later calls reuse the open window and device.
    static Frame frames[3];
    Frame& f = frames[state.range(2)];
    if (f.shader == nullptr && !Open(width, height, f)) {
        state.SkipWithError("no display or no device");
        return;
    }
    // Eight floats fill the 32-byte buffer; those not named here start at zero.
    float constants[8] = {0, float(width), float(height)};
    for (auto _ : state) {
        constants[0] += 0.01f;
        f.context->UpdateSubresource(f.constants, 0, nullptr, constants, 4, 4);
        f.context->CSSetShader(f.shader, nullptr, 0);
        // One group covers 16x16 pixels and the division rounds down: 640x360 gives 40x22 groups,
        // so the bottom 8 rows are not dispatched.
        f.context->Dispatch(UINT(width / 16), UINT(height / 16), 1);
        // A sync interval of 0 asks for no wait for the vertical blank, which would otherwise hide
        // the layer's cost.
        f.swapChain->Present(0, 0);
    }
}
// The third argument picks the slot in frames. Each size needs its own, from 0 to 2, because an
// open slot keeps its first size.
BENCHMARK(LayerFrame)->Args({320, 192, 0})->Args({640, 360, 1})->Args({1280, 720, 2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
