// studio_options.h - the studio's command line: the content options every
// content tool shares (--scenes, --song, --size) and where to start (--from).
//
//     StudioOptions options;
//     if (!ParseStudioOptions(argc, argv, options, error)) ...  // "--from wants a time ..."
//     if (options.help) std::printf("%s", StudioUsage().c_str());
#pragma once

#include <string>

#include "tools/common/content_options.h"

struct StudioOptions {
    bool help = false;
    ContentOptions content;  // the scene file, the song file ("" for the built-in ones) and the size
    double fromSeconds = 0;
};

// Fails with one line saying what is wrong.
bool ParseStudioOptions(int argc, const char* const* argv, StudioOptions& options, std::string& error);

// The --help text, with the keys.
std::string StudioUsage();
