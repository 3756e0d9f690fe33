#include "outline_tracking.h"

#include <algorithm>
#include <cmath>

namespace {

cv::Point2f centre(const std::array<cv::Point2f, 4>& corners) {
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
}

// The longer diagonal: how far a symbol may have moved and still be the one
// read before.
float reach(const std::array<cv::Point2f, 4>& corners) {
    const cv::Point2f d1 = corners[0] - corners[2], d2 = corners[1] - corners[3];
    return std::max(std::hypot(d1.x, d1.y), std::hypot(d2.x, d2.y));
}

float top(const std::array<cv::Point2f, 4>& c) { return std::min({c[0].y, c[1].y, c[2].y, c[3].y}); }
float bottom(const std::array<cv::Point2f, 4>& c) { return std::max({c[0].y, c[1].y, c[2].y, c[3].y}); }

// As a page is read: a symbol above another comes first; of two side by
// side (their heights overlapping by half the smaller one), the left one.
bool readsBefore(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
    const float shared = std::min(bottom(a), bottom(b)) - std::max(top(a), top(b));
    const float smaller = std::min(bottom(a) - top(a), bottom(b) - top(b));
    if (shared > smaller / 2) return centre(a).x < centre(b).x;
    return centre(a).y < centre(b).y;
}

}  // namespace

std::vector<ShownSymbol> steadySymbols(RecentSymbols* recent, const DecodedSymbol* results, int count, DWORD now) {
    std::vector<ShownSymbol> shown = shownSymbols(results, count);
    std::vector<RecentSymbol> kept;
    for (int i = 0; i < count; ++i) {
        RecentSymbol r;
        r.bytes.assign(results[i].text, static_cast<size_t>(dmTextLength(results[i])));
        r.corners = shown[static_cast<size_t>(i)].corners;
        r.text = shown[static_cast<size_t>(i)].text;
        r.lastRead = now;
        kept.push_back(r);
    }
    for (const RecentSymbol& old : recent->symbols) {
        if (now - old.lastRead >= kHoldMilliseconds) continue;  // modular: a wrap of the tick does no harm
        bool readAgain = false;
        for (int i = 0; i < count && !readAgain; ++i) {
            const cv::Point2f moved = centre(kept[static_cast<size_t>(i)].corners) - centre(old.corners);
            readAgain = kept[static_cast<size_t>(i)].bytes == old.bytes &&
                        std::hypot(moved.x, moved.y) < reach(old.corners);
        }
        if (readAgain) continue;
        kept.push_back(old);
        ShownSymbol held;
        held.corners = old.corners;
        held.text = old.text;
        held.held = true;
        size_t at = 0;
        while (at < shown.size() && !readsBefore(held.corners, shown[at].corners)) ++at;
        shown.insert(shown.begin() + static_cast<long>(at), held);
    }
    recent->symbols.swap(kept);
    return shown;
}
