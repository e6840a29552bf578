/*
 * Turns scene source into compute shaders in two stages: code for the entry points first, then a
 * device shader for each whose code changed. CompileSceneFile reads the file and goes through
 * CompileScenes on Windows or TrySceneFile elsewhere; both gather the code in a local SceneSet and
 * end in MakeShaders. The caller's `next` is written as the last step, so a failure at an earlier
 * stage leaves it as it was. Sets share shader pointers without counting references, so whoever
 * replaces a set must release just the shaders the new one does not hold.
 */
#include "tools/studio/scene_reload.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/intro_state.h"
#include "tools/scenes/scene_check.h"
#include "tools/scenes/scene_file.h"
#ifndef _WIN32
#include "tools/scenes/scene_trial.h"
#endif

namespace {

// Makes a shader of each code of `made` that differs from `current`'s, and
// takes over the others. Sets report.compiled when every one is made.
bool MakeShaders(const SceneSet& current, SceneSet& made, SceneCompileReport& report) {
    for (int n = 0; n < SCENE_COUNT; ++n) {
        // The comparison is of compiled bytes, not of source text, so an edit that compiles to the
        // same code keeps its shader. An empty `current`, as at start, has null shaders and gets
        // every one made.
        if (current.pCS[n] != nullptr && made.code[n] == current.code[n]) {
            // The pointer is borrowed without AddRef: from here on both sets name the same single
            // reference.
            made.pCS[n] = current.pCS[n];
            continue;
        }
        const double start = SecondsNow();
        const HRESULT created =
            intro.pd3dDevice->CreateComputeShader(made.code[n].data(), made.code[n].size(), nullptr, &made.pCS[n]);
        report.pipelineSeconds[n] = SecondsNow() - start;
        report.remade[n] = true;
        if (FAILED(created) || made.pCS[n] == nullptr) {
            // Undoes just what this call made. If shader 2 fails after 0 was remade and 1 taken
            // over, 0 is released and 1 is left alone, because `current` still uses it.
            for (int m = 0; m < n; ++m)
                if (report.remade[m]) made.pCS[m]->Release();
            report.messages += std::string(SCENE_ENTRY_POINTS[n]) + ": the device could not make the shader\n";
            return false;
        }
    }
    report.compiled = true;
    return true;
}

#ifndef _WIN32
// A scene file's entry points compiled and tried in a child (scene_trial.h),
// and shaders made of the code it sends back.
SceneCompileReport TrySceneFile(const std::string& source, const std::string& path, const SceneSet& current,
                                SceneSet& next) {
    SceneCompileReport report;
    report.readable = true;
    const double start = SecondsNow();
    SceneTrial trial;
    const bool tried = TryScenes(source, path, {std::begin(SCENE_ENTRY_POINTS), std::end(SCENE_ENTRY_POINTS)}, trial);
    report.trialSeconds = SecondsNow() - start;
    if (!tried) {
        // A failed trial gives either the compiler's own text, which is passed on with a closing
        // newline, or a reason, which is made into one line with the file and, where known, the
        // entry point.
        if (!trial.messages.empty()) {
            report.messages = trial.messages + (trial.messages.back() == '\n' ? "" : "\n");
        } else {
            report.messages = "ERROR: " + path + ": " + (trial.entry.empty() ? "" : trial.entry + ": ") + trial.why + "\n";
        }
        return report;
    }
    SceneSet made;
    for (int n = 0; n < SCENE_COUNT; ++n) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(trial.code[n].data());
        // The child's code comes as 32-bit words while a SceneSet keeps bytes, so 100 words become
        // 400 bytes here.
        made.code[n].assign(bytes, bytes + trial.code[n].size() * sizeof(uint32_t));
        report.compileSeconds[n] = trial.compileSeconds[n];
    }
    if (MakeShaders(current, made, report)) next = made;
    return report;
}
#endif

}  // namespace

// Counts from an arbitrary start, so just the difference of two calls means anything; the steady
// clock keeps such differences right when the system time is changed.
double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Looks for "error" in any letter case and returns the line as it was written. With a warning on
// line one and "Error: x" on line two, the second is returned; with no such line, the first that
// is not empty.
std::string FirstErrorLine(const std::string& messages) {
    std::istringstream lines(messages);
    std::string line, first;
    while (std::getline(lines, line)) {
        if (first.empty()) first = line;
        std::string lower = line;
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // text, hence the cast to unsigned char.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("error") != std::string::npos) return line;
    }
    return first.empty() ? "the scenes did not compile" : first;
}

SceneCompileReport CompileSceneFile(const std::string& path, const SceneSet& current, SceneSet& next) {
    std::string text, error;
    // `readable` stays false here, which is how LoadStartScenes tells a missing file, which ends
    // the run, from one that does not compile.
    if (!LoadSceneFile(path, text, error)) return {.messages = error};
#ifdef _WIN32
    return CompileScenes(text, path.c_str(), current, next);
#else
    return TrySceneFile(text, path, current, next);
#endif
}

std::string CompileTimes(const SceneCompileReport& report) {
    std::string times;
    if (report.trialSeconds > 0) {
        char trial[80];
        std::snprintf(trial, sizeof trial, "tried in %.2f s; ", report.trialSeconds);
        times = trial;
    }
    for (int n = 0; n < SCENE_COUNT; ++n) {
        char part[120];
        std::snprintf(part, sizeof part, "%s%s compiled in %.2f s, ", n ? "; " : "", SCENE_ENTRY_POINTS[n],
                      report.compileSeconds[n]);
        times += part;
        // The buffer is used again, which works because its first text has already been appended
        // to `times`.
        std::snprintf(part, sizeof part, "pipeline %.2f s", report.pipelineSeconds[n]);
        times += report.remade[n] ? part : "unchanged";
    }
    return times;
}

SceneCompileReport CompileScenes(const std::string& source, const char* name, const SceneSet& current,
                                 SceneSet& next) {
    SceneCompileReport report;
    report.readable = true;
    SceneSet made;
    // The compiled code of all three first: a typo in one leaves every shader as it was.
    for (int n = 0; n < SCENE_COUNT; ++n) {
        ID3D10Blob* pBlob = nullptr;
        ID3D10Blob* pErrorBlob = nullptr;
        const double start = SecondsNow();
        // No debug information: the code is then the same as the capture tool's, and so is the picture.
        const HRESULT compiled = D3DX11CompileFromMemory(source.c_str(), source.size() + 1, name, nullptr, nullptr,
                                                         SCENE_ENTRY_POINTS[n], "cs_5_0", 0, 0, nullptr, &pBlob,
                                                         &pErrorBlob, nullptr);
        report.compileSeconds[n] = SecondsNow() - start;
        std::string messages;
        if (pErrorBlob != nullptr) {
            const char* text = static_cast<const char*>(pErrorBlob->GetBufferPointer());
            // The length is bounded by the blob's size, so the text is read correctly with or
            // without a closing zero.
            messages.assign(text, strnlen(text, pErrorBlob->GetBufferSize()));
            pErrorBlob->Release();
        }
        // Added before the result is looked at, so warnings from a successful compile reach the
        // report too.
        if (!messages.empty()) report.messages += messages + (messages.back() == '\n' ? "" : "\n");
        if (FAILED(compiled) || pBlob == nullptr) {
            if (pBlob != nullptr) pBlob->Release();
            if (messages.empty()) report.messages += std::string(SCENE_ENTRY_POINTS[n]) + ": unknown compiler error\n";
            // No shader has been made at this point, so leaving early has nothing on the device to
            // release.
            return report;
        }
        const uint8_t* code = static_cast<const uint8_t*>(pBlob->GetBufferPointer());
        // The blob owns its memory, so the bytes are copied out before it is released.
        made.code[n].assign(code, code + pBlob->GetBufferSize());
        pBlob->Release();
        std::string why;
        // Runs before the device is given any of the code; one refusal drops the whole set.
        if (!CheckSceneCode(made.code[n].data(), made.code[n].size(), why)) {
            report.messages += std::string("ERROR: ") + name + ": " + SCENE_ENTRY_POINTS[n] + ": " + why + "\n";
            return report;
        }
    }
    if (MakeShaders(current, made, report)) next = made;
    return report;
}
