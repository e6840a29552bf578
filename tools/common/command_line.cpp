/*
 * Runs CLI11 over the arguments and turns whatever is wrong into a single message. Failures that
 * CLI11 throws go through Reword, which finds the option concerned and replaces some of the
 * library's phrases. A parse that succeeds is then searched for option-like values and, after
 * those, for leftover arguments, so the first problem found in that order is the one reported.
 */
#include "tools/common/command_line.h"

#include <cctype>

namespace {

std::string WhatItNeeds(const CLI::Option* option) {
    if (option != nullptr && option->get_type_name() == "FILE") return "a file name";
    if (option != nullptr && option->get_type_name() == "DIR") return "a folder name";
    return "a value";
}

// The option a CLI11 message is about: its messages start "--name: ...".
const CLI::Option* OptionOfMessage(const CLI::App& app, const std::string& message) {
    for (const CLI::Option* option : app.get_options()) {
        const std::string name = option->get_name();
        // The colon is part of the comparison, so an option whose name merely begins another's, as
        // --size does --size-limit, is not taken for it.
        if (!name.empty() && message.compare(0, name.size() + 1, name + ":") == 0) return option;
    }
    return nullptr;
}

std::string Reword(const CLI::App& app, const CLI::ParseError& failure) {
    const std::string message = failure.what();
    const CLI::Option* option = OptionOfMessage(app, message);
    // The cases are told apart by words in CLI11's own message; one that contains neither phrase
    // is passed on unchanged.
    if (option != nullptr && dynamic_cast<const CLI::ArgumentMismatch*>(&failure) != nullptr) {
        if (message.find("missing") != std::string::npos)
            return option->get_name() + " needs " + WhatItNeeds(option);
        if (message.find("At Most") != std::string::npos)
            return option->get_name() + " is given twice";
    }
    return message;
}

}  // namespace

bool LooksLikeOption(const std::string& text) {
    if (text.size() < 2 || text[0] != '-') return false;
    // std::isdigit is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes.
    const unsigned char second = static_cast<unsigned char>(text[1]);
    return !std::isdigit(second) && second != '.';
}

bool ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                      const CommandLineHints& hints, std::string& error) {
    // Makes CLI11 collect arguments it does not know in remaining() instead of throwing, so that
    // they can be worded below.
    app.allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        error = Reword(app, failure);
        return false;
    }
    // A value that is an option comes first: it explains the stray argument after it.
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& value : option->results()) {
            if (LooksLikeOption(value)) {
                error = option->get_name() + " needs " + WhatItNeeds(option) + ", not the option '" +
                        value + "'";
                // With "./" in front the text no longer starts with a dash, so LooksLikeOption
                // accepts it as a value.
                if (option->get_type_name() == "FILE")
                    error += "; a file of that name is ./" + value;
                return false;
            }
        }
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        error = LooksLikeOption(first) ? "unknown option '" + first + "'"
                                       : "unexpected argument '" + first + "'";
        const std::string& hint =
            LooksLikeOption(first) ? hints.unknownOption : hints.unexpectedArgument;
        if (!hint.empty()) error += " " + hint;
        return false;
    }
    return true;
}
