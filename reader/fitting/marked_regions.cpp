// Marked regions: the 8-connected regions of marked pixels of a bi-level
// image, found as runs along the rows and joined where runs of neighbouring
// rows touch. A region is handed on by its box and the first and last pixel
// of each of its rows, whose convex hull is the region's: the finder search
// needs no more of it, and no outline has to be followed pixel by pixel.
// Each row is read as bits, 64 pixels a step, so a frame costs little more
// than one pass over its bytes.
#include <algorithm>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A dot of a mark made of dots: at least this many pixels on each side (a
// speck of noise is smaller), at most this many (larger regions are
// modules run together, or no dots at all).
constexpr int kMinDotPixels = 2;
constexpr int kMaxDotPixels = 16;

struct Run {
    int y;
    int x0, x1;  // first and last marked pixel
    int parent;  // union-find link; a root is the region's first run in raster order
};

// Buffers reused from call to call on each thread.
struct Extent {
    int x0, y0, x1, y1;  // first and last column and row
};

struct RegionScratch {
    std::vector<Run> runs;
    std::vector<Extent> extents;  // per region, in raster order of their first pixel
    std::vector<int> kept;        // per region: its index in the output, or -1
    std::vector<int> regionOf;  // per root run: the index of its region in the output, or -1
    std::vector<int> lastRow;   // per output region: the row whose ends are being gathered
    std::vector<int> rowFirst, rowLast;
    std::vector<int> written;  // per output region: the row ends written so far
    std::vector<uint64_t> rowWords;  // the row being labelled, as bits
};

int rootOf(std::vector<Run>& runs, int i) {
    while (runs[static_cast<size_t>(i)].parent != i) {
        Run& run = runs[static_cast<size_t>(i)];
        run.parent = runs[static_cast<size_t>(run.parent)].parent;  // path halving
        i = run.parent;
    }
    return i;
}

// Joins the regions of runs a and b; the earlier root stays the root.
void join(std::vector<Run>& runs, int a, int b) {
    a = rootOf(runs, a);
    b = rootOf(runs, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    runs[static_cast<size_t>(a)].parent = b;
}

// The index of the lowest set bit of a word that is not zero, by OpenCV's
// count, which each compiler has its own instruction for.
int lowestBit(uint64_t word) {
    const auto low = static_cast<unsigned>(word & 0xffffffffu);
    return low != 0 ? static_cast<int>(trailingZeros32(low))
                    : 32 + static_cast<int>(trailingZeros32(static_cast<unsigned>(word >> 32)));
}

// One row as bits, bit x of words[x / 64] set where pixel x is of the
// kind wanted (marked, or with marked false unmarked); bits past count are
// clear.
void rowBits(const unsigned char* row, int count, bool marked, uint64_t* words) {
    const int wordCount = (count + 63) / 64;
    int x = 0;
#if CV_SIMD128
    const cv::v_uint8x16 zero = cv::v_setzero_u8();
    for (; x + 64 <= count; x += 64) {
        const uint64_t b0 = static_cast<unsigned>(cv::v_signmask(cv::v_load(row + x) == zero));
        const uint64_t b1 = static_cast<unsigned>(cv::v_signmask(cv::v_load(row + x + 16) == zero));
        const uint64_t b2 = static_cast<unsigned>(cv::v_signmask(cv::v_load(row + x + 32) == zero));
        const uint64_t b3 = static_cast<unsigned>(cv::v_signmask(cv::v_load(row + x + 48) == zero));
        const uint64_t unmarked = b0 | b1 << 16 | b2 << 32 | b3 << 48;
        words[x / 64] = marked ? ~unmarked : unmarked;
    }
#endif
    for (int w = x / 64; w < wordCount; ++w) {
        uint64_t word = 0;
        const int end = std::min(count, (w + 1) * 64);
        for (int i = w * 64; i < end; ++i)
            if ((row[i] != 0) == marked) word |= uint64_t{1} << (i - w * 64);
        words[w] = word;
    }
}

// All runs of marked (or unmarked) pixels of the image, each joined to the
// runs of the row above that it touches: sharing a column, or with
// diagonal at one more column on either side. Each row is read as bits,
// and the runs' ends are where a bit differs from the one before it: a
// word without such a change, most of a frame, costs a few instructions
// for 64 pixels.
void labelRuns(const cv::Mat& bilevel, bool marked, int diagonal, std::vector<uint64_t>& words, std::vector<Run>* runs) {
    runs->clear();
    const int cols = bilevel.cols;
    const int wordCount = (cols + 63) / 64;
    words.resize(static_cast<size_t>(wordCount));
    int above = 0, aboveEnd = 0;  // the previous row's runs
    for (int y = 0; y < bilevel.rows; ++y) {
        rowBits(bilevel.ptr<unsigned char>(y), cols, marked, words.data());
        const int rowStart = static_cast<int>(runs->size());
        int j = above;
        // The pixels x to stop - 1 are a run.
        auto addRun = [&](int x, int stop) {
            const int index = static_cast<int>(runs->size());
            runs->push_back(Run{y, x, stop - 1, index});
            // Runs above that end before this one's reach are passed for
            // good: the runs to come lie further right.
            Run* all = runs->data();
            while (j < aboveEnd && all[j].x1 < x - diagonal) ++j;
            // A new run's root is itself until it touches a run above: the
            // first it touches gives it that run's root, so that only a run
            // touching two regions above costs a join.
            int k = j;
            if (k < aboveEnd && all[k].x0 <= stop - 1 + diagonal) all[index].parent = rootOf(*runs, k++);
            for (; k < aboveEnd && all[k].x0 <= stop - 1 + diagonal; ++k)
                if (all[k].parent != all[index].parent) join(*runs, index, k);
        };
        int start = -1;       // the open run's first pixel, or -1
        uint64_t carry = 0;   // the previous word's last bit
        for (int w = 0; w < wordCount; ++w) {
            const uint64_t word = words[static_cast<size_t>(w)];
            uint64_t changes = word ^ (word << 1 | carry);
            carry = word >> 63;
            while (changes != 0) {
                const int x = w * 64 + lowestBit(changes);
                changes &= changes - 1;
                if (start < 0) {
                    start = x;
                } else {
                    addRun(start, x);
                    start = -1;
                }
            }
        }
        if (start >= 0) addRun(start, cols);
        above = rowStart;
        aboveEnd = static_cast<int>(runs->size());
    }
}

// The regions of the labelled runs whose box passes keep(box), in raster
// order of their first pixel, each with its box and the first and last
// pixel of each of its rows.
template <typename Keep>
void gatherRegions(RegionScratch& scratch, Keep keep, std::vector<MarkedRegion>* regions) {
    regions->clear();
    std::vector<Run>& runs = scratch.runs;
    const size_t n = runs.size();
    // Boxes, gathered at the roots.
    std::vector<int>& regionOf = scratch.regionOf;
    regionOf.assign(n, -1);
    std::vector<Extent>& extents = scratch.extents;
    extents.clear();
    for (size_t i = 0; i < n; ++i) {
        // A run's parent comes before it (joins keep the earlier root), and
        // that parent points at its root already.
        const int root = runs[static_cast<size_t>(runs[i].parent)].parent;
        runs[i].parent = root;
        const Run& run = runs[i];
        if (root == static_cast<int>(i)) {
            regionOf[i] = static_cast<int>(extents.size());
            extents.push_back(Extent{run.x0, run.y, run.x1, run.y});
        } else {
            // Runs come row by row: the root's row is the region's first.
            Extent& e = extents[static_cast<size_t>(regionOf[static_cast<size_t>(root)])];
            e.x0 = std::min(e.x0, run.x0);
            e.x1 = std::max(e.x1, run.x1);
            e.y1 = run.y;
        }
    }
    // The regions kept, numbered in the output.
    std::vector<int>& kept = scratch.kept;
    kept.assign(extents.size(), -1);
    for (size_t r = 0; r < extents.size(); ++r) {
        const Extent& e = extents[r];
        const cv::Rect box(e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1);
        if (!keep(box)) continue;
        kept[r] = static_cast<int>(regions->size());
        // Two ends a row at most, sized once and written in place (a
        // growing vector's checks cost more than the ends themselves);
        // trimmed to the ends written below.
        regions->push_back(MarkedRegion{box, std::vector<cv::Point>(2 * static_cast<size_t>(box.height))});
    }
    if (regions->empty()) return;

    // The first and last pixel of each row of each region kept: runs come
    // row by row, so a region's row is complete when its next run lies lower.
    std::vector<int>& lastRow = scratch.lastRow;
    lastRow.assign(regions->size(), -1);
    scratch.rowFirst.assign(regions->size(), 0);
    scratch.rowLast.assign(regions->size(), 0);
    std::vector<int>& written = scratch.written;
    written.assign(regions->size(), 0);
    auto flush = [&](size_t k) {
        cv::Point* ends = (*regions)[k].rowEnds.data() + written[k];
        const int y = lastRow[k], first = scratch.rowFirst[k], last = scratch.rowLast[k];
        ends[0] = cv::Point(first, y);
        ends[1] = cv::Point(last, y);
        written[k] += last != first ? 2 : 1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int k = kept[static_cast<size_t>(regionOf[static_cast<size_t>(runs[i].parent)])];
        if (k < 0) continue;
        const size_t s = static_cast<size_t>(k);
        if (lastRow[s] != runs[i].y) {
            if (lastRow[s] >= 0) flush(s);
            lastRow[s] = runs[i].y;
            scratch.rowFirst[s] = runs[i].x0;
            scratch.rowLast[s] = runs[i].x1;
        } else {
            scratch.rowFirst[s] = std::min(scratch.rowFirst[s], runs[i].x0);
            scratch.rowLast[s] = std::max(scratch.rowLast[s], runs[i].x1);
        }
    }
    for (size_t k = 0; k < regions->size(); ++k) {
        flush(k);
        (*regions)[k].rowEnds.resize(static_cast<size_t>(written[k]));
    }
}

// Whether a region's box may be one dot of a mark made of dots (kept in
// dots, when given).
void noteDot(const cv::Rect& box, std::vector<cv::Rect>* dots) {
    if (dots != nullptr && box.width >= kMinDotPixels && box.height >= kMinDotPixels && box.width <= kMaxDotPixels &&
        box.height <= kMaxDotPixels)
        dots->push_back(box);
}

}  // namespace

void dmFindMarkedRegions(const cv::Mat& bilevel, int minSide, std::vector<MarkedRegion>* regions,
                         std::vector<cv::Rect>* dots) {
    thread_local RegionScratch scratch;
    labelRuns(bilevel, true, 1, scratch.rowWords, &scratch.runs);
    if (dots != nullptr) dots->clear();
    gatherRegions(
        scratch,
        [&](const cv::Rect& box) {
            const bool kept = box.width >= minSide && box.height >= minSide;
            if (!kept) noteDot(box, dots);
            return kept;
        },
        regions);
}

void dmFindHoles(const cv::Mat& bilevel, int minSide, std::vector<MarkedRegion>* holes, std::vector<cv::Rect>* dots) {
    thread_local RegionScratch scratch;
    if (dots != nullptr) dots->clear();
    // Unmarked pixels join only side by side: diagonal neighbours are
    // parted by the marked ones across the other diagonal.
    labelRuns(bilevel, false, 0, scratch.rowWords, &scratch.runs);
    const cv::Rect image(0, 0, bilevel.cols, bilevel.rows);
    gatherRegions(
        scratch,
        [&](const cv::Rect& box) {
            // Reaching the image's edge, it is the ground about the regions.
            if (box.x == 0 || box.y == 0 || box.br().x == image.width || box.br().y == image.height) return false;
            const bool kept = box.width + 2 >= minSide && box.height + 2 >= minSide;
            if (!kept) noteDot(box, dots);
            return kept;
        },
        holes);
    // The marked pixels right about each hole (its side neighbours, marked
    // all of them) outline it.
    for (MarkedRegion& hole : *holes) {
        std::vector<cv::Point> ring;
        ring.reserve(hole.rowEnds.size() * 3);
        for (const cv::Point& p : hole.rowEnds) {
            ring.emplace_back(p.x, p.y - 1);
            ring.emplace_back(p.x, p.y + 1);
        }
        // Row ends come in pairs (first, last) but for a row of one pixel.
        for (size_t i = 0; i < hole.rowEnds.size(); ++i) {
            const cv::Point p = hole.rowEnds[i];
            const bool last = i + 1 == hole.rowEnds.size() || hole.rowEnds[i + 1].y != p.y;
            const bool first = i == 0 || hole.rowEnds[i - 1].y != p.y;
            if (first) ring.emplace_back(p.x - 1, p.y);
            if (last) ring.emplace_back(p.x + 1, p.y);
        }
        hole.rowEnds.swap(ring);
        hole.box = cv::Rect(hole.box.x - 1, hole.box.y - 1, hole.box.width + 2, hole.box.height + 2);
    }
}
