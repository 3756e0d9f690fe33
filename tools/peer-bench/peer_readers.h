// The readers peer-bench compares. Each reads one continuous 8-bit gray
// frame and returns the texts it decoded, as bytes with the ECI designators
// it reports; symbols is how many the frame holds, for a reader that is
// told when to stop.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "reading_ways.h"

struct BenchReader {
    std::string name;
    std::vector<ReadText> (*read)(const cv::Mat& gray, int symbols);
};

// Ours, the frame loop's two threshold/zoom/sweep passes (options 13 with
// level -1, then 14 with level 15 when the first found nothing).
std::vector<ReadText> readWithKelvraneSweep(const cv::Mat& gray, int symbols);
// Ours, one call with DM_FIT_FINDER and level -1.
std::vector<ReadText> readWithKelvraneFit(const cv::Mat& gray, int symbols);

// zxing-cpp, DataMatrix only, with its default options.
std::vector<ReadText> readWithZxingDefault(const cv::Mat& gray, int symbols);
// zxing-cpp, DataMatrix only, with everything that costs time switched off.
std::vector<ReadText> readWithZxingFastest(const cv::Mat& gray, int symbols);

// Time limit libdmtx is given per frame.
constexpr int kDmtxTimeLimitMs = 100;
// libdmtx, stopping after as many symbols as the frame holds (at least one),
// within kDmtxTimeLimitMs. It reports no ECI designators.
std::vector<ReadText> readWithDmtx(const cv::Mat& gray, int symbols);

// Milliseconds of the sweep way's stages on one frame, per pass as run
// (the second pass runs only when the first found nothing).
struct SweepStageTimes {
    double binarize[2] = {0, 0};
    double candidates[2] = {0, 0};
    double analysis[2] = {0, 0};  // timing sides, sampling and ECC 200 decoding of all candidates
    int candidateCount[2] = {0, 0};
    int passes = 0;
};
void profileSweepStages(const cv::Mat& gray, SweepStageTimes* times);
