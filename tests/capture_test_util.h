// capture_test_util.h - helpers for the capture tests: running a command,
// reading files back through the ffmpeg and ffprobe tools (with test_files.h's
// scratch folder and file helpers), and a scene file that is slow to build.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_files.h"

struct CommandResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Waits up to ten seconds for process `pid` to run program `name` (not the
// shell that starts it) and catch `signal` with a handler of its own, as /proc
// shows; false if it never does.
inline bool WaitUntilCatching(int pid, const std::string& name, int signal) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    const std::string nameLine = "Name:\t" + name.substr(0, 15) + "\n";  // the kernel keeps 15
    for (int i = 0; i < 1000; ++i) {
        const std::string text = ReadAll(status);
        const size_t at = text.find("SigCgt:");
        if (text.rfind(nameLine, 0) == 0 && at != std::string::npos &&
            (std::strtoull(text.c_str() + at + 7, nullptr, 16) >> (signal - 1) & 1) != 0)
            return true;
        usleep(10000);
    }
    return false;
}

// Stdout of a command as bytes (stderr dropped).
inline std::vector<uint8_t> ReadCommandBytes(const std::string& command) {
    std::vector<uint8_t> bytes;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    pclose(pipe);
    return bytes;
}

// Every picture of a video or image file, decoded to packed RGB, frames one after another.
inline std::vector<uint8_t> DecodeRgb(const std::string& path) {
    return ReadCommandBytes("ffmpeg -v error -i '" + path +
                            "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
}

// The sound of a file as interleaved stereo 32-bit integers.
inline std::vector<int32_t> DecodeSound(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadCommandBytes(
        "ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s32le -acodec pcm_s32le -");
    std::vector<int32_t> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// One ffprobe value, e.g. ProbeValue(path, "v:0", "stream=codec_name").
inline std::string ProbeValue(const std::string& path, const std::string& streams,
                              const std::string& entries, bool countFrames = false) {
    std::string command = "ffprobe -v error";
    if (countFrames) command += " -count_frames";
    if (!streams.empty()) command += " -select_streams " + streams;
    command += " -show_entries " + entries + " -of default=nw=1:nk=1 '" + path + "'";
    const std::vector<uint8_t> bytes = ReadCommandBytes(command);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A duration or other number ffprobe reports; -1 when it reports none.
inline double ProbeNumber(const std::string& path, const std::string& streams,
                          const std::string& entries) {
    const std::string text = ProbeValue(path, streams, entries);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() ? value : -1.0;
}

// Scenes whose shaders take the CPU driver seconds each to make: a local
// array read at places the compiler cannot foresee.
inline std::string SlowScenes() {
    std::string reads;
    for (int k : {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59})
        reads += "+a[(j*" + std::to_string(k) + "+v.x+v.y)%4000]";
    std::string text = "float t,x,y,e,ee;RWTexture2D<float4> w;\n";
    for (const char* entry : {"P1", "P2", "P3"})
        text += std::string("[numthreads(16,16,1)]void ") + entry +
                "(uint3 v:sv_dispatchthreadid){float a[4000];for(int i=0;i<4000;i++)a[i]=sin(v.x+i);float c=0;"
                "for(int j=0;j<64;j++)c+=" + reads + ";w[v.xy]=float4(c,0,0,1);}\n";
    return text;
}

// Scenes that draw at once before scene time `from` and take the CPU driver
// tens of seconds a frame from then on at 64x64 (a minute of one core): long
// enough that a stop must abandon the frame rather than wait for it. Each
// loop turn does 64 sines, since the driver ends a loop after 65535 turns.
// The trial draws them at scene time 0, quickly.
inline std::string ScenesSlowFrom(double from) {
    std::string turn;
    for (int k = 0; k < 64; ++k) turn += "c=sin(c*1.0001+" + std::to_string(k) + ");";
    std::string text = "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
                       "float4 Shade(uint2 p){float c=p.x*0.01;int n=t>=" + std::to_string(from) +
                       "?60000:0;for(int i=0;i<n;i++){" + turn + "}return float4(c,t/10,0,1);}\n";
    for (const char* entry : {"P1", "P2", "P3"})
        text += std::string("[numthreads(16,16,1)]void ") + entry +
                "(uint3 v:sv_dispatchthreadid){w[v.xy]=Shade(v.xy);}\n";
    return text;
}
