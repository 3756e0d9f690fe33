// Edge fitting: each side of a candidate is measured in the gray image at
// many points across it, each point placed at subpixel precision where the
// gray level crosses the middle between the dark inside and the light
// outside, and a line is fitted through the points. The solid finder sides
// show their edge everywhere; the timing sides only at their dark modules,
// while at their light modules the search finds an edge a module further
// in or none, so there the outermost points are kept. The four lines meet
// in the symbol's corners.
#include <algorithm>
#include <cmath>

#include "fitting_internal.h"

namespace {

// Measuring points per module along a side, and their most per side.
constexpr float kPointsPerModule = 2.0f;
constexpr int kMaxPointsPerSide = 96;
// The ends of each side are left out by this many modules: the corners
// round off there.
constexpr float kEndModules = 0.5f;
// Profile across a side: half its length in modules plus pixels (the
// first pass searches about the traced outline, the second about the first
// fit), and its step in pixels.
constexpr float kFirstWindowModules = 0.8f, kFirstWindowPixels = 1.5f;
constexpr float kSecondWindowModules = 0.5f, kSecondWindowPixels = 1.0f;
constexpr float kProfileStep = 0.5f;
constexpr int kMaxProfile = 256;
// Plateaus on each side of an edge are looked for within this many modules.
constexpr float kPlateauModules = 0.6f;
// An edge point of a timing side rises by at least this share of the
// finder sides' contrast (a light module shows no real edge).
constexpr float kTimingEdgeShare = 0.5f;
// A finder side's edge rises by at least this many gray levels.
constexpr float kMinEdgeRise = 8.0f;
// Points farther off the fitted line than this share of a module (but at
// least the pixel bound) are outliers.
constexpr float kOutlierModules = 0.25f, kOutlierPixels = 0.75f;
// Sides need at least this many points.
constexpr int kMinSolidPoints = 4, kMinTimingPoints = 3;
// A fitted corner may move at most this far from the traced one.
constexpr float kMaxCornerShiftModules = 2.0f, kMaxCornerShiftPixels = 3.0f;
constexpr int kFitRounds = 3;

enum Side { kLeft, kBottom, kTop, kRight };
// Each side from its corner near the finder to its other corner.
constexpr int kSideFrom[4] = {DM_BOTTOM_LEFT, DM_BOTTOM_LEFT, DM_TOP_LEFT, DM_BOTTOM_RIGHT};
constexpr int kSideTo[4] = {DM_TOP_LEFT, DM_BOTTOM_RIGHT, DM_TOP_RIGHT, DM_TOP_RIGHT};

float length(cv::Point2f v) { return std::sqrt(v.dot(v)); }

struct EdgePoint {
    cv::Point2f point;
    float rise;  // light level minus dark level about the edge
};

// The strongest dark-to-light edge along the outward normal through p,
// within the window, placed where the profile crosses the middle of its
// plateaus. False when the profile never rises.
bool findEdge(const cv::Mat& gray, cv::Point2f p, cv::Point2f outward, float window, float module,
              EdgePoint* edge) {
    float profile[kMaxProfile];
    const int n = std::min(kMaxProfile, 2 * static_cast<int>(window / kProfileStep) + 1);
    const float start = -kProfileStep * static_cast<float>(n / 2);
    for (int i = 0; i < n; ++i) {
        const cv::Point2f q = p + outward * (start + kProfileStep * static_cast<float>(i));
        profile[i] = dmGrayAt(gray, q.x, q.y);
    }
    int best = -1;
    float bestRise = 0;
    for (int i = 1; i + 1 < n; ++i) {
        const float rise = profile[i + 1] - profile[i - 1];
        if (rise > bestRise) {
            bestRise = rise;
            best = i;
        }
    }
    if (best < 0) return false;
    const int reach = std::max(1, static_cast<int>(kPlateauModules * module / kProfileStep));
    float dark = profile[best], light = profile[best];
    for (int i = std::max(0, best - reach); i <= best; ++i) dark = std::min(dark, profile[i]);
    for (int i = best; i <= std::min(n - 1, best + reach); ++i) light = std::max(light, profile[i]);
    const float mid = 0.5f * (dark + light);
    // The crossing next to the steepest step, searched outward from its foot.
    int i = best - 1;
    while (i + 1 < n - 1 && profile[i + 1] < mid) ++i;
    while (i > 0 && profile[i] >= mid) --i;
    const float a = profile[i], b = profile[i + 1];
    const float f = b > a ? std::clamp((mid - a) / (b - a), 0.0f, 1.0f) : 0.5f;
    edge->point = p + outward * (start + kProfileStep * (static_cast<float>(i) + f));
    edge->rise = light - dark;
    return true;
}

void measureSide(const cv::Mat& gray, cv::Point2f from, cv::Point2f to, cv::Point2f outward, float window,
                 float module, std::vector<EdgePoint>* points) {
    points->clear();
    const float sideLength = length(to - from);
    const float skip = std::min(0.25f, kEndModules * module / std::max(1.0f, sideLength));
    const int count = std::clamp(static_cast<int>(sideLength / module * kPointsPerModule), 4, kMaxPointsPerSide);
    for (int i = 0; i < count; ++i) {
        const float t = skip + (1.0f - 2.0f * skip) * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        EdgePoint edge;
        if (findEdge(gray, from + (to - from) * t, outward, window, module, &edge)) points->push_back(edge);
    }
}

float median(std::vector<float> values) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
    return values[middle];
}

// One pass over the four sides about the given corners.
int fitPass(const cv::Mat& gray, const cv::Point2f corners[4], float module, float windowModules,
            float windowPixels, cv::Point2f fitted[4]) {
    const cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    const float window = windowModules * module + windowPixels;
    const float tolerance = std::max(kOutlierPixels, kOutlierModules * module);
    LineEquation lines[4];
    std::vector<EdgePoint> measured;
    std::vector<cv::Point2f> points;
    float finderContrast = 0;
    for (int side : {kLeft, kBottom, kTop, kRight}) {
        const cv::Point2f from = corners[kSideFrom[side]], to = corners[kSideTo[side]];
        cv::Point2f outward(-(to.y - from.y), to.x - from.x);
        outward *= 1.0f / std::max(1e-6f, length(outward));
        if (outward.dot(from - centre) < 0) outward = -outward;
        measureSide(gray, from, to, outward, window, module, &measured);
        const bool timing = side == kTop || side == kRight;
        std::vector<float> rises;
        points.clear();
        for (const EdgePoint& e : measured) {
            if (!timing && e.rise < kMinEdgeRise) continue;
            if (timing && e.rise < kTimingEdgeShare * finderContrast) continue;
            points.push_back(e.point);
            rises.push_back(e.rise);
        }
        if (!timing) finderContrast = std::max(finderContrast, median(rises));
        if (static_cast<int>(points.size()) < (timing ? kMinTimingPoints : kMinSolidPoints)) return 1;
        if (!dmFitSideLine(points, outward, tolerance, timing, &lines[side])) return 1;
    }
    const int meets[4][2] = {{kLeft, kTop}, {kTop, kRight}, {kRight, kBottom}, {kBottom, kLeft}};
    for (int c = 0; c < 4; ++c) {
        CvPoint2D32f p;
        if (dmIntersectLines(lines[meets[c][0]], lines[meets[c][1]], &p) != 0) return 2;
        fitted[c] = cv::Point2f(p.x, p.y);
        if (!(length(fitted[c] - corners[c]) <= kMaxCornerShiftModules * module + kMaxCornerShiftPixels)) return 2;
    }
    return 0;
}

}  // namespace

bool dmFitSideLine(const std::vector<cv::Point2f>& points, cv::Point2f outward, float tolerance, bool outerEdge,
                   LineEquation* line) {
    std::vector<unsigned char> keep(points.size(), 1);
    cv::Point2f centre, direction;
    for (int round = 0; round < kFitRounds; ++round) {
        // Total least squares: the line through the centroid along the
        // principal axis of the kept points.
        double n = 0, sx = 0, sy = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!keep[i]) continue;
            n += 1;
            sx += points[i].x;
            sy += points[i].y;
        }
        if (n < 2) return false;
        const double mx = sx / n, my = sy / n;
        double xx = 0, xy = 0, yy = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!keep[i]) continue;
            const double dx = points[i].x - mx, dy = points[i].y - my;
            xx += dx * dx;
            xy += dx * dy;
            yy += dy * dy;
        }
        const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
        centre = cv::Point2f(static_cast<float>(mx), static_cast<float>(my));
        direction = cv::Point2f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        if (round + 1 == kFitRounds) break;
        cv::Point2f normal(-direction.y, direction.x);
        if (normal.dot(outward) < 0) normal = -normal;
        // The outer edge of a timing side lies on its outermost points; the
        // first rounds drop only the points inward of the line.
        const bool inwardOnly = outerEdge && round == 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const float offset = (points[i] - centre).dot(normal);
            keep[i] = (inwardOnly ? offset >= -tolerance : std::fabs(offset) <= tolerance) ? 1 : 0;
        }
    }
    const cv::Point2f a = centre - direction * 100.0f, b = centre + direction * 100.0f;
    *line = dmLineThrough(cvPoint2D32f(a.x, a.y), cvPoint2D32f(b.x, b.y));
    return true;
}

int dmFitEdges(const cv::Mat& gray, const FinderCandidate& candidate, FittedSymbol* symbol) {
    const float module = std::max(1.0f, candidate.modulePixels);
    cv::Point2f first[4];
    int status = fitPass(gray, candidate.corners, module, kFirstWindowModules, kFirstWindowPixels, first);
    if (status != 0) return status;
    status = fitPass(gray, first, module, kSecondWindowModules, kSecondWindowPixels, symbol->corners);
    if (status != 0) return status;
    symbol->modulePixels = module;
    return 0;
}
