#include <chrono>

#include "read_tool.h"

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
    reading->failed = dmReadSymbols(gray, reading->symbols, &reading->count, kReadLevel, kReadOptions) < 0;
    if (reading->count < 0) reading->count = 0;
    if (reading->count > DM_MAX_RESULTS) reading->count = DM_MAX_RESULTS;

    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    reading->milliseconds = elapsed.count();
}

std::string symbolText(const DecodedSymbol& symbol) {
    const int length = dmTextLength(symbol);
    return std::string(symbol.text, static_cast<size_t>(length));
}

std::vector<kelvrane::Eci> symbolEci(const DecodedSymbol& symbol) {
    std::vector<kelvrane::Eci> eci;
    for (int i = 0; i < symbol.eciCount && i < DM_MAX_ECI; ++i) {
        eci.push_back({symbol.eci[i].number, symbol.eci[i].position});
    }
    return eci;
}
