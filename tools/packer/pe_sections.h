// pe_sections.h - finds a section of a Windows program (PE) file by name, for
// the packer's tool reading a packed program on the build machine.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct PeSection {
    size_t fileOffset;  // where its bytes start in the file
    size_t size;        // its bytes in the file, without the alignment padding where the section says so
} PeSection;

// 1 when `file` is a PE file with a section named `name` (8 characters at
// most) whose bytes lie within the file.
int FindPeSection(const uint8_t* file, size_t size, const char* name, PeSection* section);
