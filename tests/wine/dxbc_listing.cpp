// dxbc-listing.exe: prints the compute probe shader as the platform's
// disassembler reads it, so that its hand-assembled tokens can be checked
// against the program they are meant to be.
#include <d3dcompiler.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/wine/compute_probe_shader.h"

int main() {
    const std::vector<uint8_t> bytecode = ComputeProbeBytecode();
    ID3DBlob* listing = nullptr;
    const HRESULT result = D3DDisassemble(bytecode.data(), bytecode.size(), 0, nullptr, &listing);
    if (FAILED(result) || listing == nullptr) {
        std::fprintf(stderr, "dxbc-listing: D3DDisassemble failed (0x%08lX)\n", static_cast<unsigned long>(result));
        return 1;
    }
    // As the disassembler wrote it: no carriage returns added, and it may or may not end in a zero.
    _setmode(_fileno(stdout), _O_BINARY);
    const char* text = static_cast<const char*>(listing->GetBufferPointer());
    std::fwrite(text, 1, strnlen(text, listing->GetBufferSize()), stdout);
    return 0;
}
