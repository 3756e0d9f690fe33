// Reading order: the symbols of one reading as a person reads a page. Both
// ways report in it, so that the same picture lists its symbols alike
// whichever pass or crop found each one first.
#include <algorithm>
#include <vector>

#include "reader/reader_internal.h"

namespace {

struct Extent {
    int index;
    float top, bottom;  // of the outline's corners
    float x, y;         // the centre: the mean of the corners
};

Extent extentOf(const DecodedSymbol& symbol, int index) {
    Extent e{index, static_cast<float>(symbol.corners[0].y), static_cast<float>(symbol.corners[0].y), 0, 0};
    for (const CvPoint& p : symbol.corners) {
        e.top = std::min(e.top, static_cast<float>(p.y));
        e.bottom = std::max(e.bottom, static_cast<float>(p.y));
        e.x += 0.25f * static_cast<float>(p.x);
        e.y += 0.25f * static_cast<float>(p.y);
    }
    return e;
}

}  // namespace

std::vector<int> dmReadingOrder(const DecodedSymbol* symbols, int count) {
    std::vector<Extent> byTop;
    for (int i = 0; i < count; ++i) byTop.push_back(extentOf(symbols[i], i));
    // Ties go left to right, then by the order found, so that the order
    // depends on the outlines alone.
    std::sort(byTop.begin(), byTop.end(), [](const Extent& a, const Extent& b) {
        if (a.top != b.top) return a.top < b.top;
        if (a.x != b.x) return a.x < b.x;
        return a.index < b.index;
    });
    std::vector<int> order;
    std::vector<bool> placed(byTop.size(), false);
    std::vector<Extent> line;
    for (size_t first = 0; first < byTop.size(); ++first) {
        if (placed[first]) continue;
        // A line is the topmost symbol not yet placed and every other one
        // whose centre lies within its height. Measured against that one
        // symbol rather than the line grown so far, a staggered layout
        // does not chain into a single line.
        const Extent& head = byTop[first];
        line.clear();
        for (size_t j = first; j < byTop.size(); ++j) {
            if (placed[j] || byTop[j].y < head.top || byTop[j].y > head.bottom) continue;
            placed[j] = true;
            line.push_back(byTop[j]);
        }
        std::sort(line.begin(), line.end(), [](const Extent& a, const Extent& b) {
            if (a.x != b.x) return a.x < b.x;
            if (a.y != b.y) return a.y < b.y;
            return a.index < b.index;
        });
        for (const Extent& e : line) order.push_back(e.index);
    }
    return order;
}
