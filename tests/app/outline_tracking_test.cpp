// Steady outlines: a symbol that a frame misses stays on show, held, for a
// short time and no longer; one read again, even a little moved, is shown
// once; held ones take their place in reading order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/outline_tracking.h"

namespace {

DecodedSymbol symbol(int x, int y, const std::string& text) {
    DecodedSymbol s;
    std::memset(&s, 0, sizeof s);
    const int side = 40;
    s.corners[0] = cvPoint(x, y);
    s.corners[1] = cvPoint(x + side, y);
    s.corners[2] = cvPoint(x + side, y + side);
    s.corners[3] = cvPoint(x, y + side);
    s.textLength = std::snprintf(s.text, sizeof s.text, "%s", text.c_str());
    return s;
}

// "TEXT" for a symbol read now, "(TEXT)" for a held one.
std::string shown(const std::vector<ShownSymbol>& symbols) {
    std::string out;
    for (const ShownSymbol& s : symbols) out += (out.empty() ? "" : " ") + (s.held ? "(" + s.text + ")" : s.text);
    return out;
}

}  // namespace

TEST(SteadyOutlines, AMissedSymbolIsHeldForHalfASecondInReadingOrder) {
    struct Frame {
        DWORD tick;
        std::vector<DecodedSymbol> read;
        const char* shown;
    };
    const DecodedSymbol a = symbol(10, 10, "A"), b = symbol(100, 10, "B"), c = symbol(10, 100, "C");
    const DecodedSymbol bMoved = symbol(115, 14, "B"), bFar = symbol(400, 300, "B");
    const std::vector<Frame> frames = {
        {1000, {a, b, c}, "A B C"},
        {1100, {a, c}, "A (B) C"},         // B missed: held, still between A and C
        {1200, {}, "(A) (B) (C)"},          // a frame with nothing read
        {1300, {a, bMoved, c}, "A B C"},    // read again, a little moved: shown once
        {1799, {a, c}, "A (B) C"},
        {1800, {a, c}, "A C"},              // half a second after its last read B is gone
        {1900, {a, bFar, c}, "A B C"},      // the same text far away is another symbol
        {2000, {a, c}, "A C (B)"},          // held below C, where it was read
        {0xFFFFFF00u, {a}, "A"},            // ticks long after: nothing held
        {0x00000010u, {}, "(A)"},           // the tick count wrapped in between
    };
    RecentSymbols recent;
    for (const Frame& f : frames) {
        const std::vector<ShownSymbol> out =
            steadySymbols(&recent, f.read.data(), static_cast<int>(f.read.size()), f.tick);
        EXPECT_EQ(shown(out), f.shown) << "at tick " << f.tick;
    }
    // Held ones keep where they were last read.
    const std::vector<ShownSymbol> out = steadySymbols(&recent, nullptr, 0, 0x20);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].corners[0], cv::Point2f(10, 10));
}
