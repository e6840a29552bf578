// d3dx11.h - the D3DX11 shader compile call the host makes, on glslang.
//
//     ID3D10Blob* pBlob = nullptr;
//     ID3D10Blob* pErrorBlob = nullptr;
//     HRESULT hr = D3DX11CompileFromMemory(source, length, nullptr, nullptr, nullptr, "P1", "cs_5_0",
//                                          D3D10_SHADER_DEBUG, 0, nullptr, &pBlob, &pErrorBlob, nullptr);
//     if (FAILED(hr)) ... (const char*)pErrorBlob->GetBufferPointer() ...
//     pd3dDevice->CreateComputeShader(pBlob->GetBufferPointer(), pBlob->GetBufferSize(), nullptr, &pCS);
//
// Only compute shaders of profile "cs_5_0" are made. The source is read up to
// its terminating zero or `length`, whichever comes first. On success the code
// blob holds the compiled module, and the error blob holds the compiler's
// warnings, or is none when it said nothing. On failure the result is E_FAIL
// and the error blob holds the compiler's messages (zero-terminated text), or is
// none when it gave no text. The messages name the source by `fileName` where
// one is given ("ERROR: scenes.hlsl:12: ..."). Macros, include handlers, thread pumps and
// asynchronous results are not supported: they must be none.
#pragma once

#include "platform/d3d11.h"

constexpr UINT D3D10_SHADER_DEBUG = 1;  // put debug information into the code

class ID3D10Blob : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;
};

struct D3D10_SHADER_MACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
struct ID3D10Include;
struct ID3DX11ThreadPump;

HRESULT D3DX11CompileFromMemory(LPCSTR source, SIZE_T length, LPCSTR fileName, const D3D10_SHADER_MACRO* defines,
                                ID3D10Include* include, LPCSTR entryPoint, LPCSTR profile, UINT shaderFlags,
                                UINT effectFlags, ID3DX11ThreadPump* pump, ID3D10Blob** code,
                                ID3D10Blob** errors, HRESULT* asyncResult);
