// Module contrast: on strongly textured metal the grain has as much
// contrast within a statistics block as a faint mark's modules, and the
// block thresholds either take the grain's own mid-range (the finder bars
// joined to specks, or cut into pieces along the streaks) or withdraw the
// block's offer with the grain's, leaving the mark unmarked. At the scale
// of a module the two differ: averaged over a fraction of a module the
// grain falls to a share of its contrast while a module keeps most of its
// own. Each pixel is marked where that average lies darker than the mean
// of a few modules about it by several times the grain's own spread (the
// median departure over the whole image, which the grain, covering most of
// it, sets): the threshold follows the texture's strength rather than a
// fixed floor, and a bar stands out of a quiet zone of unmarked grain.
// Scratches, as dark as the marks at any scale, are filled first where
// long straight edges show them, and the marks are closed over the gaps
// between the dots of a dot-peen mark, so that its bars are regions too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The averages a pixel is judged by, input pixels: a Gaussian of about a
// third of the smallest modules textured marks carry (four pixels), and a
// square of the surround, three to six such modules across, wide enough
// that a bar a module wide lies well below its mean and narrow enough that
// light falling off across a symbol changes little within it.
constexpr double kModuleSigma = 1.2;
constexpr int kSurroundSide = 21;
// A pixel is marked where its average lies below the surround's by this
// many times the grain's spread (the median absolute departure), ...
constexpr float kSpreadsApart = 2.5f;
// ... and by at least this many gray levels: a plain, smooth surface has a
// spread of a level or two, which would mark its noise.
constexpr int kMinDeparture = 8;
// The marked pixels are closed by a disc of this radius (input pixels):
// the dots of a dot-peen mark, marked each on its own, join into bars.
constexpr int kClosingRadius = 2;
// Of the finders traced in the marked image, the corners of the largest
// this many are placed per size, as the smoothed passes place theirs.
constexpr size_t kPlacedFinders = 6;

// The median of the absolute values of a departure image (CV_16S).
int medianSpread(const cv::Mat& departure) {
    std::array<int, 512> counts{};
    for (int y = 0; y < departure.rows; ++y) {
        const int16_t* row = departure.ptr<int16_t>(y);
        for (int x = 0; x < departure.cols; ++x) ++counts[std::min(511, std::abs(static_cast<int>(row[x])))];
    }
    const int64_t half = static_cast<int64_t>(departure.total()) / 2;
    int64_t seen = 0;
    for (int v = 0; v < 512; ++v) {
        seen += counts[static_cast<size_t>(v)];
        if (seen > half) return v;
    }
    return 511;
}

}  // namespace

int dmModuleDeparture(const cv::Mat& gray, float scale, cv::Mat* departure) {
    CV_Assert(gray.type() == CV_8UC1);
    thread_local cv::Mat inner, surround;
    cv::GaussianBlur(gray, inner, cv::Size(0, 0), kModuleSigma * scale);
    const int side = std::max(3, static_cast<int>(std::lround(kSurroundSide * scale)) | 1);
    cv::blur(gray, surround, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::subtract(surround, inner, *departure, cv::noArray(), CV_16S);
    return medianSpread(*departure);
}

void dmMarkModuleContrast(const cv::Mat& gray, float scale, cv::Mat* marked) {
    thread_local cv::Mat departure;
    const int spread = dmModuleDeparture(gray, scale, &departure);
    const int floor = std::max(kMinDeparture, static_cast<int>(std::ceil(kSpreadsApart * spread)));
    cv::compare(departure, cv::Scalar(floor), *marked, cv::CMP_GT);
}

void dmReadModuleContrast(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                          const FrameFlattening* frame) {
    // As the other passes for finders that lost their L: a frame whose
    // regions all traced cleanly has none.
    if (dmIrregularRegionsInImage(scaled).empty()) return;
    // Per thread and reused, as the binarization's buffers.
    thread_local LocalBinarization binarization;
    thread_local cv::Mat band, cleaned;
    std::vector<FinderCandidate> finders;
    const int radius = std::max(1, static_cast<int>(std::lround(kClosingRadius * scaled.scale)));
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    // Scratches are as dark as the marks at any scale: filled first where
    // long straight edges show them (thin ones; a wide one is a bar's
    // width and stays).
    const bool known = frame != nullptr && frame->scratchesSearched;
    const cv::Mat& scratches = known ? frame->scratchBand : band;
    const bool scratched = known ? !scratches.empty() : dmFindScratches(scaled.gray, scaled.scale, &band);
    for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
        const ScaledImage& source = polarity == 0 ? scaled : negative->image();
        const cv::Mat* marked = &source.gray;
        if (scratched) {
            dmFillScratches(source.gray, scratches, source.scale, &cleaned);
            marked = &cleaned;
        }
        dmMarkModuleContrast(*marked, source.scale, &binarization.bilevel);
        cv::morphologyEx(binarization.bilevel, binarization.bilevel, cv::MORPH_CLOSE, disc);
        // Finders on the hulls, then on the outlines of the regions that
        // something touching a bar joins to it.
        dmTraceHullAndOutlineFinders(binarization, &finders);
        dmReadFinders(source, finders, reading, kPlacedFinders);
    }
}
