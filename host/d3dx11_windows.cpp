// D3DX11CompileFromMemory on any Windows machine.
//
// d3dx11_43.dll comes with the DirectX redistributable, not with Windows 10 or
// 11, so the program does not import it: it is looked for at run time, and
// where it is missing, D3DCompile of d3dcompiler_47.dll (part of Windows 10 and
// 11) compiles the same source with the same length, entry point, profile and
// flags. Where neither can be loaded the compile fails with a message saying so.
#include <d3dcompiler.h>

#include <cstring>

#include "host/platform_api.h"

namespace {

using CompileFromMemoryRoutine = decltype(&D3DX11CompileFromMemory);

struct Compiler {
    CompileFromMemoryRoutine compileFromMemory;  // d3dx11_43.dll's, where it is installed
    pD3DCompile compile;                         // otherwise d3dcompiler_47.dll's
};

template <class Routine>
Routine Find(const char* library, const char* name) {
    const HMODULE module = LoadLibraryA(library);
    if (module == nullptr) return nullptr;
    Routine routine = nullptr;
    const FARPROC address = GetProcAddress(module, name);
    static_assert(sizeof routine == sizeof address);
    std::memcpy(&routine, &address, sizeof routine);
    return routine;
}

Compiler FindCompiler() {
    Compiler compiler = {};
    compiler.compileFromMemory = Find<CompileFromMemoryRoutine>("d3dx11_43.dll", "D3DX11CompileFromMemory");
    if (compiler.compileFromMemory == nullptr) compiler.compile = Find<pD3DCompile>("d3dcompiler_47.dll", "D3DCompile");
    return compiler;
}

// The message that no compiler was found, in a blob as the compilers return
// their messages: zero-terminated text. There is one, for the whole process,
// so releasing it frees nothing.
class NoCompilerBlob final : public ID3D10Blob {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Blob)) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return const_cast<char*>(TEXT); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return sizeof TEXT; }

private:
    static constexpr char TEXT[] =
        "No HLSL compiler: neither d3dx11_43.dll (DirectX End-User Runtime) nor d3dcompiler_47.dll could be "
        "loaded.";
    ULONG references = 0;
};

constinit NoCompilerBlob noCompiler;

}  // namespace

HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                                       const D3D10_SHADER_MACRO* pDefines, ID3D10Include* pInclude,
                                       LPCSTR pFunctionName, LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                       ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader, ID3D10Blob** ppErrorMsgs,
                                       HRESULT* pHResult) {
    static const Compiler compiler = FindCompiler();
    if (compiler.compileFromMemory != nullptr) {
        return compiler.compileFromMemory(pSrcData, SrcDataLen, pFileName, pDefines, pInclude, pFunctionName,
                                          pProfile, Flags1, Flags2, pPump, ppShader, ppErrorMsgs, pHResult);
    }
    if (ppShader != nullptr) *ppShader = nullptr;
    if (ppErrorMsgs != nullptr) *ppErrorMsgs = nullptr;
    // D3DCompile compiles at once, so there is no thread pump to honour and the
    // asynchronous result is the result.
    HRESULT result = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    if (compiler.compile != nullptr) {
        result = compiler.compile(pSrcData, SrcDataLen, pFileName, pDefines, pInclude, pFunctionName, pProfile,
                                  Flags1, Flags2, ppShader, ppErrorMsgs);
    } else if (ppErrorMsgs != nullptr) {
        noCompiler.AddRef();
        *ppErrorMsgs = &noCompiler;
    }
    if (pHResult != nullptr) *pHResult = result;
    return result;
}
