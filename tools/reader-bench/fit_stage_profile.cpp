/*
 * Times the edge-fitting reader's stages on one gray image, up to a chosen last stage.
 * profileFitStages clears the times, scales the image and hands it to profileScaled, which
 * binarizes, traces finders and, per finder, fits edges, counts modules and decodes, timing each
 * step from a shared mark that millisecondsSince advances. Finders that failed to fit or decode
 * are collected, and each one dmZoomFinder can crop is read again through profileScaled; of those
 * runs only the decoded counts are kept.
 */
#include "fit_stage_profile.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "reader/fitting/fitting_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the time since *mark and moves the mark to now, so successive calls time consecutive
// steps with no gaps.
double millisecondsSince(Clock::time_point* mark) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - *mark).count();
    *mark = now;
    return ms;
}

// One scaled image through the stages; the finders that were not decoded
// go to missed (when given), as fitted or, when the fit failed, as traced.
void profileScaled(const ScaledImage& scaled, int32_t eccOptions, FitStages last, FitStageTimes* times,
                   std::vector<FittedSymbol>* missed) {
    Clock::time_point mark = Clock::now();
    // Kept from call to call, as the entry keeps it: fresh pages would
    // cost more than the thresholding.
    thread_local LocalBinarization binarization;
    dmBinarizeLocally(scaled.gray, &binarization);
    times->binarization += millisecondsSince(&mark);
    if (last < FIT_THROUGH_TRACING) return;
    std::vector<FinderCandidate> finders;
    dmTraceFinders(binarization, &finders);
    times->tracing += millisecondsSince(&mark);
    // Finders are counted only in the run given a missed list, the image itself.
    if (missed != nullptr) times->finders += static_cast<int>(finders.size());
    if (last < FIT_THROUGH_DECODING) return;
    for (const FinderCandidate& finder : finders) {
        FittedSymbol fitted;
        const int fit = dmFitEdges(scaled.gray, finder, &fitted);
        // A fit on the finder alone still goes on to counting and decoding.
        const bool fits = fit == DM_EDGES_FITTED || fit == DM_EDGES_FINDER_ONLY;
        times->fitting += millisecondsSince(&mark);
        if (!fits) {
            // On a failed fit the traced corners and module size stand in for the fit, so a crop
            // can still be placed about the finder.
            std::copy(finder.corners, finder.corners + 4, fitted.corners);
            fitted.modulePixels = finder.modulePixels;
            if (missed != nullptr) missed->push_back(fitted);
            continue;
        }
        ModuleCounts counts;
        dmCountModules(scaled.gray, fitted, &counts);
        times->counting += millisecondsSince(&mark);
        DecodedSymbol symbol;
        SymbolShape shape;
        cv::Point2f corners[4];
        const bool decoded = dmDecodeFitted(scaled.gray, fitted, counts, eccOptions, &symbol, &shape, corners) ==
                             DM_FIT_DECODED;
        times->decoding += millisecondsSince(&mark);
        if (decoded) ++times->decoded;
        else if (missed != nullptr) missed->push_back(fitted);
    }
}

}  // namespace

void profileFitStages(const cv::Mat& gray, int32_t eccOptions, FitStages last, FitStageTimes* times) {
    *times = FitStageTimes();
    IplImage view = cvIplImage(gray);
    Clock::time_point mark = Clock::now();
    ScaledImage scaled;
    dmScaleSmallImage(&view, &scaled);
    times->binarization += millisecondsSince(&mark);
    std::vector<FittedSymbol> missed;
    profileScaled(scaled, eccOptions, last, times, &missed);
    mark = Clock::now();
    for (const FittedSymbol& fitted : missed) {
        ScaledImage zoomed;
        if (!dmZoomFinder(scaled, fitted, &zoomed)) continue;
        FitStageTimes inside;
        // The crop's own stage times go to a throwaway record; zooming covers every crop's whole
        // reading.
        profileScaled(zoomed, eccOptions, last, &inside, nullptr);
        times->decoded += inside.decoded;
    }
    times->zooming = millisecondsSince(&mark);
}
