// intro-pack - the packer of the Windows build: packs a program's image (the
// record of packed_format.h) into the C source of the loader stub's payload,
// and unpacks a packed program's payload again.
//
//     intro-pack PROGRAM.exe PAYLOAD.c        pack, check by unpacking, write the payload's source
//     intro-pack --unpack PACKED.exe OUT.bin  the image record a packed program carries
//
// Outputs follow the tools' output policy (output_file.h). Exit status 0
// done, 1 a file could not be read or written or is not what it should be,
// 2 bad command line.
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/packer/file_bytes.h"
#include "tools/packer/output_file.h"
#include "tools/packer/pack.h"
#include "tools/packer/packed_format.h"
#include "tools/packer/packed_image.h"
#include "tools/packer/pe_file.h"
#include "tools/packer/unpack.h"

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

static const char USAGE[] =
    "usage: intro-pack PROGRAM.exe PAYLOAD.c\n"
    "       intro-pack --unpack PACKED.exe OUT.bin\n";

static int Fail(const char* what, const char* path) {
    fprintf(stderr, "intro-pack: %s: %s\n", path, what);
    return EXIT_FAILED;
}

// Writes the payload's C source, or the bytes as they are, through the output policy.
static int WriteWhole(const char* path, const uint8_t* bytes, size_t size, int asCSource, const char* from) {
    OutputFile out;
    if (!OpenOutput(&out, path)) return 0;
    if (asCSource) {
        // Aligned no more than the section is, so that the payload is the
        // section's first byte: left to itself, the compiler aligns a large
        // array to 32 bytes and pads the section's start.
        fprintf(out.file,
                "// Written by intro-pack from %s: the program the loader stub unpacks and runs.\n"
                "#include <stddef.h>\n"
                "__attribute__((section(\"%s\"), used, aligned(4))) const unsigned char PACKED_PROGRAM[%zu] = {",
                from, PACKED_SECTION_NAME, size);
        for (size_t i = 0; i < size; ++i) fprintf(out.file, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
        fprintf(out.file, "\n};\nconst size_t PACKED_PROGRAM_SIZE = %zu;\n", size);
    } else if (size > 0) {
        fwrite(bytes, 1, size, out.file);
    }
    return CommitOutput(&out);
}

static int CannotWrite(const char* path) {
    fprintf(stderr, "intro-pack: cannot write '%s': %s\n", path, strerror(errno));
    return EXIT_FAILED;
}

// The unpacked bytes of `packed`, or NULL with `why`.
static uint8_t* UnpackAll(const uint8_t* packed, size_t packedSize, size_t* size, const char** why) {
    *why = "has a " PACKED_SECTION_NAME " section that is not a packed program";
    const int64_t unpackedSize = UnpackedSize(packed, packedSize);
    if (unpackedSize < 0) return NULL;
    uint8_t* out = (uint8_t*)malloc((size_t)unpackedSize + 1);
    void* work = calloc(1, UnpackWorkBytes(packed));
    const int unpacked = out != NULL && work != NULL && Unpack(packed, packedSize, out, work);
    free(work);
    if (!unpacked) {
        *why = out == NULL || work == NULL ? "is too large to unpack into memory"
                                           : "has a packed program that is damaged: it fails its check value";
        free(out);
        return NULL;
    }
    *size = (size_t)unpackedSize;
    return out;
}

static int PackProgram(const char* programPath, const char* sourcePath) {
    size_t fileSize = 0;
    const char* why = NULL;
    uint8_t* file = ReadFileBytes(programPath, &fileSize, &why);
    if (file == NULL) return Fail(why, programPath);
    PackedBytes image;
    const int recorded = PackedImageFromPe(file, fileSize, &image, &why);
    free(file);
    if (!recorded) return Fail(why != NULL ? why : "out of memory while reading its sections", programPath);
    if (image.size > PACKED_MAX_UNPACKED_BYTES) {
        free(image.bytes);
        return Fail("has an image larger than a packed program holds", programPath);
    }
    PackedBytes packed;
    if (!Pack(image.bytes, image.size, PACK_DEFAULT_MASKS, PACK_DEFAULT_MODELS, 1, &packed)) {
        free(image.bytes);
        return Fail("out of memory while packing", programPath);
    }
    // The check the stub's own decoder makes possible: what it will unpack is the program.
    size_t checkedSize = 0;
    uint8_t* checked = UnpackAll(packed.bytes, packed.size, &checkedSize, &why);
    const int same = checked != NULL && checkedSize == image.size && memcmp(checked, image.bytes, image.size) == 0;
    free(checked);
    int status = EXIT_DONE;
    if (!same) {
        status = Fail("packed, but does not unpack to itself: the decoder is not the encoder's mirror", programPath);
    } else if (!WriteWhole(sourcePath, packed.bytes, packed.size, 1, programPath)) {
        status = CannotWrite(sourcePath);
    } else {
        printf("intro-pack: %s: %zu bytes, its image %zu, packed into %zu (%.1f%%)\n", programPath, fileSize,
               image.size, packed.size, 100.0 * (double)packed.size / (double)image.size);
    }
    free(packed.bytes);
    free(image.bytes);
    return status;
}

static int UnpackProgram(const char* packedPath, const char* outPath) {
    size_t size = 0;
    const char* why = NULL;
    uint8_t* file = ReadFileBytes(packedPath, &size, &why);
    if (file == NULL) return Fail(why, packedPath);
    PeFile pe;
    PeSection section;
    if (ReadPeFile(file, size, &pe) != NULL || !PeFindSection(&pe, PACKED_SECTION_NAME, &section)) {
        free(file);
        return Fail("is not a Windows program with a " PACKED_SECTION_NAME " section", packedPath);
    }
    size_t unpackedSize = 0;
    uint8_t* unpacked = UnpackAll(file + section.fileOffset, section.bytes, &unpackedSize, &why);
    free(file);
    if (unpacked == NULL) return Fail(why, packedPath);
    const int written = WriteWhole(outPath, unpacked, unpackedSize, 0, packedPath);
    free(unpacked);
    return written ? EXIT_DONE : CannotWrite(outPath);
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--unpack") == 0) return UnpackProgram(argv[2], argv[3]);
    if (argc == 3 && argv[1][0] != '-') return PackProgram(argv[1], argv[2]);
    fputs(USAGE, stderr);
    return EXIT_USAGE;
}
