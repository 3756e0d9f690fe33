// Clipped bars: a glare's core clips the light at the sensor's limit, and
// a finder bar that runs under it is lost there: printed light on dark,
// the bar and the ground about it are one white area, which the block
// thresholds, seeing no contrast, leave unmarked or join to the core;
// printed dark on light, the glare lifts the bar to the ground's white.
// Either way the bar's region ends at the core, and the finder traced on
// the piece beside its corner is shorter than the symbol. Here a clipped
// pixel is taken as what the bar would be: marked in the negative's
// bi-level image (a light bar under the core stays whole), passed over
// when a bar is followed in the image's. Each finder traced on the hulls
// and outlines is fitted, and each of its bars followed on along its
// fitted line, over marked and clipped pixels, to where the bar ends; a
// finder whose bars grew is read from the image as it is, whose clipped
// modules the decoding erases.
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A pixel at least this light is taken as clipped (as the glare crops'
// measure: noise and blur pull a clipped area a few levels below white).
constexpr int kClippedGray = 240;
// A bar is followed along the line half a module inside its outer edge,
// over gaps of at most this many modules, up to this many times its
// fitted length.
constexpr float kMostGapModules = 1.0f;
constexpr float kMostFollowShare = 3.0f;
// A bar grew when it reaches at least this many modules beyond its fit.
constexpr float kMinGrowthModules = 2.0f;
// Of the finders grown, the corners of the largest this many are placed
// per size, as the other late passes place theirs.
constexpr size_t kPlacedFinders = 6;

}  // namespace

void dmMarkClipped(const cv::Mat& negative, cv::Mat* bilevel) {
    CV_Assert(negative.type() == CV_8UC1 && bilevel->size() == negative.size());
    thread_local cv::Mat clipped;
    cv::compare(negative, 255 - kClippedGray, clipped, cv::CMP_LE);
    bilevel->setTo(cv::Scalar(255), clipped);
}

bool dmFollowClippedBars(const cv::Mat& bilevel, const cv::Mat& clipped, const FittedSymbol& fitted,
                         FinderCandidate* grown) {
    const cv::Point2f corner = fitted.corners[DM_BOTTOM_LEFT];
    cv::Point2f ends[2] = {fitted.corners[DM_TOP_LEFT], fitted.corners[DM_BOTTOM_RIGHT]};
    const float module = fitted.modulePixels;
    if (!(module > 0)) return false;
    bool grew = false;
    for (int k = 0; k < 2; ++k) {
        const cv::Point2f bar = ends[k] - corner;
        const float length = std::sqrt(bar.dot(bar));
        if (length < 1.0f) return false;
        const cv::Point2f along = bar * (1.0f / length);
        cv::Point2f inward(-along.y, along.x);
        if (inward.dot(ends[1 - k] - corner) < 0) inward = -inward;
        const cv::Point2f middle = corner + inward * (0.5f * module);
        float reached = length, gap = 0;
        for (float t = length + 1.0f; t <= kMostFollowShare * length; t += 1.0f) {
            const cv::Point2f p = middle + along * t;
            const int x = cvRound(p.x), y = cvRound(p.y);
            if (x < 0 || y < 0 || x >= bilevel.cols || y >= bilevel.rows) break;
            // A clipped pixel may be bar or ground: it bridges, but only a
            // marked pixel beyond it says the bar goes on.
            if (bilevel.at<unsigned char>(y, x) != 0) {
                gap = 0;
                reached = t;
            } else if (!clipped.empty() && clipped.at<unsigned char>(y, x) != 0) {
                gap = 0;
            } else if ((gap += 1.0f) > kMostGapModules * module) {
                break;
            }
        }
        if (reached - length >= kMinGrowthModules * module) grew = true;
        ends[k] = corner + along * reached;
    }
    if (!grew) return false;
    grown->corners[DM_BOTTOM_LEFT] = corner;
    grown->corners[DM_TOP_LEFT] = ends[0];
    grown->corners[DM_BOTTOM_RIGHT] = ends[1];
    grown->corners[DM_TOP_RIGHT] = ends[0] + ends[1] - corner;
    grown->modulePixels = module;
    return true;
}

void dmReadClippedBars(const ScaledImage& scaled, FittedReading* reading) {
    thread_local LocalBinarization binarization;
    thread_local cv::Mat clipped;
    Negative negative(scaled);
    const cv::Mat none;
    std::vector<FinderCandidate> finders, grown;
    for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
        const ScaledImage& source = polarity == 0 ? scaled : negative.image();
        dmBinarizeLocally(source.gray, &binarization, true);
        if (polarity == 0)
            cv::compare(source.gray, kClippedGray, clipped, cv::CMP_GE);
        else
            dmMarkClipped(source.gray, &binarization.bilevel);
        dmTraceHullAndOutlineFinders(binarization, &finders);
        grown.clear();
        for (const FinderCandidate& finder : finders) {
            FittedSymbol fitted;
            const int status = dmFitEdges(source.gray, finder, &fitted);
            if (status != DM_EDGES_FITTED && status != DM_EDGES_FINDER_ONLY) continue;
            FinderCandidate candidate;
            if (dmFollowClippedBars(binarization.bilevel, polarity == 0 ? clipped : none, fitted, &candidate))
                grown.push_back(candidate);
        }
        dmReadFinders(source, grown, reading, kPlacedFinders);
    }
}
