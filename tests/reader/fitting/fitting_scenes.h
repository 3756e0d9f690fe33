// One symbol rendered camera-like (blur 0.8, noise 5, 640 x 480), for the
// stage tests of the edge-fitting way, and the finders traced in a frame.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "frame_renderer.h"
#include "reader/fitting/fitting_internal.h"
#include "symbol_fixtures.h"

struct Scene {
    const char* fixture;
    double module, rotation, tiltX, tiltY;
};

inline testing::Message describe(const Scene& s) {
    return testing::Message() << s.fixture << " at " << s.module << " px, turned " << s.rotation << ", tilted "
                              << s.tiltX << "/" << s.tiltY;
}

inline RenderedFrame renderScene(const Scene& s) {
    FrameStyle style;
    style.blurSigma = 0.8;
    style.noiseSigma = 5;
    return renderFrame(style,
                       {placeSymbol(symbolFixture(s.fixture), {320, 240}, s.module, s.rotation, s.tiltX, s.tiltY)});
}

inline std::vector<FinderCandidate> traceFinders(const cv::Mat& gray) {
    LocalBinarization binarization;
    dmBinarizeLocally(gray, &binarization);
    std::vector<FinderCandidate> finders;
    dmTraceFinders(binarization, &finders);
    return finders;
}
