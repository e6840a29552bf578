// d3d11.h - the Direct3D 11 and DXGI subset the host uses, on Vulkan.
//
// The objects are abstract classes with the methods of the Direct3D interfaces
// the host calls, so host code reads as it would on Windows:
//
//     D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
//         D3D11_CREATE_DEVICE_DEBUG, nullptr, 0, D3D11_SDK_VERSION, &desc,
//         &pSwapChain, &pd3dDevice, nullptr, &pImmediateContext);
//     pSwapChain->GetBuffer(0, IID_ID3D11Texture2D, (void**)&pBackBuffer);
//     pd3dDevice->CreateUnorderedAccessView(pBackBuffer, nullptr, &pView);
//     pImmediateContext->CSSetShader(pCS, nullptr, 0);
//     pImmediateContext->Dispatch(width / 16, height / 16, 1);
//     pSwapChain->Present(0, 0);
//
// The stand-in (d3d11.cpp over platform/gpu.h) supports what those calls need:
// one device on one window, an RGBA8 back buffer usable as an unordered-access
// view, constant buffers of 16 or 32 bytes (the frame constants) filled by
// UpdateSubresource, compute shaders from D3DX11CompileFromMemory blobs. Every
// pipeline binds the view of compute slot 0 and the constant buffer of constant
// slot 0. Full screen keeps the picture's aspect ratio, with black bars.
// Failures and misuse:
// - Device creation failures return a real failure code and print one line
//   to stderr saying why (no display, no graphics device, a window whose
//   screen offers no pixel format the picture can be copied to, ...).
// - A call the stand-in refuses does nothing (or returns its failure code);
//   on a device made with D3D11_CREATE_DEVICE_DEBUG it prints one line saying
//   which call and what it needs, and the Vulkan validation layer, where it is
//   installed, checks the device underneath.
// - A failure of the device itself (in Dispatch or Present) prints one line,
//   once for each new reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022u);

constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// A 16-byte interface identifier.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// The published identifier of the 2D-texture interface, 6f15aaf2-d208-4e89-9ab4-489535d34f9c:
// the one under which GetBuffer hands out the back buffer.
constexpr IID IID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};

// Limits, flags and enumerations, with the values and the types Direct3D 11
// gives them: where Windows has an enumeration, so does this layer, so code
// that builds here builds against the real headers too.
constexpr int D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;
constexpr UINT DXGI_USAGE_UNORDERED_ACCESS = 0x400;
constexpr UINT D3D11_SDK_VERSION = 7;
enum DXGI_FORMAT { DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_R8G8B8A8_UNORM = 28 };
enum DXGI_MODE_SCANLINE_ORDER { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 };
enum DXGI_MODE_SCALING { DXGI_MODE_SCALING_UNSPECIFIED = 0 };
enum DXGI_SWAP_EFFECT { DXGI_SWAP_EFFECT_DISCARD = 0 };
enum D3D_DRIVER_TYPE { D3D_DRIVER_TYPE_UNKNOWN = 0, D3D_DRIVER_TYPE_HARDWARE = 1 };
enum D3D_FEATURE_LEVEL { D3D_FEATURE_LEVEL_11_0 = 0xb000 };
enum D3D11_CREATE_DEVICE_FLAG { D3D11_CREATE_DEVICE_DEBUG = 2 };
enum D3D11_USAGE { D3D11_USAGE_DEFAULT = 0 };
enum D3D11_BIND_FLAG { D3D11_BIND_CONSTANT_BUFFER = 4 };

// Device creation asked for the debug layer where it is not installed.
constexpr HRESULT DXGI_ERROR_SDK_COMPONENT_MISSING = static_cast<HRESULT>(0x887A002Du);

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};
struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
};
struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};
struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};
struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
};

// Types only ever passed as "none" by the host.
struct D3D11_UNORDERED_ACCESS_VIEW_DESC;
struct IDXGIAdapter;
struct IDXGIOutput;
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;

// Objects are reference counted; Release drops one reference.
class IUnknown {
public:
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class ID3D11Resource : public IUnknown {};
class ID3D11Texture2D : public ID3D11Resource {};
class ID3D11Buffer : public ID3D11Resource {};
class ID3D11UnorderedAccessView : public IUnknown {};
class ID3D11ComputeShader : public IUnknown {};

class ID3D11Device : public IUnknown {
public:
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateUnorderedAccessView(ID3D11Resource* resource,
                                              const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** view) = 0;
    virtual HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                        ID3D11ComputeShader** shader) = 0;
};

class ID3D11DeviceContext : public IUnknown {
public:
    virtual void CSSetUnorderedAccessViews(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                           const UINT* initialCounts) = 0;
    virtual void CSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                   const void* source, UINT rowPitch, UINT depthPitch) = 0;
    virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instanceCount) = 0;
    virtual void Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) = 0;
};

class IDXGISwapChain : public IUnknown {
public:
    virtual HRESULT GetBuffer(UINT index, REFIID riid, void** surface) = 0;
    virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
};

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                      UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                      UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                      IDXGISwapChain** swapChain, ID3D11Device** device,
                                      D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext);
