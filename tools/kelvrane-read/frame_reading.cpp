#include <chrono>

#include "read_tool.h"
#include "reader/reader_internal.h"

namespace {

// As the live window reads a frame: once, with the edge-fitting way, which
// needs no level and reads everything it can in one call.
const int kReadLevel = -1;
const int kReadOptions = DM_CAMERA_OPTIONS;

}  // namespace

void readFrame(IplImage* gray, FrameReading* reading) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();

    // A failed call leaves the count alone, so it must start at 0 to read as
    // "nothing found".
    reading->count = 0;
    reading->pass = 1;
    SymbolShape shapes[DM_MAX_RESULTS] = {};
    reading->failed =
        dmReadSymbolsWithShapes(gray, reading->symbols, shapes, &reading->count, kReadLevel, kReadOptions) < 0;
    if (reading->count < 0) reading->count = 0;
    if (reading->count > DM_MAX_RESULTS) reading->count = DM_MAX_RESULTS;
    for (int i = 0; i < reading->count; ++i) reading->mirrored[i] = shapes[i].mirrored != 0;

    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    reading->milliseconds = elapsed.count();
}

std::string symbolText(const DecodedSymbol& symbol) {
    const int length = dmTextLength(symbol);
    return std::string(symbol.text, static_cast<size_t>(length));
}
