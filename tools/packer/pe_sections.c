// pe_sections.c - see pe_sections.h. Reads the DOS header's pointer to the PE
// header, the COFF header's section count and optional header size, and the
// 40-byte section headers that follow.
#include "tools/packer/pe_sections.h"

#include <string.h>

// Finds a section by name in one pass over a file held in memory, keeping no state between calls
// and testing offsets against the file's size before reading through them.
static uint32_t Read32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static uint32_t Read16(const uint8_t* at) { return (uint32_t)at[0] | (uint32_t)at[1] << 8; }

int FindPeSection(const uint8_t* file, size_t size, const char* name, PeSection* section) {
    if (size < 0x40 || file[0] != 'M' || file[1] != 'Z') return 0;
    const size_t pe = Read32(file + 0x3C);
    if (pe > size || size - pe < 24 || memcmp(file + pe, "PE\0\0", 4) != 0) return 0;
    const size_t sections = Read16(file + pe + 6), optionalBytes = Read16(file + pe + 20);
    const size_t table = pe + 24 + optionalBytes;
    // Dividing the remaining bytes by the header size proves that the whole table fits, so the
    // loop needs no further bounds check.
    if (table > size || (size - table) / 40 < sections) return 0;
    const size_t nameLength = strlen(name);
    for (size_t i = 0; i < sections; ++i) {
        const uint8_t* header = file + table + 40 * i;
        // Names shorter than 8 must be followed by a zero, or ".text" would also match ".text2";
        // one of exactly 8 has no terminator to test.
        if (nameLength > 8 || memcmp(header, name, nameLength) != 0 || (nameLength < 8 && header[nameLength] != 0))
            continue;
        const size_t virtualSize = Read32(header + 8), rawSize = Read32(header + 16), offset = Read32(header + 20);
        // The full raw size must fit, even when the smaller virtual size is reported.
        if (offset > size || size - offset < rawSize) return 0;
        section->fileOffset = offset;
        section->size = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
        return 1;
    }
    return 0;
}
