// D3DX11CompileFromMemory for intro-probe.exe: whatever the source and entry
// point, the code is the compute probe shader, so that the host's start-up and
// frame loop run on a device whose HLSL compiler cannot compile the scenes.
#include <d3dcompiler.h>

#include <cstring>
#include <vector>

#include "host/platform_api.h"
#include "tests/wine/compute_probe_shader.h"

HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR, SIZE_T, LPCSTR, const D3D10_SHADER_MACRO*, ID3D10Include*, LPCSTR,
                                       LPCSTR, UINT, UINT, ID3DX11ThreadPump*, ID3D10Blob** ppShader,
                                       ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    if (ppErrorMsgs != nullptr) *ppErrorMsgs = nullptr;
    const std::vector<uint8_t> bytecode = ComputeProbeBytecode();
    ID3D10Blob* code = nullptr;
    HRESULT result = D3DCreateBlob(bytecode.size(), &code);
    if (SUCCEEDED(result)) std::memcpy(code->GetBufferPointer(), bytecode.data(), bytecode.size());
    *ppShader = code;
    if (pHResult != nullptr) *pHResult = result;
    return result;
}
