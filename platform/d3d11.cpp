// The Direct3D 11 stand-in over the Vulkan module (platform/gpu.h).
#include "platform/d3d11.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/frame_stats.h"
#include "platform/gpu.h"
#include "platform/layer_object.h"
#include "platform/win32_sdl.h"

namespace {

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr uint32_t CONSTANT_BUFFER_BYTES = 32;  // the Vulkan module's one constant block

class BackBuffer final : public LayerObject<ID3D11Texture2D> {};

class ConstantBuffer final : public LayerObject<ID3D11Buffer> {
public:
    uint8_t bytes[CONSTANT_BUFFER_BYTES] = {};
};

class View final : public LayerObject<ID3D11UnorderedAccessView> {};

class ComputeShader final : public LayerObject<ID3D11ComputeShader> {
public:
    explicit ComputeShader(int index) : pipeline(index) {}
    const int pipeline;
};

// The entry point name of a SPIR-V module: the name in its first OpEntryPoint.
std::string EntryPointName(const uint32_t* words, size_t count) {
    constexpr uint32_t OP_ENTRY_POINT = 15;
    for (size_t i = 5; i < count;) {
        const uint32_t length = words[i] >> 16;
        if (length == 0 || i + length > count) break;
        if ((words[i] & 0xFFFFu) == OP_ENTRY_POINT && length > 3) {
            const char* name = reinterpret_cast<const char*>(&words[i + 3]);
            return std::string(name, strnlen(name, (length - 3) * 4u));
        }
        i += length;
    }
    return "";
}

class Device final : public LayerObject<ID3D11Device> {
public:
    Device(Gpu* g, BackBuffer* b) : gpu(g), backBuffer(b) {}

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                         ID3D11Buffer** buffer) override {
        if (desc == nullptr || buffer == nullptr) return E_INVALIDARG;
        // Compute shaders here see one constant block of 32 bytes; nothing else is a buffer.
        if (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER || desc->ByteWidth == 0 ||
            desc->ByteWidth > CONSTANT_BUFFER_BYTES || desc->ByteWidth % 16 != 0) {
            return E_INVALIDARG;
        }
        ConstantBuffer* created = new ConstantBuffer;
        if (initialData != nullptr && initialData->pSysMem != nullptr)
            std::memcpy(created->bytes, initialData->pSysMem, desc->ByteWidth);
        *buffer = created;
        return S_OK;
    }

    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override {
        // The back buffer is the one resource that can be viewed, whole and in its own format.
        if (resource != backBuffer || desc != nullptr || view == nullptr) return E_INVALIDARG;
        *view = new View;
        return S_OK;
    }

    HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** shader) override {
        if (bytecode == nullptr || length < 20 || length % 4 != 0 || linkage != nullptr || shader == nullptr)
            return E_INVALIDARG;
        const uint32_t* words = static_cast<const uint32_t*>(bytecode);
        const std::string entry = EntryPointName(words, length / 4);
        std::string error;
        const int pipeline = gpu_create_pipeline(gpu, words, length / 4, entry.c_str(), error);
        if (pipeline < 0) {
            std::fprintf(stderr, "CreateComputeShader: %s\n", error.c_str());
            return E_INVALIDARG;
        }
        *shader = new ComputeShader(pipeline);
        return S_OK;
    }

    Gpu* const gpu;
    BackBuffer* const backBuffer;
};

class Context final : public LayerObject<ID3D11DeviceContext> {
public:
    explicit Context(Gpu* g) : gpu(g) {}

    void CSSetUnorderedAccessViews(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override {
        if (startSlot == 0 && count >= 1 && views != nullptr) view = views[0];
    }
    void CSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
        if (startSlot == 0 && count >= 1 && buffers != nullptr) constants = static_cast<ConstantBuffer*>(buffers[0]);
    }
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* source,
                           UINT, UINT) override {
        const double start = MonotonicSeconds();
        auto* buffer = dynamic_cast<ConstantBuffer*>(destination);
        // Buffers are updated whole; the back buffer only by compute shaders.
        if (buffer == nullptr || subresource != 0 || box != nullptr || source == nullptr) return;
        std::memcpy(buffer->bytes, source, CONSTANT_BUFFER_BYTES);
        frameStats.uploadSeconds += MonotonicSeconds() - start;
    }
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) override {
        pipeline = shader ? static_cast<ComputeShader*>(shader)->pipeline : -1;
    }
    void Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) override {
        // Without a shader or the back-buffer view nothing can be written.
        if (pipeline < 0 || view == nullptr || groupsX == 0 || groupsY == 0 || groupsZ == 0) return;
        const double start = MonotonicSeconds();
        static const uint8_t noConstants[CONSTANT_BUFFER_BYTES] = {};
        gpu_set_constants(gpu, constants ? constants->bytes : noConstants);
        gpu_dispatch(gpu, pipeline, groupsX, groupsY, groupsZ);
        frameStats.dispatchSeconds += MonotonicSeconds() - start;
    }

private:
    Gpu* const gpu;
    int pipeline = -1;
    ID3D11UnorderedAccessView* view = nullptr;
    ConstantBuffer* constants = nullptr;
};

class SwapChain final : public LayerObject<IDXGISwapChain> {
public:
    SwapChain(Gpu* g, BackBuffer* b) : gpu(g), backBuffer(b) {}

    HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override {
        if (surface == nullptr || index != 0) return DXGI_ERROR_INVALID_CALL;
        if (!(riid == IID_ID3D11Texture2D)) return E_NOINTERFACE;
        backBuffer->AddReference();
        *surface = static_cast<ID3D11Texture2D*>(backBuffer);
        return S_OK;
    }
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
        if (target != nullptr) return DXGI_ERROR_INVALID_CALL;  // only the output that holds the window
        gpu_set_fullscreen(gpu, fullscreen != FALSE);
        return S_OK;
    }
    HRESULT Present(UINT syncInterval, UINT) override {
        const double start = MonotonicSeconds();
        const bool presented = gpu_present(gpu, syncInterval > 0 ? 1 : 0);
        const double end = MonotonicSeconds();
        frameStats.presentSeconds += end - start;
        if (frameStats.frames++ == 0) frameStats.firstPresent = end;
        frameStats.lastPresent = end;
        return presented ? S_OK : DXGI_ERROR_INVALID_CALL;
    }

private:
    Gpu* const gpu;
    BackBuffer* const backBuffer;
};

HRESULT Fail(HRESULT code, const std::string& why) {
    std::fprintf(stderr, "graphics device not created (0x%08X): %s\n", static_cast<unsigned>(code), why.c_str());
    return code;
}

std::string CheckSwapChainDesc(const DXGI_SWAP_CHAIN_DESC& desc) {
    if (desc.BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return "the back buffer must be R8G8B8A8_UNORM";
    if (!(desc.BufferUsage & DXGI_USAGE_UNORDERED_ACCESS)) return "the back buffer must allow unordered access";
    if (desc.SampleDesc.Count != 1 || desc.BufferCount == 0) return "one single-sampled back buffer is needed";
    if (desc.BufferDesc.Width == 0 || desc.BufferDesc.Height == 0) return "the back buffer has no size";
    return "";
}

}  // namespace

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                      UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                      UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                      IDXGISwapChain** swapChain, ID3D11Device** device,
                                      D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext) {
    if (adapter != nullptr || software != nullptr || driverType != D3D_DRIVER_TYPE_HARDWARE)
        return Fail(E_INVALIDARG, "only the default adapter's hardware driver type is available");
    if (sdkVersion != D3D11_SDK_VERSION) return Fail(E_INVALIDARG, "unknown SDK version");
    if (swapChainDesc == nullptr || swapChain == nullptr || device == nullptr || immediateContext == nullptr)
        return Fail(E_INVALIDARG, "a swap-chain descriptor and all three outputs are needed");
    if (featureLevels != nullptr) {
        bool offered = false;
        for (UINT i = 0; i < featureLevelCount; ++i) offered |= featureLevels[i] == D3D_FEATURE_LEVEL_11_0;
        if (!offered) return Fail(DXGI_ERROR_UNSUPPORTED, "only feature level 11_0 is available");
    }
    if (const std::string wrong = CheckSwapChainDesc(*swapChainDesc); !wrong.empty()) return Fail(E_INVALIDARG, wrong);
    SDL_Window* window = SdlWindowOf(swapChainDesc->OutputWindow);
    if (window == nullptr) return Fail(E_INVALIDARG, std::string("no output window: ") + WindowCreationFailure());

    const int width = static_cast<int>(swapChainDesc->BufferDesc.Width);
    const int height = static_cast<int>(swapChainDesc->BufferDesc.Height);
    std::string why;
    // The debug flag asks for validation; where its layer is missing the device runs without it.
    Gpu* gpu = gpu_create({width, height, window, (flags & D3D11_CREATE_DEVICE_DEBUG) != 0}, why);
    if (gpu == nullptr) return Fail(DXGI_ERROR_UNSUPPORTED, why);
    const uint32_t largest = gpu_max_image_dimension(gpu);
    if (uint32_t(width) > largest || uint32_t(height) > largest) {
        gpu_destroy(gpu);
        return Fail(E_INVALIDARG, std::to_string(width) + " x " + std::to_string(height) +
                                      " is larger than the device's largest image, " + std::to_string(largest));
    }

    BackBuffer* backBuffer = new BackBuffer;
    *swapChain = new SwapChain(gpu, backBuffer);
    *device = new Device(gpu, backBuffer);
    *immediateContext = new Context(gpu);
    if (featureLevel != nullptr) *featureLevel = D3D_FEATURE_LEVEL_11_0;
    return S_OK;
}
