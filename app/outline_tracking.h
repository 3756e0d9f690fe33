// Steady outlines: a symbol read in a recent frame stays on show for a short
// time when a frame misses it (a blur, a glint), drawn as held so that it
// is not taken for a symbol read now. Only the overlay holds symbols; what
// is printed, copied and published stays what this frame read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/result_overlay.h"
#include "windows.h"

// A symbol read lately, in pixels of the camera frame.
struct RecentSymbol {
    std::string bytes;
    std::array<cv::Point2f, 4> corners;
    std::string text;  // shownText
    DWORD lastRead;
};

struct RecentSymbols {
    std::vector<RecentSymbol> symbols;
};

// How long a symbol no frame reads stays on show.
constexpr DWORD kHoldMilliseconds = 500;

// The symbols to show for the frame read at tick now: results[0 .. count-1]
// in their order, and, among them in reading order, those read within the
// last kHoldMilliseconds that this frame missed (marked held). A symbol
// counts as missed when no result has its bytes near where it was.
std::vector<ShownSymbol> steadySymbols(RecentSymbols* recent, const DecodedSymbol* results, int count, DWORD now);
