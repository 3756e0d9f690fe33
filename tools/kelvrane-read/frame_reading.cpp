#include <chrono>

#include "read_tool.h"
#include "reader/reader_internal.h"

namespace {

// As kelvrane::read reads an image: once, with the edge-fitting way, which
// needs no level and reads every symbol in one call.
const int kReadLevel = -1;
const int kReadOptions = DM_CAMERA_OPTIONS;

}  // namespace

void readFrame(IplImage* gray, FrameReading* reading) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();

    // A failed call leaves the table alone, so it must start empty to read
    // as "nothing found".
    reading->symbols.clear();
    reading->pass = 1;
    std::vector<SymbolShape> shapes;
    reading->failed = dmReadEverySymbol(gray, kReadLevel, kReadOptions, &reading->symbols, &shapes) < 0;
    reading->mirrored.clear();
    for (const SymbolShape& shape : shapes) reading->mirrored.push_back(shape.mirrored != 0);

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
