// Reader entry: two ways of reading, chosen by the option word.
// The threshold/zoom/sweep way: one call owns one working context, runs
//   binarization -> candidate finder -> per candidate: analysis, sampling,
//   decoding.
// The edge-fitting way (DM_FIT_FINDER):
//   small-image scaling -> local binarization -> finder tracing -> per
//   finder: edge fitting, module counting, sampling and decoding; then the
//   same again on an enlarged crop about each finder with small modules
//   that did not decode; when nothing was read, the same for the finders of
//   light regions (symbols printed light on dark), read from the image's
//   negative; and, when still nothing was read, finders traced in a
//   reduced copy of a large image (modules of many pixels), fitted and
//   decoded at full resolution.
// Both copy the result table out only once everything has run, so that a
// failed call leaves the caller's table and count as they were.
#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core/core_c.h>

#include "reader/fitting/fitting_internal.h"
#include "reader/reader_internal.h"
#include "reader/sweep/sweep_internal.h"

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

void dmReadByFitting(const IplImage* image, DecodedSymbol* results, SymbolShape* shapes, int* count,
                     int options) {
    FittedReading reading;
    reading.eccOptions = (options & DM_FUNCTION_CODEWORDS) ? ECC200_FUNCTION_CODEWORDS : 0;
    // Cleared as a whole, as the other way's table: the same image gives the same bytes.
    reading.table.resize(DM_MAX_RESULTS);
    std::memset(reading.table.data(), 0, sizeof(DecodedSymbol) * reading.table.size());
    reading.shapes.resize(DM_MAX_RESULTS, SymbolShape{0, 0, 0});

    ScaledImage scaled;
    dmScaleSmallImage(image, &scaled);
    Negative negative(scaled);
    std::vector<FittedSymbol> missed;
    dmReadDarkFinders(scaled, &reading, &missed);
    dmReadZoomed(scaled, missed, &reading);
    // Symbols printed light on dark seldom share a frame with printed ones:
    // they are looked for where the dark regions gave no symbol.
    if (reading.outlines.empty()) {
        missed.clear();
        dmReadLightFinders(scaled, &negative, &reading, &missed);
        if (!missed.empty()) dmReadZoomed(negative.image(), missed, &reading);
    }
    // A close-up shows one symbol: where the full image gave one, the
    // reduced copy is not searched.
    if (reading.outlines.empty()) dmReadLargeModules(scaled, &negative, &reading);

    if (results != nullptr && count != nullptr) {
        std::memcpy(results, reading.table.data(), sizeof(DecodedSymbol) * reading.table.size());
        *count = static_cast<int>(reading.outlines.size());
        if (shapes != nullptr) std::copy(reading.shapes.begin(), reading.shapes.end(), shapes);
    }
}

int dmReadSymbols(IplImage* image, DecodedSymbol* results, int* count, int level, int options) {
    return dmReadSymbolsWithShapes(image, results, nullptr, count, level, options);
}

int dmReadSymbolsWithShapes(IplImage* image, DecodedSymbol* results, SymbolShape* shapes,
                            int* count, int level, int options) {
    if (options & DM_FIT_FINDER) {
        try {
            dmReadByFitting(image, results, shapes, count, options);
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
    if (shapes != nullptr && results != nullptr && count != nullptr) {
        std::memcpy(shapes, context->resultShapes, sizeof(context->resultShapes));
    }
    dmDestroyContext(context);
    return 0;
}

int dmReadAllSymbols(IplImage* image, DecodedSymbol* results, int capacity, int* count, int level, int options) {
    if (capacity < 0 || (results == nullptr && capacity > 0)) return -1;
    DecodedSymbol table[DM_MAX_RESULTS];
    int found = 0;
    if (dmReadSymbols(image, table, &found, level, options) != 0) return -1;
    if (count == nullptr) return 0;
    std::copy(table, table + std::min(found, capacity), results);
    *count = found;
    return 0;
}
