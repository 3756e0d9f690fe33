// The edge-fitting way's stages run one after another on one frame, in the
// entry's order, each timed: shared by reader-bench (which times them up to
// a stage) and peer-bench (which prints a profile per frame set).
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

// How far a profiled reading goes.
enum FitStages : int32_t {
    FIT_THROUGH_BINARIZATION = 0,  // scaling of small images and local binarization
    FIT_THROUGH_TRACING = 1,       // ... and finder tracing
    FIT_THROUGH_DECODING = 2,      // ... and per finder edge fitting, module counting, sampling and
                                   // decoding, then enlarged crops about the finders missed
};

// Milliseconds per stage of one reading, and what it found.
struct FitStageTimes {
    double binarization = 0;  // scaling and local binarization
    double tracing = 0;       // finder tracing
    double fitting = 0;       // edge fitting of every finder
    double counting = 0;      // module counting
    double decoding = 0;      // sampling and decoding: every size, grid and threshold tried
    double zooming = 0;       // finders with modules too small, read again whole from enlarged crops
    int finders = 0;          // finders traced in the image itself
    int decoded = 0;          // symbols decoded, a symbol read twice counted twice
};

// Runs the stages on an 8-bit gray image up to last; eccOptions are the
// ECC 200 stage's. Unlike the entry it keeps reading when a symbol was
// read already (it does not drop repeats), so decoded may count a symbol
// more than once. Throws what the stages throw.
void profileFitStages(const cv::Mat& gray, int32_t eccOptions, FitStages last, FitStageTimes* times);
