// wine-dll-copy - a copy of one of Wine's own DLLs that another Wine loads
// from a program's folder as a DLL of that program's, for the Wine tests
// (tools/setup-wine-compiler.sh):
//
//     wine-dll-copy WINE.dll OUT.dll [IMPORTED.dll=RENAMED.dll]
//
// Wine marks its own DLLs with the text "Wine builtin DLL" in their DOS stub
// and loads such a file only as a stand-in for its own build of that DLL; the
// copy has the text cleared, so Wine takes it as it is. With a renaming, the
// copy imports from RENAMED.dll what it imported from IMPORTED.dll, so that it
// binds to a copy of that DLL under another name instead of the running Wine's
// own. The new name is written over the old one: it can be no longer.
//
// Outputs follow the tools' output policy. Exit status 0 done, 1 a file could
// not be read or written or is not such a DLL, 2 bad command line.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "tools/packer/file_bytes.h"
#include "tools/packer/output_file.h"
#include "tools/packer/pe_file.h"

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

static const char USAGE[] = "usage: wine-dll-copy WINE.dll OUT.dll [IMPORTED.dll=RENAMED.dll]\n";
static const char WINE_MARK[] = "Wine builtin DLL";

// Clears Wine's mark in the DOS stub; 0 when the file has none.
static int ClearWineMark(uint8_t* file, const PeFile* pe) {
    const size_t length = sizeof WINE_MARK - 1;
    for (size_t at = 0x40; at + length <= pe->header; ++at) {
        if (memcmp(file + at, WINE_MARK, length) == 0) {
            memset(file + at, 0, length);
            return 1;
        }
    }
    return 0;
}

// Writes `renamed` over the name of the imported DLL `imported`; why not, or NULL.
static const char* RenameImport(uint8_t* file, const PeFile* pe, const char* imported, const char* renamed) {
    const uint32_t directory = PeDirectory(pe, PE_DIRECTORY_IMPORTS, NULL);
    for (uint32_t at = directory; directory != 0; at += PE_IMPORT_DESCRIPTOR_BYTES) {
        const uint8_t* descriptor = PeAt(pe, at, PE_IMPORT_DESCRIPTOR_BYTES);
        if (descriptor == NULL) return "has an import table outside its sections";
        const uint32_t nameRva = PeRead32(descriptor + 12);
        if (nameRva == 0) break;
        const char* name = PeNameAt(pe, nameRva);
        if (name == NULL) return "has an import table outside its sections";
        if (strcasecmp(name, imported) != 0) continue;
        if (strlen(renamed) > strlen(name)) return "names the imported DLL in fewer bytes than the new name takes";
        char* writable = (char*)file + ((const uint8_t*)name - pe->file);
        memset(writable, 0, strlen(name));
        memcpy(writable, renamed, strlen(renamed));
        return NULL;
    }
    return "does not import the DLL to be renamed";
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    char imported[256] = "", renamed[256] = "";
    if (argc == 4) {
        const char* equals = strchr(argv[3], '=');
        if (equals == NULL || equals == argv[3] || equals[1] == 0 || (size_t)(equals - argv[3]) >= sizeof imported ||
            strlen(equals + 1) >= sizeof renamed) {
            fputs(USAGE, stderr);
            return EXIT_USAGE;
        }
        memcpy(imported, argv[3], (size_t)(equals - argv[3]));
        strcpy(renamed, equals + 1);
    }
    size_t size = 0;
    const char* why = NULL;
    uint8_t* file = ReadFileBytes(argv[1], &size, &why);
    PeFile pe;
    if (file != NULL && (why = ReadPeFile(file, size, &pe)) == NULL) {
        if (!(pe.characteristics & PE_FILE_IS_DLL)) {
            why = "is a program, not a DLL";
        } else if (!ClearWineMark(file, &pe)) {
            why = "has no \"Wine builtin DLL\" mark in its DOS stub: it is not one of Wine's own DLLs";
        } else if (imported[0] != 0) {
            why = RenameImport(file, &pe, imported, renamed);
        }
    }
    if (why != NULL) {
        fprintf(stderr, "wine-dll-copy: %s: %s\n", argv[1], why);
        free(file);
        return EXIT_FAILED;
    }
    OutputFile out;
    int written = OpenOutput(&out, argv[2]);
    if (written) {
        fwrite(file, 1, size, out.file);
        written = CommitOutput(&out);
    }
    free(file);
    if (!written) {
        fprintf(stderr, "wine-dll-copy: cannot write '%s': %s\n", argv[2], strerror(errno));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
