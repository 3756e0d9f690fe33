// Gradient finders: the L of a symbol found from the gray image's edges
// rather than from its marked regions. Where a scratch crosses the finder,
// grain joins it to specks about it, or a glare or a shadow's edge splits
// it, no region has the L's outline, but the finder's two outer edges are
// still long straight steps in the light. The image's straight edge
// segments (a line segment detector: gradient orientation grouped into
// regions of one direction, so the threshold follows no level of gray)
// are paired where two meet at a corner at a plausible angle, with the
// darker side of both on the angle's inside (a finder printed dark on
// light) or the lighter side (light on dark); the bars' thickness, read
// across both sides, gives the module.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"
#include "reader/reader_internal.h"

namespace {

// Segments shorter than this (pixels) are not finder sides: the smallest
// symbol's short side at the smallest module read at full resolution is
// longer, and a side cut by a scratch keeps a piece this long at its corner.
constexpr float kMinSidePixels = 14.0f;
// The detector works on the image reduced to this scale (smoothed to
// match): a finder side stays a long straight step at half size, and the
// work falls with the area.
constexpr double kDetectionScale = 0.5;
// Where the module is known (a crop about an unread region of a picture
// whose other symbols read), the image is halved by averaging 2 x 2 pixels
// (which smooths about as the detector's own Gaussian does at half scale,
// for a fraction of its work) and the detector reduces it on until the
// module is about this many pixels: grain finer than a module smooths
// away, both edges of a bar one module wide stay apart (at two pixels a
// scratch of about a module across a bar blurs into its edges), and the
// work falls with the area...
constexpr float kKnownModuleDetectionPixels = 2.5f;
// ... but to no less than this scale of the image.
constexpr double kMinKnownModuleScale = 0.125;
// Pieces of an edge shorter than this (pixels) are not joined into sides.
constexpr float kMinPiecePixels = 5.0f;
// Pieces of one edge cut apart by a scratch or a speck are joined when
// they run within this many degrees of each other, the ends of each lie
// within this many pixels of the other's line, and the gap between them is
// at most this many pixels.
constexpr float kJoinDegrees = 6.0f, kJoinOffsetPixels = 1.5f, kJoinGapPixels = 12.0f;
// The two sides meet at no sharper angle than this (degrees off a right
// angle): the tilts read put a finder's corner within it.
constexpr float kMaxSkewDegrees = 40.0f;
// A side's near end lies within this many pixels, plus this share of its
// length, of where the two sides' lines meet; one of the two sides may
// stop short by up to the larger share (a shadow or glare over the corner
// takes the step out of one side's end while the other, across the light,
// keeps it).
constexpr float kCornerGapPixels = 4.0f, kCornerGapShare = 0.2f, kLooseCornerGapShare = 0.75f;
// The long side is at most this many times the short one (the longest
// rectangular symbols, with room for a short side cut by a scratch).
constexpr float kMaxSideRatio = 10.0f;
// A side's edge: the gray levels this many pixels to either side.
constexpr float kEdgeProbePixels = 1.5f;
// The least step in gray across a side, on average over its length.
constexpr float kMinEdgeStep = 6.0f;
// Points read along each side: for its step and for the bar's thickness.
constexpr int kSidePoints = 9;
// The share of a side's points whose step has the side's sign: a side
// that is an edge for only part of its length is a line crossing it.
constexpr float kMinSolidShare = 0.7f;
// The module: this quantile of the bar thickness read across both sides
// (data modules beside the bar make some runs longer, none shorter).
constexpr float kThicknessQuantile = 0.3f;
// The finder's sides are at least this many modules long.
constexpr float kMinSideModules = 5.0f;
// The area inside the L holds data: of points on an even grid over it
// (this many a side, clear of the bars), between these shares are on the
// bars' side of the level between bar and outside. A solid block of ink,
// or the corner of a frame drawn as a line, is no finder.
constexpr int kInsidePoints = 8;
constexpr float kMinInsideShare = 0.05f, kMaxInsideShare = 0.95f;
// Candidates whose corners lie within this many modules of a kept one's,
// with the same turn, are the same finder found from other pieces.
constexpr float kSameCornerModules = 1.5f;
// At most this many candidates per image, longest short side first.
constexpr size_t kMaxCandidates = 24;

struct Segment {
    cv::Point2f a, b;
    float length = 0;
    cv::Point2f darkNormal;  // unit, toward the side that is darker
};

float norm(cv::Point2f p) { return std::sqrt(p.dot(p)); }

// The detector at the scale given, per thread as the binarization's
// buffers: it keeps its work images from call to call at one scale.
cv::LineSegmentDetector& detectorAt(double scale) {
    thread_local cv::Ptr<cv::LineSegmentDetector> detector;
    thread_local double detectorScale = 0;
    if (detector.empty() || scale != detectorScale) {
        detector = cv::createLineSegmentDetector(cv::LSD_REFINE_NONE, scale);
        detectorScale = scale;
    }
    return *detector;
}

// The straight edges of the image long enough to be finder sides, each
// with the side its dark lies on; edges too weak or not an edge all along
// are left out. modulePixels: the module where it is known, else 0.
void edgeSegments(const cv::Mat& gray, std::vector<Segment>* segments, float modulePixels) {
    std::vector<cv::Vec4f> lines;
    if (modulePixels > 0) {
        thread_local cv::Mat halved;
        const cv::Mat even = gray(cv::Rect(0, 0, gray.cols & ~1, gray.rows & ~1));
        cv::resize(even, halved, cv::Size(even.cols / 2, even.rows / 2), 0, 0, cv::INTER_AREA);
        const double scale =
            std::clamp(2.0 * kKnownModuleDetectionPixels / modulePixels, 2.0 * kMinKnownModuleScale, 1.0);
        detectorAt(scale).detect(halved, lines);
        // Halved pixel i covers pixels 2i and 2i + 1.
        for (cv::Vec4f& line : lines)
            for (int k = 0; k < 4; ++k) line[k] = 2.0f * line[k] + 0.5f;
    } else {
        detectorAt(kDetectionScale).detect(gray, lines);
    }
    segments->clear();
    for (const cv::Vec4f& line : lines) {
        Segment s;
        s.a = cv::Point2f(line[0], line[1]);
        s.b = cv::Point2f(line[2], line[3]);
        const cv::Point2f along = s.b - s.a;
        s.length = norm(along);
        if (s.length < kMinPiecePixels) continue;
        const cv::Point2f normal(-along.y / s.length, along.x / s.length);
        float sum = 0;
        int positive = 0;
        for (int i = 0; i < kSidePoints; ++i) {
            const cv::Point2f p = s.a + along * ((static_cast<float>(i) + 0.5f) / kSidePoints);
            const cv::Point2f left = p - normal * kEdgeProbePixels, right = p + normal * kEdgeProbePixels;
            const float step = dmGrayAt(gray, left.x, left.y) - dmGrayAt(gray, right.x, right.y);
            sum += step;
            positive += step > 0 ? 1 : 0;
        }
        const float mean = sum / kSidePoints;
        if (std::fabs(mean) < kMinEdgeStep) continue;
        const int agreeing = mean > 0 ? positive : kSidePoints - positive;
        if (static_cast<float>(agreeing) < kMinSolidShare * kSidePoints) continue;
        s.darkNormal = mean > 0 ? normal : -normal;
        segments->push_back(s);
    }
}

float lineOffset(const Segment& s, cv::Point2f p) {
    return std::fabs(dmCross(s.b - s.a, p - s.a)) / s.length;
}

// Joins t into s when both are pieces of one edge: the same dark side,
// nearly one line, and a short gap between them.
bool join(Segment* s, const Segment& t) {
    const float cosine = std::cos(kJoinDegrees * static_cast<float>(CV_PI) / 180.0f);
    if (s->darkNormal.dot(t.darkNormal) < cosine) return false;
    const Segment& longer = s->length >= t.length ? *s : t;
    const Segment& shorter = s->length >= t.length ? t : *s;
    if (lineOffset(longer, shorter.a) > kJoinOffsetPixels || lineOffset(longer, shorter.b) > kJoinOffsetPixels)
        return false;
    // Positions along the longer piece: the shorter one lies beyond an end
    // by at most the gap (or overlaps it).
    const cv::Point2f unit = (longer.b - longer.a) * (1.0f / longer.length);
    const float p = (shorter.a - longer.a).dot(unit), q = (shorter.b - longer.a).dot(unit);
    const float lo = std::min(p, q), hi = std::max(p, q);
    if (lo > longer.length + kJoinGapPixels || hi < -kJoinGapPixels) return false;
    const float from = std::min(0.0f, lo), to = std::max(longer.length, hi);
    Segment joined = longer;
    joined.a = longer.a + unit * from;
    joined.b = longer.a + unit * to;
    joined.length = to - from;
    *s = joined;
    return true;
}

// Pieces of one edge joined into one segment, until no two join.
void joinPieces(std::vector<Segment>* segments) {
    bool joined = true;
    while (joined) {
        joined = false;
        for (size_t i = 0; i < segments->size(); ++i)
            for (size_t j = i + 1; j < segments->size(); ++j) {
                if (!join(&(*segments)[i], (*segments)[j])) continue;
                (*segments)[j] = segments->back();
                segments->pop_back();
                joined = true;
                --j;
            }
    }
    segments->erase(std::remove_if(segments->begin(), segments->end(),
                                   [](const Segment& s) { return s.length < kMinSidePixels; }),
                    segments->end());
}

// Where the lines through two segments meet; false when they run nearly
// parallel.
bool meet(const Segment& s, const Segment& t, cv::Point2f* corner) {
    const cv::Point2f ds = s.b - s.a, dt = t.b - t.a;
    const float d = dmCross(ds, dt);
    if (std::fabs(d) < 1e-6f * s.length * t.length) return false;
    *corner = s.a + ds * (dmCross(t.a - s.a, dt) / d);
    return true;
}

// The segment's end away from the corner, and how far short of the corner
// its near end stops, as a share of its length (beyond the fixed gap).
cv::Point2f farEnd(const Segment& s, cv::Point2f corner, float* gapShare) {
    const float da = norm(s.a - corner), db = norm(s.b - corner);
    *gapShare = std::max(0.0f, std::min(da, db) - kCornerGapPixels) / s.length;
    return da < db ? s.b : s.a;
}

// The thickness of the bar along one side, from corner to end, at points
// spread over it: the run inward from the edge over which the gray stays
// on the bar's side of the level between the bar and the outside.
void barRuns(const cv::Mat& gray, cv::Point2f corner, cv::Point2f end, cv::Point2f inward, bool dark, float maxRun,
             std::vector<float>* runs) {
    const cv::Point2f along = end - corner;
    for (int i = 1; i < kSidePoints; ++i) {
        const cv::Point2f p = corner + along * (static_cast<float>(i) / kSidePoints);
        const cv::Point2f out = p - inward * kEdgeProbePixels, in = p + inward * kEdgeProbePixels;
        const float outside = dmGrayAt(gray, out.x, out.y), bar = dmGrayAt(gray, in.x, in.y);
        if (dark ? bar >= outside : bar <= outside) continue;
        const float level = 0.5f * (outside + bar);
        float run = kEdgeProbePixels;
        for (; run < maxRun; run += 0.5f) {
            const cv::Point2f q = p + inward * run;
            const float value = dmGrayAt(gray, q.x, q.y);
            if (dark ? value > level : value < level) break;
        }
        if (run < maxRun) runs->push_back(run);
    }
}

// Whether the parallelogram the L spans (corner, sides us and ut) holds a
// mix of both colours beyond the bars: the level is midway between the
// bar just inside the corner and the outside just beyond it.
bool holdsData(const cv::Mat& gray, cv::Point2f corner, cv::Point2f us, cv::Point2f ut, bool dark, float module) {
    const cv::Point2f diagonal = (us * (1.0f / norm(us)) + ut * (1.0f / norm(ut)));
    const cv::Point2f in = corner + diagonal * (0.5f * module), out = corner - diagonal * (1.5f * module);
    const float bar = dmGrayAt(gray, in.x, in.y), outside = dmGrayAt(gray, out.x, out.y);
    if (dark ? bar >= outside : bar <= outside) return false;
    const float level = 0.5f * (bar + outside);
    // From past the bars (one module and a half in) to the far sides.
    const float startS = std::min(0.5f, 1.5f * module / norm(ut)), startT = std::min(0.5f, 1.5f * module / norm(us));
    int onBarSide = 0;
    for (int i = 0; i < kInsidePoints; ++i)
        for (int j = 0; j < kInsidePoints; ++j) {
            const float a = startT + (1.0f - startT) * (static_cast<float>(i) + 0.5f) / kInsidePoints;
            const float b = startS + (1.0f - startS) * (static_cast<float>(j) + 0.5f) / kInsidePoints;
            const cv::Point2f p = corner + us * a + ut * b;
            const float value = dmGrayAt(gray, p.x, p.y);
            onBarSide += (dark ? value < level : value > level) ? 1 : 0;
        }
    const float share = static_cast<float>(onBarSide) / (kInsidePoints * kInsidePoints);
    return share >= kMinInsideShare && share <= kMaxInsideShare;
}

struct Found {
    FinderCandidate finder;
    bool dark = true;
    float shortSide = 0;
};

// The finder two segments make, if they make one.
bool pairToFinder(const cv::Mat& gray, const Segment& s, const Segment& t, Found* found) {
    cv::Point2f corner;
    if (!meet(s, t, &corner)) return false;
    float gapS = 0, gapT = 0;
    const cv::Point2f endS = farEnd(s, corner, &gapS), endT = farEnd(t, corner, &gapT);
    if (std::min(gapS, gapT) > kCornerGapShare || std::max(gapS, gapT) > kLooseCornerGapShare) return false;
    const cv::Point2f us = endS - corner, ut = endT - corner;
    const float ls = norm(us), lt = norm(ut);
    if (std::min(ls, lt) < kMinSidePixels || std::max(ls, lt) > kMaxSideRatio * std::min(ls, lt)) return false;
    const float cosine = us.dot(ut) / (ls * lt);
    if (std::fabs(cosine) > std::sin(kMaxSkewDegrees * static_cast<float>(CV_PI) / 180.0f)) return false;
    // Both sides' dark toward the other side (a dark bar) or both away.
    const float sDark = s.darkNormal.dot(ut), tDark = t.darkNormal.dot(us);
    if ((sDark > 0) != (tDark > 0)) return false;
    const bool dark = sDark > 0;
    // Inward across each side: toward the other side.
    const cv::Point2f inS = dark ? s.darkNormal : -s.darkNormal;
    const cv::Point2f inT = dark ? t.darkNormal : -t.darkNormal;
    std::vector<float> runs;
    const float maxRun = 0.25f * std::min(ls, lt);
    barRuns(gray, corner, endS, inS, dark, maxRun, &runs);
    barRuns(gray, corner, endT, inT, dark, maxRun, &runs);
    if (runs.size() < static_cast<size_t>(kSidePoints - 1)) return false;  // under half the points
    const auto at = runs.begin() + static_cast<std::ptrdiff_t>(kThicknessQuantile * static_cast<float>(runs.size() - 1));
    std::nth_element(runs.begin(), at, runs.end());
    const float module = *at;
    if (std::min(ls, lt) < kMinSideModules * module) return false;
    if (!holdsData(gray, corner, us, ut, dark, module)) return false;
    // Upright, the left side runs up from the finder corner and the bottom
    // side to the right: on the screen's axes (y down) up x right > 0.
    const bool sIsLeft = dmCross(us, ut) > 0;
    FinderCandidate& f = found->finder;
    f.corners[DM_BOTTOM_LEFT] = corner;
    f.corners[DM_TOP_LEFT] = sIsLeft ? endS : endT;
    f.corners[DM_BOTTOM_RIGHT] = sIsLeft ? endT : endS;
    f.corners[DM_TOP_RIGHT] = endS + endT - corner;
    f.modulePixels = module;
    found->dark = dark;
    found->shortSide = std::min(ls, lt);
    return true;
}

bool sameFinder(const Found& p, const Found& q) {
    if (p.dark != q.dark) return false;
    const float reach = kSameCornerModules * std::max(p.finder.modulePixels, q.finder.modulePixels);
    for (int i = 0; i < 4; ++i)
        if (norm(p.finder.corners[i] - q.finder.corners[i]) > reach) return false;
    return true;
}

}  // namespace

void dmFindGradientFinders(const cv::Mat& gray, std::vector<FinderCandidate>* dark,
                           std::vector<FinderCandidate>* light, float modulePixels) {
    dark->clear();
    light->clear();
    // An image narrower than two shortest sides holds no finder to find.
    if (static_cast<float>(std::min(gray.rows, gray.cols)) < 2 * kMinSidePixels) return;
    std::vector<Segment> segments;
    edgeSegments(gray, &segments, modulePixels);
    joinPieces(&segments);
    std::vector<Found> found;
    for (size_t i = 0; i < segments.size(); ++i)
        for (size_t j = i + 1; j < segments.size(); ++j) {
            Found f;
            if (pairToFinder(gray, segments[i], segments[j], &f)) found.push_back(f);
        }
    std::stable_sort(found.begin(), found.end(), [](const Found& p, const Found& q) { return p.shortSide > q.shortSide; });
    std::vector<Found> kept;
    for (const Found& f : found) {
        if (kept.size() >= kMaxCandidates) break;
        if (std::none_of(kept.begin(), kept.end(), [&](const Found& k) { return sameFinder(f, k); })) kept.push_back(f);
    }
    for (const Found& f : kept) (f.dark ? dark : light)->push_back(f.finder);
}
