// studio_options.h - the studio's command line:
//   studio [--scenes FILE.hlsl] [--song FILE.song] [--size WxH] [--from SECONDS]
#pragma once

#include <string>

struct StudioOptions {
    bool help = false;
    std::string scenesPath;  // "" for the built-in scenes
    std::string songPath;    // "" for the built-in song
    int width = 640;
    int height = 360;
    double fromSeconds = 0;
};

// Fails with one line saying what is wrong.
bool ParseStudioOptions(int argc, const char* const* argv, StudioOptions& options, std::string& error);

extern const char STUDIO_USAGE[];
