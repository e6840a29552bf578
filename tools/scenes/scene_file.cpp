#include "tools/scenes/scene_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "shaders/scene_source.h"
#include "tools/common/output_file.h"
#include "tools/common/exit_status.h"

bool LoadSceneFile(const std::string& path, std::string& source, std::string& error) {
    const std::string name = "scene file " + path + ": ";
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return Refuse(error, name + "is a directory");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Refuse(error, name + "cannot open: " + std::strerror(errno));
    // One byte more than the most allowed tells a longer file apart.
    source.assign(SCENE_FILE_MAX_BYTES + 1, '\0');
    source.resize(std::fread(source.data(), 1, source.size(), file));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Refuse(error, name + "cannot read it");
    if (source.size() > SCENE_FILE_MAX_BYTES) {
        return Refuse(error, name + "longer than " + std::to_string(SCENE_FILE_MAX_BYTES) +
                                 " bytes, more than any scene needs");
    }
    if (source.find('\0') != std::string::npos)
        return Refuse(error, name + "holds a zero byte: it is no HLSL text");
    return true;
}

bool WriteBuiltInScenes(const std::string& path, std::string& error) {
    OutputFile out;
    return OpenOutput(out, path, error) &&
           WriteToOutput(out, SceneSource, SceneSourceLength - 1, error) &&
           CommitOutput(out, error);
}
