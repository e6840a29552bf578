// The graphics device, the swap chain, the two bindings of slot 0 and the three
// scene shaders.
#include "base/exit_status.h"
#include "host/intro_state.h"
#include "shaders/scene_source.h"

namespace {

// The compile-error box, owned by the window. The compiler's text may be longer
// than the box's buffer and need not be zero-terminated: it is cut to fit.
void ShowCompileError(ID3D10Blob* pErrorBlob) {
    static char message[4096];
    const char* text = pErrorBlob != nullptr ? static_cast<const char*>(pErrorBlob->GetBufferPointer()) : nullptr;
    const size_t size = text != nullptr ? pErrorBlob->GetBufferSize() : 0;
    size_t length = 0;
    while (length < size && length + 1 < sizeof message && text[length] != '\0') {
        message[length] = text[length];
        ++length;
    }
    message[length] = '\0';
    MessageBoxA(intro.hwnd, length > 0 ? message : "unknown compiler error", "Error", MB_OK);
}

HRESULT CreateDevice(UINT flags) {
    return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0,
                                         D3D11_SDK_VERSION, &intro.swapChainDesc, &intro.pSwapChain,
                                         &intro.pd3dDevice, nullptr, &intro.pImmediateContext);
}

}  // namespace

int StartGraphics() {
    if (const int result = StartGraphicsDevice()) return result;
    if (const int result = StartSceneShaders()) return result;
    FinishGraphics();
    return 0;
}

int StartGraphicsDevice() {
    intro.swapChainDesc.Windowed = TRUE;
    intro.swapChainDesc.OutputWindow = intro.hwnd;

    HRESULT hr = CreateDevice(D3D11_CREATE_DEVICE_DEBUG);
    // The debug layer comes with the SDK, not with Windows: where it is missing, go on without it.
    if (hr == DXGI_ERROR_SDK_COMPONENT_MISSING) hr = CreateDevice(0);
    if (FAILED(hr)) return hr;

    intro.pSwapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&intro.pBackBuffer));
    intro.pd3dDevice->CreateUnorderedAccessView(intro.pBackBuffer, nullptr, &intro.pBackBufferView);
    intro.pImmediateContext->CSSetUnorderedAccessViews(0, 1, &intro.pBackBufferView, nullptr);
    intro.pd3dDevice->CreateBuffer(&intro.constantsDesc, nullptr, &intro.pConstants);
    intro.pImmediateContext->CSSetConstantBuffers(0, 1, &intro.pConstants);
    return 0;
}

int StartSceneShaders() {
    ID3D10Blob* pBlob[SCENE_COUNT] = {};
    ID3D10Blob* pErrorBlob[SCENE_COUNT] = {};
    for (int n = 0; n < SCENE_COUNT; ++n) {
        const HRESULT compiled = D3DX11CompileFromMemory(
            SceneSource, SceneSourceLength, nullptr, nullptr, nullptr, SCENE_ENTRY_POINTS[n], "cs_5_0",
            D3D10_SHADER_DEBUG, 0, nullptr, &pBlob[n], &pErrorBlob[n], nullptr);
        if (FAILED(compiled)) {
            ShowCompileError(pErrorBlob[n]);
            return EXIT_SCENES_DO_NOT_COMPILE;
        }
        intro.pd3dDevice->CreateComputeShader(pBlob[n]->GetBufferPointer(), pBlob[n]->GetBufferSize(), nullptr,
                                              &intro.pCS[n]);
    }
    // Nothing reads the compiler's outputs once the shaders exist.
    for (int n = 0; n < SCENE_COUNT; ++n) {
        pBlob[n]->Release();
        if (pErrorBlob[n] != nullptr) pErrorBlob[n]->Release();
    }
    return 0;
}

void FinishGraphics() {
    intro.constants.x = static_cast<float>(intro.settings.width);
    intro.constants.y = static_cast<float>(intro.settings.height);

    if (intro.settings.fullscreen == 1) intro.pSwapChain->SetFullscreenState(TRUE, nullptr);
}
