// Finder tracing: the outline of every dark region large enough to be a
// symbol, the convex quadrilateral that fits its hull best, and the test for
// the L-shaped finder: two neighbouring sides solid dark just inside the
// outline, the two others alternating dark and light.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "fitting_internal.h"

namespace {

// A symbol is at least 10 modules of at least one pixel, seen at a slant.
constexpr int kMinSymbolPixels = 10;
// Hull points closer than this to the line through their neighbours carry
// no shape: they are dropped before the quadrilateral is fitted.
constexpr double kHullSimplification = 1.0;
// The region must fill this share of its quadrilateral: letters, bars and
// other shapes whose hull is mostly empty are not symbols.
constexpr double kMinFill = 0.5;
// Sides of one symbol: none shorter than kMinSymbolPixels, opposite sides
// within this ratio (perspective), neighbouring sides within the other
// (the longest rectangle is 4 : 1, seen at a slant).
constexpr double kMaxOppositeRatio = 2.5;
constexpr double kMaxNeighbourRatio = 7.0;
// The share of a side that is probed: its ends may be a little off.
constexpr float kProbeFrom = 0.1f, kProbeTo = 0.9f;
// Depths, in pixels, at which lines inside each side are probed; the
// deepest is also bounded by a share of the side's length.
constexpr float kProbeInsets[] = {1.0f, 2.0f, 3.0f, 4.5f, 6.5f, 9.0f, 12.0f};
constexpr float kMaxInsetShare = 0.1f;
// A solid side is at least this share dark along one of the probe lines.
constexpr float kSolidShare = 0.85f;
// An alternating side changes between dark and light at least this often
// along one probe line, and is neither mostly dark nor mostly light there.
constexpr int kMinTimingTransitions = 4;
constexpr float kTimingDarkMin = 0.2f, kTimingDarkMax = 0.8f;

float cross(cv::Point2f a, cv::Point2f b) { return a.x * b.y - a.y * b.x; }

float polygonArea(const cv::Point2f* p, int n) {
    float twice = 0;
    for (int i = 0; i < n; ++i) twice += cross(p[i], p[(i + 1) % n]);
    return 0.5f * twice;
}

// Where the line through a, b meets the line through c, d; false when they
// are parallel.
bool meet(cv::Point2f a, cv::Point2f b, cv::Point2f c, cv::Point2f d, cv::Point2f* x) {
    const LineEquation first = dmLineThrough(cvPoint2D32f(a.x, a.y), cvPoint2D32f(b.x, b.y));
    const LineEquation second = dmLineThrough(cvPoint2D32f(c.x, c.y), cvPoint2D32f(d.x, d.y));
    CvPoint2D32f p;
    if (dmIntersectLines(first, second, &p) != 0) return false;
    *x = cv::Point2f(p.x, p.y);
    return true;
}

struct SideProbe {
    float darkShare = 0;   // the largest dark share over the probe lines
    int transitions = 0;   // the most transitions over the probe lines
    float timingDark = 0;  // the dark share on the line with the most transitions
};

SideProbe probeSide(const cv::Mat& bilevel, cv::Point2f from, cv::Point2f to, cv::Point2f inward) {
    SideProbe probe;
    const cv::Point2f along = to - from;
    const float length = std::sqrt(along.dot(along));
    const int steps = std::max(4, static_cast<int>(length * (kProbeTo - kProbeFrom)));
    for (float inset : kProbeInsets) {
        if (inset > 1.0f && inset > kMaxInsetShare * length) break;
        int dark = 0, transitions = 0, previous = -1;
        for (int i = 0; i <= steps; ++i) {
            const float t = kProbeFrom + (kProbeTo - kProbeFrom) * static_cast<float>(i) / static_cast<float>(steps);
            const cv::Point2f p = from + along * t + inward * inset;
            // The bi-level image is one pixel larger on every side.
            const int x = std::clamp(cvRound(p.x) + 1, 0, bilevel.cols - 1);
            const int y = std::clamp(cvRound(p.y) + 1, 0, bilevel.rows - 1);
            const int isDark = bilevel.at<unsigned char>(y, x) != 0 ? 1 : 0;
            dark += isDark;
            if (previous >= 0 && isDark != previous) ++transitions;
            previous = isDark;
        }
        const float share = static_cast<float>(dark) / static_cast<float>(steps + 1);
        probe.darkShare = std::max(probe.darkShare, share);
        if (transitions > probe.transitions) {
            probe.transitions = transitions;
            probe.timingDark = share;
        }
    }
    return probe;
}

bool isSolid(const SideProbe& p) { return p.darkShare >= kSolidShare; }

bool isAlternating(const SideProbe& p) {
    return p.transitions >= kMinTimingTransitions && p.timingDark >= kTimingDarkMin &&
           p.timingDark <= kTimingDarkMax && p.darkShare < kSolidShare;
}

float distance(cv::Point2f a, cv::Point2f b) { return static_cast<float>(std::hypot(a.x - b.x, a.y - b.y)); }

}  // namespace

const char* dmFinderCheckName(int32_t check) {
    switch (check) {
        case DM_FINDER_FOUND: return "found";
        case DM_FINDER_SMALL: return "small";
        case DM_FINDER_NO_QUADRILATERAL: return "no quadrilateral";
        case DM_FINDER_NOT_FILLED: return "not filled";
        case DM_FINDER_MISSHAPEN: return "misshapen";
        case DM_FINDER_NO_L: return "no L";
    }
    return "unknown finder check";
}

bool dmQuadrilateralOfHull(std::vector<cv::Point2f> p, cv::Point2f quad[4]) {
    if (p.size() < 4) return false;
    if (polygonArea(p.data(), static_cast<int>(p.size())) < 0) std::reverse(p.begin(), p.end());
    while (p.size() > 4) {
        const int n = static_cast<int>(p.size());
        float bestCost = std::numeric_limits<float>::infinity();
        int bestIndex = -1;
        bool bestIsEdge = false;
        cv::Point2f bestPoint;
        for (int i = 0; i < n; ++i) {
            const cv::Point2f& before = p[static_cast<size_t>((i + n - 1) % n)];
            const cv::Point2f& a = p[static_cast<size_t>(i)];
            const cv::Point2f& b = p[static_cast<size_t>((i + 1) % n)];
            const cv::Point2f& after = p[static_cast<size_t>((i + 2) % n)];
            // Dropping vertex a cuts off the triangle it spans.
            const float lost = 0.5f * std::fabs(cross(a - before, b - before));
            if (lost < bestCost) {
                bestCost = lost;
                bestIndex = i;
                bestIsEdge = false;
            }
            // Dropping edge a-b extends its neighbours to their crossing,
            // which must lie beyond a and before b.
            cv::Point2f x;
            if (meet(before, a, b, after, &x) && (x - a).dot(a - before) > 0 && (x - b).dot(after - b) < 0) {
                const float added = 0.5f * std::fabs(cross(b - a, x - a));
                if (added < bestCost) {
                    bestCost = added;
                    bestIndex = i;
                    bestIsEdge = true;
                    bestPoint = x;
                }
            }
        }
        if (bestIndex < 0) return false;
        if (bestIsEdge) {
            p[static_cast<size_t>(bestIndex)] = bestPoint;
            p.erase(p.begin() + (bestIndex + 1) % n);
        } else {
            p.erase(p.begin() + bestIndex);
        }
    }
    if (p.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        // Strictly convex, counter-clockwise on the screen's axes.
        const cv::Point2f e1 = p[static_cast<size_t>((i + 1) % 4)] - p[static_cast<size_t>(i)];
        const cv::Point2f e2 = p[static_cast<size_t>((i + 2) % 4)] - p[static_cast<size_t>((i + 1) % 4)];
        if (!(cross(e1, e2) > 0)) return false;
        quad[i] = p[static_cast<size_t>(i)];
    }
    return true;
}

int dmCheckQuadrilateral(const cv::Mat& bilevel, const cv::Point2f quad[4], FinderCandidate* candidate) {
    float side[4];
    for (int i = 0; i < 4; ++i) side[i] = distance(quad[i], quad[(i + 1) % 4]);
    for (int i = 0; i < 4; ++i) {
        if (side[i] < kMinSymbolPixels) return DM_FINDER_MISSHAPEN;
        const float opposite = side[(i + 2) % 4], next = side[(i + 1) % 4];
        if (std::max(side[i], opposite) > kMaxOppositeRatio * std::min(side[i], opposite))
            return DM_FINDER_MISSHAPEN;
        if (std::max(side[i], next) > kMaxNeighbourRatio * std::min(side[i], next)) return DM_FINDER_MISSHAPEN;
    }
    const cv::Point2f centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
    SideProbe probe[4];  // side i runs from quad[i] to quad[i + 1]
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f from = quad[i], to = quad[(i + 1) % 4];
        cv::Point2f normal(-(to.y - from.y), to.x - from.x);
        normal *= 1.0f / std::max(1e-6f, std::sqrt(normal.dot(normal)));
        if (normal.dot(centre - from) < 0) normal = -normal;
        probe[i] = probeSide(bilevel, from, to, normal);
    }
    int finder = -1;
    float best = 0;
    for (int k = 0; k < 4; ++k) {
        // Corner k joins side k - 1 (ending there) and side k (starting there).
        const SideProbe& solidA = probe[(k + 3) % 4];
        const SideProbe& solidB = probe[k];
        const SideProbe& timingA = probe[(k + 1) % 4];
        const SideProbe& timingB = probe[(k + 2) % 4];
        if (!isSolid(solidA) || !isSolid(solidB) || !isAlternating(timingA) || !isAlternating(timingB)) continue;
        const float score = solidA.darkShare + solidB.darkShare;
        if (score > best) {
            best = score;
            finder = k;
        }
    }
    if (finder < 0) return DM_FINDER_NO_L;

    const cv::Point2f corner = quad[finder];
    const cv::Point2f before = quad[(finder + 3) % 4], after = quad[(finder + 1) % 4];
    // Upright, the left side runs up from the finder corner and the bottom
    // side to the right: on the screen's axes (y down) up x right > 0.
    const bool beforeIsLeft = cross(before - corner, after - corner) > 0;
    candidate->corners[DM_BOTTOM_LEFT] = corner;
    candidate->corners[DM_TOP_RIGHT] = quad[(finder + 2) % 4];
    candidate->corners[DM_TOP_LEFT] = beforeIsLeft ? before : after;
    candidate->corners[DM_BOTTOM_RIGHT] = beforeIsLeft ? after : before;
    // Transitions over the probed share of the two timing sides.
    const int timingA = (finder + 1) % 4, timingB = (finder + 2) % 4;
    const float probed = (kProbeTo - kProbeFrom) * (side[timingA] + side[timingB]);
    const int transitions = probe[timingA].transitions + probe[timingB].transitions;
    candidate->modulePixels = probed / static_cast<float>(transitions);
    return DM_FINDER_FOUND;
}

void dmTraceFinders(const LocalBinarization& binarization, std::vector<FinderCandidate>* finders) {
    finders->clear();
    std::vector<std::vector<cv::Point>> outlines;
    // The outlines in image pixels: the bi-level image has a one-pixel frame.
    cv::findContours(binarization.bilevel, outlines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(-1, -1));
    std::vector<std::pair<float, FinderCandidate>> found;
    std::vector<cv::Point> hull, simplified;
    std::vector<cv::Point2f> polygon;
    for (const std::vector<cv::Point>& outline : outlines) {
        if (outline.size() < 4) continue;
        const cv::Rect box = cv::boundingRect(outline);
        if (box.width < kMinSymbolPixels || box.height < kMinSymbolPixels) continue;
        cv::convexHull(outline, hull);
        cv::approxPolyDP(hull, simplified, kHullSimplification, true);
        polygon.assign(simplified.begin(), simplified.end());
        cv::Point2f quad[4];
        if (!dmQuadrilateralOfHull(polygon, quad)) continue;
        const float area = polygonArea(quad, 4);
        if (cv::contourArea(outline) < kMinFill * area) continue;
        FinderCandidate candidate;
        if (dmCheckQuadrilateral(binarization.bilevel, quad, &candidate) != DM_FINDER_FOUND) continue;
        found.emplace_back(area, candidate);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& f : found) {
        if (static_cast<int>(finders->size()) >= DM_MAX_CANDIDATES) break;
        finders->push_back(f.second);
    }
}
