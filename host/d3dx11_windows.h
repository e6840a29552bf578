// d3dx11_windows.h - D3DX11CompileFromMemory, as the D3DX11 documentation gives
// it; mingw-w64 has no D3DX11 headers. Windows only.
//
// The definition (d3dx11_windows.cpp) binds at run time: d3dx11_43.dll where it
// is installed, otherwise D3DCompile of d3dcompiler_47.dll.
#pragma once

#include <d3d10shader.h>  // D3D10_SHADER_MACRO, ID3D10Include, D3D10_SHADER_DEBUG
#include <d3dcommon.h>    // ID3D10Blob

struct ID3DX11ThreadPump;  // compiles here never go through a thread pump

HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                                       const D3D10_SHADER_MACRO* pDefines, ID3D10Include* pInclude,
                                       LPCSTR pFunctionName, LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                       ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader, ID3D10Blob** ppErrorMsgs,
                                       HRESULT* pHResult);
