// tool_exports.cpp - the exit statuses of the native tools
// (base/exit_status.h), for render-song.mjs, which ends as they do.
#include <emscripten/emscripten.h>

#include "base/exit_status.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE int ToolExitFailed() { return EXIT_FAILED; }
EMSCRIPTEN_KEEPALIVE int ToolExitUsage() { return EXIT_USAGE; }
EMSCRIPTEN_KEEPALIVE int ToolExitStatusOfSignal(int signal) { return ExitStatusOfSignal(signal); }

}  // extern "C"
