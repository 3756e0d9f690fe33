// Why the fit way missed a frame: the stages run on the whole image (and on
// its negative, for symbols light on dark), the finder at the true finder
// corner (on a region's hull or outline, with the plain thresholds or the
// grain quietened) followed as far as it gets.
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "read_rate.h"
#include "reader/fitting/fitting_internal.h"

namespace {

// A traced finder is the symbol's when its corner lies within this many
// modules of the true finder corner and its centre within this many of the
// true centre.
constexpr double kFinderCornerModules = 2.5;
constexpr double kFinderCentreModules = 4.0;
// The true finder bars count as marked when this share of the points along
// their middle is marked in the bi-level image.
constexpr double kMarkedBarShare = 0.85;

// Farther stages rank higher; the frame's cause is the farthest any
// polarity reached.
enum Stage { kNoFinderUnmarked, kNoFinderMarked, kFitFailed, kFitOff, kMiscounted, kDecodeFailed };

struct Outcome {
    int stage = kNoFinderUnmarked;
    std::string detail;
};

constexpr int kAsIs[4] = {0, 1, 2, 3};
constexpr int kExchanged[4] = {2, 1, 0, 3};

double distanceOf(cv::Point2f a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

cv::Point2d centreOf(const SymbolCorners& c) { return (c[0] + c[1] + c[2] + c[3]) * 0.25; }

// The share of the points along the middle of the true finder bars (half a
// module inside the outline) that are marked.
double markedBarShare(const cv::Mat& bilevel, const SymbolCorners& truth, double modulePixels,
                      const ScaledImage& scaled) {
    const cv::Point2d centre = centreOf(truth);
    int marked = 0, points = 0;
    for (int end : {0, 2}) {
        const cv::Point2d from = truth[3], to = truth[static_cast<size_t>(end)];
        const int steps = std::max(8, static_cast<int>(std::hypot(to.x - from.x, to.y - from.y)));
        for (int i = 1; i < steps; ++i) {
            cv::Point2d p = from + (to - from) * (static_cast<double>(i) / steps);
            const cv::Point2d in = centre - p;
            p += in * (0.5 * modulePixels / std::max(1.0, std::hypot(in.x, in.y)));
            const cv::Point2d q = cv::Point2d(scaled.offset) + p * static_cast<double>(scaled.scale);
            const int x = cvRound(q.x), y = cvRound(q.y);
            if (x < 0 || y < 0 || x >= bilevel.cols || y >= bilevel.rows) continue;
            ++points;
            if (bilevel.at<unsigned char>(y, x)) ++marked;
        }
    }
    return points ? static_cast<double>(marked) / points : 0;
}

// The fit way's stages on one polarity of the scaled image.
Outcome followStages(const ScaledImage& scaled, const FrameTruth& truth, int32_t eccOptions) {
    thread_local LocalBinarization binarization, quiet;
    dmBinarizeLocally(scaled.gray, &binarization);
    // The finders as the reading meets them: on the hulls of the plain
    // thresholds' regions, then with the grain quietened, then on the
    // outlines of the regions without one.
    std::vector<FinderCandidate> finders, more;
    std::vector<cv::Rect> irregular, quietIrregular;
    dmTraceFinders(binarization, &finders, nullptr, &irregular);
    dmBinarizeLocally(scaled.gray, &quiet, true);
    dmTraceFinders(quiet, &more, nullptr, &quietIrregular);
    finders.insert(finders.end(), more.begin(), more.end());
    dmTraceOutlineFinders(quiet.bilevel, quietIrregular, &more);
    finders.insert(finders.end(), more.begin(), more.end());
    dmTraceOutlineFinders(binarization.bilevel, irregular, &more);
    finders.insert(finders.end(), more.begin(), more.end());
    const double module = truth.modulePixels;
    const FinderCandidate* found = nullptr;
    for (const FinderCandidate& f : finders) {
        const cv::Point2f corner = dmToInputPixels(scaled, f.corners[DM_BOTTOM_LEFT]);
        cv::Point2f centre;
        for (const cv::Point2f& c : f.corners) centre += dmToInputPixels(scaled, c) * 0.25f;
        if (distanceOf(corner, truth.corners[3]) <= kFinderCornerModules * module &&
            distanceOf(centre, centreOf(truth.corners)) <= kFinderCentreModules * module) {
            found = &f;
            break;
        }
    }
    Outcome o;
    if (found == nullptr) {
        const double share = markedBarShare(binarization.bilevel, truth.corners, module, scaled);
        o.stage = share >= kMarkedBarShare ? kNoFinderMarked : kNoFinderUnmarked;
        return o;
    }
    FittedSymbol fitted;
    if (dmFitEdges(scaled.gray, *found, &fitted) != 0) {
        o.stage = kFitFailed;
        return o;
    }
    // Corners 0 and 2 may be exchanged (a mirrored reading).
    double worst = 1e9;
    for (const int* order : {kAsIs, kExchanged}) {
        double w = 0;
        for (int i = 0; i < 4; ++i)
            w = std::max(w, distanceOf(dmToInputPixels(scaled, fitted.corners[i]),
                                       truth.corners[static_cast<size_t>(order[i])]));
        worst = std::min(worst, w);
    }
    if (worst > module) {
        o.stage = kFitOff;
        o.detail = std::to_string(static_cast<int>(std::lround(worst / module))) + " modules";
        return o;
    }
    ModuleCounts counts;
    dmCountModules(scaled.gray, fitted, &counts);
    const int rows = truth.fixture->rows, cols = truth.fixture->cols;
    if (counts.right.modules != rows || counts.top.modules != cols) {
        o.stage = kMiscounted;
        o.detail = std::to_string(counts.right.modules) + "x" + std::to_string(counts.top.modules);
        return o;
    }
    DecodedSymbol symbol;
    SymbolShape shape;
    cv::Point2f corners[4];
    const int status = dmDecodeFitted(scaled.gray, fitted, counts, eccOptions, &symbol, &shape, corners);
    o.stage = kDecodeFailed;
    o.detail = status == DM_FIT_DECODED ? "decoded here" : dmFitStatusName(status);
    return o;
}

const char* stageName(int stage) {
    switch (stage) {
        case kNoFinderUnmarked: return "no finder, bars not marked";
        case kNoFinderMarked: return "no finder, bars marked";
        case kFitFailed: return "finder, fit failed";
        case kFitOff: return "fit off by more than a module";
        case kMiscounted: return "fit, modules miscounted";
        case kDecodeFailed: return "counted, not decoded";
    }
    return "?";
}

}  // namespace

std::string fitFailureCause(const cv::Mat& gray, const FrameTruth& truth, std::string* detail) {
    IplImage view = cvIplImage(gray);
    ScaledImage scaled;
    dmScaleSmallImage(&view, &scaled);
    const Outcome dark = followStages(scaled, truth, ECC200_FUNCTION_CODEWORDS);
    Negative negative(scaled);
    const Outcome light = followStages(negative.image(), truth, ECC200_FUNCTION_CODEWORDS);
    const Outcome& farther = light.stage > dark.stage ? light : dark;
    if (detail != nullptr) *detail = farther.detail;
    return stageName(farther.stage);
}
