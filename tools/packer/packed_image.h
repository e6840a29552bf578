// packed_image.h - the image record of packed_format.h built from a Windows
// program (PE) file on the build machine: what intro-pack packs.
//
//     const char* why = NULL;
//     PackedBytes record;
//     if (!PackedImageFromPe(file, size, &record, &why)) ... why ...  // NULL why: out of memory
//     ... record.bytes, record.size ...
//     free(record.bytes);
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tools/packer/pack.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 and the record in `record` (malloc'd); 0 with `why` saying what the file
// lacks, or `why` NULL when memory ran out.
int PackedImageFromPe(const uint8_t* file, size_t size, PackedBytes* record, const char** why);

#ifdef __cplusplus
}
#endif
