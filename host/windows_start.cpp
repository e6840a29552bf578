#include "host/windows_start.h"

#include "host/intro.h"
#include "host/platform_api.h"
// windows.h (platform_api.h) first: shellapi.h needs its types.
#include <shellapi.h>

namespace {

// IntroMain reads no further than the fourth value; later ones are dropped.
constexpr int ARGUMENTS_KEPT = 8;
// The longest command line is 32767 UTF-16 units, and an ANSI code page takes
// at most two bytes for one.
constexpr int ARGUMENT_TEXT_BYTES = 2 * 32768;

struct CommandLineArguments {
    int count;
    char* values[ARGUMENTS_KEPT + 1];  // ended by a null pointer, as argv is
    char text[ARGUMENT_TEXT_BYTES];
};

CommandLineArguments arguments;

// A GUI program starts without a console. Started from one, with its error
// output not redirected, it writes its messages for the user to that console.
void WriteMessagesToTheParentConsole() {
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE && GetFileType(errors) != FILE_TYPE_UNKNOWN) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console =
        CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, console);
}

// The command line split as Windows' shell splits it, each value in the ANSI
// code page, as a C program's argv has it.
void ReadCommandLine(CommandLineArguments& out) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    out.count = 0;
    int used = 0;
    for (int i = 0; wide != nullptr && i < count && i < ARGUMENTS_KEPT; ++i) {
        const int bytes =
            WideCharToMultiByte(CP_ACP, 0, wide[i], -1, out.text + used, ARGUMENT_TEXT_BYTES - used, nullptr, nullptr);
        if (bytes <= 0) break;
        out.values[out.count++] = out.text + used;
        used += bytes;
    }
    out.values[out.count] = nullptr;
}

}  // namespace

int StartIntroOnWindows() {
    WriteMessagesToTheParentConsole();
    ReadCommandLine(arguments);
    return IntroMain(arguments.count, arguments.values);
}
