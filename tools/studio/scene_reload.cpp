#include "tools/studio/scene_reload.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/intro_state.h"
#include "tools/studio/file_watch.h"

namespace {

std::string BlobText(ID3D10Blob* blob) {
    if (blob == nullptr) return "";
    const char* text = static_cast<const char*>(blob->GetBufferPointer());
    return std::string(text, strnlen(text, blob->GetBufferSize()));
}

void PrintTaken(const std::string& path, const SceneCompileReport& r) {
    std::string parts;
    for (int n = 0; n < SCENE_COUNT; ++n) {
        char part[120];
        if (r.remade[n])
            std::snprintf(part, sizeof part, "%s%s compiled in %.2f s, pipeline %.2f s", n ? "; " : "",
                          SCENE_ENTRY_POINTS[n], r.compileSeconds[n], r.pipelineSeconds[n]);
        else
            std::snprintf(part, sizeof part, "%s%s compiled in %.2f s, unchanged", n ? "; " : "", SCENE_ENTRY_POINTS[n],
                          r.compileSeconds[n]);
        parts += part;
    }
    std::fprintf(stderr, "studio: %s: scenes taken (%s)\n", path.c_str(), parts.c_str());
}

void WatchScenes(SceneWatch* watch) {
    FileWatch file = WatchFile(watch->path);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FILE_LOOK_INTERVAL_MS));
        if (!FileSaved(file)) continue;
        const double savedAt = SecondsNow();
        std::string text, error;
        SceneSet next;
        SceneCompileReport report;
        if (!ReadSceneFile(watch->path, text, error)) {
            report.messages = error;
        } else {
            report = CompileScenes(text, watch->path.c_str(), watch->good, next);
        }
        std::lock_guard<std::mutex> hold(watch->lock);
        if (!report.compiled) {
            // The last good scenes play on.
            std::fprintf(stderr, "studio: %s: not taken, the scenes in use play on:\n%s\n", watch->path.c_str(),
                         report.messages.c_str());
            watch->problem = FirstErrorLine(report.messages);
            continue;
        }
        PrintTaken(watch->path, report);
        // A set the frame loop never took is replaced; its own shaders are left
        // alone (rare, and small), since sorting out which it shares costs more.
        watch->good = next;
        watch->next = NewScenes{next, report, savedAt};
        watch->ready = true;
        watch->problem.clear();
    }
}

}  // namespace

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string FirstErrorLine(const std::string& messages) {
    std::istringstream lines(messages);
    std::string line, first;
    while (std::getline(lines, line)) {
        if (first.empty()) first = line;
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("error") != std::string::npos) return line;
    }
    return first.empty() ? "the scenes did not compile" : first;
}

bool ReadSceneFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in) {
        error = "cannot read the scene file " + path;
        return false;
    }
    text = bytes.str();
    return true;
}

SceneCompileReport CompileScenes(const std::string& source, const char* name, const SceneSet& current,
                                 SceneSet& next) {
    SceneCompileReport report;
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
        const std::string messages = BlobText(pErrorBlob);
        if (pErrorBlob != nullptr) pErrorBlob->Release();
        if (!messages.empty()) report.messages += messages + (messages.back() == '\n' ? "" : "\n");
        if (FAILED(compiled) || pBlob == nullptr) {
            if (pBlob != nullptr) pBlob->Release();
            if (messages.empty()) report.messages += std::string(SCENE_ENTRY_POINTS[n]) + ": unknown compiler error\n";
            return report;
        }
        const uint8_t* code = static_cast<const uint8_t*>(pBlob->GetBufferPointer());
        next.code[n].assign(code, code + pBlob->GetBufferSize());
        pBlob->Release();
    }
    SceneSet made = next;
    for (int n = 0; n < SCENE_COUNT; ++n) {
        if (current.pCS[n] != nullptr && next.code[n] == current.code[n]) {
            made.pCS[n] = current.pCS[n];
            continue;
        }
        const double start = SecondsNow();
        made.pCS[n] = nullptr;
        const HRESULT created = intro.pd3dDevice->CreateComputeShader(next.code[n].data(), next.code[n].size(),
                                                                      nullptr, &made.pCS[n]);
        report.pipelineSeconds[n] = SecondsNow() - start;
        report.remade[n] = true;
        if (FAILED(created) || made.pCS[n] == nullptr) {
            for (int m = 0; m < n; ++m)
                if (report.remade[m]) made.pCS[m]->Release();
            report.messages += std::string(SCENE_ENTRY_POINTS[n]) + ": the device could not make the shader\n";
            return report;
        }
    }
    next = made;
    report.compiled = true;
    return report;
}

void StartSceneWatch(SceneWatch& watch) { watch.thread = std::thread(WatchScenes, &watch); }

bool TakeNewScenes(SceneWatch& watch, NewScenes& taken) {
    std::lock_guard<std::mutex> hold(watch.lock);
    if (!watch.ready) return false;
    taken = watch.next;
    watch.ready = false;
    return true;
}
