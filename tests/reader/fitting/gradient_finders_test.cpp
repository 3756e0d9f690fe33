// Gradient finders: the L of a symbol found from the straight edges of the
// gray image where its region lost the L (a scratch across a finder bar),
// for symbols printed dark on light and light on dark, with the module
// unknown or known (as the picture's other symbols tell it in a crop), and
// nothing from the edges of clutter that has no finder.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"

namespace {

double distance(cv::Point2f a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whether a candidate has its finder corner within two modules of the true
// one (corner 3 of the rendered corners) and a module size near the true.
bool foundAt(const std::vector<FinderCandidate>& finders, const SymbolCorners& truth, double module) {
    for (const FinderCandidate& f : finders)
        if (distance(f.corners[DM_BOTTOM_LEFT], truth[3]) <= 2 * module && f.modulePixels >= 0.5 * module &&
            f.modulePixels <= 2 * module)
            return true;
    return false;
}

TEST(GradientFinders, AFinderCutByAScratchIsFoundFromItsEdges) {
    const Scene scenes[] = {
        {"zint-16x16", 4, 20, 5, -8},
        {"dmtx-ascii-22x22", 5, 145, -10, 6},
        {"zint-8x18", 5, 290, 0, 12},
        {"dmtx-ascii-22x22", 9, 60, 8, 4},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(describe(s));
        RenderedFrame frame = renderScene(s);
        const SymbolCorners& truth = frame.corners[0];
        // A dark scratch through the middle of both finder bars: each bar's
        // outer edge is cut in two pieces, to be joined again.
        const cv::Point2d corner = truth[3], alongLeft = truth[0] - truth[3], alongBottom = truth[2] - truth[3];
        const cv::Point2d a = corner + alongLeft * 0.5 - alongBottom * 2.0, b = corner + alongBottom * 0.5 - alongLeft * 2.0;
        cv::line(frame.image, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)),
                 cv::Scalar(20), 2, cv::LINE_AA);
        cv::Mat negative;
        cv::bitwise_not(frame.image, negative);
        // Looked for at half scale, and at the scale that suits the module
        // where the picture's other symbols tell it.
        for (const float module : {0.0f, static_cast<float>(s.module)}) {
            SCOPED_TRACE(module > 0 ? "module known" : "module unknown");
            std::vector<FinderCandidate> dark, light;
            dmFindGradientFinders(frame.image, &dark, &light, module);
            EXPECT_TRUE(foundAt(dark, truth, s.module));
            EXPECT_FALSE(foundAt(light, truth, s.module));
            // Light on dark: the same L, found as a light one.
            dmFindGradientFinders(negative, &dark, &light, module);
            EXPECT_TRUE(foundAt(light, truth, s.module));
            EXPECT_FALSE(foundAt(dark, truth, s.module));
        }
    }
}

TEST(GradientFinders, ClutterWithoutAFinderGivesNone) {
    // What tempts an edge finder: a solid block of ink (an L of edges with
    // nothing but ink inside), the corner of a frame drawn as a line (an L
    // with nothing inside), lines crossing (corners with ink outside the
    // angle), a plain shadow's edge; and an image too small to hold one.
    const int w = 320, h = 240;
    cv::Mat block(h, w, CV_8UC1, cv::Scalar(210));
    cv::rectangle(block, cv::Rect(80, 60, 120, 90), cv::Scalar(40), cv::FILLED);
    cv::Mat frameLine(h, w, CV_8UC1, cv::Scalar(210));
    cv::rectangle(frameLine, cv::Rect(60, 50, 180, 130), cv::Scalar(40), 4);
    cv::Mat crossing(h, w, CV_8UC1, cv::Scalar(210));
    cv::line(crossing, {20, 30}, {300, 210}, cv::Scalar(40), 3, cv::LINE_AA);
    cv::line(crossing, {40, 220}, {280, 20}, cv::Scalar(40), 3, cv::LINE_AA);
    cv::Mat shadow(h, w, CV_8UC1, cv::Scalar(210));
    cv::fillConvexPoly(shadow, std::vector<cv::Point>{{0, 0}, {200, 0}, {90, 240}, {0, 240}}, cv::Scalar(80));
    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {{"solid block", block},
                 {"frame", frameLine},
                 {"crossing lines", crossing},
                 {"shadow", shadow},
                 {"an image smaller than a finder", cv::Mat(12, 20, CV_8UC1, cv::Scalar(128))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image;
        cv::GaussianBlur(c.image, image, cv::Size(0, 0), 0.8);
        for (const float module : {0.0f, 5.0f}) {
            std::vector<FinderCandidate> dark, light;
            dmFindGradientFinders(image, &dark, &light, module);
            EXPECT_TRUE(dark.empty()) << "module " << module;
            EXPECT_TRUE(light.empty()) << "module " << module;
        }
    }
}

}  // namespace
