// respelling_compiler.cpp - d3dcompiler_47.dll of the Wine tests that draw the
// scenes: D3DCompile of Wine 10's compiler (d3dcompiler_wine10.dll, prepared
// by tools/setup-wine-compiler.sh), with one change to the source it is given.
//
// Wine's compiler reads every construct of the scenes but the literal 1.#INF
// (infinity as Microsoft's compiler writes it), which it takes for a syntax
// error; Microsoft's compiler and glslang read it. Each 1.#INF is passed on as
// (1./0.), the same value; every other byte, the length (counted with the
// terminating zero, as the program counts it), the entry point, the profile
// and the flags go through as they came. Each compile that was respelled says
// so in one line on the error output and to the debugger, so a test log shows
// what was compiled.
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char INFINITY_AS_WRITTEN[] = "1.#INF";
constexpr char INFINITY_AS_READ[] = "(1./0.)";
constexpr size_t WRITTEN_LENGTH = sizeof INFINITY_AS_WRITTEN - 1;
constexpr size_t READ_LENGTH = sizeof INFINITY_AS_READ - 1;

pD3DCompile WineCompile() {
    static const pD3DCompile compile = [] {
        const HMODULE module = LoadLibraryA("d3dcompiler_wine10.dll");
        pD3DCompile found = nullptr;
        const FARPROC address = module != nullptr ? GetProcAddress(module, "D3DCompile") : nullptr;
        static_assert(sizeof found == sizeof address);
        std::memcpy(&found, &address, sizeof found);
        return found;
    }();
    return compile;
}

// One line on the error output and to the debugger (Wine's debugstr channel,
// which also reaches a test that started the program through start /wait).
void Say(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
    OutputDebugStringA(line);
}

size_t Occurrences(const char* text, size_t size) {
    size_t count = 0;
    for (size_t i = 0; i + WRITTEN_LENGTH <= size; ++i) {
        if (std::memcmp(text + i, INFINITY_AS_WRITTEN, WRITTEN_LENGTH) == 0) ++count;
    }
    return count;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                                                           const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                                                           LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1,
                                                           UINT Flags2, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
    const pD3DCompile compile = WineCompile();
    if (compile == nullptr) {
        Say("respelling compiler: d3dcompiler_wine10.dll or its D3DCompile is missing\n");
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    const char* source = static_cast<const char*>(pSrcData);
    const size_t count = source != nullptr ? Occurrences(source, SrcDataSize) : 0;
    if (count == 0)
        return compile(pSrcData, SrcDataSize, pSourceName, pDefines, pInclude, pEntrypoint, pTarget, Flags1, Flags2,
                       ppCode, ppErrorMsgs);

    const size_t size = SrcDataSize + count * (READ_LENGTH - WRITTEN_LENGTH);
    char* respelled = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (respelled == nullptr) return E_OUTOFMEMORY;
    size_t out = 0;
    for (size_t i = 0; i < SrcDataSize;) {
        if (i + WRITTEN_LENGTH <= SrcDataSize && std::memcmp(source + i, INFINITY_AS_WRITTEN, WRITTEN_LENGTH) == 0) {
            std::memcpy(respelled + out, INFINITY_AS_READ, READ_LENGTH);
            out += READ_LENGTH;
            i += WRITTEN_LENGTH;
        } else {
            respelled[out++] = source[i++];
        }
    }
    char line[200];
    std::snprintf(line, sizeof line, "respelling compiler: %s: %zu x 1.#INF compiled as (1./0.), nothing else changed\n",
                  pEntrypoint != nullptr ? pEntrypoint : "(no entry point)", count);
    Say(line);
    const HRESULT result = compile(respelled, size, pSourceName, pDefines, pInclude, pEntrypoint, pTarget, Flags1,
                                   Flags2, ppCode, ppErrorMsgs);
    HeapFree(GetProcessHeap(), 0, respelled);
    return result;
}
