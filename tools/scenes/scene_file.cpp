/*
 * Reads an edited scene file with checks on its bytes alone, and writes the built-in HLSL out
 * through an OutputFile. No HLSL is compiled here.
 */
#include "tools/scenes/scene_file.h"

#include "shaders/scene_source.h"
#include "tools/common/output_file.h"
#include "tools/common/exit_status.h"
#include "tools/common/small_file.h"

// After a refusal `source` may already hold the rejected text, so callers must go by the result.
bool LoadSceneFile(const std::string& path, std::string& source, std::string& error) {
    const std::string name = "scene file " + path + ": ";
    std::string why;
    if (!ReadSmallFile(path, SCENE_FILE_MAX_BYTES, source, why)) return Refuse(error, name + why);
    if (source.size() > SCENE_FILE_MAX_BYTES) {
        return Refuse(error, name + "longer than " + std::to_string(SCENE_FILE_MAX_BYTES) +
                                 " bytes, more than any scene needs");
    }
    if (source.empty()) return Refuse(error, name + "is empty: it holds no scenes");
    if (source.find('\0') != std::string::npos)
        return Refuse(error, name + "holds a zero byte: it is no HLSL text");
    // The compiler takes the mark for a stray token and says only that.
    if (source.rfind("\xEF\xBB\xBF", 0) == 0)
        return Refuse(error, name + "begins with a UTF-8 byte-order mark, which the HLSL compiler does not "
                                    "read: save it as UTF-8 without one");
    return true;
}

bool WriteBuiltInScenes(const std::string& path, std::string& error) {
    OutputFile out;
    // SceneSourceLength counts the terminating zero; written out, it would make LoadSceneFile
    // refuse the exported file. A failed step skips the rest, so nothing incomplete is committed.
    return OpenOutput(out, path, error) &&
           WriteToOutput(out, SceneSource, SceneSourceLength - 1, error) &&
           CommitOutput(out, error);
}
