// Outline tracing: finders on the straight stretches of the regions'
// outlines, for the regions whose convex hull shows none. A finder bar that
// touches something else (a scratch, grain beside a faint mark, printed
// digits next to a small mark) puts the other thing's far end on the hull,
// and the hull's corners no longer sit at the L. The outline itself still
// runs straight along the bar's outer edge up to where the other thing
// joins, so the L is looked for at the corners of the outline simplified
// to a polygon, each side followed along its bar past the joint for as long
// as the bar stays dark.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Outlines whose box is smaller than this on either side hold no symbol.
constexpr int kMinOutlinePixels = 10;
// The outline simplified within this many pixels: blur and the bi-level
// image's ragged edges move a bar's edge by a pixel or so.
constexpr double kSimplifyPixels = 1.5;
// The outline's corners looked at per outline at most, its longest sides'
// ends first: grain can make an outline of thousands of corners, and a
// finder's corner lies at the end of one of the outline's long sides.
constexpr size_t kMostCornersPerOutline = 24;
// A side followed along its bar: this many pixels inside its edge, in steps
// of a pixel, over gaps of at most this many light steps, up to this many
// times its length on the outline.
constexpr float kFollowInset = 1.5f;
constexpr int kMostGapSteps = 1;
constexpr float kMostFollowShare = 3.0f;
// Outlines looked at per box at most, the largest first.
constexpr size_t kMostOutlines = 200;

float distance(cv::Point2f a, cv::Point2f b) { return static_cast<float>(std::hypot(a.x - b.x, a.y - b.y)); }

bool darkAt(const cv::Mat& bilevel, cv::Point2f p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    if (x < 0 || y < 0 || x >= bilevel.cols || y >= bilevel.rows) return false;
    return bilevel.at<unsigned char>(y, x) != 0;
}

// The end of the bar whose outer edge runs from corner to end, followed
// on past end for as long as the line just inside it stays dark.
cv::Point2f followBar(const cv::Mat& bilevel, cv::Point2f corner, cv::Point2f end, cv::Point2f inward) {
    const float length = distance(corner, end);
    if (length < 1.0f) return end;
    const cv::Point2f along = (end - corner) * (1.0f / length);
    const int most = static_cast<int>(kMostFollowShare * length);
    int gap = 0, reached = 0;
    for (int step = 1; step <= most; ++step) {
        if (darkAt(bilevel, end + along * static_cast<float>(step) + inward * kFollowInset)) {
            gap = 0;
            reached = step;
        } else if (++gap > kMostGapSteps) {
            break;
        }
    }
    return end + along * static_cast<float>(reached);
}

cv::Point2f inwardOf(cv::Point2f from, cv::Point2f to, cv::Point2f towards) {
    cv::Point2f normal(-(to.y - from.y), to.x - from.x);
    normal *= 1.0f / std::max(1e-6f, std::sqrt(normal.dot(normal)));
    return normal.dot(towards - from) < 0 ? -normal : normal;
}

// The best L at the corners of one outline's polygon; false when none.
bool bestFinderOnOutline(const cv::Mat& bilevel, const std::vector<cv::Point>& outline, FinderCandidate* best) {
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(outline, polygon, kSimplifyPixels, true);
    const int n = static_cast<int>(polygon.size());
    if (n < 3) return false;
    auto at = [&](int i) { return cv::Point2f(polygon[static_cast<size_t>(((i % n) + n) % n)]); };
    // Corners at the ends of the longest sides first.
    std::vector<std::pair<float, int>> sides;
    sides.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) sides.emplace_back(distance(at(i), at(i + 1)), i);
    const size_t looked = std::min(sides.size(), kMostCornersPerOutline / 2);
    std::partial_sort(sides.begin(), sides.begin() + static_cast<long>(looked), sides.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> corners;
    for (size_t k = 0; k < looked; ++k) {
        if (sides[k].first < kMinOutlinePixels) break;
        for (int c : {sides[k].second, sides[k].second + 1}) {
            const int i = ((c % n) + n) % n;
            if (std::find(corners.begin(), corners.end(), i) == corners.end()) corners.push_back(i);
        }
    }
    float bestScore = 0;
    for (int i : corners) {
        const cv::Point2f corner = at(i);
        cv::Point2f before = at(i - 1), after = at(i + 1);
        const cv::Point2f middle = (before + after) * 0.5f;
        before = followBar(bilevel, corner, before, inwardOf(corner, before, middle));
        after = followBar(bilevel, corner, after, inwardOf(corner, after, middle));
        const cv::Point2f guesses[] = {before + after - corner};
        FinderCandidate candidate;
        float score = 0;
        if (dmCheckCorner(bilevel, before, corner, after, guesses, 1, &candidate, &score) != DM_FINDER_FOUND)
            continue;
        if (score > bestScore) {
            bestScore = score;
            *best = candidate;
        }
    }
    return bestScore > 0;
}

}  // namespace

void dmTraceOutlineFinders(const cv::Mat& bilevel, const std::vector<cv::Rect>& boxes,
                           std::vector<FinderCandidate>* finders) {
    finders->clear();
    const cv::Rect image(0, 0, bilevel.cols, bilevel.rows);
    std::vector<std::pair<float, FinderCandidate>> found;
    // findContours writes into its input: each box is copied, with a
    // pixel of margin so that outlines cut by the box stay closed.
    thread_local cv::Mat scratch;
    std::vector<std::vector<cv::Point>> outlines;
    std::vector<std::pair<int, size_t>> large;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Rect box = boxes[i] & image;
        // A box inside another one is looked at with it.
        bool inside = false;
        for (size_t j = 0; j < boxes.size() && !inside; ++j)
            inside = j != i && (box & boxes[j]) == box && (box != boxes[j] || j < i);
        if (inside || box.width < kMinOutlinePixels || box.height < kMinOutlinePixels) continue;
        scratch.create(box.height + 2, box.width + 2, CV_8UC1);
        scratch.setTo(0);
        bilevel(box).copyTo(scratch(cv::Rect(1, 1, box.width, box.height)));
        cv::findContours(scratch, outlines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE,
                         cv::Point(box.x - 1, box.y - 1));
        large.clear();
        for (size_t k = 0; k < outlines.size(); ++k) {
            const cv::Rect r = cv::boundingRect(outlines[k]);
            if (r.width >= kMinOutlinePixels && r.height >= kMinOutlinePixels) large.emplace_back(r.width * r.height, k);
        }
        const size_t looked = std::min(large.size(), kMostOutlines);
        std::partial_sort(large.begin(), large.begin() + static_cast<long>(looked), large.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t k = 0; k < looked; ++k) {
            FinderCandidate best;
            if (!bestFinderOnOutline(bilevel, outlines[large[k].second], &best)) continue;
            const cv::Point2f* q = best.corners;
            const cv::Point2f a = q[DM_TOP_LEFT] - q[DM_BOTTOM_LEFT], b = q[DM_BOTTOM_RIGHT] - q[DM_BOTTOM_LEFT];
            found.emplace_back(std::fabs(a.x * b.y - a.y * b.x), best);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& f : found) finders->push_back(f.second);
}

void dmTraceHullAndOutlineFinders(const LocalBinarization& binarization, std::vector<FinderCandidate>* finders) {
    std::vector<cv::Rect> irregular;
    std::vector<FinderCandidate> outlined;
    dmTraceFinders(binarization, finders, nullptr, &irregular);
    dmTraceOutlineFinders(binarization.bilevel, irregular, &outlined);
    finders->insert(finders->end(), outlined.begin(), outlined.end());
}
