// intro-pack - the packer of the Windows build: packs a program's image (the
// record of packed_format.h) into the C source of the loader stub's payload,
// and unpacks a packed program's payload again.
//
//     intro-pack PROGRAM.exe PAYLOAD.c        pack, check by unpacking, write the payload's source
//     intro-pack --unpack PACKED.exe OUT.bin  the image record a packed program carries
//
// Exit status 0 done, 1 a file could not be read or written or is not what it
// should be, 2 bad command line.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/packer/pack.h"
#include "tools/packer/packed_image.h"
#include "tools/packer/packed_format.h"
#include "tools/packer/pe_sections.h"
#include "tools/packer/unpack.h"

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

static const char USAGE[] =
    "usage: intro-pack PROGRAM.exe PAYLOAD.c\n"
    "       intro-pack --unpack PACKED.exe OUT.bin\n";

static int Fail(const char* what, const char* path) {
    fprintf(stderr, "intro-pack: %s: %s\n", path, what);
    return EXIT_FAILED;
}

static uint8_t* ReadWhole(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    uint8_t* bytes = (uint8_t*)malloc(65536);
    size_t used = 0, capacity = 65536;
    int failed = bytes == NULL;
    while (!failed) {
        if (used == capacity) {
            uint8_t* grown = (uint8_t*)realloc(bytes, capacity * 2);
            if (grown == NULL) break;
            bytes = grown;
            capacity *= 2;
        }
        const size_t got = fread(bytes + used, 1, capacity - used, file);
        used += got;
        if (got == 0) break;
    }
    failed = failed || ferror(file) || !feof(file);
    fclose(file);
    if (failed) {
        free(bytes);
        return NULL;
    }
    *size = used;
    return bytes;
}

// Writes under "PATH.partial" and renames when complete, so that a failed run
// leaves no file that looks finished.
static int WriteWhole(const char* path, const uint8_t* bytes, size_t size, int asCSource, const char* from) {
    char partial[4096];
    if (snprintf(partial, sizeof partial, "%s.partial", path) >= (int)sizeof partial) return 0;
    FILE* file = fopen(partial, "wb");
    if (file == NULL) return 0;
    if (asCSource) {
        // Aligned no more than the section is, so that the payload is the
        // section's first byte: left to itself, the compiler aligns a large
        // array to 32 bytes and pads the section's start.
        fprintf(file,
                "// Written by intro-pack from %s: the program the loader stub unpacks and runs.\n"
                "#include <stddef.h>\n"
                "__attribute__((section(\"%s\"), used, aligned(4))) const unsigned char PACKED_PROGRAM[%zu] = {",
                from, PACKED_SECTION_NAME, size);
        for (size_t i = 0; i < size; ++i) fprintf(file, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
        fprintf(file, "\n};\nconst size_t PACKED_PROGRAM_SIZE = %zu;\n", size);
    } else if (size > 0) {
        fwrite(bytes, 1, size, file);
    }
    const int failed = ferror(file);
    if (fclose(file) != 0 || failed || rename(partial, path) != 0) {
        remove(partial);
        return 0;
    }
    return 1;
}

// The unpacked bytes of `packed`, or NULL when it does not unpack.
static uint8_t* UnpackAll(const uint8_t* packed, size_t packedSize, size_t* size) {
    const int64_t unpackedSize = UnpackedSize(packed, packedSize);
    if (unpackedSize < 0) return NULL;
    uint8_t* out = (uint8_t*)malloc((size_t)unpackedSize + 1);
    void* work = calloc(1, UnpackWorkBytes(packed));
    const int unpacked = out != NULL && work != NULL && Unpack(packed, packedSize, out, work);
    free(work);
    if (!unpacked) {
        free(out);
        return NULL;
    }
    *size = (size_t)unpackedSize;
    return out;
}

static int PackProgram(const char* programPath, const char* sourcePath) {
    size_t fileSize = 0;
    uint8_t* file = ReadWhole(programPath, &fileSize);
    if (file == NULL) return Fail("cannot be read", programPath);
    if (fileSize >= 0xFFFFFFFFU) return Fail("is 4 GiB or more, more than a packed program holds", programPath);
    PackedBytes image;
    const char* why = NULL;
    if (!PackedImageFromPe(file, fileSize, &image, &why))
        return Fail(why != NULL ? why : "out of memory while reading its sections", programPath);
    free(file);
    uint8_t* program = image.bytes;
    const size_t size = image.size;
    PackedBytes packed;
    if (!Pack(program, size, PACK_DEFAULT_MASKS, PACK_DEFAULT_MODELS, 1, &packed))
        return Fail("out of memory while packing", programPath);
    // The check the stub's own decoder makes possible: what it will unpack is the program.
    size_t checkedSize = 0;
    uint8_t* checked = UnpackAll(packed.bytes, packed.size, &checkedSize);
    if (checked == NULL || checkedSize != size || memcmp(checked, program, size) != 0)
        return Fail("packed, but does not unpack to itself: the decoder is not the encoder's mirror", programPath);
    if (!WriteWhole(sourcePath, packed.bytes, packed.size, 1, programPath)) return Fail("cannot be written", sourcePath);
    printf("intro-pack: %s: %zu bytes, its image %zu, packed into %zu (%.1f%%)\n", programPath, fileSize, size,
           packed.size, 100.0 * (double)packed.size / (double)size);
    free(checked);
    free(packed.bytes);
    free(program);
    return EXIT_DONE;
}

static int UnpackProgram(const char* packedPath, const char* outPath) {
    size_t size = 0;
    uint8_t* file = ReadWhole(packedPath, &size);
    if (file == NULL) return Fail("cannot be read", packedPath);
    PeSection section;
    if (!FindPeSection(file, size, PACKED_SECTION_NAME, &section))
        return Fail("is not a Windows program with a " PACKED_SECTION_NAME " section", packedPath);
    size_t unpackedSize = 0;
    uint8_t* unpacked = UnpackAll(file + section.fileOffset, section.size, &unpackedSize);
    if (unpacked == NULL) return Fail("has a " PACKED_SECTION_NAME " section that does not unpack", packedPath);
    if (!WriteWhole(outPath, unpacked, unpackedSize, 0, packedPath)) return Fail("cannot be written", outPath);
    free(unpacked);
    free(file);
    return EXIT_DONE;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--unpack") == 0) return UnpackProgram(argv[2], argv[3]);
    if (argc == 3 && argv[1][0] != '-') return PackProgram(argv[1], argv[2]);
    fputs(USAGE, stderr);
    return EXIT_USAGE;
}
