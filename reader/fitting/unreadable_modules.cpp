// Unreadable modules: where glare burns a symbol out, or its light falls off
// within a module or two, some modules cannot be told dark or light. Each
// module is thresholded against its neighbourhood, as the local threshold
// does, and is marked unreadable where no neighbourhood about it shows the
// symbol's contrast (both colours saturated, or flattened to one level) or
// where its value lies nearer that level than a share of the symbol's
// contrast. The decoder takes the codewords holding them as erasures, which
// cost one check codeword each where a wrong guess costs two.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The neighbourhoods, in modules on each side: the nearest, then a wider one.
constexpr int kNearReach = 1, kWideReach = 2;
// A neighbourhood shows contrast when its darkest and lightest modules lie
// at least this share of the symbol's contrast apart.
constexpr float kMinContrastShare = 0.2f;
// The symbol's contrast: between these quantiles of its module values.
constexpr float kLowQuantile = 0.05f, kHighQuantile = 0.95f;
// Rounds of the two-means split for modules without a neighbourhood's level.
constexpr int kClusterRounds = 6;

// The level that splits values into two groups best (two-means), from `level`.
float splitLevel(const std::vector<float>& values, float level) {
    for (int round = 0; round < kClusterRounds; ++round) {
        double low = 0, high = 0;
        int lowCount = 0, highCount = 0;
        for (float value : values) {
            if (value < level) {
                low += value;
                ++lowCount;
            } else {
                high += value;
                ++highCount;
            }
        }
        if (lowCount == 0 || highCount == 0) break;
        level = static_cast<float>(0.5 * (low / lowCount + high / highCount));
    }
    return level;
}

}  // namespace

void dmModuleDoubts(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                    std::vector<float>* doubts) {
    const size_t n = values.size();
    matrix->assign(n, 0);
    doubts->assign(n, -1.0f);
    if (n == 0 || static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.cols) != n) return;
    std::vector<float> sorted(values);
    const auto quantile = [&](float q) {
        auto at = sorted.begin() + static_cast<std::ptrdiff_t>(q * static_cast<float>(n - 1));
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    };
    const float low = quantile(kLowQuantile), high = quantile(kHighQuantile);
    const float contrast = high - low;
    if (!(contrast > 0)) return;
    const float symbolLevel = splitLevel(values, 0.5f * (low + high));
    const cv::Mat grid2d(grid.rows, grid.cols, CV_32F, const_cast<float*>(values.data()));
    cv::Mat nearLow, nearHigh, wideLow, wideHigh;
    const auto range = [&](int reach, cv::Mat* lowest, cv::Mat* highest) {
        const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1));
        cv::erode(grid2d, *lowest, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(grid2d, *highest, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    };
    range(kNearReach, &nearLow, &nearHigh);
    range(kWideReach, &wideLow, &wideHigh);
    const float minContrast = kMinContrastShare * contrast;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            float level = symbolLevel;
            bool shown = true;
            if (nearHigh.at<float>(r, c) - nearLow.at<float>(r, c) >= minContrast)
                level = 0.5f * (nearLow.at<float>(r, c) + nearHigh.at<float>(r, c));
            else if (wideHigh.at<float>(r, c) - wideLow.at<float>(r, c) >= minContrast)
                level = 0.5f * (wideLow.at<float>(r, c) + wideHigh.at<float>(r, c));
            else
                shown = false;
            (*matrix)[i] = values[i] < level ? 1 : 0;
            if (shown) (*doubts)[i] = std::fabs(values[i] - level) / contrast;
        }
}

void dmUnreadableAt(const std::vector<float>& doubts, float doubtShare, std::vector<unsigned char>* unreadable) {
    unreadable->resize(doubts.size());
    for (size_t i = 0; i < doubts.size(); ++i) (*unreadable)[i] = doubts[i] < doubtShare ? 1 : 0;
}

void dmMarkUnreadable(const SymbolGrid& grid, const std::vector<float>& values, float doubtShare,
                      std::vector<unsigned char>* matrix, std::vector<unsigned char>* unreadable) {
    std::vector<float> doubts;
    dmModuleDoubts(grid, values, matrix, &doubts);
    dmUnreadableAt(doubts, doubtShare, unreadable);
}
