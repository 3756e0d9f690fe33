// Module smoothing: on etched or textured metal the grain, the noise and
// thin scratches reach the contrast of a faint mark, and a glare or uneven
// light about the mark adds steps of its own, so that the local thresholds
// join a finder bar to the texture about it or break it into specks. The
// background is flattened first (a glare or a shadow's slope is gone), then
// blurred at a fraction of a module: grain and scratches finer than a
// module are averaged down to a share of their contrast while a module
// keeps most of its own, and the finder bars come back as solid regions
// beside a clear quiet zone. Finders are traced in that image, and read
// from the image as it was, whose modules the blur has not softened, then
// from the smoothed one (a bar the texture cuts along its edge fits better
// there).
#include <cmath>
#include <iterator>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Blur sigmas tried, in input pixels, smallest first: about a third of the
// smallest modules marks carry (three to four pixels), then of the middling
// ones; a sigma near half a module would merge light modules into dark.
constexpr double kSmoothingSigmas[] = {1.5, 2.5};
// The radius of the background's estimate (dmFlattenBackground), as the
// flattening pass's: dark areas narrower than a finder bar cluster are
// filled, a glare's spot is wider.
constexpr int kFlatteningRadius = 12;

}  // namespace

void dmReadSmoothed(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                    const cv::Mat* prepared, FrameFlattening* frame) {
    // As the other passes for finders that lost their L: a frame whose
    // regions all traced cleanly has none.
    if (dmIrregularRegionsInImage(scaled).empty()) return;
    // Per thread and reused, as the binarization's buffers; each polarity
    // is flattened once.
    thread_local cv::Mat ownFlattened[2], smoothed;
    thread_local RetracedImage retraced[2];
    cv::Mat* flattened = ownFlattened;
    bool made[2] = {false, false};
    // The plain images were flattened as dmReadFlattened's, with the same
    // radius: taken from it where it made them.
    if (frame != nullptr && prepared == nullptr) {
        flattened = frame->flattened;
        for (int polarity = 0; polarity < 2; ++polarity) made[polarity] = !flattened[polarity].empty();
        frame->smoothed.assign(2 * std::size(kSmoothingSigmas), TracedFinders());
    }
    // A prepared image differs from the plain one in a few pixels: the
    // finders traced as before are not read again where none changed near
    // them. A change spreads over the flattening's closing (twice its
    // radius) and the blur's kernel.
    const bool retrace = frame != nullptr && prepared != nullptr &&
                         frame->smoothed.size() == 2 * std::size(kSmoothingSigmas);
    for (size_t s = 0; s < std::size(kSmoothingSigmas); ++s) {
        const double sigma = kSmoothingSigmas[s];
        for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
            const ScaledImage& source = polarity == 0 ? scaled : negative->image();
            const cv::Mat& base = prepared != nullptr ? prepared[polarity] : source.gray;
            if (base.empty()) continue;
            if (!made[polarity]) {
                dmFlattenBackground(base, kFlatteningRadius, &flattened[polarity]);
                if (retrace) {
                    cv::Mat changed = base != source.gray;
                    cv::integral(changed / 255, retraced[polarity].changedSums, CV_32S);
                }
            }
            made[polarity] = true;
            cv::GaussianBlur(flattened[polarity], smoothed, cv::Size(0, 0), sigma * source.scale);
            ScaledImage traced = source;
            traced.gray = smoothed;
            const size_t slot = 2 * s + static_cast<size_t>(polarity);
            TracedFinders* tried = frame != nullptr && prepared == nullptr ? &frame->smoothed[slot] : nullptr;
            const RetracedImage* before = nullptr;
            if (retrace) {
                retraced[polarity].before = &frame->smoothed[slot];
                retraced[polarity].reach = 2 * kFlatteningRadius + static_cast<int>(std::ceil(4 * sigma * source.scale)) + 1;
                before = &retraced[polarity];
            }
            dmReadFindersTracedIn(traced, source, reading, tried, before);
        }
    }
}
