// pe_file.c - see pe_file.h. The DOS header's pointer to the PE header, the
// COFF header (machine, section count, optional header size), the PE32+
// optional header and the 40-byte section headers after it.
#include "tools/packer/pe_file.h"

#include <string.h>

// Checks a 64-bit PE file's headers once, then answers lookups by section, name, address or
// directory. ReadPeFile fills a PeFile with pointers into the caller's buffer, so that buffer must
// outlive it, and the lookups lean on its checks instead of repeating them. Those checks stop at
// the headers: where a section's bytes lie is tested later, by InFile, while PeSectionAt hands out
// the fields untested.
enum {
    MACHINE_X86_64 = 0x8664,
    OPTIONAL_PE32_PLUS = 0x20B,
    COFF_HEADER_BYTES = 24,         // with the signature
    OPTIONAL_FIXED_BYTES = 112,     // up to the data directories
    OPTIONAL_DIRECTORY_COUNT = 108, // where the count of data directories is
};

uint32_t PeRead16(const uint8_t* at) { return (uint32_t)at[0] | (uint32_t)at[1] << 8; }

// Each byte is widened before its shift, since a top byte of 0x80 or more would overflow a signed
// int. Going byte by byte also allows unaligned offsets.
uint32_t PeRead32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

uint64_t PeRead64(const uint8_t* at) { return (uint64_t)PeRead32(at) | (uint64_t)PeRead32(at + 4) << 32; }

const char* ReadPeFile(const uint8_t* file, size_t size, PeFile* pe) {
    const char* notPe = "is not a 64-bit Windows program";
    if (size < 0x40 || file[0] != 'M' || file[1] != 'Z') return notPe;
    const size_t header = PeRead32(file + 0x3C);
    // Comparing `header` first keeps the subtraction from wrapping. The 136 bytes demanded cover
    // each fixed field read below, the directory count included.
    if (header > size || size - header < COFF_HEADER_BYTES + OPTIONAL_FIXED_BYTES ||
        memcmp(file + header, "PE\0\0", 4) != 0 || PeRead16(file + header + 4) != MACHINE_X86_64 ||
        PeRead16(file + header + COFF_HEADER_BYTES) != OPTIONAL_PE32_PLUS)
        return notPe;
    pe->file = file;
    pe->size = size;
    pe->header = header;
    pe->characteristics = (uint16_t)PeRead16(file + header + 22);
    pe->optional = file + header + COFF_HEADER_BYTES;
    pe->optionalBytes = PeRead16(file + header + 20);
    pe->sectionCount = PeRead16(file + header + 6);
    const size_t table = header + COFF_HEADER_BYTES + pe->optionalBytes;
    // Dividing the room left avoids overflowing a product. An optional header of 240 bytes leaves
    // 128 past the fixed part, so it may claim up to 16 directories; PeDirectory relies on this
    // bound.
    if (pe->optionalBytes < OPTIONAL_FIXED_BYTES || table > size ||
        (size - table) / PE_SECTION_HEADER_BYTES < pe->sectionCount ||
        (pe->optionalBytes - OPTIONAL_FIXED_BYTES) / 8 < PeRead32(pe->optional + OPTIONAL_DIRECTORY_COUNT))
        return "is cut short in its headers";
    pe->sections = file + table;
    return NULL;
}

PeSection PeSectionAt(const PeFile* pe, size_t index) {
    const uint8_t* header = pe->sections + PE_SECTION_HEADER_BYTES * index;
    PeSection section;
    memcpy(section.name, header, 8);
    // A name of 8 characters fills its field without a zero.
    section.name[8] = 0;
    section.virtualSize = PeRead32(header + 8);
    section.address = PeRead32(header + 12);
    section.rawSize = PeRead32(header + 16);
    section.fileOffset = PeRead32(header + 20);
    section.flags = PeRead32(header + 36);
    // Raw size 0x200 with virtual size 0x1A4 gives 0x1A4; a virtual size of 0 or above the raw
    // size gives the raw size.
    section.bytes = section.virtualSize != 0 && section.virtualSize < section.rawSize ? section.virtualSize
                                                                                      : section.rawSize;
    return section;
}

static int InFile(const PeFile* pe, const PeSection* section) {
    return section->fileOffset <= pe->size && pe->size - section->fileOffset >= section->bytes;
}

int PeFindSection(const PeFile* pe, const char* name, PeSection* section) {
    if (strlen(name) > 8) return 0;
    for (size_t i = 0; i < pe->sectionCount; ++i) {
        const PeSection found = PeSectionAt(pe, i);
        if (strcmp(found.name, name) != 0) continue;
        // The first section of that name decides; a later namesake is not tried.
        if (!InFile(pe, &found)) return 0;
        *section = found;
        return 1;
    }
    return 0;
}

// The file's bytes at `rva` and how many of them the section's file data holds from there.
static const uint8_t* Within(const PeFile* pe, uint32_t rva, size_t* available) {
    for (size_t i = 0; i < pe->sectionCount; ++i) {
        const PeSection section = PeSectionAt(pe, i);
        // The raw size picks the section, but `bytes` limits what may be read. With address
        // 0x1000, raw size 0x200 and 0x1A4 bytes, 0x1010 leaves 0x194 available, while 0x11B0 lies
        // in the padding and yields NULL.
        if (rva < section.address || rva - section.address >= section.rawSize) continue;
        if (!InFile(pe, &section) || rva - section.address >= section.bytes) return NULL;
        *available = section.bytes - (rva - section.address);
        return pe->file + section.fileOffset + (rva - section.address);
    }
    return NULL;
}

const uint8_t* PeAt(const PeFile* pe, uint32_t rva, size_t bytes) {
    size_t available = 0;
    const uint8_t* at = Within(pe, rva, &available);
    return at != NULL && available >= bytes ? at : NULL;
}

const char* PeNameAt(const PeFile* pe, uint32_t rva) {
    size_t available = 0;
    const uint8_t* name = Within(pe, rva, &available);
    // The search stops at the section's last byte, so callers may use strlen on the result.
    return name != NULL && memchr(name, 0, available) != NULL ? (const char*)name : NULL;
}

uint32_t PeDirectory(const PeFile* pe, int which, uint32_t* size) {
    // The cast makes a negative `which` huge, so it is refused too.
    if ((uint32_t)which >= PeRead32(pe->optional + OPTIONAL_DIRECTORY_COUNT)) {
        if (size != NULL) *size = 0;
        return 0;
    }
    const uint8_t* entry = pe->optional + OPTIONAL_FIXED_BYTES + 8 * which;
    if (size != NULL) *size = PeRead32(entry + 4);
    return PeRead32(entry);
}
