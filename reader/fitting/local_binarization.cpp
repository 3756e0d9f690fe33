// Local binarization with a contrast floor. The image is cut into square
// blocks; a block whose gray values span enough levels offers its mid-range
// as a local threshold, and every block is thresholded at the mean of the
// offers around it. Where nothing around a block offers one (paper, walls,
// sensor noise, faint shading) the block stays light: flat areas produce no
// regions to look at, which is what keeps a frame without a symbol cheap.
#include <algorithm>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Pixels per block side: small enough for modules of two pixels to give
// contrast in most blocks, large enough to keep the statistics cheap.
constexpr int kBlockSize = 8;
// Blocks on each side of a block whose offers set its threshold; where none
// of those offers one, the blocks this far off do. Modules larger than
// about two blocks show contrast only in the blocks along their edges, and
// without the wider reach the inside of a large dark module (a finder bar
// of a symbol filling the frame) would stay light.
constexpr int kNeighbourBlocks = 2;
constexpr int kFarNeighbourBlocks = 8;
// A block whose binned values span fewer gray levels than this is flat. It
// sits above what sensor noise spreads a flat block over, below the
// faintest print worth reading.
constexpr int kMinBlockContrast = 20;
// A block offers its mid-range only where its contrast is at least this
// share of the strongest contrast among the blocks around it (the same
// reach as the offers): the grain of metal or paper beside a mark has
// contrast of its own, and where it offers, its pixels are split at its
// own mean, half of them marked, joined to the mark's modules by the
// specks. Kept from offering, such a block takes the mark's threshold,
// below which the grain seldom reaches: the mark stands apart in a quiet
// zone of light, as on a clean print.
// Only where the plain thresholds gave nothing to read (dmBinarizeLocally's
// keepMarksApart): the blocks of a fine symbol (modules of two pixels, whose
// contrast binning dims) or of one under a glare are withdrawn too, and
// read worse so.
constexpr int kContrastShareNumerator = 1, kContrastShareDenominator = 2;

struct BlockStats {
    cv::Mat mid;   // CV_32S: the block's mid-range, or -1 when it is flat
    // Only with keepMarksApart:
    cv::Mat contrast;  // CV_32S: the block's range over its brightest value, in 1024ths
    // CV_8UC2: the block's darkest and brightest gray levels where its
    // contrast is above the floor, else 255 and 0 (a range no offer is in)
    cv::Mat range;
};

// Sums of 2 x 2 pixels of two rows: binned[x] = r0[2x] + r0[2x+1] +
// r1[2x] + r1[2x+1], for x < count.
void binRows(const unsigned char* r0, const unsigned char* r1, uint16_t* binned, int count) {
    int x = 0;
#if CV_SIMD128
    // Each pair of pixels read as one 16-bit lane: its low byte plus its
    // high byte is the pair's sum, without shuffling bytes apart.
    const cv::v_uint16x8 lowByte = cv::v_setall_u16(0xff);
    for (; x + 8 <= count; x += 8) {
        const cv::v_uint16x8 a = cv::v_reinterpret_as_u16(cv::v_load(r0 + 2 * x));
        const cv::v_uint16x8 b = cv::v_reinterpret_as_u16(cv::v_load(r1 + 2 * x));
        cv::v_store(binned + x, ((a & lowByte) + (a >> 8)) + ((b & lowByte) + (b >> 8)));
    }
#endif
    for (; x < count; ++x)
        binned[x] = static_cast<uint16_t>(r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
}

void minMaxInto(const uint16_t* values, uint16_t* low, uint16_t* high, int count) {
    int x = 0;
#if CV_SIMD128
    for (; x + 8 <= count; x += 8) {
        const cv::v_uint16x8 v = cv::v_load(values + x);
        cv::v_store(low + x, cv::v_min(cv::v_load(low + x), v));
        cv::v_store(high + x, cv::v_max(cv::v_load(high + x), v));
    }
#endif
    for (; x < count; ++x) {
        low[x] = std::min(low[x], values[x]);
        high[x] = std::max(high[x], values[x]);
    }
}

// Withdraws the offers of the blocks whose contrast is a small share of
// the strongest about them (kContrastShareNumerator), among the blocks
// that offer: in most frames few do, so each looks at its neighbours.
void withdrawFaintOffers(BlockStats* stats, int blocksX, int blocksY) {
    constexpr int reach = kNeighbourBlocks;
    for (int by = 0; by < blocksY; ++by) {
        int* mid = stats->mid.ptr<int>(by);
        const int* own = stats->contrast.ptr<int>(by);
        for (int bx = 0; bx < blocksX; ++bx) {
            if (mid[bx] < 0) continue;
            // Compared by contrast, which withdrawing leaves as it is.
            const int weakest = own[bx] * kContrastShareDenominator;
            bool faint = false;
            for (int y = std::max(0, by - reach); y <= std::min(blocksY - 1, by + reach) && !faint; ++y) {
                const int* c = stats->contrast.ptr<int>(y);
                for (int x = std::max(0, bx - reach); x <= std::min(blocksX - 1, bx + reach) && !faint; ++x)
                    faint = weakest < c[x] * kContrastShareNumerator;
            }
            if (faint) mid[bx] = -1;
        }
    }
}

// The mid-range (or -1 where the contrast is below the floor) of the
// blocks 1, 2, ... whose windows of six binned columns, lo[4 bx - 1] to
// lo[4 bx + 4], lie within the row, eight blocks at a time, as
// blockStatistics computes it for one block; returns the first block left
// out (1 when none was done).
int innerBlockMids(const uint16_t* lo, const uint16_t* hi, int binnedCols, int* mid) {
    int bx = 1;
#if CV_SIMD128
    // Eight blocks from bx read up to column 4 bx + 35.
    for (; 4 * bx + 36 <= binnedCols; bx += 8) {
        cv::v_uint16x8 a, b, c, d, before, after, unused0, unused1, unused2;
        cv::v_load_deinterleave(lo + 4 * bx, a, b, c, d);
        cv::v_load_deinterleave(lo + 4 * bx - 4, unused0, unused1, unused2, before);
        cv::v_load_deinterleave(lo + 4 * bx + 4, after, unused0, unused1, unused2);
        const cv::v_uint16x8 l = cv::v_min(cv::v_min(cv::v_min(a, b), cv::v_min(c, d)), cv::v_min(before, after));
        cv::v_load_deinterleave(hi + 4 * bx, a, b, c, d);
        cv::v_load_deinterleave(hi + 4 * bx - 4, unused0, unused1, unused2, before);
        cv::v_load_deinterleave(hi + 4 * bx + 4, after, unused0, unused1, unused2);
        const cv::v_uint16x8 h = cv::v_max(cv::v_max(cv::v_max(a, b), cv::v_max(c, d)), cv::v_max(before, after));
        // Sums of four pixels: contrast and mid-range in gray levels.
        const cv::v_uint16x8 contrasted = (h - l) >= cv::v_setall_u16(4 * kMinBlockContrast);
        const cv::v_int16x8 level = cv::v_reinterpret_as_s16((h + l + cv::v_setall_u16(4)) >> 3);
        const cv::v_int16x8 offer = cv::v_select(cv::v_reinterpret_as_s16(contrasted), level, cv::v_setall_s16(-1));
        cv::v_int32x4 first, second;
        cv::v_expand(offer, first, second);
        cv::v_store(mid + bx, first);
        cv::v_store(mid + bx + 4, second);
    }
#else
    (void)lo;
    (void)hi;
    (void)binnedCols;
    (void)mid;
#endif
    return bx;
}

// Minimum and maximum per block, measured on the image binned 2 x 2: the
// mean of four pixels halves sensor noise while modules of two pixels or
// more keep most of their contrast. Each block's window reaches one binned
// pixel into its neighbours: modules as large as a block, or a multiple of
// it, may have their edges exactly on block boundaries, and a window that
// stops there sees every block flat. A last odd row or column is left out
// of the statistics (it is still thresholded).
BlockStats blockStatistics(const cv::Mat& gray, int blocksX, int blocksY, bool keepMarksApart) {
    constexpr int kBinned = kBlockSize / 2;
    static_assert(kBinned == 4, "the inner blocks' windows below are six binned columns");
    BlockStats stats;
    stats.mid.create(blocksY, blocksX, CV_32S);
    if (keepMarksApart) {
        stats.contrast.create(blocksY, blocksX, CV_32S);
        stats.range.create(blocksY, blocksX, CV_8UC2);
    }
    const int binnedCols = gray.cols / 2, binnedRows = gray.rows / 2;
    const size_t width = static_cast<size_t>(binnedCols);
    // The binned rows on either side of the block row being measured: the
    // one before it (its predecessor's last) and the one after it (its
    // successor's first, binned once for both).
    std::vector<uint16_t> binned(width), before(width), after(width);
    std::vector<uint16_t> low(width), high(width);
    auto bin = [&](int y, uint16_t* into) {
        binRows(gray.ptr<unsigned char>(2 * y), gray.ptr<unsigned char>(2 * y + 1), into, binnedCols);
    };
    bool hasBefore = false, hasAfter = false;
    for (int by = 0; by < blocksY; ++by) {
        std::fill(low.begin(), low.end(), static_cast<uint16_t>(0xffff));
        std::fill(high.begin(), high.end(), static_cast<uint16_t>(0));
        const int first = std::min(binnedRows - 1, by * kBinned);
        const int last = std::min(binnedRows, first + kBinned);
        for (int y = first; y < last; ++y) {
            if (y == first && hasAfter) {
                std::swap(binned, after);
            } else {
                bin(y, binned.data());
            }
            minMaxInto(binned.data(), low.data(), high.data(), binnedCols);
        }
        if (hasBefore) minMaxInto(before.data(), low.data(), high.data(), binnedCols);
        // binned holds the block row's last binned row now.
        std::swap(before, binned);
        hasBefore = last > first;
        hasAfter = last < binnedRows;
        if (hasAfter) {
            bin(last, after.data());
            minMaxInto(after.data(), low.data(), high.data(), binnedCols);
        }
        int* mid = stats.mid.ptr<int>(by);
        const uint16_t* lo = low.data();
        const uint16_t* hi = high.data();
        // Without keepMarksApart the inner blocks after the first, eight at
        // a time (their windows as below), leave only the ends to this loop.
        const int innerEnd = keepMarksApart ? 1 : innerBlockMids(lo, hi, binnedCols, mid);
        for (int bx = 0; bx < blocksX; bx = bx == 0 ? std::max(1, innerEnd) : bx + 1) {
            int l = 0xffff, h = 0;
            const int x0 = std::max(0, std::min(binnedCols - 1, bx * kBinned) - 1);
            const int x1 = std::min(binnedCols, (bx + 1) * kBinned + 1);
            if (x1 - x0 == kBinned + 2) {
                // An inner block: its window of six binned columns, pairwise.
                const int l0 = std::min(std::min(lo[x0], lo[x0 + 1]), std::min(lo[x0 + 2], lo[x0 + 3]));
                const int h0 = std::max(std::max(hi[x0], hi[x0 + 1]), std::max(hi[x0 + 2], hi[x0 + 3]));
                l = std::min(l0, static_cast<int>(std::min(lo[x0 + 4], lo[x0 + 5])));
                h = std::max(h0, static_cast<int>(std::max(hi[x0 + 4], hi[x0 + 5])));
            } else {
                for (int x = x0; x < x1; ++x) {
                    l = std::min(l, static_cast<int>(lo[x]));
                    h = std::max(h, static_cast<int>(hi[x]));
                }
            }
            // Sums of four pixels: contrast and mid-range in gray levels.
            mid[bx] = h - l >= 4 * kMinBlockContrast ? (h + l + 4) / 8 : -1;
            if (!keepMarksApart) continue;
            // Contrast over brightness: a shadow or a glare scales both
            // alike. Flat blocks have none.
            stats.contrast.at<int>(by, bx) = mid[bx] >= 0 ? (h - l) * 1024 / std::max(h, 4) : 0;
            stats.range.at<cv::Vec2b>(by, bx) =
                mid[bx] >= 0 ? cv::Vec2b(static_cast<unsigned char>((l + 2) / 4), static_cast<unsigned char>((h + 2) / 4))
                             : cv::Vec2b(255, 0);
        }
    }
    if (keepMarksApart) withdrawFaintOffers(&stats, blocksX, blocksY);
    return stats;
}

// out[x] = 255 where in[x] < threshold[x], else 0.
void thresholdDarkRow(const unsigned char* in, const unsigned char* threshold, unsigned char* out, int count) {
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= count; x += 16)
        cv::v_store(out + x, cv::v_load(in + x) < cv::v_load(threshold + x));
#endif
    for (; x < count; ++x) out[x] = in[x] < threshold[x] ? 255 : 0;
}

// out[x] = 255 where in[x] > threshold[x], else 0. Flat blocks carry the
// threshold 255 here (0 in the dark pass), so they stay unmarked either way.
void thresholdLightRow(const unsigned char* in, const unsigned char* threshold, unsigned char* out, int count) {
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= count; x += 16)
        cv::v_store(out + x, cv::v_load(in + x) > cv::v_load(threshold + x));
#endif
    for (; x < count; ++x) out[x] = in[x] > threshold[x] ? 255 : 0;
}

// Marks the pixels of one polarity in out->bilevel against the block
// thresholds already in out->thresholds.
void markPixels(const cv::Mat& gray, bool light, LocalBinarization* out) {
    const int blocksX = out->thresholds.cols, blocksY = out->thresholds.rows;
    out->bilevel.create(gray.rows, gray.cols, CV_8UC1);
    std::vector<unsigned char> rowThreshold(static_cast<size_t>(blocksX) * kBlockSize);
    for (int by = 0; by < blocksY; ++by) {
        const unsigned char* t = out->thresholds.ptr<unsigned char>(by);
        bool flat = true;
        for (int bx = 0; bx < blocksX; ++bx) {
            flat = flat && t[bx] == 0;
            const unsigned char level = light && t[bx] == 0 ? 255 : t[bx];
            std::fill_n(rowThreshold.begin() + bx * kBlockSize, kBlockSize, level);
        }
        const int y1 = std::min(gray.rows, (by + 1) * kBlockSize);
        for (int y = by * kBlockSize; y < y1; ++y) {
            unsigned char* row = out->bilevel.ptr<unsigned char>(y);
            if (flat) {
                // Most rows of a frame without a symbol: nothing to compare.
                std::fill_n(row, gray.cols, static_cast<unsigned char>(0));
            } else if (light) {
                thresholdLightRow(gray.ptr<unsigned char>(y), rowThreshold.data(), row, gray.cols);
            } else {
                thresholdDarkRow(gray.ptr<unsigned char>(y), rowThreshold.data(), row, gray.cols);
            }
        }
    }
}

// Each block's threshold: the mean offer of the blocks around it, through
// summed-area tables of the offers and of their count.
cv::Mat blockThresholds(const BlockStats& stats, int blocksX, int blocksY, bool keepMarksApart) {
    cv::Mat sum(blocksY + 1, blocksX + 1, CV_32S, cv::Scalar(0));
    cv::Mat count(blocksY + 1, blocksX + 1, CV_32S, cv::Scalar(0));
    for (int by = 0; by < blocksY; ++by) {
        const int* mid = stats.mid.ptr<int>(by);
        const int* sumAbove = sum.ptr<int>(by);
        const int* countAbove = count.ptr<int>(by);
        int* sumRow = sum.ptr<int>(by + 1);
        int* countRow = count.ptr<int>(by + 1);
        int rowSum = 0, rowCount = 0;
        for (int bx = 0; bx < blocksX; ++bx) {
            const bool offers = mid[bx] >= 0;
            rowSum += offers ? mid[bx] : 0;
            rowCount += offers ? 1 : 0;
            sumRow[bx + 1] = sumAbove[bx + 1] + rowSum;
            countRow[bx + 1] = countAbove[bx + 1] + rowCount;
        }
    }
    // The count and the sum of the offers in the window of `reach` blocks about (bx, by).
    auto offers = [&](int bx, int by, int reach, int* n, int* s) {
        const int y0 = std::max(0, by - reach), y1 = std::min(blocksY, by + reach + 1);
        const int x0 = std::max(0, bx - reach), x1 = std::min(blocksX, bx + reach + 1);
        const int* c0 = count.ptr<int>(y0);
        const int* c1 = count.ptr<int>(y1);
        const int* s0 = sum.ptr<int>(y0);
        const int* s1 = sum.ptr<int>(y1);
        *n = c1[x1] - c0[x1] - c1[x0] + c0[x0];
        *s = s1[x1] - s0[x1] - s1[x0] + s0[x0];
    };
    // With keepMarksApart, a block with contrast of its own takes only the
    // offers within its own range where there are any: an offer beyond it
    // would make the whole block dark or light. Beside a hard shadow's edge
    // the edge's offer lies above everything in the shadowed blocks, whose
    // marks keep their own threshold so. (Not always: in an enlarged small
    // image, blocks on the soft edges of large modules would take only
    // their own part of the edge, and cut the modules apart.)
    auto offersInRange = [&](int bx, int by, cv::Vec2b range, int* n, int* s) {
        *n = 0;
        *s = 0;
        const int y0 = std::max(0, by - kNeighbourBlocks), y1 = std::min(blocksY, by + kNeighbourBlocks + 1);
        const int x0 = std::max(0, bx - kNeighbourBlocks), x1 = std::min(blocksX, bx + kNeighbourBlocks + 1);
        for (int y = y0; y < y1; ++y) {
            const int* mid = stats.mid.ptr<int>(y);
            for (int x = x0; x < x1; ++x)
                if (mid[x] >= range[0] && mid[x] <= range[1]) {
                    ++*n;
                    *s += mid[x];
                }
        }
    };
    cv::Mat thresholds(blocksY, blocksX, CV_8UC1);
    for (int by = 0; by < blocksY; ++by) {
        const cv::Vec2b* range = keepMarksApart ? stats.range.ptr<cv::Vec2b>(by) : nullptr;
        unsigned char* threshold = thresholds.ptr<unsigned char>(by);
        // The near window's rows of the tables, as offers() takes them.
        const int near0 = std::max(0, by - kNeighbourBlocks), near1 = std::min(blocksY, by + kNeighbourBlocks + 1);
        const int* c0 = count.ptr<int>(near0);
        const int* c1 = count.ptr<int>(near1);
        const int* s0 = sum.ptr<int>(near0);
        const int* s1 = sum.ptr<int>(near1);
        for (int bx = 0; bx < blocksX; ++bx) {
            int n = 0, s = 0;
            if (range != nullptr && range[bx][0] <= range[bx][1]) offersInRange(bx, by, range[bx], &n, &s);
            if (n == 0) {
                const int x0 = std::max(0, bx - kNeighbourBlocks), x1 = std::min(blocksX, bx + kNeighbourBlocks + 1);
                n = c1[x1] - c0[x1] - c1[x0] + c0[x0];
                s = s1[x1] - s0[x1] - s1[x0] + s0[x0];
            }
            if (n == 0) offers(bx, by, kFarNeighbourBlocks, &n, &s);
            threshold[bx] = static_cast<unsigned char>(n > 0 ? (s + n / 2) / n : 0);
        }
    }
    return thresholds;
}

}  // namespace

void dmBinarizeLocally(const cv::Mat& gray, LocalBinarization* out, bool keepMarksApart) {
    CV_Assert(gray.type() == CV_8UC1 && gray.cols >= 2 && gray.rows >= 2);
    const int blocksX = (gray.cols + kBlockSize - 1) / kBlockSize;
    const int blocksY = (gray.rows + kBlockSize - 1) / kBlockSize;
    out->blockSize = kBlockSize;
    out->thresholds = blockThresholds(blockStatistics(gray, blocksX, blocksY, keepMarksApart), blocksX, blocksY, keepMarksApart);
    markPixels(gray, false, out);
}

void dmMarkLightRegions(const cv::Mat& gray, LocalBinarization* out) {
    CV_Assert(gray.type() == CV_8UC1 && out->blockSize == kBlockSize &&
              out->thresholds.rows == (gray.rows + kBlockSize - 1) / kBlockSize &&
              out->thresholds.cols == (gray.cols + kBlockSize - 1) / kBlockSize);
    markPixels(gray, true, out);
}
