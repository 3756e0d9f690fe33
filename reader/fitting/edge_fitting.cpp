// Edge fitting: each side of a candidate is measured in the gray image at
// many points across it, each point placed at subpixel precision where the
// gray level crosses the middle between the dark inside and the light
// outside, and a line is fitted through the points. First the two solid
// finder sides, which show their edge everywhere; their bars are walked to
// their ends and give the module size by their width. Then the timing sides
// are tracked from the bars' ends towards the far corner: they show their
// edge only at their dark modules, while at their light modules the search
// finds an edge a module further in or none, so there the outermost points
// are kept. The four lines meet in the symbol's corners.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Measuring points per module along a side (half as many in a quick fit),
// and their most per side.
constexpr float kPointsPerModule = 2.0f, kQuickPointsPerModule = 1.0f;
constexpr int kMaxPointsPerSide = 96;
// The ends of each side are left out by this many modules: the corners
// round off there.
constexpr float kEndModules = 0.5f;
// Profile across a side: half its length in modules plus pixels (about the
// traced outline or a guessed direction, then about a line fitted to edge
// points already found), and its step in pixels.
constexpr float kFirstWindowModules = 0.8f, kFirstWindowPixels = 1.5f;
constexpr float kSecondWindowModules = 0.5f, kSecondWindowPixels = 1.0f;
// A timing side is tracked from the finder's end with this many measuring
// points per module (two thirds as many in a quick fit: its reading counts
// only where no codeword needed correcting, and a far corner it puts off
// leaves the symbol to the full fit; with half as many, far corners more
// than a module off on small symbols cost reads); its line is first
// refitted after this many modules,
// then each time the tracked stretch grew by the growth factor. Tracking
// ends where no dark module showed for the gap (a light module is one), or
// at this share of the guessed length.
constexpr float kTrackPointsPerModule = 3.0f, kQuickTrackPointsPerModule = 2.0f;
constexpr float kTrackFirstModules = 4.0f, kTrackGrowth = 1.5f;
constexpr float kTrackGapModules = 2.5f, kMaxTrackShare = 2.0f;
// The tracked far corner lies within this share of the two timing sides'
// guessed lengths from the parallelogram's.
constexpr float kMaxFarShiftShare = 0.4f;
constexpr float kProfileStep = 0.5f;
constexpr int kMaxProfile = 256;
// A finder bar ends where light lasts longer than this many modules (or
// pixels, whichever is more) along it; the walk goes at most this share
// beyond the traced corner.
constexpr float kGapModules = 0.6f, kMinGapPixels = 1.5f;
constexpr float kMaxBarWalk = 1.5f;
// The walk starts this many modules before the traced corner and reads the
// bar at these depths, in modules from its outer edge.
constexpr float kWalkBackModules = 2.0f;
constexpr float kBarDepths[2] = {0.3f, 0.55f};
// The quiet zone beside a bar is read this many modules outside its edge;
// the bar counts as dark where it is darker than that by this share of
// the contrast at the finder corner, and its darkest value is looked for
// within this many modules of its edge.
constexpr float kOutsideModules = 0.7f;
constexpr float kBarContrastShare = 0.3f;
constexpr float kBarDarkModules = 0.6f;
// The bars' width is measured at this many points per bar, in steps of
// this many pixels, between these shares of the rough module size (which
// the finder search checked against the timing patterns: a width much
// beyond it is a bar with dark data beside it); with at least the minimum
// count of widths, their narrowest agreed one is a module.
constexpr int kWidthPoints = 12, kMinWidths = 6;
constexpr float kWidthStep = 0.25f;
constexpr float kMinWidthModules = 0.3f, kMaxWidthModules = 1.6f;
// Widths agree with the narrowest of them when they exceed it by at most
// this share; one module takes at least this share of the widths (and at
// least the minimum count) agreeing.
constexpr float kAgreeingWidthShare = 0.3f;
constexpr float kOneModuleShare = 0.15f;
constexpr int kMinAgreeingWidths = 3;
// A side whose ends both lie within this many pixels of an image border
// runs along it.
constexpr float kBorderReach = 2.0f;
// Finder sides shorter than this are no symbol's.
constexpr float kMinSidePixels = 8.0f;
// Plateaus on each side of an edge are looked for within this many modules.
constexpr float kPlateauModules = 0.6f;
// An edge point of a timing side rises by at least this share of the
// finder sides' contrast (a light module shows no real edge), or by this
// many gray levels, far above what sensor noise makes of a light module:
// glare over the timing side takes much of the contrast the finder shows.
constexpr float kTimingEdgeShare = 0.5f, kCertainEdgeRise = 40.0f;
// A finder side's edge rises by at least this many gray levels.
constexpr float kMinEdgeRise = 8.0f;
// Points farther off the fitted line than this share of a module (but at
// least the pixel bound) are outliers.
constexpr float kOutlierModules = 0.25f, kOutlierPixels = 0.75f;
// Sides need at least this many points.
constexpr int kMinSolidPoints = 4, kMinTimingPoints = 3;
// A corner where the fitted sides meet lies at most this far from where the
// bar walk and the tracking put it.
constexpr float kMaxCornerShiftModules = 2.0f, kMaxCornerShiftPixels = 3.0f;
constexpr int kFitRounds = 3;

enum Side { kLeft, kBottom, kTop, kRight };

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
    dmGrayAlong(gray, p + outward * start, outward * kProfileStep, n, profile);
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

// The fit of dmFitSideLine as a point and a unit direction. With outerEdge,
// the first round keeps the points near the outer quartile of their offsets
// across `direction` (the side's direction as known so far): at the light
// timing modules the search finds the edge of the data a module further in,
// and where those points bunch at one end of a stretch, a first
// least-squares line through all points would lean towards them.
bool fitLine(const std::vector<cv::Point2f>& points, cv::Point2f outward, float tolerance, bool outerEdge,
             cv::Point2f* centre, cv::Point2f* direction) {
    // Per thread: a timing side is refitted several times as it is tracked.
    thread_local std::vector<unsigned char> keep;
    thread_local std::vector<float> offsets, sorted;
    keep.assign(points.size(), 1);
    if (outerEdge && !points.empty()) {
        cv::Point2f normal(-direction->y, direction->x);
        if (normal.dot(outward) < 0) normal = -normal;
        offsets.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) offsets[i] = points[i].dot(normal);
        sorted = offsets;
        const size_t k = (sorted.size() * 3) / 4;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(k), sorted.end());
        const float outer = sorted[k];
        for (size_t i = 0; i < points.size(); ++i) keep[i] = std::fabs(offsets[i] - outer) <= tolerance ? 1 : 0;
    }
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
        *centre = cv::Point2f(static_cast<float>(mx), static_cast<float>(my));
        *direction = cv::Point2f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        if (round + 1 == kFitRounds) break;
        cv::Point2f normal(-direction->y, direction->x);
        if (normal.dot(outward) < 0) normal = -normal;
        for (size_t i = 0; i < points.size(); ++i)
            keep[i] = std::fabs((points[i] - *centre).dot(normal)) <= tolerance ? 1 : 0;
    }
    return true;
}

LineEquation lineOf(cv::Point2f centre, cv::Point2f direction) {
    const cv::Point2f a = centre - direction * 100.0f, b = centre + direction * 100.0f;
    return dmLineThrough(cvPoint2D32f(a.x, a.y), cvPoint2D32f(b.x, b.y));
}

void measureSide(const cv::Mat& gray, cv::Point2f from, cv::Point2f to, cv::Point2f outward, float window,
                 float module, bool quick, std::vector<EdgePoint>* points) {
    points->clear();
    const float sideLength = length(to - from);
    const float skip = std::min(0.25f, kEndModules * module / std::max(1.0f, sideLength));
    const float perModule = quick ? kQuickPointsPerModule : kPointsPerModule;
    const int count = std::clamp(static_cast<int>(sideLength / module * perModule), 4, kMaxPointsPerSide);
    points->reserve(static_cast<size_t>(count));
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

cv::Point2f outwardNormal(cv::Point2f from, cv::Point2f to, cv::Point2f centre) {
    cv::Point2f outward(-(to.y - from.y), to.x - from.x);
    outward *= 1.0f / std::max(1e-6f, length(outward));
    return outward.dot(from - centre) < 0 ? -outward : outward;
}

// Fits one side from edge points between from and to; false with too few.
// The image border that a side runs along (both its ends within reach of
// it) as the side's line: a symbol cut by the frame shows no edge there,
// and its edge is the frame's. False when the side runs along no border.
bool borderSide(const cv::Mat& gray, cv::Point2f from, cv::Point2f to, LineEquation* line) {
    const float right = static_cast<float>(gray.cols) - 0.5f, bottom = static_cast<float>(gray.rows) - 0.5f;
    CvPoint2D32f a, b;
    if (from.x < kBorderReach && to.x < kBorderReach) {
        a = cvPoint2D32f(-0.5f, 0.0f), b = cvPoint2D32f(-0.5f, 1.0f);
    } else if (from.y < kBorderReach && to.y < kBorderReach) {
        a = cvPoint2D32f(0.0f, -0.5f), b = cvPoint2D32f(1.0f, -0.5f);
    } else if (from.x > right - kBorderReach && to.x > right - kBorderReach) {
        a = cvPoint2D32f(right, 0.0f), b = cvPoint2D32f(right, 1.0f);
    } else if (from.y > bottom - kBorderReach && to.y > bottom - kBorderReach) {
        a = cvPoint2D32f(0.0f, bottom), b = cvPoint2D32f(1.0f, bottom);
    } else {
        return false;
    }
    *line = dmLineThrough(a, b);
    return true;
}

// Fits a solid side from edge points between from and to, or takes the
// image border it runs along; false when neither gives a line.
bool fitSolidSide(const cv::Mat& gray, cv::Point2f from, cv::Point2f to, cv::Point2f centre, float window,
                  float module, bool quick, float* finderContrast, LineEquation* line) {
    const cv::Point2f outward = outwardNormal(from, to, centre);
    std::vector<EdgePoint> measured;
    measureSide(gray, from, to, outward, window, module, quick, &measured);
    std::vector<cv::Point2f> points;
    std::vector<float> rises;
    points.reserve(measured.size());
    rises.reserve(measured.size());
    for (const EdgePoint& e : measured) {
        if (e.rise < kMinEdgeRise) continue;
        points.push_back(e.point);
        rises.push_back(e.rise);
    }
    *finderContrast = std::max(*finderContrast, median(rises));
    if (static_cast<int>(points.size()) < kMinSolidPoints) return borderSide(gray, from, to, line);
    const float tolerance = std::max(kOutlierPixels, kOutlierModules * module);
    return dmFitSideLine(points, outward, tolerance, false, line);
}

cv::Point2f pointOf(CvPoint2D32f p) { return cv::Point2f(p.x, p.y); }

// The point of the line nearest to p.
cv::Point2f projectOnto(const LineEquation& line, cv::Point2f p) {
    CvPoint2D32f a, b;
    if (line.kind == DM_LINE_X_MAJOR) {
        a = cvPoint2D32f(0.0f, line.intercept);
        b = cvPoint2D32f(1.0f, line.slope + line.intercept);
    } else {
        a = cvPoint2D32f(line.intercept, 0.0f);
        b = cvPoint2D32f(line.slope + line.intercept, 1.0f);
    }
    const cv::Point2f origin = pointOf(a), direction = pointOf(b) - pointOf(a);
    return origin + direction * ((p - origin).dot(direction) / direction.dot(direction));
}

// The gray level of the quiet zone at p, or, beyond the image (a symbol cut
// by the frame's edge), the level measured at the finder corner.
float quietLevel(const cv::Mat& gray, cv::Point2f p, float atCorner) {
    const bool inside = p.x >= 0 && p.y >= 0 && p.x <= static_cast<float>(gray.cols - 1) &&
                        p.y <= static_cast<float>(gray.rows - 1);
    return inside ? dmGrayAt(gray, p.x, p.y) : atCorner;
}

// Walks from the finder corner along a solid side, half a module inside,
// until the dark bar gives way to light for more than a gap, and returns
// the bar's end on the side's line. The bar may end before or after the
// traced corner: the outline of a dark region often misses timing modules
// that stand apart from it, and then its corners lie off. The bar is dark
// where it is darker than the quiet zone just outside it by a share of the
// contrast at the finder corner: glare or shade along the bar moves both.
cv::Point2f barEnd(const cv::Mat& gray, const LineEquation& line, cv::Point2f corner, cv::Point2f traced,
                   cv::Point2f inward, float module, float dark, float light) {
    const cv::Point2f along = (traced - corner) * (1.0f / std::max(1e-6f, length(traced - corner)));
    const float reach = kMaxBarWalk * length(traced - corner);
    const float darker = kBarContrastShare * (light - dark);
    const float gap = std::max(kMinGapPixels, kGapModules * module);
    // From a little before the traced corner: a long bar seen at a slant
    // thins towards its far end, and noise may open a gap in it anywhere.
    const float start = std::max(0.0f, length(traced - corner) - kWalkBackModules * module);
    float lastDark = start;
    for (float s = start; s <= reach && s - lastDark <= gap; s += kProfileStep) {
        const cv::Point2f base = corner + along * s;
        const cv::Point2f shallow = base + inward * (kBarDepths[0] * module);
        const cv::Point2f deep = base + inward * (kBarDepths[1] * module);
        const cv::Point2f outside = base - inward * (kOutsideModules * module);
        const float bar = std::min(dmGrayAt(gray, shallow.x, shallow.y), dmGrayAt(gray, deep.x, deep.y));
        if (quietLevel(gray, outside, light) - bar >= darker) lastDark = s;
    }
    return projectOnto(line, corner + along * (lastDark + 0.5f * kProfileStep));
}

// Widths of a finder bar: from its outer edge inward to where the gray
// level crosses the middle again, at evenly spaced points along it;
// appended to widths. The middle is taken at each point, between the bar's
// darkest value there and the quiet zone just outside it.
void barWidths(const cv::Mat& gray, cv::Point2f from, cv::Point2f to, cv::Point2f inward, float module,
               float quiet, std::vector<float>* widths) {
    const int steps = static_cast<int>(kMaxWidthModules * module / kWidthStep);
    const int darkSteps = std::max(1, static_cast<int>(kBarDarkModules * module / kWidthStep));
    std::vector<float> profile(static_cast<size_t>(steps + 1));
    for (int i = 0; i < kWidthPoints; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(kWidthPoints);
        const cv::Point2f base = from + (to - from) * t;
        dmGrayAlong(gray, base, inward * kWidthStep, steps + 1, profile.data());
        const cv::Point2f outside = base - inward * (kOutsideModules * module);
        const float light = quietLevel(gray, outside, quiet);
        const float dark = *std::min_element(profile.begin(), profile.begin() + std::min(steps, darkSteps) + 1);
        if (light - dark < kMinEdgeRise) continue;
        const float mid = 0.5f * (light + dark);
        for (int k = 1; k <= steps; ++k) {
            const float value = profile[static_cast<size_t>(k)], previous = profile[static_cast<size_t>(k - 1)];
            const float depth = static_cast<float>(k) * kWidthStep;
            if (value >= mid && previous < mid && depth > kMinWidthModules * module) {
                widths->push_back(depth - kWidthStep * (value - mid) / std::max(1e-3f, value - previous));
                break;
            }
        }
    }
}

// The two solid sides and their bars' ends: the finder corner, both far
// ends of the finder, and the far corner the finder search chose, moved
// with them. *module becomes the bars' width.
int fitFinder(const cv::Mat& gray, const FinderCandidate& candidate, bool quick, float* moduleSize,
              float* finderContrast, cv::Point2f corners[4], LineEquation lines[4]) {
    float module = *moduleSize;
    const cv::Point2f* c = candidate.corners;
    const cv::Point2f centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    const float window = kFirstWindowModules * module + kFirstWindowPixels;
    LineEquation& left = lines[kLeft];
    LineEquation& bottom = lines[kBottom];
    if (!fitSolidSide(gray, c[DM_BOTTOM_LEFT], c[DM_TOP_LEFT], centre, window, module, quick, finderContrast, &left) ||
        !fitSolidSide(gray, c[DM_BOTTOM_LEFT], c[DM_BOTTOM_RIGHT], centre, window, module, quick, finderContrast,
                      &bottom))
        return 1;
    CvPoint2D32f meet;
    if (dmIntersectLines(left, bottom, &meet) != 0) return 2;
    const cv::Point2f finderCorner = pointOf(meet);
    // Dark and light levels: inside the bar near the corner, and outside it.
    const cv::Point2f toTop = c[DM_TOP_LEFT] - finderCorner, toRight = c[DM_BOTTOM_RIGHT] - finderCorner;
    const cv::Point2f unitTop = toTop * (1.0f / std::max(1e-6f, length(toTop)));
    const cv::Point2f unitRight = toRight * (1.0f / std::max(1e-6f, length(toRight)));
    const cv::Point2f inside = finderCorner + (unitTop + unitRight) * (0.5f * module);
    const cv::Point2f outside = finderCorner - (unitTop + unitRight) * (0.7f * module);
    const float dark = dmGrayAt(gray, inside.x, inside.y);
    const float light = std::max(dark + kMinEdgeRise, dmGrayAt(gray, outside.x, outside.y));
    // A bar is one module wide wherever the module beside it is light,
    // which holds for a good share of its length.
    std::vector<float> widths;
    barWidths(gray, projectOnto(left, finderCorner), projectOnto(left, c[DM_TOP_LEFT]), unitRight, module, light,
              &widths);
    barWidths(gray, projectOnto(bottom, finderCorner), projectOnto(bottom, c[DM_BOTTOM_RIGHT]), unitTop, module, light,
              &widths);
    if (static_cast<int>(widths.size()) >= kMinWidths) {
        module = std::max(1.0f, dmOneModuleWidth(widths));
        *moduleSize = module;
    }
    corners[DM_BOTTOM_LEFT] = finderCorner;
    corners[DM_TOP_LEFT] = barEnd(gray, left, finderCorner, c[DM_TOP_LEFT], unitRight, module, dark, light);
    corners[DM_BOTTOM_RIGHT] = barEnd(gray, bottom, finderCorner, c[DM_BOTTOM_RIGHT], unitTop, module, dark, light);
    corners[DM_TOP_RIGHT] = c[DM_TOP_RIGHT] + (corners[DM_TOP_LEFT] - c[DM_TOP_LEFT]) +
                            (corners[DM_BOTTOM_RIGHT] - c[DM_BOTTOM_RIGHT]);
    if (length(corners[DM_TOP_LEFT] - finderCorner) < kMinSidePixels ||
        length(corners[DM_BOTTOM_RIGHT] - finderCorner) < kMinSidePixels)
        return 2;
    return 0;
}

// Follows a timing side from its end at the finder, first in the guessed
// direction, then along the line fitted to the edge points found so far,
// until the dark timing modules give out: perspective may bend a large
// symbol's far corner several modules away from any guess. Where the side
// ends matters not: the far corner is where the two timing lines meet, and
// edges beyond the symbol (clutter past a narrow quiet zone) that lie on
// the line's extension do not move it.
bool trackTimingSide(const cv::Mat& gray, cv::Point2f start, cv::Point2f guess, cv::Point2f outward, float module,
                     float finderContrast, bool quick, LineEquation* line) {
    const float guessLength = length(guess - start);
    if (!(guessLength > 0)) return false;
    cv::Point2f direction = (guess - start) * (1.0f / guessLength);
    cv::Point2f origin = start;
    const float step = module / (quick ? kQuickTrackPointsPerModule : kTrackPointsPerModule);
    const float tolerance = std::max(kOutlierPixels, kOutlierModules * module);
    const float minRise = std::min(kTimingEdgeShare * finderContrast, kCertainEdgeRise);
    std::vector<cv::Point2f> points;
    // Room for a side tracked twice its guessed length (kMaxTrackShare):
    // no reallocation as the points come.
    points.reserve(static_cast<size_t>(std::min(1024.0f, kMaxTrackShare * guessLength / step + 2.0f)));
    float window = kFirstWindowModules * module + kFirstWindowPixels;
    float refitAt = kTrackFirstModules * module;
    float lastEdge = 0;
    for (float s = kEndModules * module; s <= kMaxTrackShare * guessLength; s += step) {
        if (s - lastEdge > kTrackGapModules * module && s > kTrackFirstModules * module) break;
        cv::Point2f normal(-direction.y, direction.x);
        if (normal.dot(outward) < 0) normal = -normal;
        const cv::Point2f along = start + direction * s;
        const cv::Point2f onLine = origin + direction * (along - origin).dot(direction);
        EdgePoint edge;
        if (findEdge(gray, onLine, normal, window, module, &edge) && edge.rise >= minRise) {
            points.push_back(edge.point);
            lastEdge = s;
        }
        if (s >= refitAt && static_cast<int>(points.size()) >= kMinTimingPoints) {
            cv::Point2f centre, fitted = direction;
            if (!fitLine(points, outward, tolerance, true, &centre, &fitted)) return false;
            if (fitted.dot(direction) < 0) fitted = -fitted;
            origin = centre;
            direction = fitted;
            window = kSecondWindowModules * module + kSecondWindowPixels;
            refitAt *= kTrackGrowth;
        }
    }
    if (static_cast<int>(points.size()) < kMinTimingPoints) return borderSide(gray, start, guess, line);
    cv::Point2f centre, fitted = direction;
    if (!fitLine(points, outward, tolerance, true, &centre, &fitted)) return false;
    *line = lineOf(centre, fitted);
    return true;
}

// The timing sides tracked from the finder's far ends towards the far
// corner that the finder search chose, and the far corner where they meet.
// Each side is tracked on its own: where one side ends is no guide for the
// other, as clutter in line with it beyond a narrow quiet zone carries it on.
int fitTiming(const cv::Mat& gray, const cv::Point2f finder[4], float module, float finderContrast, bool quick,
              cv::Point2f corners[4], LineEquation lines[4]) {
    const cv::Point2f centre = (finder[0] + finder[1] + finder[2] + finder[3]) * 0.25f;
    const cv::Point2f tl = finder[DM_TOP_LEFT], br = finder[DM_BOTTOM_RIGHT], guess = finder[DM_TOP_RIGHT];
    LineEquation& top = lines[kTop];
    LineEquation& right = lines[kRight];
    if (!trackTimingSide(gray, tl, guess, outwardNormal(tl, guess, centre), module, finderContrast, quick, &top) ||
        !trackTimingSide(gray, br, guess, outwardNormal(br, guess, centre), module, finderContrast, quick, &right))
        return 1;
    CvPoint2D32f far;
    if (dmIntersectLines(top, right, &far) != 0) return 2;
    std::copy(finder, finder + 4, corners);
    corners[DM_TOP_RIGHT] = pointOf(far);
    // The far corner may move by the perspective of the whole symbol, but
    // not beyond the symbol's own size.
    if (!(length(corners[DM_TOP_RIGHT] - guess) < kMaxFarShiftShare * (length(guess - tl) + length(guess - br))))
        return 2;
    return 0;
}

// The corners where the four fitted sides meet; 2 when one lies far from
// where the bar walk and the tracking put it, or the outline is no
// symbol's: not convex, or a side shorter than the smallest symbol's.
int meetSides(const LineEquation lines[4], const cv::Point2f first[4], float module, cv::Point2f corners[4]) {
    const int meets[4][2] = {{kLeft, kTop}, {kTop, kRight}, {kRight, kBottom}, {kBottom, kLeft}};
    for (int c = 0; c < 4; ++c) {
        CvPoint2D32f p;
        if (dmIntersectLines(lines[meets[c][0]], lines[meets[c][1]], &p) != 0) return 2;
        corners[c] = pointOf(p);
        if (!(length(corners[c] - first[c]) <= kMaxCornerShiftModules * module + kMaxCornerShiftPixels)) return 2;
    }
    float turn[4];
    for (int c = 0; c < 4; ++c) {
        const cv::Point2f a = corners[c], b = corners[(c + 1) % 4], d = corners[(c + 2) % 4];
        turn[c] = (b - a).x * (d - b).y - (b - a).y * (d - b).x;
        if (!(length(b - a) >= kMinSidePixels)) return 2;
    }
    for (int c = 1; c < 4; ++c)
        if (!(turn[c] * turn[0] > 0)) return 2;
    return 0;
}

}  // namespace

float dmOneModuleWidth(std::vector<float> widths) {
    if (widths.empty()) return 0;
    std::sort(widths.begin(), widths.end());
    const size_t n = widths.size();
    const size_t needed = std::max(static_cast<size_t>(kMinAgreeingWidths),
                                   static_cast<size_t>(std::ceil(kOneModuleShare * static_cast<float>(n))));
    for (size_t i = 0; i + needed <= n; ++i) {
        size_t end = i;
        while (end < n && widths[end] <= widths[i] * (1.0f + kAgreeingWidthShare)) ++end;
        if (end - i >= needed) return widths[i + (end - i) / 2];
    }
    // No group agrees: the widths scatter, and their lower quartile is as
    // good a guess as any.
    return widths[n / 4];
}

bool dmFitSideLine(const std::vector<cv::Point2f>& points, cv::Point2f outward, float tolerance, bool outerEdge,
                   LineEquation* line) {
    cv::Point2f centre, direction(outward.y, -outward.x);
    if (!fitLine(points, outward, tolerance, outerEdge, &centre, &direction)) return false;
    *line = lineOf(centre, direction);
    return true;
}

int dmFitEdges(const cv::Mat& gray, const FinderCandidate& candidate, FittedSymbol* symbol, bool quick) {
    float module = std::max(1.0f, candidate.modulePixels);
    float finderContrast = 0;
    cv::Point2f finder[4], first[4];
    LineEquation lines[4];
    int status = fitFinder(gray, candidate, quick, &module, &finderContrast, finder, lines);
    if (status != 0) return status;
    symbol->finderFar = finder[DM_TOP_RIGHT];
    status = fitTiming(gray, finder, module, finderContrast, quick, first, lines);
    if (status == 0) status = meetSides(lines, first, module, symbol->corners);
    symbol->modulePixels = module;
    if (status != 0) {
        // The finder stands; its parallelogram is the outline to read.
        std::copy(finder, finder + 4, symbol->corners);
        return DM_EDGES_FINDER_ONLY;
    }
    return 0;
}

namespace {

// Corners are placed within this many modules of where they were, first in
// coarse steps, then in fine ones about the best (shares of a module).
constexpr float kPlaceReachModules = 2.0f, kCoarseStepModules = 0.5f, kFineStepModules = 0.1f;
// Rounds of moving each corner in turn in coarse steps (one in fine steps).
constexpr int kCornerRounds = 2;
// Each timing module is read at its centre and this share of a module to
// either side along its side.
constexpr float kTimingSpreadModules = 0.25f;

// How well the outline's two timing sides show the alternation a symbol of
// rows x cols has there, in gray levels: the light timing modules minus the
// dark ones, and at each dark one the quiet zone just outside minus it (so
// that the sides lie on the symbol's edge, not a module in or out). Each
// module is read at three points along its side, or (centreOnly) at its
// centre alone, weighted as three.
//
// Placing corners scores some hundreds of outlines of one size, whose
// points in the unit square are the same every time: they are laid out
// once, and each outline maps them and reads the gray levels in one sweep.
class TimingScore {
public:
    TimingScore(int rows, int cols, bool centreOnly) : rows_(rows), cols_(cols), centreOnly_(centreOnly) {
        const float du = kTimingSpreadModules / static_cast<float>(cols);
        const float dv = kTimingSpreadModules / static_cast<float>(rows);
        const auto module = [&](float u, float v, float spreadU, float spreadV) {
            if (centreOnly) {
                add(u, v);
                return;
            }
            for (float o : {-1.0f, 0.0f, 1.0f}) add(u + o * spreadU, v + o * spreadV);
        };
        // The top row, dark at even columns; the last column, dark where
        // counted from the bottom row the row is even. The corner module
        // shared by both (light) is read once, with the top row.
        const float top = 0.5f / static_cast<float>(rows), above = -top;
        for (int c = 0; c < cols; ++c) {
            const float u = (static_cast<float>(c) + 0.5f) / static_cast<float>(cols);
            module(u, top, du, 0);
            if (c % 2 == 0) module(u, above, du, 0);
        }
        const float right = 1.0f - 0.5f / static_cast<float>(cols), beyond = 1.0f + 0.5f / static_cast<float>(cols);
        for (int r = 1; r < rows; ++r) {
            const float v = (static_cast<float>(r) + 0.5f) / static_cast<float>(rows);
            module(right, v, 0, dv);
            if ((rows - 1 - r) % 2 == 0) module(beyond, v, 0, dv);
        }
        gray_.resize(u_.size());
    }

    // The score of the outline with these corners.
    float operator()(const cv::Mat& gray, const cv::Point2f corners[4]) {
        const cv::Matx33d h = dmUnitSquareMap(corners);
        // dmUnitSquarePoint's operations, so the same points; most lie well
        // inside the image and skip the clamping.
        const size_t count = u_.size();
        size_t i = 0;
#if CV_SIMD128_64F
        // Four points at a time, each with the operations of one below
        // (doubles two at a time; no fused multiply-add), so the same
        // values; only the pixel loads stay one by one.
        const cv::v_float64x2 h00 = cv::v_setall_f64(h(0, 0)), h01 = cv::v_setall_f64(h(0, 1)),
                              h02 = cv::v_setall_f64(h(0, 2)), h10 = cv::v_setall_f64(h(1, 0)),
                              h11 = cv::v_setall_f64(h(1, 1)), h12 = cv::v_setall_f64(h(1, 2)),
                              h20 = cv::v_setall_f64(h(2, 0)), h21 = cv::v_setall_f64(h(2, 1)),
                              h22 = cv::v_setall_f64(h(2, 2));
        const cv::v_float32x4 zero = cv::v_setzero_f32();
        const cv::v_float32x4 limitX = cv::v_setall_f32(static_cast<float>(gray.cols - 2));
        const cv::v_float32x4 limitY = cv::v_setall_f32(static_cast<float>(gray.rows - 2));
        const size_t stride = gray.step[0];
        for (; i + 4 <= count; i += 4) {
            const cv::v_float32x4 u = cv::v_load(u_.data() + i), v = cv::v_load(v_.data() + i);
            const cv::v_float64x2 ul = cv::v_cvt_f64(u), uh = cv::v_cvt_f64_high(u);
            const cv::v_float64x2 vl = cv::v_cvt_f64(v), vh = cv::v_cvt_f64_high(v);
            const cv::v_float64x2 wl = h20 * ul + h21 * vl + h22, wh = h20 * uh + h21 * vh + h22;
            const cv::v_float32x4 x = cv::v_cvt_f32((h00 * ul + h01 * vl + h02) / wl, (h00 * uh + h01 * vh + h02) / wh);
            const cv::v_float32x4 y = cv::v_cvt_f32((h10 * ul + h11 * vl + h12) / wl, (h10 * uh + h11 * vh + h12) / wh);
            const cv::v_float32x4 inside = (x >= zero) & (y >= zero) & (x < limitX) & (y < limitY);
            if (cv::v_signmask(inside) != 0xf) {
                float xs[4], ys[4];
                cv::v_store(xs, x);
                cv::v_store(ys, y);
                for (int k = 0; k < 4; ++k) gray_[i + static_cast<size_t>(k)] = dmGrayAt(gray, xs[k], ys[k]);
                continue;
            }
            const cv::v_int32x4 x0 = cv::v_trunc(x), y0 = cv::v_trunc(y);
            const cv::v_float32x4 fx = x - cv::v_cvt_f32(x0), fy = y - cv::v_cvt_f32(y0);
            int xi[4], yi[4], p00[4], p01[4], p10[4], p11[4];
            cv::v_store(xi, x0);
            cv::v_store(yi, y0);
            for (int k = 0; k < 4; ++k) {
                const unsigned char* p = gray.ptr<unsigned char>(yi[k]) + xi[k];
                p00[k] = p[0];
                p01[k] = p[1];
                p10[k] = p[stride];
                p11[k] = p[stride + 1];
            }
            const cv::v_int32x4 a = cv::v_load(p00), b = cv::v_load(p01), c = cv::v_load(p10), d = cv::v_load(p11);
            const cv::v_float32x4 top = cv::v_cvt_f32(a) + fx * cv::v_cvt_f32(b - a);
            const cv::v_float32x4 bottom = cv::v_cvt_f32(c) + fx * cv::v_cvt_f32(d - c);
            cv::v_store(gray_.data() + i, top + fy * (bottom - top));
        }
#endif
        const double maxX = gray.cols - 2.0, maxY = gray.rows - 2.0;
        for (; i < count; ++i) {
            const float u = u_[i], v = v_[i];
            const double w = h(2, 0) * u + h(2, 1) * v + h(2, 2);
            const float x = static_cast<float>((h(0, 0) * u + h(0, 1) * v + h(0, 2)) / w);
            const float y = static_cast<float>((h(1, 0) * u + h(1, 1) * v + h(1, 2)) / w);
            gray_[i] = x >= 0.0f && y >= 0.0f && x < maxX && y < maxY ? dmGrayInside(gray, x, y)
                                                                      : dmGrayAt(gray, x, y);
        }
        // Summed as the points were laid out: per module its three reads
        // in turn (or its centre's, times three).
        const float* g = gray_.data();
        const auto module = [&]() {
            if (centreOnly_) return 3 * *g++;
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += *g++;
            return sum;
        };
        float score = 0;
        for (int c = 0; c < cols_; ++c) {
            const float inside = module();
            score += c % 2 == 0 ? module() - 2 * inside : inside;
        }
        for (int r = 1; r < rows_; ++r) {
            const float inside = module();
            score += (rows_ - 1 - r) % 2 == 0 ? module() - 2 * inside : inside;
        }
        return score / 3.0f;
    }

private:
    void add(float u, float v) {
        u_.push_back(u);
        v_.push_back(v);
    }

    int rows_, cols_;
    bool centreOnly_;
    std::vector<float> u_, v_, gray_;
};

}  // namespace

bool dmPlaceCorners(const cv::Mat& gray, int rows, int cols, float modulePixels, cv::Point2f corners[4],
                    bool giveUpUnshown) {
    const float module = std::max(1.0f, modulePixels);
    cv::Point2f trial[4] = {corners[0], corners[1], corners[2], corners[3]};
    // The first coarse round only brings the corners near the best and
    // scores at module centres alone, a third of the reads; the later
    // rounds, which decide, score in full.
    bool centreOnly = true;
    TimingScore centreScore(rows, cols, true), fullScore(rows, cols, false);
    const auto timingContrast = [&](const cv::Point2f* outline) {
        return centreOnly ? centreScore(gray, outline) : fullScore(gray, outline);
    };
    float best = timingContrast(trial);
    // Tries the corner at steps of `step` within `reach` steps of where it
    // is, along `along` alone or (across not zero) over the plane, keeping
    // the best.
    const auto search = [&](int corner, cv::Point2f along, cv::Point2f across, float step, int reach) {
        const cv::Point2f start = corners[corner];
        const int acrossReach = across == cv::Point2f() ? 0 : reach;
        for (int i = -reach; i <= reach; ++i)
            for (int j = -acrossReach; j <= acrossReach; ++j) {
                // Where the corner is, best is the score already.
                if (i == 0 && j == 0) continue;
                trial[corner] = start + (along * static_cast<float>(i) + across * static_cast<float>(j)) * step;
                const float score = timingContrast(trial);
                if (score > best) {
                    best = score;
                    corners[corner] = trial[corner];
                }
            }
        trial[corner] = corners[corner];
    };
    // The finder's far ends move along its sides, the far corner anywhere;
    // each coarsely over the whole reach, then finely about the best.
    const cv::Point2f left = corners[DM_TOP_LEFT] - corners[DM_BOTTOM_LEFT];
    const cv::Point2f bottom = corners[DM_BOTTOM_RIGHT] - corners[DM_BOTTOM_LEFT];
    const cv::Point2f unitLeft = left * (1.0f / std::max(1e-6f, length(left)));
    const cv::Point2f unitBottom = bottom * (1.0f / std::max(1e-6f, length(bottom)));
    const int coarseReach = static_cast<int>(std::lround(kPlaceReachModules / kCoarseStepModules));
    const int fineReach = static_cast<int>(std::ceil(0.5f * kCoarseStepModules / kFineStepModules));
    // The far corner first: a finder end moved to make up for a far corner
    // off would have to come back.
    for (const float step : {kCoarseStepModules, kFineStepModules}) {
        const int reach = step == kCoarseStepModules ? coarseReach : fineReach;
        const int rounds = step == kCoarseStepModules ? kCornerRounds : 1;
        for (int round = 0; round < rounds; ++round) {
            if (centreOnly && (round > 0 || step != kCoarseStepModules)) {
                if (giveUpUnshown && !(best > 0)) return false;
                centreOnly = false;
                best = timingContrast(trial);
            }
            search(DM_TOP_RIGHT, {1, 0}, {0, 1}, step * module, reach);
            search(DM_TOP_LEFT, unitLeft, {}, step * module, reach);
            search(DM_BOTTOM_RIGHT, unitBottom, {}, step * module, reach);
        }
    }
    return true;
}
