// The D3DX11 compile stand-in over glslang (platform/hlsl_compile.h).
#include "platform/d3dx11.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/hlsl_compile.h"
#include "platform/layer_object.h"

namespace {

// Owns a copy of the bytes it hands out. The vector is not resized after construction, so the
// pointer from GetBufferPointer stays good for as long as the blob lives.
class Blob final : public LayerObject<ID3D10Blob> {
public:
    explicit Blob(std::vector<uint8_t> contents) : bytes(std::move(contents)) {}
    void* GetBufferPointer() override { return bytes.data(); }
    SIZE_T GetBufferSize() override { return bytes.size(); }

private:
    std::vector<uint8_t> bytes;
};

// Compiler text as a blob of zero-terminated text; none for no text.
ID3D10Blob* TextBlob(const std::string& text) {
    if (text.empty()) return nullptr;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The terminator counts in GetBufferSize: the text "abc" gives a blob of 4 bytes.
    bytes.push_back(0);
    return new Blob(std::move(bytes));
}

// Ends a call whose arguments rule it out before the compiler runs. E_INVALIDARG sets this apart
// from the E_FAIL of source that did not compile.
HRESULT Refuse(ID3D10Blob** errors, const std::string& why) {
    if (errors != nullptr) *errors = TextBlob(why);
    return E_INVALIDARG;
}

}  // namespace

HRESULT D3DX11CompileFromMemory(LPCSTR source, SIZE_T length, LPCSTR fileName, const D3D10_SHADER_MACRO* defines,
                                ID3D10Include* include, LPCSTR entryPoint, LPCSTR profile, UINT shaderFlags,
                                UINT, ID3DX11ThreadPump* pump, ID3D10Blob** code, ID3D10Blob** errors,
                                HRESULT* asyncResult) {
    // Both results are cleared before the checks, so a caller that ignores the HRESULT finds null
    // rather than an old pointer.
    if (code != nullptr) *code = nullptr;
    if (errors != nullptr) *errors = nullptr;
    if (source == nullptr || entryPoint == nullptr || profile == nullptr || code == nullptr)
        return Refuse(errors, "a source, an entry point, a profile and a place for the code are needed");
    if (defines != nullptr || include != nullptr || pump != nullptr || asyncResult != nullptr)
        return Refuse(errors, "macros, include handlers and thread pumps are not supported");
    if (std::strcmp(profile, "cs_5_0") != 0)
        return Refuse(errors, std::string("profile ") + profile + " is not supported; only cs_5_0 is");

    std::vector<uint32_t> spirv;
    std::string messages;
    const bool compiled =
        HlslCompile(source, length, entryPoint, profile, (shaderFlags & D3D10_SHADER_DEBUG) != 0, spirv, messages,
                    fileName);
    // Handed out before the result is looked at, so the warnings of a successful compile reach the
    // caller too.
    if (errors != nullptr) *errors = TextBlob(messages);
    if (!compiled) return E_FAIL;

    // The blob counts bytes where the compiler counts words: 300 words of SPIR-V become 1200
    // bytes.
    std::vector<uint8_t> bytes(spirv.size() * sizeof(uint32_t));
    std::memcpy(bytes.data(), spirv.data(), bytes.size());
    *code = new Blob(std::move(bytes));
    return S_OK;
}
