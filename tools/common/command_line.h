// command_line.h - a tool's command line read with CLI11, refused in the
// tool's own words.
//
// CLI11 handles the syntax: short and long names, "--name=value", options
// given twice, a missing value. Every value is taken as text and checked by
// the tool, so its messages can say what was wanted and what was given.
//
//     CLI::App app;
//     app.set_help_flag();                       // the tool prints its own usage
//     app.add_flag("-h,--help", help);
//     app.add_option("-o,--output", output)->type_name("FILE");
//     std::string error;
//     if (!ParseCommandLine(app, argc, argv, {"(capture --help lists the options)", ""}, error))
//         ...  // one line: "unknown option '--frobnicate' (capture --help lists the options)"
#pragma once

#include <string>

#include <CLI/CLI.hpp>

struct CommandLineHints {
    std::string unknownOption;       // added after "unknown option '--x'"
    std::string unexpectedArgument;  // added after "unexpected argument 'x'"
};

// Parses argv[1..] into `app`'s options. Fails with one line for an unknown
// option, a stray argument, an option given twice, a missing value, or a value
// that is itself an option ("-o -h": the value was forgotten). Options of type
// "FILE" are said to need a file name.
bool ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                      const CommandLineHints& hints, std::string& error);

// True for "-h", "--size", "-x": text that names an option rather than a value.
// "-" (standard output) and negative numbers ("-1", "-.5") are values.
bool LooksLikeOption(const std::string& text);
