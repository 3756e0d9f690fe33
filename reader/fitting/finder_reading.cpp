// Finder reading: each finder of the edge-fitting way through edge fitting,
// module counting, sampling and decoding, and the passes that hand finders
// to it: the dark regions of an image, enlarged crops about finders with
// small modules, the light regions (symbols printed light on dark, read
// from the negative), and the reduced copy of a large image.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Finders traced in the reduced copy of a large image are read when their
// modules are at least this many reduced pixels.
constexpr float kMinReducedModulePixels = 3.0f;
// A fitted symbol that did not decode is read again at the finder's own far
// corner when that lies at least this many modules from the fitted one.
constexpr float kMinFarCornerShiftModules = 0.5f;
// The surface under the marks is estimated over squares of 2 x this + 1
// pixels (dmFlattenBackground): dark areas narrower than that are filled,
// which takes in the finder bars and most clusters of dark modules of the
// symbols read at full resolution (larger modules are traced in the
// reduced copy), while the square stays small beside a frame.
constexpr int kFlatteningRadius = 12;
// The flattened image is read again smoothed by a Gaussian of this sigma
// (pixels): under the module of the smallest symbols read at full
// resolution, so that modules keep their contrast while grain loses its.
constexpr double kSmoothingSigma = 1.0;

// Of the gradient finders (dmReadGradientFinders), the corners of the
// longest this many of each polarity are placed per size when their fit
// does not decode.
constexpr size_t kPlacedGradientFinders = 6;
// Of the finders traced in a smoothed image (dmReadFindersTracedIn), the
// corners of the largest this many are placed per size.
constexpr size_t kPlacedSmoothedFinders = 6;
// How far (modules) about a finder's outline reading it looks: a changed
// pixel farther off cannot change what it reads.
constexpr float kFitReachModules = 6.0f;

// In a crop of a picture whose other symbols were read, corners are placed
// per size only for finders whose bars measure at least this share of
// their module and at most its inverse (blur widens bars, grain narrows
// them, but not twice over).
constexpr float kMinSceneModuleShare = 0.5f;
// ... and only regions whose longer side is at least this share of the
// shortest symbol side read are traced there for finders: a finder bar
// runs the whole side of its symbol, and half of it allows for a bar cut
// short by a scratch or a glare.
constexpr float kMinSceneSideShare = 0.5f;

cv::Point2f centreOf(const cv::Point2f* corners) {
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
}

cv::Rect2f boundsOf(const std::array<cv::Point2f, 4>& q) {
    float left = q[0].x, right = q[0].x, top = q[0].y, bottom = q[0].y;
    for (const cv::Point2f& p : q) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return cv::Rect2f(left, top, right - left, bottom - top);
}

// Whether the point lies inside the convex quadrilateral or on its edge,
// whichever way round its corners go (a mirrored symbol's go the other way).
bool insideQuadrilateral(const std::array<cv::Point2f, 4>& q, cv::Point2f p) {
    bool anyLeft = false, anyRight = false;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f a = q[i], b = q[(i + 1) % 4];
        const float side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        anyLeft = anyLeft || side > 0;
        anyRight = anyRight || side < 0;
    }
    return !(anyLeft && anyRight);
}

// Moves every side of the convex outline (corners in order) inward by
// distance: each corner to where its two sides, moved, meet.
void insetOutline(cv::Point2f corners[4], float distance) {
    const cv::Point2f centre = centreOf(corners);
    cv::Point2f moved[4];
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f p = corners[i];
        cv::Point2f normals[2];
        const cv::Point2f ends[2] = {corners[(i + 3) % 4], corners[(i + 1) % 4]};
        for (int k = 0; k < 2; ++k) {
            const cv::Point2f side = ends[k] - p;
            cv::Point2f n(-side.y, side.x);
            n *= 1.0f / std::max(1e-6f, static_cast<float>(cv::norm(n)));
            if (n.dot(centre - p) < 0) n = -n;  // inward
            normals[k] = n;
        }
        const float bend = 1.0f + normals[0].dot(normals[1]);
        moved[i] = bend > 1e-3f ? p + (normals[0] + normals[1]) * (distance / bend) : p;
    }
    std::copy(moved, moved + 4, corners);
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

// The boxes of the small regions (dark dots) and small holes (light dots)
// that the passes over the whole image met, per thread as the buffers
// above: a mark made of dots is found from them without another scan.
struct ImageDots {
    std::vector<cv::Rect> dark, light;
    bool lightCounted = false;  // the light pass ran since the dark one
    // The boxes of the irregular regions without an L (dmTraceFinders),
    // dark and light, for dmReadMarksApart.
    std::vector<cv::Rect> irregularDark, irregularLight;
};
ImageDots& imageDots() {
    thread_local ImageDots dots;
    return dots;
}

// Whether the passes over the image met regions that traced no clean L:
// the frames where a finder may have lost its outline, and so the only
// ones the passes for such finders run on.
bool irregularRegionsMet() {
    const ImageDots& dots = imageDots();
    return !dots.irregularDark.empty() || !dots.irregularLight.empty();
}

// The finders of one image: local binarization and tracing of its dark
// regions (the boxes of small ones in dots, when given).
void traceFinders(const cv::Mat& gray, LocalBinarization& binarization, std::vector<FinderCandidate>* finders,
                  std::vector<cv::Rect>* dots = nullptr, std::vector<cv::Rect>* irregular = nullptr,
                  bool keepMarksApart = false, int minRegionSide = 0) {
    dmBinarizeLocally(gray, &binarization, keepMarksApart);
    dmTraceFinders(binarization, finders, dots, irregular, minRegionSide);
}

// The shortest region (longer box side, pixels of scaled) that can hold
// the finder of a symbol like those the picture read, or 0 where it read
// none. The marks of one picture are made alike: the passes that look for
// its unread symbols among clutter (closed dots, the crops about unread
// regions) spend most of their tracing on specks of grain and the pieces
// of digits, far smaller than any symbol read, whose L could only be a
// symbol of another kind.
int sceneRegionSide(const ScaledImage& scaled, const FittedReading& reading) {
    float shortest = 0;
    for (const FittedReading* r : {&reading, reading.scene}) {
        if (r == nullptr) continue;
        for (const std::array<cv::Point2f, 4>& q : r->outlines)
            for (size_t i = 0; i < 4; ++i) {
                const float side = static_cast<float>(cv::norm(q[i] - q[(i + 1) % 4]));
                if (shortest == 0 || side < shortest) shortest = side;
            }
    }
    return static_cast<int>(std::floor(kMinSceneSideShare * shortest * scaled.scale));
}

// The finders of symbols printed light on dark in the image that was last
// binarized into binarization: a light region enclosed by a dark one lies
// in a hole of it, so only the light regions about the large holes of the
// dark regions are traced (the whole image's would cost as much again as
// the dark ones in a cluttered frame). The holes are looked for only now:
// most frames read a dark symbol and never need them.
void findLightFinders(const cv::Mat& gray, LocalBinarization& binarization, std::vector<FinderCandidate>* finders,
                      std::vector<cv::Rect>* dots = nullptr, std::vector<cv::Rect>* irregular = nullptr) {
    finders->clear();
    std::vector<MarkedRegion> holes;
    dmTraceHoles(binarization.bilevel, &holes, dots);
    if (holes.empty()) return;
    dmMarkLightRegions(gray, &binarization);
    dmTraceFindersInHoles(binarization.bilevel, holes, finders, irregular);
}

// A fitted outline that did not decode, read again with the far corner
// that the finder alone gives, where that lies apart from the fitted one:
// grain, scratches or a glare along a timing side draw its edge points
// off the side, and the far corner with them, while the solid finder bars
// still fit.
bool decodeAtFinderFar(const cv::Mat& gray, const FittedSymbol& fitted, int32_t eccOptions, DecodedSymbol* symbol,
                       SymbolShape* shape, cv::Point2f corners[4]) {
    const cv::Point2f shift = fitted.finderFar - fitted.corners[DM_TOP_RIGHT];
    if (std::sqrt(shift.dot(shift)) < kMinFarCornerShiftModules * fitted.modulePixels) return false;
    FittedSymbol parallelogram = fitted;
    parallelogram.corners[DM_TOP_RIGHT] = fitted.finderFar;
    ModuleCounts counts;
    dmCountModules(gray, parallelogram, &counts);
    // Without the glare's halo erased: the far corner is a guess, and
    // with the clipped zone and its halo erased a guess off the symbol's
    // corner within the zone decodes as well, leaving the corners placed
    // by what the glare left of the timing sides.
    if (dmDecodeFitted(gray, parallelogram, counts, eccOptions, symbol, shape, corners, false, false) !=
        DM_FIT_DECODED)
        return false;
    // The finder's far corner is a guess; the decoded size places it.
    dmPlaceCorners(gray, shape->rows, shape->cols, fitted.modulePixels, corners);
    return true;
}

// Edge fitting's outline decoded: as fitted; where the timing sides did
// not fit, as the finder's parallelogram with the corners then placed by
// the decoded size; at the finder's far corner; and last with the corners
// placed by the timing modules of each size the counts allow (where place
// says so; of those, only the sizes of placedShapes, when given).
bool decodeFittedOutline(const cv::Mat& gray, const FittedSymbol& fitted, int fit, int32_t eccOptions, bool place,
                         const std::vector<SymbolShape>* placedShapes, DecodedSymbol* symbol, SymbolShape* shape,
                         cv::Point2f corners[4]) {
    ModuleCounts counts;
    dmCountModules(gray, fitted, &counts);
    if (dmDecodeFitted(gray, fitted, counts, eccOptions, symbol, shape, corners) == DM_FIT_DECODED) {
        if (fit == DM_EDGES_FINDER_ONLY) dmPlaceCorners(gray, shape->rows, shape->cols, fitted.modulePixels, corners);
        return true;
    }
    if (fit == DM_EDGES_FITTED && decodeAtFinderFar(gray, fitted, eccOptions, symbol, shape, corners)) return true;
    return place &&
           dmDecodePlaced(gray, fitted, counts, eccOptions, symbol, shape, corners, placedShapes) == DM_FIT_DECODED;
}

// The finder fitted and counted in full, and its outline decoded every way
// decodeFittedOutline tries; when that fails, the finder is appended to
// missed (when given), as fitted or, when the fit failed, as traced.
bool decodeInFull(const cv::Mat& gray, const FinderCandidate& finder, int32_t eccOptions, bool place,
                  const std::vector<SymbolShape>* placedShapes, std::vector<FittedSymbol>* missed,
                  DecodedSymbol* symbol, SymbolShape* shape, cv::Point2f corners[4]) {
    FittedSymbol fitted;
    const int fit = dmFitEdges(gray, finder, &fitted);
    const bool outlined = fit == DM_EDGES_FITTED || fit == DM_EDGES_FINDER_ONLY;
    if (outlined && decodeFittedOutline(gray, fitted, fit, eccOptions, place, placedShapes, symbol, shape, corners))
        return true;
    if (!outlined || fit == DM_EDGES_FINDER_ONLY) {
        // No outline, or a parallelogram on a far corner that the timing
        // sides did not confirm: the traced finder says more of where its
        // symbol lies.
        std::copy(finder.corners, finder.corners + 4, fitted.corners);
        fitted.modulePixels = finder.modulePixels;
    }
    if (missed != nullptr) missed->push_back(fitted);
    return false;
}

// A decoded symbol (corners in pixels of scaled) joins the reading, unless
// its outline's centre lies on a symbol read already; its record is the
// table's last, taken back then.
void addSymbol(const ScaledImage& scaled, FittedReading* reading, SymbolShape shape, cv::Point2f corners[4]) {
    if (scaled.grownPixels > 0) insetOutline(corners, scaled.grownPixels);
    std::array<cv::Point2f, 4> outline;
    for (int i = 0; i < 4; ++i) outline[static_cast<size_t>(i)] = dmToInputPixels(scaled, corners[i]);
    if (reading->covers(centreOf(outline.data()))) {
        reading->table.pop_back();
        return;
    }
    DecodedSymbol& symbol = reading->table.back();
    for (int i = 0; i < 4; ++i)
        symbol.corners[i] = cvPoint(cvRound(outline[static_cast<size_t>(i)].x), cvRound(outline[static_cast<size_t>(i)].y));
    shape.inverted = scaled.negative ? 1 : 0;
    reading->shapes.push_back(shape);
    reading->outlines.push_back(outline);
    reading->bounds.push_back(boundsOf(outline));
}

// A quick fit and count decoded as fitted: a clean symbol needs no more,
// and most symbols of a crowded frame are clean.
bool decodeQuickly(const cv::Mat& gray, const FinderCandidate& finder, int32_t eccOptions, DecodedSymbol* symbol,
                   SymbolShape* shape, cv::Point2f corners[4]) {
    FittedSymbol fitted;
    if (dmFitEdges(gray, finder, &fitted, true) != DM_EDGES_FITTED) return false;
    ModuleCounts counts;
    dmCountModules(gray, fitted, &counts, true);
    return dmDecodeFitted(gray, fitted, counts, eccOptions, symbol, shape, corners, true) == DM_FIT_DECODED;
}

// Per finder (in pixels of scaled) edge fitting, module counting, sampling
// and decoding, quickly first where quickFirst says so, and in full. Decoded
// symbols join the reading; the finders that were not decoded are appended
// to missed (when given), as fitted or, when the fit failed, as traced.
void readFinder(const ScaledImage& scaled, const FinderCandidate& finder, FittedReading* reading,
                std::vector<FittedSymbol>* missed, bool place, bool quickFirst = false) {
    if (reading->full()) return;
    const float module = finder.modulePixels / scaled.scale;
    if (reading->moduleCeiling > 0 && module > reading->moduleCeiling) return;
    if (reading->sceneModule > 0) {
        place = place && module >= kMinSceneModuleShare * reading->sceneModule &&
                module <= reading->sceneModule / kMinSceneModuleShare;
    }
    const cv::Point2f centre = dmToInputPixels(scaled, centreOf(finder.corners));
    if (reading->covers(centre) || (reading->scene && reading->scene->covers(centre))) return;
    // Decoded straight into a new record, cleared, so that the same
    // image gives the same bytes; taken back when it does not count.
    DecodedSymbol& symbol = reading->table.emplace_back();
    SymbolShape shape{0, 0, 0, 0};
    cv::Point2f corners[4];
    if (!quickFirst || !decodeQuickly(scaled.gray, finder, reading->eccOptions, &symbol, &shape, corners)) {
        symbol = DecodedSymbol();
        shape = SymbolShape{0, 0, 0, 0};
        if (!decodeInFull(scaled.gray, finder, reading->eccOptions, place, reading->placedShapes, missed, &symbol,
                          &shape, corners)) {
            reading->table.pop_back();
            return;
        }
    }
    addSymbol(scaled, reading, shape, corners);
}

void readFinders(const ScaledImage& scaled, const std::vector<FinderCandidate>& finders, FittedReading* reading,
                 std::vector<FittedSymbol>* missed, bool place = true) {
    for (const FinderCandidate& finder : finders) {
        if (reading->full()) break;
        readFinder(scaled, finder, reading, missed, place);
    }
}

// The finders of one image's dark regions through all the stages.
void readDarkFinders(const ScaledImage& scaled, LocalBinarization& binarization, FittedReading* reading,
                     std::vector<FittedSymbol>* missed, std::vector<cv::Rect>* dots = nullptr,
                     std::vector<cv::Rect>* irregular = nullptr, bool keepMarksApart = false, bool place = true,
                     int minRegionSide = 0) {
    std::vector<FinderCandidate> finders;
    traceFinders(scaled.gray, binarization, &finders, dots, irregular, keepMarksApart, minRegionSide);
    readFinders(scaled, finders, reading, missed, place);
}

// The finders of the whole image's dark regions, where a crowded frame's
// many symbols are, each read as soon as it is traced (so that the regions
// of a symbol's data, which lie inside it, are passed over once it is
// read) and quickly first. Crops about hard marks, whose finders compete
// for one symbol, are read as readDarkFinders reads them.
void readWholeImage(const ScaledImage& scaled, LocalBinarization& binarization, FittedReading* reading,
                    std::vector<FittedSymbol>* missed, std::vector<cv::Rect>* dots, std::vector<cv::Rect>* irregular) {
    dmBinarizeLocally(scaled.gray, &binarization);
    const auto inRead = [&](const cv::Rect& box) {
        const cv::Point2f centre(static_cast<float>(box.x) + 0.5f * static_cast<float>(box.width - 1),
                                 static_cast<float>(box.y) + 0.5f * static_cast<float>(box.height - 1));
        return reading->full() || reading->covers(dmToInputPixels(scaled, centre));
    };
    const auto read = [&](const FinderCandidate& finder) { readFinder(scaled, finder, reading, missed, true, true); };
    dmTraceFindersInTurn(binarization, inRead, read, dots, irregular);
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

}  // namespace

// A second outline of a symbol read already (a region inside it, the same
// finder found again, a crop about it) has its centre on it. Every finder
// of a crowded frame asks, so the outlines' boxes turn most of them away
// before any side is looked at.
bool FittedReading::covers(cv::Point2f point) const {
    for (size_t i = 0; i < outlines.size(); ++i) {
        const cv::Rect2f& box = bounds[i];
        if (point.x < box.x || point.y < box.y || point.x > box.x + box.width || point.y > box.y + box.height)
            continue;
        if (insideQuadrilateral(outlines[i], point)) return true;
    }
    return false;
}

const ScaledImage& Negative::image() {
    if (negative_.gray.empty()) {
        // Per thread and reused, as the binarization's buffers; but a pass
        // that reads an image of its own (the divided image, say) makes its
        // own negative while the frame's is still held, and writing that one
        // into the same pixels would turn the frame's negative into it.
        // Pixels still held elsewhere are left to their holder.
        thread_local cv::Mat pixels;
        if (pixels.u != nullptr && pixels.u->refcount > 1) pixels.release();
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
        negative_.negative = true;
    }
    return negative_;
}

std::vector<cv::Rect2f> dmIrregularRegionsInImage(const ScaledImage& scaled) {
    const ImageDots& dots = imageDots();
    std::vector<cv::Rect2f> boxes;
    boxes.reserve(dots.irregularDark.size() + dots.irregularLight.size());
    for (const std::vector<cv::Rect>* list : {&dots.irregularDark, &dots.irregularLight})
        for (const cv::Rect& box : *list) {
            const cv::Point2f tl = dmToInputPixels(scaled, cv::Point2f(box.tl()));
            const cv::Point2f br = dmToInputPixels(scaled, cv::Point2f(box.br()));
            boxes.emplace_back(tl, br);
        }
    return boxes;
}

// The finders of the whole image's dark regions through all the stages.
void dmReadDarkFinders(const ScaledImage& scaled, FittedReading* reading, std::vector<FittedSymbol>* missed) {
    ImageDots& dots = imageDots();
    dots.light.clear();
    dots.lightCounted = false;
    dots.irregularLight.clear();
    readWholeImage(scaled, imageBinarization(), reading, missed, &dots.dark, &dots.irregularDark);
}

void dmReadClosedCrop(const ScaledImage& crop, FittedReading* reading, bool placeCorners, const ScaledImage* traced) {
    // Dots are marked into metal, whose grain closes along with them: in
    // a frame the plain thresholds read nothing in, the marks are kept
    // apart from it (where symbols were read, the crops are the misses
    // of a picture of many, and read as they were).
    if (traced == nullptr) {
        readDarkFinders(crop, imageBinarization(), reading, nullptr, nullptr, nullptr, reading->outlines.empty(),
                        placeCorners, sceneRegionSide(crop, *reading));
        return;
    }
    std::vector<FinderCandidate> finders;
    traceFinders(traced->gray, imageBinarization(), &finders, nullptr, nullptr, reading->outlines.empty(),
                 sceneRegionSide(*traced, *reading));
    const float factor = crop.scale / traced->scale;
    for (FinderCandidate& finder : finders) {
        for (cv::Point2f& corner : finder.corners) corner = dmBetweenScales(*traced, crop, corner);
        finder.modulePixels *= factor;
    }
    readFinders(crop, finders, reading, nullptr, placeCorners);
}

std::vector<cv::Rect> dmDotsInImage(const ScaledImage& scaled) {
    ImageDots& dots = imageDots();
    std::vector<cv::Rect> crops = dmDotClusters(dots.dark, scaled.gray.size());
    // Where the dark dots' crops are read as the whole image already, the
    // light ones would add nothing: their holes are not counted.
    if (!dots.lightCounted && dmDotCropsCoverImage(crops, scaled.gray.size())) return crops;
    if (!dots.lightCounted) {
        // Symbols were read, so the light pass did not run: the holes are
        // counted in the dark pass's bi-level image, still in place.
        std::vector<MarkedRegion> none;
        dmFindHoles(imageBinarization().bilevel, std::numeric_limits<int>::max(), &none, &dots.light);
        dots.lightCounted = true;
    }
    const std::vector<cv::Rect> light = dmDotClusters(dots.light, scaled.gray.size());
    crops.insert(crops.end(), light.begin(), light.end());
    return crops;
}

// The finders of the whole image's light regions (about the holes of its
// dark ones, still marked in the image's binarization) through all the
// stages, read from the negative.
void dmReadLightFinders(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                        std::vector<FittedSymbol>* missed) {
    std::vector<FinderCandidate> finders;
    if (scaled.margin > 0) {
        // An enlarged small image's light margin joins a light symbol with
        // a thin dark quiet zone to it: its negative, margin made light, is
        // traced instead (small, so a second binarization costs little).
        traceFinders(negative->image().gray, imageBinarization(), &finders, &imageDots().light,
                     &imageDots().irregularLight);
    } else {
        findLightFinders(scaled.gray, imageBinarization(), &finders, &imageDots().light, &imageDots().irregularLight);
    }
    imageDots().lightCounted = true;
    if (!finders.empty()) readFinders(negative->image(), finders, reading, missed);
}

// Symbols with large modules: their finders are traced in a reduced copy,
// where the modules are a few pixels and blur is small with them, and
// fitted, counted and sampled at full resolution (light finders, traced
// when the dark ones read nothing, in the negative).
void dmReadLargeModules(const ScaledImage& scaled, Negative* negative, FittedReading* reading) {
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

void dmReadMarksApart(const ScaledImage& scaled, Negative* negative, FittedReading* reading) {
    if (!irregularRegionsMet()) return;
    LocalBinarization& binarization = imageBinarization();
    std::vector<FinderCandidate> finders;
    std::vector<FittedSymbol> missed;
    std::vector<cv::Rect> irregular;
    // Finders on the hulls, then on the outlines of the regions without one.
    auto readBoth = [&](const ScaledImage& image) {
        readFinders(image, finders, reading, &missed);
        if (!reading->outlines.empty()) return;
        dmTraceOutlineFinders(binarization.bilevel, irregular, &finders);
        readFinders(image, finders, reading, &missed);
        dmReadZoomed(image, missed, reading, true);
    };
    const int regionSide = sceneRegionSide(scaled, *reading);
    dmBinarizeLocally(scaled.gray, &binarization, true);
    dmTraceFinders(binarization, &finders, nullptr, &irregular, regionSide);
    readBoth(scaled);
    if (!reading->outlines.empty() || !reading->readNegative) return;
    missed.clear();
    // Light regions as the light pass traced them: in an enlarged small
    // image, as the dark ones of the negative.
    if (scaled.margin > 0) {
        dmBinarizeLocally(negative->image().gray, &binarization, true);
        dmTraceFinders(binarization, &finders, nullptr, &irregular, regionSide);
    } else {
        findLightFinders(scaled.gray, binarization, &finders, nullptr, &irregular);
    }
    readBoth(negative->image());
}

void dmReadFlattened(const ScaledImage& scaled, Negative* negative, FittedReading* reading, FrameFlattening* frame) {
    // A shadow's edge beside a symbol leaves the symbol's region joined to
    // a band along the edge, which has no L: a frame whose passes met no
    // irregular region has no shadow to flatten.
    if (!irregularRegionsMet()) return;
    // Per thread and reused, as the binarization's buffers; each
    // polarity is flattened once, on its first pass.
    thread_local cv::Mat ownFlattened[2], smoothed;
    cv::Mat* flattened = frame != nullptr ? frame->flattened : ownFlattened;
    bool made[2] = {false, false};
    // Flattened as it is first; then smoothed, with the marks kept apart
    // (dmBinarizeLocally's keepMarksApart): on faint etching the grain and
    // noise left in the flattened image break the finder bars apart or
    // join them to specks about them, which a blur of about a pixel, well
    // under a module, evens out.
    for (int smooth = 0; smooth < 2; ++smooth) {
        for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
            const ScaledImage& source = polarity == 0 ? scaled : negative->image();
            cv::Mat& pixels = flattened[polarity];
            if (!made[polarity]) dmFlattenBackground(source.gray, kFlatteningRadius, &pixels);
            made[polarity] = true;
            ScaledImage flat = source;
            flat.gray = pixels;
            if (smooth == 1) {
                cv::GaussianBlur(pixels, smoothed, cv::Size(0, 0), kSmoothingSigma);
                flat.gray = smoothed;
            }
            readDarkFinders(flat, imageBinarization(), reading, nullptr, nullptr, nullptr, smooth == 1, true,
                            sceneRegionSide(flat, *reading));
        }
    }
}

// Finders whose modules are too small to count and sample at the image's
// scale are read again from an enlarged crop about them (of the image they
// were read from: a crop of the negative shows its symbol dark on light).
void dmReadZoomed(const ScaledImage& scaled, const std::vector<FittedSymbol>& missed, FittedReading* reading,
                  bool keepMarksApart) {
    for (const FittedSymbol& fitted : missed) {
        if (reading->full()) break;
        ScaledImage zoomed;
        if (!dmZoomFinder(scaled, fitted, &zoomed)) continue;
        if (reading->covers(dmToInputPixels(scaled, centreOf(fitted.corners)))) continue;
        readDarkFinders(zoomed, cropBinarization(), reading, nullptr, nullptr, nullptr, keepMarksApart);
    }
}

namespace {

bool sameFinder(const FinderCandidate& a, const FinderCandidate& b) {
    for (int i = 0; i < 4; ++i)
        if (a.corners[i] != b.corners[i]) return false;
    return a.modulePixels == b.modulePixels;
}

// The index of the finder traced before that is the same as finder, or -1.
int tracedBefore(const RetracedImage* retraced, const FinderCandidate& finder) {
    if (retraced == nullptr || retraced->before == nullptr) return -1;
    const std::vector<FinderCandidate>& before = retraced->before->finders;
    for (size_t i = 0; i < before.size(); ++i)
        if (sameFinder(before[i], finder)) return static_cast<int>(i);
    return -1;
}

// Whether a changed pixel lies within the reach of the finder's symbol:
// its outline widened by a few modules (edge fitting and module counting
// look about the outline) and by how far a change spreads.
bool changedNear(const RetracedImage& retraced, const FinderCandidate& finder) {
    const cv::Mat& sums = retraced.changedSums;
    float left = finder.corners[0].x, right = left, top = finder.corners[0].y, bottom = top;
    for (const cv::Point2f& p : finder.corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const float margin = static_cast<float>(retraced.reach) + kFitReachModules * finder.modulePixels + 2.0f;
    const int x0 = std::clamp(static_cast<int>(std::floor(left - margin)), 0, sums.cols - 1);
    const int x1 = std::clamp(static_cast<int>(std::ceil(right + margin)) + 1, 0, sums.cols - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(top - margin)), 0, sums.rows - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil(bottom + margin)) + 1, 0, sums.rows - 1);
    return sums.at<int>(y1, x1) - sums.at<int>(y0, x1) - sums.at<int>(y1, x0) + sums.at<int>(y0, x0) != 0;
}

}  // namespace

void dmReadFindersTracedIn(const ScaledImage& traced, const ScaledImage& image, FittedReading* reading,
                           TracedFinders* tried, const RetracedImage* retraced) {
    // Traced with the marks kept apart: this runs only where the plain
    // thresholds read nothing.
    std::vector<FinderCandidate> finders;
    traceFinders(traced.gray, imageBinarization(), &finders, nullptr, nullptr, true);
    std::vector<int> before(finders.size(), -1);
    for (size_t i = 0; i < finders.size(); ++i) before[i] = tracedBefore(retraced, finders[i]);
    if (tried != nullptr) tried->finders = finders;
    // Corners placed per size (dmDecodePlaced) only for the largest few,
    // and only in the image as it was: the texture of a whole frame traces
    // many finders here, and every placement costs.
    for (size_t i = 0; i < finders.size() && !reading->full(); ++i) {
        const bool place = i < kPlacedSmoothedFinders;
        // A finder read before as it is now, its corners placed if they
        // are to be now, would read as it did.
        if (before[i] >= 0 && (static_cast<size_t>(before[i]) < kPlacedSmoothedFinders || !place)) continue;
        readFinder(image, finders[i], reading, nullptr, place);
    }
    if (!reading->outlines.empty()) return;
    for (size_t i = 0; i < finders.size() && !reading->full(); ++i) {
        if (before[i] >= 0 && !changedNear(*retraced, finders[i])) continue;
        readFinder(traced, finders[i], reading, nullptr, false);
    }
}

void dmReadGradientFinders(const ScaledImage& scaled, Negative* negative, FittedReading* reading) {
    // The same gate as flattening's: a frame whose regions all traced
    // cleanly has no finder that lost its L.
    if (!irregularRegionsMet()) return;
    std::vector<FinderCandidate> dark, light;
    // In a crop about an unread region the symbols read tell the module.
    dmFindGradientFinders(scaled.gray, &dark, &light, reading->sceneModule * scaled.scale);
    // Bars far shorter than the sides of the symbols the picture read are
    // edges of its clutter (they come last: the candidates are longest
    // first, so the longest few keep their placement).
    const float regionSide = static_cast<float>(sceneRegionSide(scaled, *reading));
    for (std::vector<FinderCandidate>* finders : {&dark, &light})
        finders->erase(std::remove_if(finders->begin(), finders->end(),
                                      [&](const FinderCandidate& finder) {
                                          const cv::Point2f* c = finder.corners;
                                          float shortest = static_cast<float>(cv::norm(c[0] - c[3]));
                                          for (int i = 0; i < 3; ++i)
                                              shortest = std::min(shortest, static_cast<float>(cv::norm(c[i] - c[i + 1])));
                                          return shortest < regionSide;
                                      }),
                       finders->end());
    // Corners placed per size (dmDecodePlaced) only for the longest few:
    // on clutter every edge pair that fits would cost a placement.
    dmReadFinders(scaled, dark, reading, kPlacedGradientFinders);
    if (!reading->outlines.empty()) return;
    if (!light.empty() && reading->readNegative) dmReadFinders(negative->image(), light, reading, kPlacedGradientFinders);
}

bool dmReadOutline(const ScaledImage& scaled, const FittedSymbol& outline, const ModuleCounts& counts,
                   FittedReading* reading, bool place) {
    if (reading->full()) return false;
    const cv::Point2f centre = dmToInputPixels(scaled, centreOf(outline.corners));
    if (reading->covers(centre) || (reading->scene && reading->scene->covers(centre))) return false;
    DecodedSymbol& symbol = reading->table.emplace_back();
    SymbolShape shape{0, 0, 0, 0};
    cv::Point2f corners[4];
    if (dmDecodeFitted(scaled.gray, outline, counts, reading->eccOptions, &symbol, &shape, corners) != DM_FIT_DECODED &&
        !(place && dmDecodePlaced(scaled.gray, outline, counts, reading->eccOptions, &symbol, &shape, corners,
                                  reading->placedShapes) == DM_FIT_DECODED)) {
        reading->table.pop_back();
        return false;
    }
    addSymbol(scaled, reading, shape, corners);
    return true;
}

void dmReadFinders(const ScaledImage& image, const std::vector<FinderCandidate>& finders, FittedReading* reading,
                   size_t placed) {
    for (size_t i = 0; i < finders.size() && !reading->full(); ++i)
        readFinder(image, finders[i], reading, nullptr, i < placed);
}
