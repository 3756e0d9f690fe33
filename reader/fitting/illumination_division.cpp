// Illumination division: a glare disc on an etched mark, or light that
// falls off across it, multiplies the mark's gray levels, so that the
// modules under the bright part differ by many levels and those beside it
// by few; the sheen of polished or grained metal is a reflection too, and
// scales with the light. Subtracting the background (dmFlattenBackground)
// leaves the mark's contrast as uneven as the light was, and the local
// thresholds then join a finder bar to the bright disc or lose its faint
// half. Each pixel divided by the mean light about it (a Gaussian of a few
// modules) gives the surface's reflectance instead, even across the glare,
// with a faint mark's contrast raised to that of the light. In that image
// the finders are traced after a blur well under a module (as
// dmReadSmoothed's), and found from the straight edges
// (dmReadGradientFinders), whose edge strength the division evens out too.
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The divided image is scaled so that the light's own level maps here:
// mid-gray, leaving room both ways.
constexpr double kLightLevel = 128.0;
// The divided image's finders are traced after a blur of this sigma (input
// pixels): a third of the smallest modules, as dmReadSmoothed's first,
// which evens out the grain the division raised with the mark.
constexpr double kTracingSigma = 1.0;

}  // namespace

void dmDivideByLight(const cv::Mat& gray, double sigma, cv::Mat* divided) {
    thread_local cv::Mat light;
    cv::GaussianBlur(gray, light, cv::Size(0, 0), sigma);
    // One level added: a black surface has no light to divide by.
    cv::add(light, cv::Scalar(1), light);
    cv::divide(gray, light, *divided, kLightLevel);
}

void dmReadLightDivided(const ScaledImage& scaled, FittedReading* reading, FrameFlattening* frame) {
    // As the other passes for finders that lost their L: a frame whose
    // regions all traced cleanly has none.
    if (dmIrregularRegionsInImage(scaled).empty()) return;
    // Per thread and reused, as the binarization's buffers.
    thread_local cv::Mat divided, smoothed;
    dmDivideByLight(scaled.gray, kDmLightSigma * scaled.scale, &divided);
    if (frame != nullptr) frame->dividedByLight = divided;
    ScaledImage image = scaled;
    image.gray = divided;
    Negative negative(image);
    for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
        const ScaledImage& source = polarity == 0 ? image : negative.image();
        cv::GaussianBlur(source.gray, smoothed, cv::Size(0, 0), kTracingSigma * source.scale);
        ScaledImage traced = source;
        traced.gray = smoothed;
        dmReadFindersTracedIn(traced, source, reading);
    }
    if (reading->outlines.empty()) dmReadGradientFinders(image, &negative, reading);
}
