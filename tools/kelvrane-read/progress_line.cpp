// The progress line: files done of the total, symbols found and files per
// second, redrawn in place on standard error a few times a second. Only for
// a terminal and long runs; the tool's other messages clear it first and it
// comes back with the next update.
#include <cstdio>

#include <unistd.h>

#include "read_tool.h"

namespace {

const size_t kMinFilesForProgress = 21;  // more than 20
const double kRedrawSeconds = 0.1;
const char kClearLine[] = "\r\033[K";

}  // namespace

bool wantProgressLine(size_t files, int standardErrorFd) {
    return files >= kMinFilesForProgress && isatty(standardErrorFd) == 1;
}

ProgressLine::ProgressLine(size_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(Clock::now()), lastDrawn_(start_) {}

void ProgressLine::update(size_t done, size_t symbols) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const double sinceDrawn = std::chrono::duration<double>(now - lastDrawn_).count();
    if (shown_ && sinceDrawn < kRedrawSeconds && done < total_) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::lock_guard<std::mutex> lock(standardErrorMutex());
    std::fprintf(stderr, "%s%zu of %zu files, %zu symbols, %.1f files/s", kClearLine, done, total_, symbols,
                 rate);
    std::fflush(stderr);
    shown_ = true;
    lastDrawn_ = now;
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::lock_guard<std::mutex> lock(standardErrorMutex());
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    shown_ = false;
}

void ProgressLine::finish(size_t done, size_t symbols) {
    if (!enabled_) return;
    if (!shown_) update(done, symbols);  // a message took the last figures away
    std::lock_guard<std::mutex> lock(standardErrorMutex());
    std::fputc('\n', stderr);
    shown_ = false;
}
