/*
 * Turns a frame count and the time since the start into one line of text and prints it to stderr
 * at a limited rate. A Progress carries the start time and the moment of the last print;
 * progress_update returns early while too little time has passed between prints. progress_finish
 * lifts that limit, so the closing line appears however recent the previous one was.
 */
#include "tools/capture/progress.h"

#include <cmath>
#include <cstdio>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr double TERMINAL_INTERVAL = 0.25;  // seconds between redraws of the bar
constexpr double LOG_INTERVAL = 10.0;       // seconds between plain lines

}  // namespace

std::string FormatDuration(double seconds) {
    // Rounding before the split lets 59.6 s become "1:00"; zero and negative times give "0:00".
    const long total = seconds > 0.0 ? std::lround(seconds) : 0;
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string FormatProgress(int64_t done, int64_t total, double elapsed, int barWidth) {
    std::string line;
    if (barWidth > 0) {
        int filled = total > 0 ? static_cast<int>(static_cast<double>(barWidth) * done / total) : 0;
        // A count beyond the total would otherwise make barWidth - filled negative, a huge number
        // once cast to size_t.
        filled = filled < 0 ? 0 : (filled > barWidth ? barWidth : filled);
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(barWidth - filled), '.');
        line += "] ";
    }
    char text[160];
    std::snprintf(text, sizeof text, "%lld/%lld frames", static_cast<long long>(done),
                  static_cast<long long>(total));
    line += text;
    if (done > 0 && elapsed > 0.0) {
        const double fps = done / elapsed;
        // Below one frame a second, seconds per frame reads better.
        if (fps >= 1.0) {
            std::snprintf(text, sizeof text, "  %.2f fps", fps);
        } else {
            std::snprintf(text, sizeof text, "  %.2f s/frame", elapsed / done);
        }
        line += text;
        // Assumes the average rate so far holds: 100 of 400 frames in 50 s is 2 fps, so 300 / 2 =
        // 150 s shows "2:30 left".
        line += "  " + FormatDuration((total - done) / fps) + " left";
    }
    return line;
}

Progress progress_start(int64_t total, bool terminal) {
    return Progress{total, terminal, std::chrono::steady_clock::now(), -1e9};
}

void progress_update(Progress& p, int64_t done) {
    const double now = SecondsSince(p.start);
    if (now - p.lastPrint < (p.terminal ? TERMINAL_INTERVAL : LOG_INTERVAL)) return;
    p.lastPrint = now;
    if (p.terminal) {
        // The escape sequence erases what a longer previous line left behind.
        std::fprintf(stderr, "\r%s\033[K", FormatProgress(done, p.total, now, 30).c_str());
    } else {
        std::fprintf(stderr, "capture: %s\n", FormatProgress(done, p.total, now, 0).c_str());
    }
    std::fflush(stderr);
}

void progress_finish(Progress& p, int64_t done) {
    p.lastPrint = -1e9;
    progress_update(p, done);
    if (p.terminal) std::fputc('\n', stderr);
}
