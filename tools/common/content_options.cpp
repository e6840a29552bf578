/*
 * Registers shared options with CLI11 and later turns the texts they received into checked
 * settings. CLI11 keeps references to the strings in ContentTexts, so that object must stay in
 * place until parsing is over, and ReadContentOptions comes after it.
 */
#include "tools/common/content_options.h"

#include "base/exit_status.h"
#include "base/scene_values.h"

void DeclareContentOptions(CLI::App& app, ContentTexts& texts, std::initializer_list<ContentOption> which) {
    for (const ContentOption id : which) {
        const ContentOptionDeclaration& d = CONTENT_OPTION_DECLARATIONS[id];
        CLI::Option* option = app.add_option(d.names, texts.value[id]);
        if (std::string(d.value) == "FILE") option->type_name("FILE");
        texts.option[id] = option;
    }
}

bool ReadContentOptions(const ContentTexts& t, ContentOptions& o, std::string& error) {
    o = ContentOptions{};
    for (const ContentOption id : {CONTENT_SCENES, CONTENT_SONG}) {
        // An option left out also has an empty text; Given tells it from an explicit empty name,
        // which is refused.
        if (t.Given(id) && t.value[id].empty())
            return Refuse(error, std::string(CONTENT_OPTION_DECLARATIONS[id].names) + " needs a file name");
    }
    o.scenesPath = t.value[CONTENT_SCENES];
    o.songPath = t.value[CONTENT_SONG];
    if (t.Given(CONTENT_SIZE)) {
        if (!ParsePictureSize(t.value[CONTENT_SIZE], o.width, o.height, error)) return false;
        o.sizeGiven = true;
    }
    return true;
}

std::string ContentOptionUsage(ContentOption id, size_t helpColumn) {
    const ContentOptionDeclaration& d = CONTENT_OPTION_DECLARATIONS[id];
    std::string line = std::string("  ") + d.names + " " + d.value;
    // "  --song FILE" has 13 characters, so column 20 adds 7 spaces; a line already that long gets
    // one.
    line.append(line.size() < helpColumn ? helpColumn - line.size() : 1, ' ');
    for (const char* c = d.help; *c != '\0'; ++c) {
        line += *c;
        if (*c == '\n') line.append(helpColumn, ' ');
    }
    return line + "\n";
}
