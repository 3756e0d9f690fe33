// Local binarization with a contrast floor. The image is cut into square
// blocks; a block whose gray values span enough levels offers its mid-range
// as a local threshold, and every block is thresholded at the mean of the
// offers around it. Where nothing around a block offers one (paper, walls,
// sensor noise, faint shading) the block stays light: flat areas produce no
// outlines to trace, which is what keeps a frame without a symbol cheap.
//
// The bi-level image carries a light frame of one pixel, so that a symbol
// touching the image edge still has a closed outline.
#include <algorithm>

#include "fitting_internal.h"

namespace {

// Pixels per block side: small enough for modules of two pixels to give
// contrast in most blocks, large enough to keep the statistics cheap.
constexpr int kBlockSize = 8;
// Blocks on each side of a block whose offers set its threshold.
constexpr int kNeighbourBlocks = 2;
// A block whose binned values span fewer gray levels than this is flat. It
// sits above what sensor noise spreads a flat block over, below the
// faintest print worth reading.
constexpr int kMinBlockContrast = 20;

struct BlockStats {
    cv::Mat mid;   // CV_32S: the block's mid-range, or -1 when it is flat
};

// Minimum and maximum per block, measured on the image binned 2 x 2: the
// mean of four pixels halves sensor noise while modules of two pixels or
// more keep most of their contrast. One block row at a time: the binned
// rows are reduced vertically over whole rows (vectorisable), then
// horizontally over the block's binned columns.
BlockStats blockStatistics(const cv::Mat& gray, int blocksX, int blocksY) {
    constexpr int kBinned = kBlockSize / 2;
    BlockStats stats;
    stats.mid.create(blocksY, blocksX, CV_32S);
    const int width = gray.cols;
    const int binnedWidth = blocksX * kBinned;
    std::vector<unsigned char> binned(static_cast<size_t>(binnedWidth));
    std::vector<unsigned char> low(static_cast<size_t>(binnedWidth)), high(static_cast<size_t>(binnedWidth));
    for (int by = 0; by < blocksY; ++by) {
        for (int k = 0; k < kBinned; ++k) {
            // Rows and columns past the image edge repeat the last one.
            const int y0 = std::min(gray.rows - 1, by * kBlockSize + 2 * k);
            const int y1 = std::min(gray.rows - 1, y0 + 1);
            const unsigned char* r0 = gray.ptr<unsigned char>(y0);
            const unsigned char* r1 = gray.ptr<unsigned char>(y1);
            const int whole = std::min(binnedWidth, width / 2);
            for (int x = 0; x < whole; ++x)
                binned[static_cast<size_t>(x)] = static_cast<unsigned char>(
                    (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
            for (int x = whole; x < binnedWidth; ++x) {
                const int x0 = std::min(width - 1, 2 * x), x1 = std::min(width - 1, 2 * x + 1);
                binned[static_cast<size_t>(x)] =
                    static_cast<unsigned char>((r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) >> 2);
            }
            if (k == 0) {
                low = binned;
                high = binned;
                continue;
            }
            unsigned char* lo = low.data();
            unsigned char* hi = high.data();
            const unsigned char* b = binned.data();
            for (int x = 0; x < binnedWidth; ++x) {
                lo[x] = std::min(lo[x], b[x]);
                hi[x] = std::max(hi[x], b[x]);
            }
        }
        int* mid = stats.mid.ptr<int>(by);
        for (int bx = 0; bx < blocksX; ++bx) {
            int lo = 255, hi = 0;
            for (int x = bx * kBinned; x < (bx + 1) * kBinned; ++x) {
                lo = std::min(lo, static_cast<int>(low[static_cast<size_t>(x)]));
                hi = std::max(hi, static_cast<int>(high[static_cast<size_t>(x)]));
            }
            mid[bx] = hi - lo >= kMinBlockContrast ? (hi + lo + 1) / 2 : -1;
        }
    }
    return stats;
}

// Each block's threshold: the mean offer of the blocks around it, through
// summed-area tables of the offers and of their count.
cv::Mat blockThresholds(const BlockStats& stats, int blocksX, int blocksY) {
    cv::Mat sum(blocksY + 1, blocksX + 1, CV_32S, cv::Scalar(0));
    cv::Mat count(blocksY + 1, blocksX + 1, CV_32S, cv::Scalar(0));
    for (int by = 0; by < blocksY; ++by) {
        const int* mid = stats.mid.ptr<int>(by);
        for (int bx = 0; bx < blocksX; ++bx) {
            const bool offers = mid[bx] >= 0;
            sum.at<int>(by + 1, bx + 1) = (offers ? mid[bx] : 0) + sum.at<int>(by, bx + 1) +
                                          sum.at<int>(by + 1, bx) - sum.at<int>(by, bx);
            count.at<int>(by + 1, bx + 1) = (offers ? 1 : 0) + count.at<int>(by, bx + 1) +
                                            count.at<int>(by + 1, bx) - count.at<int>(by, bx);
        }
    }
    cv::Mat thresholds(blocksY, blocksX, CV_8UC1);
    for (int by = 0; by < blocksY; ++by) {
        const int y0 = std::max(0, by - kNeighbourBlocks), y1 = std::min(blocksY, by + kNeighbourBlocks + 1);
        for (int bx = 0; bx < blocksX; ++bx) {
            const int x0 = std::max(0, bx - kNeighbourBlocks), x1 = std::min(blocksX, bx + kNeighbourBlocks + 1);
            const int n = count.at<int>(y1, x1) - count.at<int>(y0, x1) - count.at<int>(y1, x0) +
                          count.at<int>(y0, x0);
            const int s = sum.at<int>(y1, x1) - sum.at<int>(y0, x1) - sum.at<int>(y1, x0) + sum.at<int>(y0, x0);
            thresholds.at<unsigned char>(by, bx) = static_cast<unsigned char>(n > 0 ? (s + n / 2) / n : 0);
        }
    }
    return thresholds;
}

}  // namespace

void dmBinarizeLocally(const cv::Mat& gray, LocalBinarization* out) {
    CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
    const int blocksX = (gray.cols + kBlockSize - 1) / kBlockSize;
    const int blocksY = (gray.rows + kBlockSize - 1) / kBlockSize;
    out->blockSize = kBlockSize;
    out->thresholds = blockThresholds(blockStatistics(gray, blocksX, blocksY), blocksX, blocksY);

    out->bilevel.create(gray.rows + 2, gray.cols + 2, CV_8UC1);
    out->bilevel.row(0).setTo(0);
    out->bilevel.row(gray.rows + 1).setTo(0);
    std::vector<unsigned char> rowThreshold(static_cast<size_t>(gray.cols));
    for (int by = 0; by < blocksY; ++by) {
        const unsigned char* t = out->thresholds.ptr<unsigned char>(by);
        for (int x = 0; x < gray.cols; ++x) rowThreshold[static_cast<size_t>(x)] = t[x / kBlockSize];
        const int y1 = std::min(gray.rows, (by + 1) * kBlockSize);
        for (int y = by * kBlockSize; y < y1; ++y) {
            const unsigned char* in = gray.ptr<unsigned char>(y);
            unsigned char* dst = out->bilevel.ptr<unsigned char>(y + 1);
            dst[0] = 0;
            dst[gray.cols + 1] = 0;
            const unsigned char* th = rowThreshold.data();
            for (int x = 0; x < gray.cols; ++x) dst[x + 1] = in[x] < th[x] ? 255 : 0;
        }
    }
}

int dmLocalThreshold(const LocalBinarization& binarization, float x, float y) {
    const cv::Mat& t = binarization.thresholds;
    const int bx = std::clamp(static_cast<int>(x) / binarization.blockSize, 0, t.cols - 1);
    const int by = std::clamp(static_cast<int>(y) / binarization.blockSize, 0, t.rows - 1);
    return t.at<unsigned char>(by, bx);
}
