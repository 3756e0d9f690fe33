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
// Finders traced in the reduced copy of a large image are read when their
// modules are at least this many reduced pixels.
constexpr float kMinReducedModulePixels = 3.0f;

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

// Symbols read so far in one call: the caller's table, and each symbol's
// outline in input pixels.
struct FittedReading {
    int32_t eccOptions = 0;
    std::vector<DecodedSymbol> table;
    std::vector<SymbolShape> shapes;
    std::vector<std::array<cv::Point2f, 4>> outlines;
    bool full() const { return static_cast<int>(outlines.size()) >= DM_MAX_RESULTS; }
};

cv::Point2f centreOf(const cv::Point2f* corners) {
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
}

// Whether the point (input pixels) lies on a symbol already read: a second
// outline of the same symbol (a region inside it, or the same finder found
// again).
bool onSymbolRead(const FittedReading& reading, cv::Point2f point) {
    for (const auto& outline : reading.outlines) {
        if (cv::pointPolygonTest(std::vector<cv::Point2f>(outline.begin(), outline.end()), point, false) >= 0)
            return true;
    }
    return false;
}

// Binarization buffers, one set per thread, reused from call to call:
// readings on several threads share nothing, and a frame's reading costs no
// fresh pages. The whole image's (and the reduced copy's) are kept apart
// from the enlarged crops', so that its thresholds still serve the light
// finders once the crops were read.
LocalBinarization& imageBinarization() {
    thread_local LocalBinarization binarization;
    return binarization;
}

LocalBinarization& cropBinarization() {
    thread_local LocalBinarization binarization;
    return binarization;
}

// The finders of one image: local binarization and tracing of its dark
// regions.
void traceFinders(const cv::Mat& gray, LocalBinarization& binarization, std::vector<FinderCandidate>* finders) {
    dmBinarizeLocally(gray, &binarization);
    dmTraceFinders(binarization, finders);
}

// The finders of symbols printed light on dark in the image that was last
// binarized into binarization: a light region enclosed by a dark one lies
// in a hole of it, so only the light regions about the large holes of the
// dark regions are traced (the whole image's would cost as much again as
// the dark ones in a cluttered frame). The holes are looked for only now:
// most frames read a dark symbol and never need them.
void findLightFinders(const cv::Mat& gray, LocalBinarization& binarization, std::vector<FinderCandidate>* finders) {
    finders->clear();
    std::vector<MarkedRegion> holes;
    dmTraceHoles(binarization.bilevel, &holes);
    if (holes.empty()) return;
    dmMarkLightRegions(gray, &binarization);
    dmTraceFindersInHoles(binarization.bilevel, holes, finders);
}

// The negative of an image, made when a light finder first needs it: the
// later stages read a symbol printed light on dark from it as a printed one
// (dark modules in the code's sense are dark there), corners in the same
// pixels.
class Negative {
public:
    explicit Negative(const ScaledImage& scaled) : scaled_(scaled) {}
    const ScaledImage& image() {
        if (negative_.gray.empty()) {
            // Per thread and reused, as the binarization's buffers.
            thread_local cv::Mat pixels;
            cv::bitwise_not(scaled_.gray, pixels);
            const int m = scaled_.margin;
            if (m > 0) {
                // The light margin of an enlarged small image is dark in the
                // negative, and would join a symbol with a narrow quiet zone
                // to it: lightest there too.
                double lightest = 0;
                cv::minMaxLoc(pixels(cv::Rect(m, m, pixels.cols - 2 * m, pixels.rows - 2 * m)), nullptr, &lightest);
                const cv::Scalar level(lightest);
                pixels.rowRange(0, m).setTo(level);
                pixels.rowRange(pixels.rows - m, pixels.rows).setTo(level);
                pixels.colRange(0, m).setTo(level);
                pixels.colRange(pixels.cols - m, pixels.cols).setTo(level);
            }
            negative_.gray = pixels;
            negative_.scale = scaled_.scale;
            negative_.offset = scaled_.offset;
        }
        return negative_;
    }

private:
    const ScaledImage& scaled_;
    ScaledImage negative_;
};

// Per finder (in pixels of scaled) edge fitting, module counting, sampling
// and decoding. Decoded symbols join the reading; the finders that were not
// decoded are appended to missed (when given), as fitted or, when the fit
// failed, as traced.
void readFinders(const ScaledImage& scaled, const std::vector<FinderCandidate>& finders, FittedReading* reading,
                 std::vector<FittedSymbol>* missed) {
    for (const FinderCandidate& finder : finders) {
        if (reading->full()) break;
        if (onSymbolRead(*reading, dmToInputPixels(scaled, centreOf(finder.corners)))) continue;
        FittedSymbol fitted;
        if (dmFitEdges(scaled.gray, finder, &fitted) != 0) {
            std::copy(finder.corners, finder.corners + 4, fitted.corners);
            fitted.modulePixels = finder.modulePixels;
            if (missed != nullptr) missed->push_back(fitted);
            continue;
        }
        ModuleCounts counts;
        dmCountModules(scaled.gray, fitted, &counts);
        DecodedSymbol& symbol = reading->table[reading->outlines.size()];
        SymbolShape& shape = reading->shapes[reading->outlines.size()];
        cv::Point2f corners[4];
        if (dmDecodeFitted(scaled.gray, fitted, counts, reading->eccOptions, &symbol, &shape, corners) !=
            DM_FIT_DECODED) {
            if (missed != nullptr) missed->push_back(fitted);
            continue;
        }
        std::array<cv::Point2f, 4> outline;
        for (int i = 0; i < 4; ++i) outline[static_cast<size_t>(i)] = dmToInputPixels(scaled, corners[i]);
        if (onSymbolRead(*reading, centreOf(outline.data()))) continue;
        for (int i = 0; i < 4; ++i)
            symbol.corners[i] = cvPoint(cvRound(outline[static_cast<size_t>(i)].x), cvRound(outline[static_cast<size_t>(i)].y));
        reading->outlines.push_back(outline);
    }
}

// The finders of one image's dark regions through all the stages.
void readDarkFinders(const ScaledImage& scaled, LocalBinarization& binarization, FittedReading* reading,
                     std::vector<FittedSymbol>* missed) {
    std::vector<FinderCandidate> finders;
    traceFinders(scaled.gray, binarization, &finders);
    readFinders(scaled, finders, reading, missed);
}

// The finders of the whole image's light regions (about the holes of its
// dark ones, still marked in the image's binarization) through all the
// stages, read from the negative.
void readLightFinders(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                      std::vector<FittedSymbol>* missed) {
    std::vector<FinderCandidate> finders;
    if (scaled.margin > 0) {
        // An enlarged small image's light margin joins a light symbol with
        // a thin dark quiet zone to it: its negative, margin made light, is
        // traced instead (small, so a second binarization costs little).
        traceFinders(negative->image().gray, imageBinarization(), &finders);
    } else {
        findLightFinders(scaled.gray, imageBinarization(), &finders);
    }
    if (!finders.empty()) readFinders(negative->image(), finders, reading, missed);
}

// Finders traced in the reduced copy, in pixels of scaled; those whose
// modules are small even there were traced at full resolution already.
void toFullResolution(const ScaledImage& reduced, const ScaledImage& scaled, std::vector<FinderCandidate>* finders) {
    const float factor = scaled.scale / reduced.scale;
    size_t kept = 0;
    for (FinderCandidate& finder : *finders) {
        if (finder.modulePixels < kMinReducedModulePixels) continue;
        for (cv::Point2f& corner : finder.corners) corner = dmBetweenScales(reduced, scaled, corner);
        finder.modulePixels *= factor;
        (*finders)[kept++] = finder;
    }
    finders->resize(kept);
}

// Symbols with large modules: their finders are traced in a reduced copy,
// where the modules are a few pixels and blur is small with them, and
// fitted, counted and sampled at full resolution (light finders, traced
// when the dark ones read nothing, in the negative).
void readLargeModules(const ScaledImage& scaled, Negative* negative, FittedReading* reading) {
    // Kept per thread, as the binarization's buffers: a frame's reading
    // costs no fresh pages.
    thread_local ScaledImage reduced;
    if (!dmReduceLargeImage(scaled, &reduced)) return;
    std::vector<FinderCandidate> finders;
    traceFinders(reduced.gray, imageBinarization(), &finders);
    toFullResolution(reduced, scaled, &finders);
    readFinders(scaled, finders, reading, nullptr);
    if (!reading->outlines.empty()) return;
    findLightFinders(reduced.gray, imageBinarization(), &finders);
    toFullResolution(reduced, scaled, &finders);
    if (!finders.empty()) readFinders(negative->image(), finders, reading, nullptr);
}

// Finders whose modules are too small to count and sample at the image's
// scale are read again from an enlarged crop about them (of the image they
// were read from: a crop of the negative shows its symbol dark on light).
void readZoomed(const ScaledImage& scaled, const std::vector<FittedSymbol>& missed, FittedReading* reading) {
    for (const FittedSymbol& fitted : missed) {
        if (reading->full()) break;
        ScaledImage zoomed;
        if (!dmZoomFinder(scaled, fitted, &zoomed)) continue;
        if (onSymbolRead(*reading, dmToInputPixels(scaled, centreOf(fitted.corners)))) continue;
        readDarkFinders(zoomed, cropBinarization(), reading, nullptr);
    }
}

}  // namespace

void dmReadByFitting(const IplImage* image, DecodedSymbol* results, SymbolShape* shapes, int* count,
                     int options) {
    FittedReading reading;
    reading.eccOptions = (options & DM_FUNCTION_CODEWORDS) ? ECC200_FUNCTION_CODEWORDS : 0;
    // Cleared as a whole, as the other way's table: the same image gives the same bytes.
    reading.table.resize(DM_MAX_RESULTS);
    std::memset(reading.table.data(), 0, sizeof(DecodedSymbol) * reading.table.size());
    reading.shapes.resize(DM_MAX_RESULTS, SymbolShape{0, 0});

    ScaledImage scaled;
    dmScaleSmallImage(image, &scaled);
    Negative negative(scaled);
    std::vector<FittedSymbol> missed;
    readDarkFinders(scaled, imageBinarization(), &reading, &missed);
    readZoomed(scaled, missed, &reading);
    // Symbols printed light on dark seldom share a frame with printed ones:
    // they are looked for where the dark regions gave no symbol.
    if (reading.outlines.empty()) {
        missed.clear();
        readLightFinders(scaled, &negative, &reading, &missed);
        if (!missed.empty()) readZoomed(negative.image(), missed, &reading);
    }
    // A close-up shows one symbol: where the full image gave one, the
    // reduced copy is not searched.
    if (reading.outlines.empty()) readLargeModules(scaled, &negative, &reading);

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
