// Clipped bars: a finder bar cut by a glare's clipped core is followed on
// across it to its end, and not past the end of a bar that ends; the
// negative's clipped pixels are marked.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The bi-level image of an upright L (modules of `module` pixels, its
// corner at (x0, y0 + rows * module), `rows` x `cols` modules) whose bottom
// bar is marked only over its first `fitCols` modules, then from
// `resumeCol` on to its end (the core between), with *clipped the core.
cv::Mat cutL(int module, int rows, int cols, int fitCols, int resumeCol, bool endMarked, cv::Mat* clipped) {
    const int x0 = 20, y0 = 20;
    cv::Mat bilevel(y0 + rows * module + 20, x0 + 3 * cols * module + 20, CV_8UC1, cv::Scalar(0));
    *clipped = cv::Mat::zeros(bilevel.size(), CV_8UC1);
    const int bottom = y0 + (rows - 1) * module;
    bilevel(cv::Rect(x0, y0, module, rows * module)).setTo(255);
    bilevel(cv::Rect(x0, bottom, fitCols * module, module)).setTo(255);
    (*clipped)(cv::Rect(x0 + fitCols * module, bottom - 2 * module, (resumeCol - fitCols) * module, 4 * module))
        .setTo(255);
    if (endMarked) bilevel(cv::Rect(x0 + resumeCol * module, bottom, (cols - resumeCol) * module, module)).setTo(255);
    return bilevel;
}

}  // namespace

TEST(ClippedBars, ACutBarIsFollowedAcrossTheCoreToItsEnd) {
    const int module = 5, rows = 12, cols = 26, fitCols = 10, resumeCol = 16;
    const float x0 = 20, y0 = 20, corner = y0 + rows * module;
    FittedSymbol fitted;
    fitted.modulePixels = static_cast<float>(module);
    fitted.corners[DM_BOTTOM_LEFT] = {x0, corner};
    fitted.corners[DM_TOP_LEFT] = {x0, y0};
    fitted.corners[DM_BOTTOM_RIGHT] = {x0 + static_cast<float>(fitCols * module), corner};
    fitted.corners[DM_TOP_RIGHT] = fitted.corners[DM_TOP_LEFT] + fitted.corners[DM_BOTTOM_RIGHT] - fitted.corners[DM_BOTTOM_LEFT];
    struct Case {
        const char* name;
        bool clippedGiven;  // the core's pixels passed as clipped
        bool endMarked;     // the bar goes on beyond the core
        bool grows;
        float end;          // where the bottom bar ends, when it grows
    };
    const Case cases[] = {
        {"across the core to the bar's end", true, true, true, x0 + cols * module},
        {"the core unknown: the gap stops it", false, true, false, 0},
        {"a bar that ends at the core ends there", true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat clipped;
        const cv::Mat bilevel = cutL(module, rows, cols, fitCols, resumeCol, c.endMarked, &clipped);
        FinderCandidate grown;
        ASSERT_EQ(dmFollowClippedBars(bilevel, c.clippedGiven ? clipped : cv::Mat(), fitted, &grown), c.grows);
        if (!c.grows) continue;
        EXPECT_NEAR(grown.corners[DM_BOTTOM_RIGHT].x, c.end, 1.5f);
        EXPECT_NEAR(grown.corners[DM_BOTTOM_RIGHT].y, corner, 0.01f);
        // The whole left bar was fitted already: it stays.
        EXPECT_NEAR(grown.corners[DM_TOP_LEFT].y, y0, 1.5f);
        EXPECT_EQ(grown.corners[DM_BOTTOM_LEFT], fitted.corners[DM_BOTTOM_LEFT]);
        const cv::Point2f far = grown.corners[DM_TOP_LEFT] + grown.corners[DM_BOTTOM_RIGHT] - grown.corners[DM_BOTTOM_LEFT];
        EXPECT_NEAR(grown.corners[DM_TOP_RIGHT].x, far.x, 0.01f);
        EXPECT_NEAR(grown.corners[DM_TOP_RIGHT].y, far.y, 0.01f);
        EXPECT_FLOAT_EQ(grown.modulePixels, static_cast<float>(module));
    }
}

TEST(ClippedBars, TheNegativesClippedPixelsAreMarked) {
    // A negative: clipped white is at most 15 there; a light-on-dark bar
    // beside it (dark in the negative, 40) and the ground (200).
    cv::Mat negative(8, 8, CV_8UC1, cv::Scalar(200));
    negative.colRange(0, 2).setTo(0);
    negative.colRange(2, 3).setTo(15);
    negative.colRange(3, 4).setTo(16);
    negative.colRange(4, 5).setTo(40);
    cv::Mat bilevel(negative.size(), CV_8UC1, cv::Scalar(0));
    bilevel.colRange(4, 5).setTo(255);
    dmMarkClipped(negative, &bilevel);
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bilevel.at<unsigned char>(3, x), x <= 2 || x == 4 ? 255 : 0);
    }
}
