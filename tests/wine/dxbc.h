// dxbc.h - Direct3D shader bytecode containers, for test programs that hand
// a device hand-assembled shaders.
//
// A container is a "DXBC" header with a checksum over everything after it,
// then chunks: here an empty input signature, an empty output signature and
// the shader program (SHEX) itself.
//
//     std::vector<uint8_t> bytecode = DxbcContainer(programTokens);
//     device->CreateComputeShader(bytecode.data(), bytecode.size(), nullptr, &shader);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The container's checksum of `size` bytes of container: an MD5 of the bytes
// after the 20-byte magic and checksum, whose last block is laid out the
// container's own way (bit count in the first word, bit count / 4 + 1 in the
// last). The words go little-endian into bytes 4 to 19.
std::array<uint32_t, 4> DxbcChecksum(const uint8_t* container, size_t size);

// A complete container for a shader program (version token, length token and
// instructions), with its checksum.
std::vector<uint8_t> DxbcContainer(const std::vector<uint32_t>& program);
