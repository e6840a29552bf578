/*
 * Formats and prints how far a long job is. UpdateProgress drops calls that come before the
 * interval has passed, and FinishProgress prints the final count unless it was the last one shown.
 * Both print through Show, which gets its text from Describe and records the time and count that
 * later calls compare with. Times are seconds on the steady clock, so setting the system clock
 * does not disturb them.
 */
#include "tools/common/progress.h"

#include <cmath>

namespace {

constexpr double TERMINAL_INTERVAL = 0.25;  // seconds between redraws of the bar
constexpr int BAR_WIDTH = 30;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Describe(const ProgressDesc& d, int64_t done, double elapsed) {
    std::string line;
    char text[160];
    if (d.terminal) {
        // 2700 of 5400 fills 15 of 30 cells. The clamp below keeps a count outside 0..total from
        // turning into a huge size_t length.
        int filled = d.total > 0 ? static_cast<int>(static_cast<double>(BAR_WIDTH) * done / d.total)
                                 : 0;
        filled = filled < 0 ? 0 : (filled > BAR_WIDTH ? BAR_WIDTH : filled);
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(BAR_WIDTH - filled), '.');
        line += "] ";
    }
    if (d.unit != nullptr) {
        std::snprintf(text, sizeof text, "%lld/%s", static_cast<long long>(done),
                      CountOf(d.total, d.unit).c_str());
    } else {
        std::snprintf(text, sizeof text, "%3d%%",
                      d.total > 0 ? static_cast<int>(100 * done / d.total) : 100);
    }
    line += text;
    if (done > 0 && elapsed > 0.0) {
        const double rate = done / elapsed;
        if (d.unit != nullptr) {
            // Below one a second, seconds for each reads better.
            if (rate >= 1.0) {
                std::snprintf(text, sizeof text, "  %.2f %ss/s", rate, d.unit);
            } else {
                std::snprintf(text, sizeof text, "  %.2f s/%s", elapsed / done, d.unit);
            }
            line += text;
        }
        // The average rate since the start is carried forward: 100 of 400 in 50 s is 2 a second,
        // so "2:30 left".
        line += "  " + FormatDuration((d.total - done) / rate) + " left";
    }
    return line;
}

void Show(Progress& p, int64_t done, double now) {
    const std::string line = Describe(p.desc, done, now);
    if (p.desc.terminal) {
        // The escape clears what a longer earlier line left behind.
        std::fprintf(p.desc.out, "\r%s\033[K", line.c_str());
    } else {
        std::fprintf(p.desc.out, "%s: %s\n", p.desc.tool, line.c_str());
    }
    std::fflush(p.desc.out);
    p.lastShown = now;
    p.lastDone = done;
}

}  // namespace

std::string FormatDuration(double seconds) {
    // Rounded before it is split, so 59.6 gives "1:00" and not "0:60".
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

std::string CountOf(int64_t count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

Progress StartProgress(const ProgressDesc& desc) {
    // The negative time makes the first update print at once; the -1 lets FinishProgress print
    // even a count of 0.
    return Progress{desc, std::chrono::steady_clock::now(), -1.0, -1};
}

void UpdateProgress(Progress& p, int64_t done) {
    const double now = SecondsSince(p.start);
    const double interval = p.desc.terminal ? TERMINAL_INTERVAL : p.desc.plainInterval;
    if (p.lastShown >= 0.0 && now - p.lastShown < interval) return;
    Show(p, done, now);
}

void FinishProgress(Progress& p, int64_t done) {
    if (p.lastDone != done) Show(p, done, SecondsSince(p.start));
    if (p.desc.terminal && p.lastDone >= 0) std::fputc('\n', p.desc.out);
    std::fflush(p.desc.out);
}
