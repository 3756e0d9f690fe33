// Background flattening: a hard shadow's edge (or uneven light) crossing
// a symbol, divided out. The local thresholds average the offers of the
// blocks about each block, and beside a shadow's edge the edge's own offer
// lies above everything on its dark side: a band of shadow along the edge
// is marked and joins the symbol's modules, so no L stands apart. The
// surface under the marks is estimated by a grey closing (the brightest
// value about each pixel, then the darkest of those), which fills dark
// marks narrower than the window but keeps a step in the light as it is;
// the image divided by it shows every mark against the same level,
// whichever side of the edge it lies on.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The flattened surface's level: below white, so that noise on a
// brighter-than-estimated pixel has room.
constexpr float kSurfaceLevel = 224.0f;

}  // namespace

void dmFlattenBackground(const cv::Mat& gray, int radius, cv::Mat* flattened) {
    CV_Assert(gray.type() == CV_8UC1 && radius > 0);
    // Per thread and reused: a reading costs no fresh pages.
    thread_local cv::Mat surface;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
    // Beyond the border the image continues as at its edge: a mark near
    // the border is filled as one inside.
    cv::morphologyEx(gray, surface, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::divide(gray, surface, *flattened, kSurfaceLevel, CV_8U);
}
