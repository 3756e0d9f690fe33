/*
 * Puts the two reading ways behind the peer-bench reader signature, ignoring the symbol count. It
 * also times the sweep way by replaying a reader call stage by stage, with a second
 * adaptive-threshold pass only when the global pass decodes nothing.
 */
#include <chrono>

#include "peer_readers.h"
#include "reader/sweep/sweep_internal.h"
#include "reading_ways.h"

std::vector<ReadText> readWithKelvraneSweep(const cv::Mat& gray, int) {
    return readTextsOf(readWithWay(gray, ReadingWay::Sweep));
}

std::vector<ReadText> readWithKelvraneFit(const cv::Mat& gray, int) {
    return readTextsOf(readWithWay(gray, ReadingWay::Fit));
}

namespace {

using Clock = std::chrono::steady_clock;

// Returns the milliseconds since *mark and moves the mark to now, so consecutive calls time
// consecutive stages.
double millisecondsSince(Clock::time_point* mark) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - *mark).count();
    *mark = now;
    return ms;
}

// One reader call, stage by stage, in the entry's own order; returns the
// number of symbols decoded.
int profiledPass(IplImage* image, int level, int options, SweepStageTimes* times) {
    ReaderContext* context = dmCreateContext();
    int found = 0;
    try {
        // The pass index is read before the increment at the end, so the first pass fills slot 0
        // and the second slot 1.
        const int pass = times->passes;
        Clock::time_point mark = Clock::now();
        context->options = options;
        dmBinarize(image, level, options, context);
        times->binarize[pass] = millisecondsSince(&mark);
        dmFindCandidates(image, context);
        times->candidates[pass] = millisecondsSince(&mark);
        times->candidateCount[pass] = context->candidateCount;
        for (int i = 0; i < context->candidateCount; ++i) {
            dmAnalyzeCandidate(context, i);
            // Each candidate's zoomed image is released as soon as that candidate is analysed.
            if (context->zoomMode == 1 && context->zoomed) cvReleaseImage(&context->zoomed);
            if (context->resultCount >= DM_MAX_RESULTS) break;
        }
        times->analysis[pass] = millisecondsSince(&mark);
        found = context->resultCount;
    } catch (...) {
        found = 0;
    }
    dmDestroyContext(context);
    ++times->passes;
    return found;
}

}  // namespace

void profileSweepStages(const cv::Mat& gray, SweepStageTimes* times) {
    IplImage view = cvIplImage(gray);
    *times = SweepStageTimes();
    const int shared = DM_ZOOM_CANDIDATES | DM_CHECK_CORRECTIONS | DM_FUNCTION_CODEWORDS;
    if (profiledPass(&view, -1, DM_GLOBAL_THRESHOLD | shared, times) <= 0) {
        profiledPass(&view, 15, DM_ADAPTIVE_THRESHOLD | shared, times);
    }
}
