// Reader entry: two ways of reading, chosen by the option word.
// The threshold/zoom/sweep way: one call owns one working context, runs
//   binarization -> candidate finder -> per candidate: analysis, sampling,
//   decoding.
// The edge-fitting way (DM_FIT_FINDER):
//   small-image scaling -> local binarization -> finder tracing -> per
//   finder: edge fitting, module counting, sampling and decoding.
// Both copy the result table out only once everything has run, so that a
// failed call leaves the caller's table and count as they were.
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "reader/fitting_internal.h"
#include "reader/reader_internal.h"

namespace {

constexpr int kDefaultStorageBlock = 0;  // OpenCV's default block size

}  // namespace

ReaderContext* dmCreateContext() {
    // Cleared as a whole: entries beyond the counts are never read, but the
    // table the caller receives is then the same bytes for the same image.
    void* block = std::calloc(1, sizeof(ReaderContext));
    if (block == nullptr) throw std::bad_alloc();
    ReaderContext* context = static_cast<ReaderContext*>(block);
    context->bilevel = nullptr;
    context->zoomed = nullptr;
    context->sampled = nullptr;
    context->polygons = nullptr;
    context->candidateCount = 0;
    context->resultCount = 0;
    context->adaptiveMode = 0;
    context->zoomMode = 0;
    try {
        context->storage = cvCreateMemStorage(kDefaultStorageBlock);
    } catch (...) {
        std::free(context);
        throw;
    }
    return context;
}

void dmDestroyContext(ReaderContext* context) {
    if (context == nullptr) return;
    if (context->bilevel != nullptr) cvReleaseImage(&context->bilevel);
    if (context->zoomed != nullptr) cvReleaseImage(&context->zoomed);
    if (context->storage != nullptr) cvReleaseMemStorage(&context->storage);
    std::free(context);
}

void dmLocateAndDecode(IplImage* image, DecodedSymbol* results, int* count, int level, int options,
                       ReaderContext* context) {
    context->options = options;
    dmBinarize(image, level, options, context);
    dmFindCandidates(image, context);
    for (int i = 0; i < context->candidateCount; ++i) {
        dmAnalyzeCandidate(context, i);
        if (context->zoomMode == 1 && context->zoomed != nullptr) {
            cvReleaseImage(&context->zoomed);
        }
        if (context->resultCount >= DM_MAX_RESULTS) break;
    }
    if (results != nullptr && count != nullptr) {
        std::memcpy(results, context->results, sizeof(context->results));
        *count = context->resultCount;
    }
}

namespace {

using Outline = std::array<cv::Point2f, 4>;

cv::Point2f centreOf(const cv::Point2f* corners) {
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
}

// Whether the point lies on a symbol already read: a second outline of the
// same symbol (a region inside it, or the same finder found again).
bool onSymbolRead(const std::vector<Outline>& read, cv::Point2f point) {
    for (const Outline& outline : read) {
        if (cv::pointPolygonTest(std::vector<cv::Point2f>(outline.begin(), outline.end()), point, false) >= 0)
            return true;
    }
    return false;
}

}  // namespace

void dmReadByFitting(const IplImage* image, DecodedSymbol* results, int* count) {
    ScaledImage scaled;
    dmScaleSmallImage(image, &scaled);
    LocalBinarization binarization;
    dmBinarizeLocally(scaled.gray, &binarization);
    std::vector<FinderCandidate> finders;
    dmTraceFinders(binarization, &finders);

    // Cleared as a whole, as the other way's table: the same image gives the same bytes.
    std::vector<DecodedSymbol> table(DM_MAX_RESULTS);
    std::memset(table.data(), 0, sizeof(DecodedSymbol) * table.size());
    std::vector<Outline> read;
    for (const FinderCandidate& finder : finders) {
        if (static_cast<int>(read.size()) >= DM_MAX_RESULTS) break;
        if (onSymbolRead(read, centreOf(finder.corners))) continue;
        FittedSymbol fitted;
        if (dmFitEdges(scaled.gray, finder, &fitted) != 0) continue;
        ModuleCounts counts;
        dmCountModules(scaled.gray, fitted, &counts);
        DecodedSymbol& symbol = table[read.size()];
        Outline corners;
        if (dmDecodeFitted(scaled.gray, fitted, counts, &symbol, corners.data()) != DM_FIT_DECODED) continue;
        if (onSymbolRead(read, centreOf(corners.data()))) continue;
        for (int i = 0; i < 4; ++i) {
            const cv::Point2f p = dmToInputPixels(scaled, corners[static_cast<size_t>(i)]);
            symbol.corners[i] = cvPoint(cvRound(p.x), cvRound(p.y));
        }
        read.push_back(corners);
    }
    if (results != nullptr && count != nullptr) {
        std::memcpy(results, table.data(), sizeof(DecodedSymbol) * table.size());
        *count = static_cast<int>(read.size());
    }
}

int dmReadSymbols(IplImage* image, DecodedSymbol* results, int* count, int level, int options) {
    if (options & DM_FIT_FINDER) {
        try {
            dmReadByFitting(image, results, count);
        } catch (...) {
            return -1;
        }
        return 0;
    }
    ReaderContext* context = nullptr;
    try {
        context = dmCreateContext();
        dmLocateAndDecode(image, results, count, level, options, context);
    } catch (...) {
        dmDestroyContext(context);
        return -1;
    }
    dmDestroyContext(context);
    return 0;
}
