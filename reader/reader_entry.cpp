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
//   negative; when still nothing was read, finders traced in a
//   reduced copy of a large image (modules of many pixels), fitted and
//   decoded at full resolution; when still nothing was read but irregular
//   regions were met, the same with the marks kept apart from grain and
//   shadow edges, and
//   finders at the corners of the regions' outlines (bars that touch
//   something else);
//   and then crops about clusters of dots
//   (dot-peen and hatched marks), of the image and of its negative, with
//   the gaps between the dots closed; last, the image divided by its light
//   (a glare disc or uneven light across a faint mark), its marks opened
//   apart from clutter, and the pixels marked by their contrast at a
//   module's scale against the grain's (marks on strong grain), and the
//   dots of a mark of separate dots followed in chains along its finder's
//   bars (dot_chains); and where
//   symbols were read, crops
//   about the irregular regions that look like them, each read as a
//   picture of its own (unread_regions); and last, where still nothing was
//   read, crops about the irregular regions under a glare's clipped core,
//   read again so with the surface under their marks subtracted
//   (glare_flattening); and where that met such regions and still read
//   nothing, finder bars the glare's core cut followed across it
//   (clipped_bars).
// Both copy the results out only once everything has run, so that a failed
// call leaves the caller's table and count as they were. dmReadSymbols gives
// each way's own table of ten (the edge-fitting way stops once it holds ten);
// dmReadAllSymbols reads on to the last symbol. The edge-fitting way's
// symbols, and every symbol dmReadAllSymbols gives, come in reading order.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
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

namespace {

void readByFitting(const IplImage* image, int options, size_t limit, FittedReading* reading, bool unreadRegions,
                   bool readNegative = true, float sceneModule = 0, const FittedReading* scene = nullptr,
                   bool flattened = false);
bool readGlareFlattened(const IplImage* image, const ScaledImage& scaled, int options, FittedReading* reading);

// The radius (pixels) of the surface's estimate under a glare
// (dmSubtractSurface), as the flattening pass's: dark areas narrower than a
// finder bar cluster are filled, a glare's spot is wider.
constexpr int kGlareFlatteningRadius = 12;

// A picture of many symbols that read some: the crops about its unread
// regions (dmUnreadRegionCrops) read as pictures of their own, every pass
// included, each symbol found there joining the reading unless it lies on
// one read already. The crops are regions of interest of the image, so
// their corners come back in its pixels.
void readUnreadRegions(const IplImage* image, const ScaledImage& scaled, int options, FittedReading* reading) {
    if (reading->outlines.empty() || reading->full()) return;
    const float module = dmLargestModuleRead(*reading);
    const bool anyLight = std::any_of(reading->shapes.begin(), reading->shapes.end(),
                                      [](const SymbolShape& shape) { return shape.inverted != 0; });
    const cv::Point origin = image->roi ? cv::Point(image->roi->xOffset, image->roi->yOffset) : cv::Point(0, 0);
    const std::vector<cv::Rect> crops =
        dmUnreadRegionCrops(cv::cvarrToMat(image), origin, dmIrregularRegionsInImage(scaled), *reading);
    for (const cv::Rect& crop : crops) {
        if (reading->full()) break;
        IplImage part = *image;
        IplROI roi{0, crop.x, crop.y, crop.width, crop.height};
        part.roi = &roi;
        FittedReading found;
        readByFitting(&part, options, reading->limit - reading->outlines.size(), &found, false, anyLight, module, reading);
        for (size_t i = 0; i < found.outlines.size() && !reading->full(); ++i) {
            const std::array<cv::Point2f, 4>& outline = found.outlines[i];
            if (reading->covers((outline[0] + outline[1] + outline[2] + outline[3]) * 0.25f)) continue;
            reading->table.push_back(found.table[i]);
            reading->shapes.push_back(found.shapes[i]);
            reading->outlines.push_back(outline);
            reading->bounds.push_back(found.bounds[i]);
        }
    }
}

void readByFitting(const IplImage* image, int options, size_t limit, FittedReading* reading, bool unreadRegions,
                   bool readNegative, float sceneModule, const FittedReading* scene, bool flattened) {
    *reading = FittedReading();
    reading->readNegative = readNegative;
    reading->sceneModule = sceneModule;
    reading->moduleCeiling = kDmAlikeModuleRatio * sceneModule;
    reading->scene = scene;
    reading->placedShapes = scene != nullptr ? &scene->shapes : nullptr;
    reading->eccOptions = (options & DM_FUNCTION_CODEWORDS) ? ECC200_FUNCTION_CODEWORDS : 0;
    reading->limit = limit;

    ScaledImage scaled;
    dmScaleSmallImage(image, &scaled);
    Negative negative(scaled);
    // What the last passes share: the flattened images, the finders tried.
    FrameFlattening flattening;
    std::vector<FittedSymbol> missed;
    dmReadDarkFinders(scaled, reading, &missed);
    dmReadZoomed(scaled, missed, reading);
    // Where finders did not decode, marks of dots may be there to close
    // even though other symbols were read.
    const bool findersMissed = !missed.empty();
    // Symbols printed light on dark seldom share a frame with printed ones:
    // they are looked for where the dark regions gave no symbol.
    if (reading->outlines.empty() && reading->readNegative) {
        missed.clear();
        dmReadLightFinders(scaled, &negative, reading, &missed);
        if (!missed.empty()) dmReadZoomed(negative.image(), missed, reading);
    }
    // A close-up shows one symbol: where the full image gave one, the
    // reduced copy is not searched.
    if (reading->outlines.empty() && unreadRegions) dmReadLargeModules(scaled, &negative, reading);
    // Marks on grainy metal or across a shadow's edge, or finder bars that
    // touch something else (their L is on the regions' outlines rather
    // than on their hulls).
    if (reading->outlines.empty()) dmReadMarksApart(scaled, &negative, reading);
    // Marks across a hard shadow's edge, or under uneven light; an image
    // whose surface was subtracted already (readGlareFlattened) has none.
    if (reading->outlines.empty() && !flattened) dmReadFlattened(scaled, &negative, reading, &flattening);
    // Marks of separate dots or hatching, closed into solid areas. A crop
    // about an unread region (no unreadRegions of its own) is about one
    // symbol: once it read one, its other finders are that symbol's
    // neighbours cut at the crop's edge, which closing does not restore.
    if (reading->outlines.empty() || (findersMissed && unreadRegions)) dmReadClosedDots(scaled, &negative, dmDotsInImage(scaled), reading);
    // Finders whose regions lost their L (a scratch across a bar, a glare
    // or a shadow's edge splitting it), found from the straight edges of
    // the gray image; last, since an edge pair along a mark of dots fits
    // its outline worse than the closed dots do.
    if (reading->outlines.empty()) dmReadGradientFinders(scaled, &negative, reading);
    // Faint marks on grain, noise or scratches about as strong as they
    // are: finders traced in the image flattened and smoothed at a
    // fraction of a module. Last, as it traces the texture of the whole
    // image anew; not in the crops about unread regions, where the
    // picture's symbols show the marks are not of that kind, and many
    // crops would each pay for it.
    if (reading->outlines.empty() && unreadRegions) dmReadSmoothed(scaled, &negative, reading, nullptr, &flattening);
    // Scratches across a finder, joining it to themselves: filled where
    // long straight edges show them, then read as the smoothed image.
    if (reading->outlines.empty() && unreadRegions) dmReadUnscratched(scaled, &negative, reading, &flattening);
    // A glare or a fall-off of the light across a faint mark, which
    // scales its contrast: the image divided by its light.
    if (reading->outlines.empty() && unreadRegions) dmReadLightDivided(scaled, reading, &flattening);
    // Finder bars joined to clutter by links thinner than a module: the
    // divided image's marks opened.
    if (reading->outlines.empty() && unreadRegions) dmReadOpened(scaled, reading, &flattening);
    // Marks on strong grain, whose blocks the grain's contrast matches:
    // pixels marked by their contrast at a module's scale against the
    // grain's spread.
    if (reading->outlines.empty() && unreadRegions) dmReadModuleContrast(scaled, &negative, reading, &flattening);
    // Marks of separate dots on grain, which neither the regions nor the
    // edges of any image outline: the dots followed in chains along the
    // finder's bars.
    if (reading->outlines.empty() && unreadRegions) dmReadDotChains(scaled, &negative, reading);
    // Where some symbols read, those passes did not run: the regions left
    // unread get them in crops of their own. Only in a picture whose
    // finders did not all decode: one where every finder read (a sheet of
    // labels) shows no hard mark, and its text and pictures, which look
    // like symbols to the crops' test, would be read for nothing.
    if (unreadRegions && findersMissed) readUnreadRegions(image, scaled, options, reading);
    // A glare beside a finder, joining its bars to its bright disc or
    // lifting one side of them: the image read again, every pass included,
    // with the surface under its marks subtracted rather than divided out.
    // Last, and only in the whole picture: it runs where nothing read.
    // Bars a glare's clipped core cut, followed across it: only where that
    // pass met a core on irregular regions and read nothing.
    if (reading->outlines.empty() && unreadRegions && readGlareFlattened(image, scaled, options, reading) &&
        reading->outlines.empty())
        dmReadClippedBars(scaled, reading);
}

// The parts of the picture about irregular regions under a glare's clipped
// core (dmGlareCrops) read again, every pass included, with the surface
// under their marks subtracted (dmSubtractSurface): their dark marks on a
// level ground, then their light marks shown dark the same way. The
// flattened crops keep their place in an image of the picture's size, so
// their outlines are the picture's. True when there were such crops.
bool readGlareFlattened(const IplImage* image, const ScaledImage& scaled, int options, FittedReading* reading) {
    const cv::Mat view = cv::cvarrToMat(image);
    if (view.type() != CV_8UC1) return false;
    const cv::Point origin = image->roi ? cv::Point(image->roi->xOffset, image->roi->yOffset) : cv::Point(0, 0);
    const std::vector<cv::Rect> crops = dmGlareCrops(view, origin, dmIrregularRegionsInImage(scaled));
    if (crops.empty()) return false;
    IplImage whole = *image;
    whole.roi = nullptr;
    const cv::Mat gray = cv::cvarrToMat(&whole);
    thread_local cv::Mat negative, flattened;
    flattened.create(gray.size(), CV_8UC1);
    for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
        // A crop's filters reach the pixels about it in this buffer (OpenCV
        // filters a view with its parent's pixels): plain surface there,
        // not what an earlier crop or picture left.
        flattened.setTo(cv::Scalar(kDmSubtractedSurfaceLevel));
        for (const cv::Rect& crop : crops) {
            if (!reading->outlines.empty()) break;
            cv::Mat part = flattened(crop);
            if (polarity == 0) {
                dmSubtractSurface(gray(crop), kGlareFlatteningRadius, &part);
            } else {
                cv::bitwise_not(gray(crop), negative);
                dmSubtractSurface(negative, kGlareFlatteningRadius, &part);
            }
            IplImage flat = cvIplImage(flattened);
            IplROI roi{0, crop.x, crop.y, crop.width, crop.height};
            flat.roi = &roi;
            FittedReading found;
            readByFitting(&flat, options, reading->limit, &found, false, false, reading->sceneModule, reading->scene,
                          true);
            if (found.outlines.empty()) continue;
            if (polarity == 1)
                for (SymbolShape& shape : found.shapes) shape.inverted = 1;
            found.readNegative = reading->readNegative;
            found.sceneModule = reading->sceneModule;
            found.scene = reading->scene;
            *reading = std::move(found);
        }
    }
    return true;
}

}  // namespace

void dmReadByFitting(const IplImage* image, int options, size_t limit, FittedReading* reading) {
    readByFitting(image, options, limit, reading, true);
}

namespace {

// The symbols of a reading (records and shapes, in the order found) in
// reading order.
template <typename Table>
void putInReadingOrder(const DecodedSymbol* found, const SymbolShape* shapes, int count, Table* results,
                       std::vector<SymbolShape>* orderedShapes) {
    const std::vector<int> order = dmReadingOrder(found, count);
    results->resize(order.size());
    orderedShapes->resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        (*results)[i] = found[order[i]];
        (*orderedShapes)[i] = shapes[order[i]];
    }
}

}  // namespace

int dmReadSymbols(IplImage* image, DecodedSymbol* results, int* count, int level, int options) {
    return dmReadSymbolsWithShapes(image, results, nullptr, count, level, options);
}

int dmReadSymbolsWithShapes(IplImage* image, DecodedSymbol* results, SymbolShape* shapes,
                            int* count, int level, int options) {
    if (options & DM_FIT_FINDER) {
        try {
            // The first ten found, as the table holds; a frame of many
            // symbols costs no more here than it did.
            FittedReading reading;
            dmReadByFitting(image, options, DM_MAX_RESULTS, &reading);
            if (results == nullptr || count == nullptr) return 0;
            std::vector<DecodedSymbol> ordered;
            std::vector<SymbolShape> orderedShapes;
            const int found = static_cast<int>(reading.outlines.size());
            putInReadingOrder(reading.table.data(), reading.shapes.data(), found, &ordered, &orderedShapes);
            // The rest of the table cleared, as the other way's is: the
            // same image gives the same bytes.
            std::memset(static_cast<void*>(results), 0, sizeof(DecodedSymbol) * DM_MAX_RESULTS);
            std::copy(ordered.begin(), ordered.end(), results);
            *count = found;
            if (shapes != nullptr) {
                std::fill(shapes, shapes + DM_MAX_RESULTS, SymbolShape{0, 0, 0, 0});
                std::copy(orderedShapes.begin(), orderedShapes.end(), shapes);
            }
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

int dmReadEverySymbol(IplImage* image, int level, int options, std::vector<DecodedSymbol>* results,
                      std::vector<SymbolShape>* shapes) {
    std::vector<DecodedSymbol> ordered;
    std::vector<SymbolShape> orderedShapes;
    try {
        if (options & DM_FIT_FINDER) {
            FittedReading reading;
            dmReadByFitting(image, options, SIZE_MAX, &reading);
            putInReadingOrder(reading.table.data(), reading.shapes.data(), static_cast<int>(reading.outlines.size()),
                              &ordered, &orderedShapes);
        } else {
            // The threshold/zoom/sweep way reads at most its table's ten.
            std::vector<DecodedSymbol> table(DM_MAX_RESULTS);
            std::vector<SymbolShape> tableShapes(DM_MAX_RESULTS);
            int found = 0;
            if (dmReadSymbolsWithShapes(image, table.data(), tableShapes.data(), &found, level, options) != 0)
                return -1;
            putInReadingOrder(table.data(), tableShapes.data(), std::clamp(found, 0, DM_MAX_RESULTS), &ordered,
                              &orderedShapes);
        }
    } catch (...) {
        return -1;
    }
    results->swap(ordered);
    shapes->swap(orderedShapes);
    return 0;
}

int dmReadAllSymbols(IplImage* image, DecodedSymbol* results, int capacity, int* count, int level, int options) {
    if (capacity < 0 || (results == nullptr && capacity > 0)) return -1;
    std::vector<DecodedSymbol> all;
    std::vector<SymbolShape> shapes;
    if (dmReadEverySymbol(image, level, options, &all, &shapes) != 0) return -1;
    if (count == nullptr) return 0;
    std::copy(all.begin(), all.begin() + std::min(all.size(), static_cast<size_t>(capacity)), results);
    *count = static_cast<int>(all.size());
    return 0;
}
