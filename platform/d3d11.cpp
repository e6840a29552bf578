// The Direct3D 11 stand-in over the Vulkan module (platform/gpu.h).
//
// Misuse is refused the way the debug layer would catch it: the call does
// nothing (or returns its failure code) and, on a device made with the debug
// flag, one line on stderr names the call and says what it needs. Failures of
// the device itself are always reported, once for each new reason.
#include "platform/d3d11.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/frame_stats.h"
#include "platform/gpu.h"
#include "platform/layer_object.h"
#include "platform/win32_sdl.h"

namespace {

// The top bit is set, so the cast gives a negative value and FAILED() sees a failure. The swap
// chain's methods return it where the device's return E_INVALIDARG.
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);

// What the objects of one device share.
struct DeviceState {
    // The device, context and swap chain all hold this state by reference, so it has to outlive
    // the three of them.
    Gpu* gpu;
    bool debug;                // made with D3D11_CREATE_DEVICE_DEBUG
    std::string lastFailure;   // the device failure last reported
};

// Under the debug flag: "<call>: refused: <why>". Returns `result`.
HRESULT Refuse(const DeviceState& state, const char* call, const char* why, HRESULT result = E_INVALIDARG) {
    // The flag decides only whether a line is printed. The caller gets the same failure code
    // either way, and the context's void methods simply drop it.
    if (state.debug) std::fprintf(stderr, "%s: refused: %s\n", call, why);
    return result;
}

// A failure of the device, reported when it differs from the last one, so a
// device that stays broken does not fill the terminal.
void ReportDeviceFailure(DeviceState& state, const char* call, const std::string& why) {
    // Only the latest reason is remembered, across all calls, and a success does not clear it.
    // Reasons A, A, B, A print three lines: the second A is dropped, the last one is printed
    // again.
    if (why == state.lastFailure) return;
    state.lastFailure = why;
    std::fprintf(stderr, "%s: %s\n", call, why.c_str());
}

// Holds no pixels. It is a token that GetBuffer hands out and that CreateUnorderedAccessView
// recognises by its address.
class BackBuffer final : public LayerObject<ID3D11Texture2D> {};

// Holds ByteWidth bytes; the device's constant block is GPU_CONSTANT_BYTES
// long, so a smaller buffer fills its start and the rest reads as zero.
class ConstantBuffer final : public LayerObject<ID3D11Buffer> {
public:
    // CreateBuffer has checked the size against GPU_CONSTANT_BYTES before this runs; the copies
    // into bytes rely on that and do not check again.
    explicit ConstantBuffer(UINT size) : byteWidth(size) {}
    const UINT byteWidth;
    uint8_t bytes[GPU_CONSTANT_BYTES] = {};
};

// Carries no data, since there is just one thing to view. Dispatch asks only whether a view is
// set.
class View final : public LayerObject<ID3D11UnorderedAccessView> {};

// Its pipeline goes with it: the last reference may be the context's, which
// keeps the shader it has bound, as Direct3D's does.
class ComputeShader final : public LayerObject<ID3D11ComputeShader> {
public:
    ComputeShader(Gpu* g, int index) : gpu(g), pipeline(index) {}
    ~ComputeShader() override { GpuDestroyPipeline(gpu, pipeline); }
    Gpu* const gpu;
    // Never negative, because CreateComputeShader builds the object only after the pipeline was
    // made. That leaves -1 free to mean "no shader" in the context.
    const int pipeline;
};

// The entry point name of a SPIR-V module: the name in its first OpEntryPoint.
std::string EntryPointName(const uint32_t* words, size_t count) {
    constexpr uint32_t OP_ENTRY_POINT = 15;
    // A SPIR-V module starts with a five-word header, and instructions follow. The first word of
    // each has its length in words in the high 16 bits and its opcode in the low 16.
    for (size_t i = 5; i < count;) {
        const uint32_t length = words[i] >> 16;
        // A length of zero would keep the loop in place for ever, and one past the end would read
        // outside the blob. Either ends the search with an empty name.
        if (length == 0 || i + length > count) break;
        // The opcode word, the execution model and the function id come first, so the name starts
        // at word 3 and exists only if the instruction is longer than that.
        if ((words[i] & 0xFFFFu) == OP_ENTRY_POINT && length > 3) {
            const char* name = reinterpret_cast<const char*>(&words[i + 3]);
            // The name ends at its zero byte, and the bound keeps the search for it inside the
            // instruction. With a length of 5 words, "main" is looked for in (5 - 3) * 4 = 8
            // bytes.
            return std::string(name, strnlen(name, (length - 3) * 4u));
        }
        i += length;
    }
    return "";
}

class Device final : public LayerObject<ID3D11Device> {
public:
    Device(DeviceState& s, BackBuffer* b) : state(s), backBuffer(b) {}

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                         ID3D11Buffer** buffer) override {
        if (desc == nullptr || buffer == nullptr)
            return Refuse(state, "CreateBuffer", "a descriptor and a place for the buffer are needed");
        // This compares for equality, not for one bit, so a constant buffer that asks for a
        // further binding as well is refused.
        if (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER)
            return Refuse(state, "CreateBuffer", "only constant buffers (BindFlags D3D11_BIND_CONSTANT_BUFFER) exist");
        // Besides Direct3D's multiple-of-16 rule, this is the bound that keeps every later copy of
        // ByteWidth bytes inside the buffer's array.
        if (desc->ByteWidth == 0 || desc->ByteWidth % 16 != 0 || desc->ByteWidth > GPU_CONSTANT_BYTES)
            return Refuse(state, "CreateBuffer",
                          "a constant buffer holds 16 or 32 bytes (a multiple of 16, up to the frame constants)");
        ConstantBuffer* created = new ConstantBuffer(desc->ByteWidth);
        // Initial data must supply ByteWidth bytes; its pitches are ignored. Without it the buffer
        // stays all zero.
        if (initialData != nullptr && initialData->pSysMem != nullptr)
            std::memcpy(created->bytes, initialData->pSysMem, desc->ByteWidth);
        *buffer = created;
        return S_OK;
    }

    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override {
        // The device's own back buffer is never null, so this comparison also refuses a null
        // resource.
        if (resource != backBuffer || desc != nullptr || view == nullptr)
            return Refuse(state, "CreateUnorderedAccessView",
                          "only the back buffer can be viewed, whole and in its own format (no descriptor)");
        *view = new View;
        return S_OK;
    }

    HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** shader) override {
        // 20 bytes are the five header words of a SPIR-V module, and the code is read as 32-bit
        // words, hence the multiple of 4.
        if (bytecode == nullptr || length < 20 || length % 4 != 0 || shader == nullptr)
            return Refuse(state, "CreateComputeShader", "pass the code blob of D3DX11CompileFromMemory");
        if (linkage != nullptr) return Refuse(state, "CreateComputeShader", "class linkage is not supported");
        const uint32_t* words = static_cast<const uint32_t*>(bytecode);
        // The Direct3D call has no parameter for the entry point, so its name is taken from the
        // module itself.
        const std::string entry = EntryPointName(words, length / 4);
        std::string error;
        const int pipeline = GpuCreatePipeline(state.gpu, words, length / 4, entry.c_str(), error);
        if (pipeline < 0) {
            // Printed with or without the debug flag, and for every failed shader, as it does not
            // go through ReportDeviceFailure.
            std::fprintf(stderr, "CreateComputeShader: %s\n", error.c_str());
            return E_INVALIDARG;
        }
        *shader = new ComputeShader(state.gpu, pipeline);
        return S_OK;
    }

    DeviceState& state;
    BackBuffer* const backBuffer;
};

class Context final : public LayerObject<ID3D11DeviceContext> {
public:
    explicit Context(DeviceState& s) : state(s) {}

    void CSSetUnorderedAccessViews(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override {
        if (startSlot != 0 || count != 1 || views == nullptr) {
            Refuse(state, "CSSetUnorderedAccessViews", "the back buffer's view goes to slot 0 (start 0, count 1)");
            return;
        }
        // A null view is accepted and empties the slot; the next Dispatch is then refused.
        view = views[0];
    }
    void CSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override {
        if (startSlot != 0 || count != 1 || buffers == nullptr) {
            Refuse(state, "CSSetConstantBuffers", "the constant buffer goes to slot 0 (start 0, count 1)");
            return;
        }
        // A null buffer, or one that is not a ConstantBuffer, leaves the slot empty, and Dispatch
        // then supplies zeros.
        constants = dynamic_cast<ConstantBuffer*>(buffers[0]);
    }
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* source,
                           UINT, UINT) override {
        const double start = MonotonicSeconds();
        // The cast gives null both for a null destination and for the back buffer, so the one test
        // below covers both.
        auto* buffer = dynamic_cast<ConstantBuffer*>(destination);
        if (buffer == nullptr || subresource != 0 || box != nullptr || source == nullptr) {
            Refuse(state, "UpdateSubresource",
                   "only a constant buffer is updated, whole: subresource 0, no box, and source data");
            return;
        }
        // This changes only the copy in main memory. Dispatch passes it on to the device, so an
        // update counts from the next Dispatch. The source must hold byteWidth bytes.
        std::memcpy(buffer->bytes, source, buffer->byteWidth);
        frameStats.uploadSeconds += MonotonicSeconds() - start;
    }
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
        if (instances != nullptr || count != 0) {
            Refuse(state, "CSSetShader", "class instances are not supported: pass none and 0");
            return;
        }
        ComputeShader* next = static_cast<ComputeShader*>(shader);
        // The new reference is taken before the old one is dropped. When the shader already bound
        // is set again and the context has its last reference, the other order would destroy it
        // and its pipeline first.
        if (next != nullptr) next->AddReference();
        if (bound != nullptr) bound->Release();
        bound = next;
        // A null shader unbinds: -1 makes Dispatch refuse until another is set.
        pipeline = next != nullptr ? next->pipeline : -1;
    }
    void Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) override {
        if (pipeline < 0) {
            Refuse(state, "Dispatch", "no compute shader is set: call CSSetShader first");
            return;
        }
        if (view == nullptr) {
            Refuse(state, "Dispatch", "no view in slot 0: call CSSetUnorderedAccessViews first");
            return;
        }
        // This comes after the checks above, so an empty dispatch without a shader or view is
        // still refused.
        if (groupsX == 0 || groupsY == 0 || groupsZ == 0) return;  // nothing to run, as on Windows
        const double start = MonotonicSeconds();
        static const uint8_t none[GPU_CONSTANT_BYTES] = {};
        // The whole block is sent each time, so nothing of a larger buffer used earlier remains
        // behind a smaller one: after 16 bytes of data the rest is zero.
        GpuSetConstants(state.gpu, constants != nullptr ? constants->bytes : none, GPU_CONSTANT_BYTES);
        std::string error;
        // Dispatch returns nothing, so the printed line is the only sign of a failure here.
        if (!GpuDispatch(state.gpu, pipeline, groupsX, groupsY, groupsZ, error))
            ReportDeviceFailure(state, "Dispatch", error);
        frameStats.dispatchSeconds += MonotonicSeconds() - start;
    }

private:
    DeviceState& state;
    ComputeShader* bound = nullptr;  // with a reference of its own
    // The bound shader's pipeline, or -1 while none is bound; CSSetShader changes both together.
    int pipeline = -1;
    ID3D11UnorderedAccessView* view = nullptr;
    ConstantBuffer* constants = nullptr;
};

class SwapChain final : public LayerObject<IDXGISwapChain> {
public:
    SwapChain(DeviceState& s, BackBuffer* b, HWND w) : state(s), backBuffer(b), window(w) {}

    HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override {
        if (surface == nullptr || index != 0)
            return Refuse(state, "GetBuffer", "the swap chain has one buffer, index 0", DXGI_ERROR_INVALID_CALL);
        if (!(riid == IID_ID3D11Texture2D))
            return Refuse(state, "GetBuffer", "the back buffer is handed out as IID_ID3D11Texture2D only",
                          E_NOINTERFACE);
        // This reference belongs to the caller, who gives it back with Release. The cast below
        // matters because the caller reads the void pointer back as an ID3D11Texture2D.
        backBuffer->AddReference();
        *surface = static_cast<ID3D11Texture2D*>(backBuffer);
        return S_OK;
    }
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
        if (target != nullptr)
            return Refuse(state, "SetFullscreenState", "only the output that holds the window: pass none",
                          DXGI_ERROR_INVALID_CALL);
        std::string error;
        // A BOOL is an integer, so any value but zero asks for full screen.
        if (!SetWindowFullscreen(window, fullscreen != FALSE, error)) {
            ReportDeviceFailure(state, "SetFullscreenState", error);
            return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
        }
        return S_OK;
    }
    HRESULT Present(UINT syncInterval, UINT) override {
        const double start = MonotonicSeconds();
        std::string error;
        // Intervals above 1 count as 1: an interval of 4 waits no longer than 1 does. The flags
        // are ignored.
        const bool presented = GpuPresent(state.gpu, syncInterval > 0 ? 1 : 0, error);
        if (!presented) ReportDeviceFailure(state, "Present", error);
        const double end = MonotonicSeconds();
        frameStats.presentSeconds += end - start;
        // The old count is tested, so only the first call sets firstPresent. Failed presents are
        // counted too. Since both times are taken at the end of a call, three presents span two
        // frame intervals.
        if (frameStats.frames++ == 0) frameStats.firstPresent = end;
        frameStats.lastPresent = end;
        return presented ? S_OK : DXGI_ERROR_INVALID_CALL;
    }

private:
    DeviceState& state;
    BackBuffer* const backBuffer;
    const HWND window;
};

// Creation failures are printed whatever the debug flag says, as there is no DeviceState yet to
// ask.
HRESULT Fail(HRESULT code, const std::string& why) {
    std::fprintf(stderr, "graphics device not created (0x%08X): %s\n", static_cast<unsigned>(code), why.c_str());
    return code;
}

// Returns false with what the descriptor lacks.
bool CheckSwapChainDesc(const DXGI_SWAP_CHAIN_DESC& desc, std::string& error) {
    // The comma operator stores the message and then returns false. The first thing missing is the
    // one reported.
    if (desc.BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return error = "the back buffer must be R8G8B8A8_UNORM", false;
    if (!(desc.BufferUsage & DXGI_USAGE_UNORDERED_ACCESS))
        return error = "the back buffer must allow unordered access", false;
    // More than one buffer may be asked for, but GetBuffer still knows index 0 alone.
    if (desc.SampleDesc.Count != 1 || desc.BufferCount == 0) return error = "one single-sampled back buffer is needed", false;
    if (desc.BufferDesc.Width == 0 || desc.BufferDesc.Height == 0) return error = "the back buffer has no size", false;
    return true;
}

}  // namespace

// All checks come before anything is created, and the outputs are written only once the device
// exists, so a failed call leaves them untouched.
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
        // 11_0 may stand anywhere in the list. No list at all is accepted too, but a list with a
        // count of 0 is refused.
        for (UINT i = 0; i < featureLevelCount; ++i) offered |= featureLevels[i] == D3D_FEATURE_LEVEL_11_0;
        if (!offered) return Fail(DXGI_ERROR_UNSUPPORTED, "only feature level 11_0 is available");
    }
    std::string wrong;
    if (!CheckSwapChainDesc(*swapChainDesc, wrong)) return Fail(E_INVALIDARG, wrong);
    SDL_Window* window = SdlWindowOf(swapChainDesc->OutputWindow);
    if (window == nullptr) return Fail(E_INVALIDARG, std::string("no output window: ") + WindowCreationFailure());
    // An empty text means that Vulkan was found for the window.
    if (WindowVulkanFailure()[0] != '\0')
        return Fail(DXGI_ERROR_UNSUPPORTED,
                    std::string("no graphics device found: no Vulkan driver is installed (") + WindowVulkanFailure() + ")");

    const int width = static_cast<int>(swapChainDesc->BufferDesc.Width);
    const int height = static_cast<int>(swapChainDesc->BufferDesc.Height);
    std::string why;
    // The debug flag asks for validation; where its layer is missing the device
    // runs without it. While it waits for a frame, Escape or closing the window
    // still ends the run.
    const bool debug = (flags & D3D11_CREATE_DEVICE_DEBUG) != 0;
    Gpu* gpu = GpuCreate({width, height, window, debug, EndRunOnEscapeOrClose}, why);
    if (gpu == nullptr) return Fail(DXGI_ERROR_UNSUPPORTED, why);

    // The objects live until the process ends, as the device does.
    DeviceState* state = new DeviceState{gpu, debug, ""};
    // The swap chain and the device must share this one object, or the device would not recognise
    // the buffer that GetBuffer returned.
    BackBuffer* backBuffer = new BackBuffer;
    *swapChain = new SwapChain(*state, backBuffer, swapChainDesc->OutputWindow);
    *device = new Device(*state, backBuffer);
    *immediateContext = new Context(*state);
    if (featureLevel != nullptr) *featureLevel = D3D_FEATURE_LEVEL_11_0;
    return S_OK;
}
