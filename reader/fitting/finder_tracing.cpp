// Finder tracing: the convex hull of every dark region large enough to be a
// symbol, and the test for the L-shaped finder at each corner of the hull:
// the two hull sides that meet there are solid dark just inside, and the
// two other sides of the parallelogram they span alternate between dark and
// light. Only the L itself is sure to be one connected region: the data
// modules and the timing modules farther from it often stand apart, so the
// rest of the hull says little about the symbol's outline.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A symbol is at least 10 modules of at least one pixel, seen at a slant.
constexpr int kMinSymbolPixels = 10;
// The finders kept per image, largest first: as many as symbols fit in it,
// one per square of this many pixels a side (a 10 x 10 symbol of two-pixel
// modules with a one-module quiet zone, and a little room), and never fewer
// than the other way keeps. Clutter that passes the finder tests costs the
// fitting of each of its finders; a sheet of labels or a rack of tubes needs
// every symbol's.
constexpr int kPixelsPerFinder = 32;
// Hull points closer than this share of the hull's size (the root of its
// area), within the pixel bounds, to the line through their neighbours
// carry no shape: blur rounds corners by a pixel or two, which matters on
// small symbols only.
constexpr double kHullTolerance = 0.04, kMinHullTolerance = 1.0, kMaxHullTolerance = 2.0;
// Hull corners where the outline turns by less than this (sine of the
// angle) lie on a straight side.
constexpr float kMinTurnSine = 0.17f;
// A hull side shorter than this share of both its neighbours is a corner
// that blur cut off. Blur cuts by about a module whatever the side, and the
// short side of a long thin symbol (its neighbours at least the thin ratio
// apart, the short one as long as a symbol's side can be) is only 8
// modules: there the larger share of the short neighbour holds.
constexpr float kChamferShare = 0.2f;
constexpr float kThinShapeRatio = 5.0f;
constexpr float kThinChamferShare = 0.45f;
// ...and lies within this many cut lengths of both its ends.
constexpr float kCutReach = 1.0f;
// Hull sides at least this share of the hull's perimeter, or of its
// narrower extent (the short side of a long thin symbol is a small share
// of the perimeter), are long; where the gap between two consecutive long
// sides is shorter than this share of both, it may be a finder corner
// rounded or cut off further than blur does: the L is also tried where the
// long sides meet.
constexpr float kLongSideShare = 0.08f;
constexpr float kLongExtentShare = 0.6f;
constexpr float kSkipShare = 0.35f;
// A region whose hull is a quadrilateral that its rows fill to at least
// this share is a plain box, bar or blob: its outline is its hull, so no L
// hides on it that the hull's corners missed.
constexpr double kPlainFill = 0.9;
// Light regions are searched in the box of each large hole of the dark
// regions widened by this many pixels and this share of its longer side.
constexpr int kMinHoleReach = 2;
constexpr float kHoleReachShare = 0.1f;
// The finder's sides: within this ratio of lengths (the longest rectangle,
// the 8 x 144 extension size, is 18 : 1, seen at a slant), and at an angle
// whose cosine is at most this (perspective turns the right angle by up to
// about 50 degrees).
constexpr float kMaxNeighbourRatio = 24.0f;
constexpr float kMaxCornerCosine = 0.75f;
// The share of a side that is probed: its ends may be a little off.
constexpr float kProbeFrom = 0.1f, kProbeTo = 0.9f;
// A long timing side is probed over the share nearer the finder only: the
// far corner is a guess that perspective may move by several modules, and
// the guessed side drifts off the true one towards it. Short sides (fewer
// modules than kLongTimingModules) show too few modules in that share.
constexpr float kTimingProbeTo = 0.6f;
constexpr float kLongTimingModules = 12.0f;
// A solid side is at least this share dark along one of the lines this many
// pixels inside it: within the bar even for modules of two pixels.
constexpr float kSolidInsets[] = {1.0f, 2.0f, 3.0f};
constexpr float kSolidShare = 0.85f;
// The finder bars' thickness, the module size, is measured across them at
// this many points per bar, in steps of this many pixels, up to this share
// of the shorter bar; their narrowest agreed one is a module.
constexpr int kThicknessPoints = 12;
constexpr float kThicknessStep = 0.5f;
constexpr float kMaxBarShare = 0.3f;
constexpr float kMaxBarOffset = 1.5f;
// An alternating side is probed at these depths in modules (the bars'
// thickness), about the middle of its timing row. Along one of them it
// changes between dark and light at least this often and at least this
// share of once per module, and is neither mostly dark nor mostly light.
constexpr float kTimingDepths[] = {0.35f, 0.5f, 0.65f};
constexpr int kMinTimingTransitions = 3;
constexpr float kMinTimingShare = 0.4f;
constexpr float kTimingDarkMin = 0.2f, kTimingDarkMax = 0.8f;
// Perspective keeps each timing side shorter than this many times the
// finder side opposite it. A far corner that does not (a hull corner beyond
// a short side that data bulging the outline cut off next to the finder
// corner) gives a timing side across the data, which shows runs of one
// module too. (A far guess too near shows few runs and loses anyway.)
constexpr float kMaxOppositeRatio = 3.0f;
// A run of one module is this many modules long, give or take perspective
// and the bi-level image's ragged edges.
constexpr float kRunMin = 0.4f, kRunMax = 1.7f;
// The median of at most this many runs gives a timing side's module length.
constexpr int kMaxMeasuredRuns = 64;
// Timing modules shorter than this share of the bars' thickness say the
// bars were measured where the data beside them is dark (two modules or
// more): the timing patterns' module is the module then. Perspective alone
// shortens them less.
constexpr float kThickBarShare = 0.65f;
// Far corner guesses nearer than this to an earlier one are the same.
constexpr float kSameGuessPixels = 1e-3f;

float distance(cv::Point2f a, cv::Point2f b) { return static_cast<float>(std::hypot(a.x - b.x, a.y - b.y)); }

// Where the line through a, b meets the line through c, d; false when they
// are nearly parallel.
bool meet(cv::Point2f a, cv::Point2f b, cv::Point2f c, cv::Point2f d, cv::Point2f* x) {
    const LineEquation first = dmLineThrough(cvPoint2D32f(a.x, a.y), cvPoint2D32f(b.x, b.y));
    const LineEquation second = dmLineThrough(cvPoint2D32f(c.x, c.y), cvPoint2D32f(d.x, d.y));
    CvPoint2D32f p;
    if (dmIntersectLines(first, second, &p) != 0) return false;
    *x = cv::Point2f(p.x, p.y);
    return true;
}

// The bi-level image at the pixel nearest p; beyond the image all is light.
bool darkAt(const cv::Mat& bilevel, cv::Point2f p) {
    if (!(p.x > -0.5f && p.y > -0.5f && p.x < static_cast<float>(bilevel.cols) - 0.5f &&
          p.y < static_cast<float>(bilevel.rows) - 0.5f))
        return false;
    return bilevel.at<unsigned char>(cvRound(p.y), cvRound(p.x)) != 0;
}

struct LineProbe {
    float darkShare = 0;
    int transitions = 0;
    int moduleRuns = 0;    // whole runs (not those at the ends) about one module long
    float runPixels = 0;   // the median length of those runs
};

// The dark share, the dark/light changes and the runs about `module`
// pixels long along the line at `inset` pixels inside the side from `from`
// to `to`, over its probed share.
LineProbe probeLine(const cv::Mat& bilevel, cv::Point2f from, cv::Point2f to, cv::Point2f inward, float inset,
                    float module, float probeTo = kProbeTo, float minDarkShare = 0) {
    const cv::Point2f along = to - from;
    const float probed = std::sqrt(along.dot(along)) * (probeTo - kProbeFrom);
    const int steps = std::max(4, static_cast<int>(probed));
    const float stepPixels = probed / static_cast<float>(steps);
    int dark = 0, transitions = 0, previous = -1, run = 0, moduleRuns = 0;
    float runs[kMaxMeasuredRuns];
    // A line whose ends lie a pixel or more inside the image lies inside
    // all along: its pixels are read without the test at every step.
    const cv::Point2f first = from + along * kProbeFrom + inward * inset;
    const cv::Point2f last = from + along * probeTo + inward * inset;
    const float right = static_cast<float>(bilevel.cols) - 1.5f, bottom = static_cast<float>(bilevel.rows) - 1.5f;
    const bool inside = std::min(first.x, last.x) >= 0.5f && std::min(first.y, last.y) >= 0.5f &&
                        std::max(first.x, last.x) <= right && std::max(first.y, last.y) <= bottom;
    // Light beyond the share allowed: the rest cannot make up for it. A
    // count of light points exceeds the allowance exactly when it exceeds
    // the allowance's whole part.
    const int mostLight = static_cast<int>(std::floor((1.0f - minDarkShare) * static_cast<float>(steps + 1)));
    for (int i = 0; i <= steps; ++i) {
        const float t = kProbeFrom + (probeTo - kProbeFrom) * static_cast<float>(i) / static_cast<float>(steps);
        const cv::Point2f p = from + along * t + inward * inset;
        const int isDark =
            (inside ? bilevel.ptr<unsigned char>(cvRound(p.y))[cvRound(p.x)] != 0 : darkAt(bilevel, p)) ? 1 : 0;
        dark += isDark;
        if (i + 1 - dark > mostLight) break;
        if (previous >= 0 && isDark != previous) {
            const float length = static_cast<float>(run) * stepPixels;
            if (transitions > 0 && length >= kRunMin * module && length <= kRunMax * module) {
                if (moduleRuns < kMaxMeasuredRuns) runs[moduleRuns] = length;
                ++moduleRuns;
            }
            ++transitions;
            run = 0;
        }
        ++run;
        previous = isDark;
    }
    LineProbe probe;
    probe.darkShare = static_cast<float>(dark) / static_cast<float>(steps + 1);
    probe.transitions = transitions;
    probe.moduleRuns = moduleRuns;
    const int measured = std::min(moduleRuns, kMaxMeasuredRuns);
    if (measured > 0) {
        std::nth_element(runs, runs + measured / 2, runs + measured);
        probe.runPixels = runs[measured / 2];
    }
    return probe;
}

// Solid: dark along one of the shallow probe lines (deeper ones may run
// through a row of data that happens to be dark).
bool isSolid(const cv::Mat& bilevel, cv::Point2f from, cv::Point2f to, cv::Point2f inward) {
    for (float inset : kSolidInsets)
        if (probeLine(bilevel, from, to, inward, inset, 1.0f, kProbeTo, kSolidShare).darkShare >= kSolidShare)
            return true;
    return false;
}

struct TimingProbe {
    int runs = 0;            // one-module runs, 0 when the side does not alternate
    float runPixels = 0;     // their median length
};

// The one-module runs along the middle of the timing row (a module thick)
// that runs along the side, up to probeTo of its length, at the depth that
// shows the most of them.
TimingProbe timingRuns(const cv::Mat& bilevel, cv::Point2f from, cv::Point2f to, cv::Point2f inward, float module,
                       float probeTo) {
    const float probed = (probeTo - kProbeFrom) * distance(from, to);
    const int needed = std::max(kMinTimingTransitions, static_cast<int>(kMinTimingShare * probed / module));
    TimingProbe best;
    for (float depth : kTimingDepths) {
        const LineProbe p = probeLine(bilevel, from, to, inward, std::max(1.0f, depth * module), module, probeTo);
        if (p.transitions >= needed && p.darkShare >= kTimingDarkMin && p.darkShare <= kTimingDarkMax &&
            p.moduleRuns > best.runs) {
            best.runs = p.moduleRuns;
            best.runPixels = p.runPixels;
        }
    }
    return best;
}

// timingRuns over the share of the side nearer the finder, or, for a short
// side that shows too few modules there, over most of it.
TimingProbe timingRuns(const cv::Mat& bilevel, cv::Point2f from, cv::Point2f to, cv::Point2f inward, float module) {
    const TimingProbe probe = timingRuns(bilevel, from, to, inward, module, kTimingProbeTo);
    if (probe.runs > 0 || distance(from, to) >= kLongTimingModules * module) return probe;
    return timingRuns(bilevel, from, to, inward, module, kProbeTo);
}

// Dark runs across a solid side, from its outline inward, at evenly spaced
// points; appended to runs, in pixels.
void barRuns(const cv::Mat& bilevel, cv::Point2f from, cv::Point2f to, cv::Point2f inward, float limit,
             std::vector<float>* runs) {
    for (int i = 0; i < kThicknessPoints; ++i) {
        const float t = kProbeFrom + (kProbeTo - kProbeFrom) * (static_cast<float>(i) + 0.5f) / kThicknessPoints;
        const cv::Point2f base = from + (to - from) * t;
        auto dark = [&](float depth) { return darkAt(bilevel, base + inward * depth); };
        // Between hull corners the side may pass just outside the dark
        // pixels: the bar starts at the first dark one.
        float start = 0;
        while (start <= kMaxBarOffset && !dark(start)) start += kThicknessStep;
        if (start > kMaxBarOffset) continue;
        float depth = start;
        while (depth < limit && dark(depth)) depth += kThicknessStep;
        // The outline runs through the outermost dark pixels' centres.
        runs->push_back(depth - start + 0.5f);
    }
}


}  // namespace

const char* dmFinderCheckName(int32_t check) {
    switch (check) {
        case DM_FINDER_FOUND: return "found";
        case DM_FINDER_SMALL: return "small";
        case DM_FINDER_MISSHAPEN: return "misshapen";
        case DM_FINDER_NO_L: return "no L";
    }
    return "unknown finder check";
}

int dmCheckCorner(const cv::Mat& bilevel, cv::Point2f before, cv::Point2f corner, cv::Point2f after,
                  const cv::Point2f* farGuesses, int guessCount, FinderCandidate* candidate, float* score) {
    const float sideA = distance(before, corner), sideB = distance(corner, after);
    if (sideA < kMinSymbolPixels || sideB < kMinSymbolPixels) return DM_FINDER_SMALL;
    if (std::max(sideA, sideB) > kMaxNeighbourRatio * std::min(sideA, sideB)) return DM_FINDER_MISSHAPEN;
    // Between the sides an angle that perspective can make of a right one.
    const float cosine = (before - corner).dot(after - corner) / (sideA * sideB);
    if (std::fabs(cosine) > kMaxCornerCosine) return DM_FINDER_MISSHAPEN;
    const cv::Point2f centre = (before + after) * 0.5f;
    auto inwardOf = [&](cv::Point2f from, cv::Point2f to) {
        cv::Point2f normal(-(to.y - from.y), to.x - from.x);
        normal *= 1.0f / std::max(1e-6f, std::sqrt(normal.dot(normal)));
        return normal.dot(centre - from) < 0 ? -normal : normal;
    };
    if (!isSolid(bilevel, corner, before, inwardOf(corner, before))) return DM_FINDER_NO_L;
    if (!isSolid(bilevel, corner, after, inwardOf(corner, after))) return DM_FINDER_NO_L;
    // A box, a bar or a frame: the sides opposite the solid ones are solid too.
    const cv::Point2f parallelogram = before + after - corner;
    if (isSolid(bilevel, before, parallelogram, inwardOf(before, parallelogram)) &&
        isSolid(bilevel, after, parallelogram, inwardOf(after, parallelogram)))
        return DM_FINDER_NO_L;
    // The bars are one module thick where the module beside them is light,
    // which holds for a good share of their length.
    std::vector<float> runs;
    runs.reserve(2 * kThicknessPoints);
    const float limit = kMaxBarShare * std::min(sideA, sideB);
    barRuns(bilevel, corner, before, inwardOf(corner, before), limit, &runs);
    barRuns(bilevel, corner, after, inwardOf(corner, after), limit, &runs);
    if (runs.empty()) return DM_FINDER_NO_L;
    const float thickness = dmOneModuleWidth(runs);
    // The far corner that shows the timing patterns best: the most runs of
    // one module (data, or a line that cuts across it, has runs of any
    // length).
    int best = 0;
    float timingModule = 0;
    cv::Point2f far;
    for (int g = 0; g < guessCount; ++g) {
        const cv::Point2f guess = farGuesses[g];
        if (distance(after, guess) > kMaxOppositeRatio * sideA || distance(before, guess) > kMaxOppositeRatio * sideB)
            continue;
        // The guesses coincide where the hull is a quadrilateral (its
        // opposite corner three times over): probed once, they score alike.
        bool probed = false;
        for (int e = 0; e < g && !probed; ++e) probed = distance(farGuesses[e], guess) < kSameGuessPixels;
        if (probed) continue;
        const TimingProbe a = timingRuns(bilevel, before, guess, inwardOf(before, guess), thickness);
        if (a.runs == 0) continue;
        const TimingProbe b = timingRuns(bilevel, after, guess, inwardOf(after, guess), thickness);
        if (b.runs == 0 || a.runs + b.runs <= best) continue;
        best = a.runs + b.runs;
        far = guess;
        timingModule = (a.runPixels * static_cast<float>(a.runs) + b.runPixels * static_cast<float>(b.runs)) /
                       static_cast<float>(best);
    }
    if (best == 0) return DM_FINDER_NO_L;
    const float module = timingModule < kThickBarShare * thickness ? timingModule : thickness;

    // Upright, the left side runs up from the finder corner and the bottom
    // side to the right: on the screen's axes (y down) up x right > 0.
    const bool beforeIsLeft = dmCross(before - corner, after - corner) > 0;
    candidate->corners[DM_BOTTOM_LEFT] = corner;
    candidate->corners[DM_TOP_RIGHT] = far;
    candidate->corners[DM_TOP_LEFT] = beforeIsLeft ? before : after;
    candidate->corners[DM_BOTTOM_RIGHT] = beforeIsLeft ? after : before;
    candidate->modulePixels = module;
    if (score) *score = static_cast<float>(best);
    return DM_FINDER_FOUND;
}

void dmHullSides(const std::vector<cv::Point>& hull, std::vector<cv::Point2f>* corners) {
    std::vector<cv::Point2f>& p = *corners;
    p.clear();
    const int n = static_cast<int>(hull.size());
    if (n < 3) return;
    // A hull corner whose sides turn by less than the merge angle lies on
    // one straight side of the shape: it is no corner.
    for (int i = 0; i < n; ++i) {
        const cv::Point2f before(hull[static_cast<size_t>((i + n - 1) % n)]);
        const cv::Point2f at(hull[static_cast<size_t>(i)]);
        const cv::Point2f after(hull[static_cast<size_t>((i + 1) % n)]);
        const cv::Point2f in = at - before, out = after - at;
        const float turn = std::fabs(dmCross(in, out)) / std::max(1e-6f, distance(before, at) * distance(at, after));
        if (turn > kMinTurnSine || in.dot(out) < 0) p.push_back(at);
    }
    // Blur rounds the corners off: a side much shorter than both its
    // neighbours is a cut corner, restored where the neighbours meet.
    for (bool merged = true; merged && p.size() > 3;) {
        merged = false;
        const int m = static_cast<int>(p.size());
        for (int i = 0; i < m; ++i) {
            const cv::Point2f before = p[static_cast<size_t>((i + m - 1) % m)], a = p[static_cast<size_t>(i)];
            const cv::Point2f b = p[static_cast<size_t>((i + 1) % m)], after = p[static_cast<size_t>((i + 2) % m)];
            const float cut = distance(a, b);
            const float shorter = std::min(distance(before, a), distance(b, after));
            const float longer = std::max(distance(before, a), distance(b, after));
            const bool thin = longer >= kThinShapeRatio * shorter && shorter >= kMinSymbolPixels;
            const float shortShare = thin ? kThinChamferShare : kChamferShare;
            if (cut > kChamferShare * longer || cut > shortShare * shorter) continue;
            cv::Point2f x;
            if (!meet(before, a, b, after, &x) || (x - a).dot(a - before) < 0 || (x - b).dot(after - b) > 0) continue;
            // A cut corner lies near both its ends.
            if (distance(x, a) > kCutReach * cut || distance(x, b) > kCutReach * cut) continue;
            p[static_cast<size_t>(i)] = x;
            p.erase(p.begin() + (i + 1) % m);
            merged = true;
            break;
        }
    }
}

namespace {

// Tests the L with its corner at `corner`, its sides ending at before and
// after, and the hull corners beyond those ends; keeps the L whose timing
// sides alternate most regularly.
void testCorner(const cv::Mat& bilevel, cv::Point2f before, cv::Point2f corner, cv::Point2f after,
                cv::Point2f beyondBefore, cv::Point2f beyondAfter, float* bestScore, FinderCandidate* best) {
    // The far corner completes the parallelogram, or lies where the hull's
    // sides next to the L meet (perspective), or is one of the hull corners
    // beyond them: whichever shows the timing patterns best.
    cv::Point2f guesses[4] = {before + after - corner};
    int guessCount = 1;
    if (meet(before, beyondBefore, after, beyondAfter, &guesses[guessCount])) ++guessCount;
    guesses[guessCount++] = beyondAfter;
    guesses[guessCount++] = beyondBefore;
    FinderCandidate candidate;
    float score = 0;
    if (dmCheckCorner(bilevel, before, corner, after, guesses, guessCount, &candidate, &score) != DM_FINDER_FOUND)
        return;
    if (score > *bestScore) {
        *bestScore = score;
        *best = candidate;
    }
}

// The row ends of a region (first and last pixel of each row, rows from
// the top) that can be corners of its convex hull, in their order: on each
// side, the points of that side's convex chain, those on a straight
// stretch included. The hull of these is the hull of all, found at a
// fraction of the sorting: a large region has thousands of row ends and
// a few dozen on its hull.
void hullCandidates(const std::vector<cv::Point>& ends, std::vector<cv::Point>* candidates) {
    // Each chain as indices into ends; the row's first pixel is followed by
    // its last one unless the row is one pixel.
    thread_local std::vector<int> left, right;
    left.clear();
    right.clear();
    const cv::Point* p = ends.data();
    auto turn = [p](int o, int a, int b) {
        return static_cast<int64_t>(p[a].x - p[o].x) * (p[b].y - p[o].y) -
               static_cast<int64_t>(p[a].y - p[o].y) * (p[b].x - p[o].x);
    };
    const int n = static_cast<int>(ends.size());
    for (int i = 0; i < n;) {
        const int last = i + 1 < n && p[i + 1].y == p[i].y ? i + 1 : i;
        // The first pixels' chain bulges left, the last pixels' right.
        while (left.size() >= 2 && turn(left[left.size() - 2], left.back(), i) > 0) left.pop_back();
        left.push_back(i);
        while (right.size() >= 2 && turn(right[right.size() - 2], right.back(), last) < 0) right.pop_back();
        right.push_back(last);
        i = last + 1;
    }
    // Both in their order in ends, a one-pixel row's point once.
    candidates->clear();
    size_t a = 0, b = 0;
    while (a < left.size() || b < right.size()) {
        const int next = b == right.size() || (a < left.size() && left[a] <= right[b]) ? left[a] : right[b];
        candidates->push_back(p[next]);
        if (a < left.size() && left[a] == next) ++a;
        if (b < right.size() && right[b] == next) ++b;
    }
}

// The pixels of the rows of a region given by its row ends (first and
// last pixel of each row, or one pixel alone), gaps within rows included.
double rowSpanArea(const std::vector<cv::Point>& rowEnds) {
    double area = 0;
    for (size_t i = 0; i < rowEnds.size(); ++i) {
        if (i + 1 < rowEnds.size() && rowEnds[i + 1].y == rowEnds[i].y) {
            area += rowEnds[i + 1].x - rowEnds[i].x + 1;
            ++i;
        } else {
            area += 1;
        }
    }
    return area;
}

// The best L-shaped finder on the hull of one region (given by its row
// ends), probing the bi-level image; false when none passes, with *plain
// (when given) whether the region is a plain box or blob (kPlainFill).
bool bestFinderOf(const cv::Mat& bilevel, const std::vector<cv::Point>& rowEnds, FinderCandidate* best,
                  bool* plain = nullptr) {
    // Kept per thread: a frame has hundreds of regions, and fresh buffers
    // for each cost more than its hull.
    thread_local std::vector<cv::Point> outline, hull, simplified;
    thread_local std::vector<cv::Point2f> c;
    thread_local std::vector<int> longSides;  // side k runs from c[k] to c[k + 1]
    hullCandidates(rowEnds, &outline);
    cv::convexHull(outline, hull);
    const double hullArea = cv::contourArea(hull);
    const double tolerance = std::clamp(kHullTolerance * std::sqrt(hullArea), kMinHullTolerance, kMaxHullTolerance);
    cv::approxPolyDP(hull, simplified, tolerance, true);
    dmHullSides(simplified, &c);
    const int n = static_cast<int>(c.size());
    if (plain != nullptr) *plain = n <= 4 && rowSpanArea(rowEnds) >= kPlainFill * hullArea;
    if (n < 4) return false;
    auto at = [&](int i) { return c[static_cast<size_t>(((i % n) + n) % n)]; };
    float bestScore = 0;
    for (int i = 0; i < n; ++i)
        testCorner(bilevel, at(i - 1), at(i), at(i + 1), at(i - 2), at(i + 2), &bestScore, best);
    // A corner rounded or cut off more than blur does (small modules, a
    // worn print) leaves short hull sides between the finder's two long
    // ones: the long sides meet at the L's corner.
    float perimeter = 0;
    int longEnough = 0;  // sides of at least the least length a long side has
    for (int i = 0; i < n; ++i) {
        const float side = distance(at(i), at(i + 1));
        perimeter += side;
        longEnough += side >= static_cast<float>(kMinSymbolPixels) ? 1 : 0;
    }
    // Fewer than three long sides have no two apart to meet: the extent
    // (the hull's narrowest rectangle) is not needed then.
    if (longEnough < 3) return bestScore > 0;
    const cv::Size2f extent = cv::minAreaRect(c).size;
    const float longSide = std::max(static_cast<float>(kMinSymbolPixels),
                                    std::min(kLongSideShare * perimeter,
                                             kLongExtentShare * std::min(extent.width, extent.height)));
    longSides.clear();
    for (int i = 0; i < n; ++i)
        if (distance(at(i), at(i + 1)) >= longSide) longSides.push_back(i);
    const int m = static_cast<int>(longSides.size());
    for (int j = 0; j < m && m >= 3; ++j) {
        const int a = longSides[static_cast<size_t>(j)], b = longSides[static_cast<size_t>((j + 1) % m)];
        if ((a + 1) % n == b) continue;  // adjacent: the plain corner test had them
        const float gap = distance(at(a + 1), at(b));
        if (gap > kSkipShare * std::min(distance(at(a), at(a + 1)), distance(at(b), at(b + 1)))) continue;
        cv::Point2f x;
        if (!meet(at(a), at(a + 1), at(b), at(b + 1), &x)) continue;
        const int before = longSides[static_cast<size_t>((j + m - 1) % m)];
        const int after = longSides[static_cast<size_t>((j + 2) % m)];
        testCorner(bilevel, at(a), x, at(b + 1), at(before), at(after + 1), &bestScore, best);
    }
    return bestScore > 0;
}

// The most finders an image of this size keeps.
size_t mostFinders(const cv::Mat& bilevel) {
    const size_t squares = static_cast<size_t>(bilevel.cols / kPixelsPerFinder) * static_cast<size_t>(bilevel.rows / kPixelsPerFinder);
    return std::max(static_cast<size_t>(DM_MAX_CANDIDATES), squares);
}

// Appends the found finders, largest first, up to most in all.
void keepLargest(std::vector<std::pair<float, FinderCandidate>>& found, size_t most,
                 std::vector<FinderCandidate>* finders) {
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& f : found) {
        if (finders->size() >= most) break;
        finders->push_back(f.second);
    }
}

float areaOf(const FinderCandidate& finder) {
    const cv::Point2f* q = finder.corners;
    return std::fabs(dmCross(q[DM_TOP_LEFT] - q[DM_BOTTOM_LEFT], q[DM_BOTTOM_RIGHT] - q[DM_BOTTOM_LEFT]));
}

// The region's best finder in *best; where it shows none and is no plain
// shape, its box joins irregular (when given).
bool finderOfRegion(const cv::Mat& bilevel, const MarkedRegion& region, FinderCandidate* best,
                    std::vector<cv::Rect>* irregular) {
    bool plain = true;
    if (bestFinderOf(bilevel, region.rowEnds, best, &plain)) return true;
    if (!plain && irregular != nullptr) irregular->push_back(region.box);
    return false;
}

}  // namespace

void dmTraceFinders(const LocalBinarization& binarization, std::vector<FinderCandidate>* finders,
                    std::vector<cv::Rect>* dots, std::vector<cv::Rect>* irregular, int minRegionSide) {
    finders->clear();
    if (irregular != nullptr) irregular->clear();
    // Regions and their row ends are kept per thread: a frame's reading
    // costs no fresh pages.
    thread_local std::vector<MarkedRegion> regions;
    dmFindMarkedRegions(binarization.bilevel, kMinSymbolPixels, &regions, dots);
    std::vector<std::pair<float, FinderCandidate>> found;
    for (const MarkedRegion& region : regions) {
        if (std::max(region.box.width, region.box.height) < minRegionSide) continue;
        FinderCandidate best;
        if (finderOfRegion(binarization.bilevel, region, &best, irregular)) found.emplace_back(areaOf(best), best);
    }
    keepLargest(found, mostFinders(binarization.bilevel), finders);
}

void dmTraceFindersInTurn(const LocalBinarization& binarization, const std::function<bool(const cv::Rect&)>& skip,
                          const std::function<void(const FinderCandidate&)>& take, std::vector<cv::Rect>* dots,
                          std::vector<cv::Rect>* irregular) {
    if (irregular != nullptr) irregular->clear();
    thread_local std::vector<MarkedRegion> regions;
    thread_local std::vector<std::pair<int, int>> order;  // (-box area, index): largest first, then raster order
    dmFindMarkedRegions(binarization.bilevel, kMinSymbolPixels, &regions, dots);
    order.clear();
    for (size_t i = 0; i < regions.size(); ++i) order.emplace_back(-regions[i].box.area(), static_cast<int>(i));
    std::sort(order.begin(), order.end());
    const size_t most = mostFinders(binarization.bilevel);
    size_t taken = 0;
    for (const auto& entry : order) {
        if (taken >= most) break;
        const MarkedRegion& region = regions[static_cast<size_t>(entry.second)];
        if (skip(region.box)) continue;
        FinderCandidate best;
        if (finderOfRegion(binarization.bilevel, region, &best, irregular)) {
            ++taken;
            take(best);
        }
    }
}

void dmTraceHoles(const cv::Mat& bilevel, std::vector<MarkedRegion>* holes, std::vector<cv::Rect>* dots) {
    dmFindHoles(bilevel, kMinSymbolPixels, holes, dots);
}

void dmTraceFindersInHoles(const cv::Mat& bilevel, const std::vector<MarkedRegion>& holes,
                           std::vector<FinderCandidate>* finders, std::vector<cv::Rect>* irregular) {
    finders->clear();
    if (irregular != nullptr) irregular->clear();
    // The holes that show an L on their own outline, each one's box
    // widened: a light region's 4-connected part is the hole, but the
    // timing modules of a light finder touch it only diagonally and lie
    // just outside, so the finder is taken from the light region's own
    // outline, found in that box.
    const cv::Rect image(0, 0, bilevel.cols, bilevel.rows);
    std::vector<cv::Rect> boxes;
    std::vector<std::pair<float, FinderCandidate>> onHoles;
    for (const MarkedRegion& hole : holes) {
        FinderCandidate onHole;
        if (!bestFinderOf(bilevel, hole.rowEnds, &onHole)) continue;
        onHoles.emplace_back(areaOf(onHole), onHole);
        const cv::Rect& box = hole.box;
        const int reach = kMinHoleReach + cvRound(kHoleReachShare * std::max(box.width, box.height));
        boxes.push_back(cv::Rect(box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach) & image);
    }
    // A box inside another one is searched with it.
    std::vector<cv::Rect> searched;
    for (size_t i = 0; i < boxes.size(); ++i) {
        bool inside = false;
        for (size_t j = 0; j < boxes.size() && !inside; ++j)
            inside = j != i && (boxes[i] & boxes[j]) == boxes[i] && (boxes[i] != boxes[j] || j < i);
        if (!inside) searched.push_back(boxes[i]);
    }
    std::vector<std::pair<float, FinderCandidate>> found;
    std::vector<MarkedRegion> regions;
    for (const cv::Rect& box : searched) {
        if (box.width < kMinSymbolPixels || box.height < kMinSymbolPixels) continue;
        // The regions of the marked pixels within the box, cut at its sides.
        dmFindMarkedRegions(bilevel(box), kMinSymbolPixels, &regions);
        for (MarkedRegion& region : regions) {
            for (cv::Point& p : region.rowEnds) p += box.tl();
            FinderCandidate best;
            bool plain = true;
            if (bestFinderOf(bilevel, region.rowEnds, &best, &plain)) {
                found.emplace_back(areaOf(best), best);
            } else if (!plain && irregular != nullptr) {
                irregular->push_back(region.box + box.tl());
            }
        }
    }
    // The holes' own finders come after those: a second chance where the
    // light region's outline led astray.
    keepLargest(found, mostFinders(bilevel), finders);
    keepLargest(onHoles, mostFinders(bilevel), finders);
}
