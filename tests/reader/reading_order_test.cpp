// Reading order: lines from top to bottom, each from left to right, a line
// being the highest symbol left and every other whose centre lies within its
// height. Outlines are given as boxes (turned where the case says), and
// every case is also given backwards: the order depends on the outlines
// alone, not on the order they were found in.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/reader_internal.h"

namespace {

struct Outline {
    char name;
    double x, y, side;     // centre and side of a square
    double degrees = 0;    // turned about its centre
};

DecodedSymbol symbolAt(const Outline& o) {
    DecodedSymbol s{};
    const double c = std::cos(o.degrees * CV_PI / 180), sn = std::sin(o.degrees * CV_PI / 180);
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        const double dx = corners[k][0] * o.side / 2, dy = corners[k][1] * o.side / 2;
        s.corners[k] = cvPoint(static_cast<int>(std::lround(o.x + c * dx - sn * dy)),
                               static_cast<int>(std::lround(o.y + sn * dx + c * dy)));
    }
    s.text[0] = o.name;
    s.textLength = 1;
    return s;
}

std::string orderOf(const std::vector<Outline>& outlines) {
    std::vector<DecodedSymbol> symbols;
    for (const Outline& o : outlines) symbols.push_back(symbolAt(o));
    std::string names;
    for (int i : dmReadingOrder(symbols.data(), static_cast<int>(symbols.size()))) names += symbols[static_cast<size_t>(i)].text[0];
    return names;
}

struct Case {
    const char* what;
    std::vector<Outline> outlines;
    const char* expected;
};

}  // namespace

TEST(ReadingOrder, LinesTopToBottomEachLeftToRight) {
    const Case cases[] = {
        {"a grid found in any order",
         {{'e', 200, 200, 60}, {'a', 100, 100, 60}, {'f', 300, 200, 60}, {'c', 300, 100, 60}, {'d', 100, 200, 60},
          {'b', 200, 100, 60}},
         "abcdef"},
        {"a line that slopes down across the page stays one line",
         {{'a', 100, 100, 60}, {'b', 200, 115, 60}, {'c', 300, 126, 60}, {'d', 110, 200, 60}, {'e', 210, 212, 60}},
         "abcde"},
        // The right one stands higher, but its centre is within the left
        // one's height: side by side.
        {"side by side, the later one higher",
         {{'b', 300, 90, 60}, {'a', 100, 110, 60}},
         "ab"},
        // Each one's centre lies below the bottom of the one before: a
        // staircase is lines of one, not one long line.
        {"a staircase",
         {{'c', 300, 180, 60}, {'a', 100, 100, 60}, {'b', 200, 140, 60}},
         "abc"},
        {"a tall symbol beside two small ones",
         {{'c', 300, 260, 40}, {'a', 100, 200, 200}, {'b', 300, 140, 40}, {'d', 100, 400, 40}},
         "abcd"},
        {"turned symbols count by their corners",
         {{'b', 200, 130, 60, 45}, {'a', 100, 100, 60, 30}, {'c', 150, 220, 60, 80}},
         "abc"},
        {"one above the other in a column",
         {{'b', 100, 180, 40}, {'a', 100, 100, 40}},
         "ab"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(orderOf(c.outlines), c.expected);
        std::vector<Outline> backwards(c.outlines.rbegin(), c.outlines.rend());
        EXPECT_EQ(orderOf(backwards), c.expected);
    }
}
