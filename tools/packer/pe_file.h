// pe_file.h - reads a 64-bit Windows program or DLL (PE32+, x86-64) on the
// build machine: its headers, its sections, and what lies at an address
// relative to its base. The one reader of PE files of the packer's tools.
//
//     PeFile pe;
//     const char* why = ReadPeFile(file, size, &pe);          // NULL: a PE file whose headers lie within it
//     const uint8_t* bytes = PeAt(&pe, rva, 20);              // NULL: no section's file data holds 20 bytes there
//     const char* name = PeNameAt(&pe, rva);                  // NULL: it runs out of its section
//     uint32_t imports = PeDirectory(&pe, PE_DIRECTORY_IMPORTS, NULL);
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PE_DIRECTORY_IMPORTS = 1,
    PE_DIRECTORY_EXCEPTIONS = 3,
    PE_DIRECTORY_RELOCATIONS = 5,
    PE_DIRECTORY_TLS = 9,
    PE_SECTION_HEADER_BYTES = 40,
    PE_IMPORT_DESCRIPTOR_BYTES = 20,
    PE_FILE_IS_DLL = 0x2000,  // in the COFF header's characteristics
};

typedef struct PeFile {
    const uint8_t* file;
    size_t size;
    size_t header;             // where "PE\0\0" is
    uint16_t characteristics;  // the COFF header's
    const uint8_t* optional;   // the optional header (PE32+)
    size_t optionalBytes;
    const uint8_t* sections;   // the section table
    size_t sectionCount;
} PeFile;

// One section of the table, its fields as the header holds them.
typedef struct PeSection {
    char name[9];           // zero-terminated
    uint32_t virtualSize, address, rawSize, fileOffset, flags;
    size_t bytes;           // its bytes in the file: the raw size, cut to the virtual size where that is smaller
} PeSection;

uint32_t PeRead16(const uint8_t* at);
uint32_t PeRead32(const uint8_t* at);
uint64_t PeRead64(const uint8_t* at);

// NULL and `pe` filled when `file` is a 64-bit Windows program or DLL whose
// headers and section table lie within it; otherwise why it is not.
const char* ReadPeFile(const uint8_t* file, size_t size, PeFile* pe);

// Section `index` of the table (below pe->sectionCount).
PeSection PeSectionAt(const PeFile* pe, size_t index);

// 1 and `section` filled for the section named `name` (8 characters at most)
// whose bytes lie within the file.
int PeFindSection(const PeFile* pe, const char* name, PeSection* section);

// The file's bytes at `rva`, at least `bytes` of them within one section's
// file data, or NULL.
const uint8_t* PeAt(const PeFile* pe, uint32_t rva, size_t bytes);

// The zero-terminated name at `rva`, or NULL when its zero is not within the
// same section's file data.
const char* PeNameAt(const PeFile* pe, uint32_t rva);

// The address of data directory `which` (0 when the header has none) and its size.
uint32_t PeDirectory(const PeFile* pe, int which, uint32_t* size);

#ifdef __cplusplus
}
#endif
