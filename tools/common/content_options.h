// content_options.h - the options that say what a tool plays or shows, declared
// once for every tool that takes them: --scenes, --song and --size. capture's
// option list takes its rows for them from here; scene-still, studio and
// render-song declare those they take with DeclareContentOptions, so each
// option has one name, one wording and one check everywhere.
//
//     ContentTexts texts;
//     DeclareContentOptions(app, texts, {CONTENT_SCENES, CONTENT_SONG});
//     ParseCommandLine(app, argc, argv, hints, error);
//     ContentOptions content;
//     if (!ReadContentOptions(texts, content, error)) ...  // "--song needs a file name"
#pragma once

#include <initializer_list>
#include <string>

#include <CLI/CLI.hpp>

enum ContentOption { CONTENT_SCENES, CONTENT_SONG, CONTENT_SIZE, CONTENT_OPTION_COUNT };

struct ContentOptionDeclaration {
    const char* names;
    const char* value;  // "FILE": the option names a file
    const char* help;   // lines after the first are indented under it
};

constexpr ContentOptionDeclaration CONTENT_OPTION_DECLARATIONS[CONTENT_OPTION_COUNT] = {
    {"--scenes", "FILE", "the scenes of this HLSL file in place of the built-in ones"},
    {"--song", "FILE", "this song (a song file or song text) in place of the built-in song"},
    {"--size", "WxH",
     "picture size, default 640x360; each side 16 to 8192\n"
     "(a side that is not a multiple of 16 is rendered padded up\n"
     "to one and cropped back)"},
};

// The texts as given, before they are checked.
struct ContentTexts {
    std::string value[CONTENT_OPTION_COUNT];
    const CLI::Option* option[CONTENT_OPTION_COUNT] = {};  // null: not declared
    bool Given(ContentOption id) const { return option[id] != nullptr && option[id]->count() > 0; }
};

struct ContentOptions {
    std::string scenesPath;  // "" for the built-in scenes
    std::string songPath;    // "" for the built-in song
    int width = 640;
    int height = 360;
    bool sizeGiven = false;
};

// Adds the options `which` to `app`.
void DeclareContentOptions(CLI::App& app, ContentTexts& texts, std::initializer_list<ContentOption> which);

// Checks the texts given and fills `options`; fails with one line for an empty
// file name or a size out of range.
bool ReadContentOptions(const ContentTexts& texts, ContentOptions& options, std::string& error);

// An option's lines of a usage text: "  --song FILE" and its help from column `helpColumn`.
std::string ContentOptionUsage(ContentOption id, size_t helpColumn);
