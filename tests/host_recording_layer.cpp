#include "tests/host_recording_layer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/intro_state.h"
#include "shaders/scene_source.h"

LayerScript script;
LayerRecording recording;

namespace {

int frame = 0;  // counted by the position query (the device's or the counter's), once per frame
constexpr int FRAME_LIMIT = 1000;  // no scripted run is longer: a loop past it does not end by itself

void NextFrame() {
    if (++frame > FRAME_LIMIT) throw std::runtime_error("the frame loop runs on past every way to end it");
}
size_t counterReads = 0;
bool paintQueued = false;
int paintRepeats = 0;

void Record(const std::string& line) { recording.calls.push_back(line); }

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}
std::string Quoted(const char* text) {
    if (text == nullptr) return "null";
    std::string quoted(1, '"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}
std::string Null(const void* p, const char* name = "?") { return p ? name : "null"; }

// Objects carry a name; nothing in a test run is freed before the process would end.
template <class Interface>
class Named : public Interface {
public:
    explicit Named(std::string n) : name(std::move(n)) {}
    ULONG Release() override {
        Record("Release(" + name + ")");
        return 0;
    }
    const std::string name;
};
template <class Interface>
std::string NameOf(Interface* object) {
    return object ? dynamic_cast<Named<Interface>*>(object)->name : "null";
}

Named<ID3D11Texture2D> backBuffer("backbuffer");
Named<ID3D11UnorderedAccessView> view("view");
Named<ID3D11Buffer> constants("constants");

class Blob final : public Named<ID3D10Blob> {
public:
    Blob(std::string n, std::string contents) : Named(std::move(n)), bytes(std::move(contents)) {}
    void* GetBufferPointer() override { return bytes.data(); }
    SIZE_T GetBufferSize() override { return bytes.size(); }
    std::string bytes;
};

class Device final : public Named<ID3D11Device> {
public:
    Device() : Named("device") {}
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* d, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out) override {
        Record("CreateBuffer({" + std::to_string(d->ByteWidth) + ", " + std::to_string(d->Usage) + ", " +
               std::to_string(d->BindFlags) + ", " + std::to_string(d->CPUAccessFlags) + ", " +
               std::to_string(d->MiscFlags) + ", " + std::to_string(d->StructureByteStride) + "}, " +
               Null(data) + ")");
        *out = &constants;
        return S_OK;
    }
    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** out) override {
        Record("CreateUnorderedAccessView(" + std::string(resource == &backBuffer ? "backbuffer" : "?") + ", " +
               Null(desc) + ")");
        *out = &view;
        return S_OK;
    }
    HRESULT CreateComputeShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** out) override {
        // The code blob of an entry point holds "code of <entry>".
        const std::string text(static_cast<const char*>(code), length);
        const std::string entry = text.substr(text.rfind(' ') + 1);
        Record("CreateComputeShader(code:" + entry + ", " + Null(linkage) + ")");
        shaders.push_back(std::make_unique<Named<ID3D11ComputeShader>>("cs:" + entry));
        *out = shaders.back().get();
        return S_OK;
    }
    std::vector<std::unique_ptr<Named<ID3D11ComputeShader>>> shaders;
};

class Context final : public Named<ID3D11DeviceContext> {
public:
    Context() : Named("context") {}
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT* counts) override {
        Record("CSSetUnorderedAccessViews(" + std::to_string(start) + ", " + std::to_string(count) + ", " +
               NameOf(views[0]) + ", " + Null(counts) + ")");
    }
    void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        Record("CSSetConstantBuffers(" + std::to_string(start) + ", " + std::to_string(count) + ", " +
               NameOf(buffers[0]) + ")");
    }
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* source,
                           UINT rowPitch, UINT depthPitch) override {
        Record("UpdateSubresource(" + std::string(destination == &constants ? "constants" : "?") + ", " +
               std::to_string(subresource) + ", " + Null(box) + ", " + std::to_string(rowPitch) + ", " +
               std::to_string(depthPitch) + ")");
        FrameConstants copy;
        std::memcpy(&copy, source, sizeof copy);
        recording.uploads.push_back(copy);
    }
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
        Record("CSSetShader(" + NameOf(shader) + ", " + Null(instances) + ", " + std::to_string(count) + ")");
    }
    void Dispatch(UINT x, UINT y, UINT z) override {
        Record("Dispatch(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")");
    }
};

class SwapChain final : public Named<IDXGISwapChain> {
public:
    SwapChain() : Named("swapchain") {}
    HRESULT GetBuffer(UINT index, REFIID riid, void** surface) override {
        Record("GetBuffer(" + std::to_string(index) + ", " +
               (riid == IID_ID3D11Texture2D ? "ID3D11Texture2D" : "other") + ")");
        *surface = static_cast<ID3D11Texture2D*>(&backBuffer);
        return S_OK;
    }
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
        Record("SetFullscreenState(" + std::to_string(fullscreen) + ", " + Null(target) + ")");
        return S_OK;
    }
    HRESULT Present(UINT syncInterval, UINT flags) override {
        Record("Present(" + std::to_string(syncInterval) + ", " + std::to_string(flags) + ")");
        return S_OK;
    }
};

Device device;
Context context;
SwapChain swapChain;
std::vector<std::unique_ptr<Blob>> blobs;
HWND const theWindow = reinterpret_cast<HWND>(&recording);

std::string WindowName(HWND window) { return window == theWindow ? "window" : window ? "?" : "null"; }

}  // namespace

void ResetLayer(const LayerScript& next) {
    script = next;
    recording = LayerRecording{};
    frame = 0;
    counterReads = 0;
    paintQueued = false;
    paintRepeats = 0;
    blobs.clear();
    device.shaders.clear();
    std::fill(std::begin(EnvelopeRecord), std::end(EnvelopeRecord), 0.0f);
}

// ---- win32.h

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID data) {
    Record("CreateWindowExA(" + std::to_string(exStyle) + ", " + Quoted(className) + ", " + Quoted(windowName) +
           ", " + Hex(style) + ", " + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(width) +
           ", " + std::to_string(height) + ", " + WindowName(parent) + ", " + Null(menu) + ", " + Null(instance) +
           ", " + Null(data) + ")");
    return theWindow;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Record("MessageBoxA(" + WindowName(owner) + ", " + Quoted(caption) + ", " + std::to_string(type) + ")");
    recording.boxTexts.push_back(text);
    return IDOK;
}

BOOL HideCaret(HWND window) {
    Record("HideCaret(" + WindowName(window) + ")");
    return TRUE;
}

int ShowCursor(BOOL show) {
    Record("ShowCursor(" + std::to_string(show) + ")");
    return show ? 0 : -1;
}

int16_t GetAsyncKeyState(int key) {
    Record("GetAsyncKeyState(" + Hex(static_cast<uint32_t>(key)) + ")");
    return (key == VK_ESCAPE && frame - 1 == script.escapeOnFrame) ? int16_t(0x8000) : 0;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT low, UINT high, UINT remove) {
    Record("PeekMessageA(" + WindowName(window) + ", " + std::to_string(low) + ", " + std::to_string(high) + ", " +
           std::to_string(remove) + ")");
    if (frame - 1 == script.paintOnFrame) {
        script.paintOnFrame = -1;
        paintQueued = true;
    }
    // As on Windows, a WM_PAINT is handed out again and again until its window procedure has run.
    if (paintQueued) {
        if (++paintRepeats > 100) throw std::runtime_error("PeekMessageA hands out the same WM_PAINT for ever");
        *msg = MSG{theWindow, WM_PAINT, 0, 0, 0};
        return TRUE;
    }
    if (frame - 1 != script.quitOnFrame) return FALSE;
    script.quitOnFrame = -1;  // handed out once
    *msg = MSG{nullptr, WM_QUIT, 0, 0, 0};
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    Record("DispatchMessageA(" + WindowName(msg->hwnd) + ", " + Hex(msg->message) + ")");
    if (msg->message == WM_PAINT) paintQueued = false;
    return 0;
}

BOOL IsWindow(HWND window) {
    Record("IsWindow(" + WindowName(window) + ")");
    return window == theWindow && (script.windowGoneOnFrame < 0 || frame - 1 < script.windowGoneOnFrame);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    Record("QueryPerformanceCounter");
    count->QuadPart = script.counter[std::min(counterReads, script.counter.size() - 1)];
    // The first read starts the silent clock; each later one is one frame's position query.
    if (counterReads++ > 0) NextFrame();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    Record("QueryPerformanceFrequency");
    frequency->QuadPart = script.counterFrequency;
    return TRUE;
}

HANDLE CreateThread(void* security, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    DWORD* id) {
    Record("CreateThread(" + Null(security) + ", " + std::to_string(stack) + ", " +
           (start == RenderSongThread ? "RenderSongThread" : "?") + ", " + (parameter == SoundBuffer ? "SoundBuffer" : "?") +
           ", " + std::to_string(flags) + ", " + Null(id) + ")");
    recording.threadStart = start;
    recording.threadParameter = parameter;
    if (!script.envelopeRows.empty()) {
        for (const EnvelopeRow& r : script.envelopeRows) {
            EnvelopeRecord[EnvelopeRecordIndex(PHASE_INSTRUMENT, r.row * ENVELOPE_ROW_SAMPLES)] = r.L4;
            EnvelopeRecord[EnvelopeRecordIndex(FLASH_INSTRUMENT, r.row * ENVELOPE_ROW_SAMPLES)] = r.L5;
        }
        renderedSamples.store(SONG_SAMPLES, std::memory_order_release);
    }
    return &recording;
}

void ExitProcess(UINT code) {
    Record("ExitProcess(" + std::to_string(code) + ")");
    throw ProcessExit{code};
}

// ---- d3d11.h

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                      UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* d, IDXGISwapChain** outSwapChain,
                                      ID3D11Device** outDevice, D3D_FEATURE_LEVEL* outLevel,
                                      ID3D11DeviceContext** outContext) {
    const DXGI_MODE_DESC& m = d->BufferDesc;
    Record("D3D11CreateDeviceAndSwapChain(" + Null(adapter) + ", " + std::to_string(driverType) + ", " +
           Null(software) + ", " + std::to_string(flags) + ", " + Null(levels) + ", " + std::to_string(levelCount) +
           ", " + std::to_string(sdkVersion) + ", {" + std::to_string(m.Width) + "x" + std::to_string(m.Height) +
           " " + std::to_string(m.RefreshRate.Numerator) + "/" + std::to_string(m.RefreshRate.Denominator) +
           " format " + std::to_string(m.Format) + " " + std::to_string(m.ScanlineOrdering) + " " +
           std::to_string(m.Scaling) + ", samples " + std::to_string(d->SampleDesc.Count) + "/" +
           std::to_string(d->SampleDesc.Quality) + ", usage " + Hex(d->BufferUsage) + ", buffers " +
           std::to_string(d->BufferCount) + ", " + WindowName(d->OutputWindow) + ", windowed " +
           std::to_string(d->Windowed) + ", effect " + std::to_string(d->SwapEffect) + ", flags " +
           std::to_string(d->Flags) + "}, " + Null(outLevel) + ")");
    if (script.debugLayerMissing && (flags & D3D11_CREATE_DEVICE_DEBUG)) return DXGI_ERROR_SDK_COMPONENT_MISSING;
    if (FAILED(script.deviceResult)) return script.deviceResult;
    *outSwapChain = &swapChain;
    *outDevice = &device;
    *outContext = &context;
    return S_OK;
}

// ---- d3dx11.h

HRESULT D3DX11CompileFromMemory(LPCSTR source, SIZE_T length, LPCSTR fileName, const D3D10_SHADER_MACRO* defines,
                                ID3D10Include* include, LPCSTR entry, LPCSTR profile, UINT flags1, UINT flags2,
                                ID3DX11ThreadPump* pump, ID3D10Blob** code, ID3D10Blob** errors,
                                HRESULT* asyncResult) {
    const bool sceneSource = source == SceneSource && length == SceneSourceLength;
    Record("D3DX11CompileFromMemory(" + std::string(sceneSource ? "SceneSource, SceneSourceLength" : "?") + ", " +
           Null(fileName) + ", " + Null(defines) + ", " + Null(include) + ", " + Quoted(entry) + ", " +
           Quoted(profile) + ", " + std::to_string(flags1) + ", " + std::to_string(flags2) + ", " + Null(pump) +
           ", " + Null(asyncResult) + ")");
    *errors = nullptr;
    if (script.failingEntry == entry) {
        *code = nullptr;
        if (script.failureHasText) {
            blobs.push_back(std::make_unique<Blob>("errors:" + std::string(entry), script.failureText));
            *errors = blobs.back().get();
        }
        return E_FAIL;
    }
    blobs.push_back(std::make_unique<Blob>("code:" + std::string(entry), "code of " + std::string(entry)));
    *code = blobs.back().get();
    return S_OK;
}

// ---- mmsystem.h

namespace {
std::string Header(const WAVEHDR* h, UINT size) {
    return std::string("{") + (h->lpData == reinterpret_cast<char*>(SoundBuffer) ? "SoundBuffer" : "?") + ", " +
           std::to_string(h->dwBufferLength) + ", " + std::to_string(h->dwBytesRecorded) + ", " +
           std::to_string(h->dwUser) + ", " + std::to_string(h->dwFlags) + ", " + std::to_string(h->dwLoops) +
           ", " + Null(h->lpNext) + ", " + std::to_string(h->reserved) + "}, " +
           (size == sizeof(WAVEHDR) ? "sizeof(WAVEHDR)" : std::to_string(size));
}
HWAVEOUT const theDevice = reinterpret_cast<HWAVEOUT>(&script);
}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* out, UINT id, const WAVEFORMATEX* f, uintptr_t callback, uintptr_t instance,
                     DWORD flags) {
    Record("waveOutOpen(" + Hex(id) + ", {" + std::to_string(f->wFormatTag) + ", " + std::to_string(f->nChannels) +
           ", " + std::to_string(f->nSamplesPerSec) + ", " + std::to_string(f->nAvgBytesPerSec) + ", " +
           std::to_string(f->nBlockAlign) + ", " + std::to_string(f->wBitsPerSample) + ", " +
           std::to_string(f->cbSize) + "}, " + std::to_string(callback) + ", " + std::to_string(instance) + ", " +
           std::to_string(flags) + ")");
    if (script.noAudioDevice) return MMSYSERR_BADDEVICEID;
    *out = theDevice;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    Record(std::string("waveOutPrepareHeader(") + (device == theDevice ? "device" : "?") + ", " +
           Header(header, size) + ")");
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    Record(std::string("waveOutWrite(") + (device == theDevice ? "device" : "?") + ", " + Header(header, size) + ")");
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT size) {
    Record(std::string("waveOutGetPosition(") + (device == theDevice ? "device" : "?") + ", " +
           (time->wType == TIME_SAMPLES ? "TIME_SAMPLES" : "?") + ", " +
           (size == sizeof(MMTIME) ? "sizeof(MMTIME)" : std::to_string(size)) + ")");
    const size_t index = std::min<size_t>(static_cast<size_t>(frame), script.positions.size() - 1);
    time->u.sample = script.positions[index];
    NextFrame();
    return MMSYSERR_NOERROR;
}
