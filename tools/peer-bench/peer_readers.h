// The readers peer-bench compares. Each reads one continuous 8-bit gray
// frame and returns the texts (raw bytes) it decoded; symbols is how many the
// frame holds, for a reader that is told when to stop.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

struct BenchReader {
    std::string name;
    std::vector<std::string> (*read)(const cv::Mat& gray, int symbols);
};

// Ours, the frame loop's two specified passes (options 13 with level -1,
// then 14 with level 15 when the first found nothing).
std::vector<std::string> readWithKelvraneSpecified(const cv::Mat& gray, int symbols);
// Ours, one call with DM_FIT_FINDER and level -1.
std::vector<std::string> readWithKelvraneFit(const cv::Mat& gray, int symbols);

// zxing-cpp, DataMatrix only, with its default options.
std::vector<std::string> readWithZxingDefault(const cv::Mat& gray, int symbols);
// zxing-cpp, DataMatrix only, with everything that costs time switched off.
std::vector<std::string> readWithZxingFastest(const cv::Mat& gray, int symbols);

// Time limit libdmtx is given per frame.
constexpr int kDmtxTimeLimitMs = 100;
// libdmtx, stopping after as many symbols as the frame holds (at least one),
// within kDmtxTimeLimitMs.
std::vector<std::string> readWithDmtx(const cv::Mat& gray, int symbols);

// Milliseconds of the specified passes' stages on one frame, per pass as run
// (the second pass runs only when the first found nothing).
struct StageTimes {
    double binarize[2] = {0, 0};
    double candidates[2] = {0, 0};
    double analysis[2] = {0, 0};  // timing sides, sampling and ECC 200 decoding of all candidates
    int candidateCount[2] = {0, 0};
    int passes = 0;
};
bool profileKelvraneStages(const cv::Mat& gray, StageTimes* times);
