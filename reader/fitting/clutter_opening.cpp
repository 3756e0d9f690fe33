// Clutter opening: on faint etching a finder bar's region takes in what
// touches it in the quiet zone (specks of grain, the skirt of a glare, a
// scratch), and the region then has no L on its hull, nor always on its
// outline. What joins it is mostly thinner than a module: an opening of the
// marked pixels by a square of the smallest module's side cuts those links
// and keeps the bars, a module wide, and the clusters of data beside them.
// The image is the one the division pass traces (the light divided out,
// so that a glare's skirt is no step of its own), and the finders of the
// opened regions are read from the divided image.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The opening's square, input pixels per side: the smallest modules etched
// marks carry (three pixels), so that a bar's region stays whole while the
// links narrower than it part.
constexpr int kOpeningSide = 3;
// The divided image is blurred at this sigma (input pixels) before it is
// binarized, as dmReadSmoothed's first: grain averaged down, so that the
// opening parts the links rather than the bars' own ragged edges.
constexpr double kTracingSigma = 1.5;
// Of the opened image's finders, the corners of the largest this many are
// placed per size, as the smoothed passes place theirs.
constexpr size_t kPlacedFinders = 6;

}  // namespace

void dmReadOpened(const ScaledImage& scaled, FittedReading* reading, const FrameFlattening* frame) {
    // As the other passes for finders that lost their L: a frame whose
    // regions all traced cleanly has none.
    if (dmIrregularRegionsInImage(scaled).empty()) return;
    // Per thread and reused, as the binarization's buffers.
    thread_local cv::Mat divided, smoothed;
    thread_local LocalBinarization binarization;
    ScaledImage image = scaled;
    if (frame != nullptr && !frame->dividedByLight.empty()) {
        image.gray = frame->dividedByLight;
    } else {
        dmDivideByLight(scaled.gray, kDmLightSigma * scaled.scale, &divided);
        image.gray = divided;
    }
    Negative negative(image);
    const int side = std::max(2, static_cast<int>(std::lround(kOpeningSide * scaled.scale)));
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
    std::vector<FinderCandidate> finders;
    for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
        const ScaledImage& source = polarity == 0 ? image : negative.image();
        cv::GaussianBlur(source.gray, smoothed, cv::Size(0, 0), kTracingSigma * source.scale);
        dmBinarizeLocally(smoothed, &binarization, true);
        cv::morphologyEx(binarization.bilevel, binarization.bilevel, cv::MORPH_OPEN, square);
        dmTraceFinders(binarization, &finders);
        dmReadFinders(source, finders, reading, kPlacedFinders);
    }
}
