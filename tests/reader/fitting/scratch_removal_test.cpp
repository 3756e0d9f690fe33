// Scratch removal: a thin dark scratch across a finder bar joins the
// finder's region to itself, so that no L is traced; filled along the long
// straight edges, it is gone while the symbol's modules stay as they were,
// and an image without a long straight edge (grain, noise, separate dots)
// is left alone.
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"

namespace {

double distance(cv::Point2f a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool tracedAt(const std::vector<FinderCandidate>& finders, const SymbolCorners& truth, double module) {
    for (const FinderCandidate& f : finders)
        if (distance(f.corners[DM_BOTTOM_LEFT], truth[3]) <= 2 * module) return true;
    return false;
}

TEST(ScratchRemoval, AScratchAcrossAFinderIsFilledAndTheFinderTraced) {
    const Scene scenes[] = {
        {"zint-16x16", 6, 20, 5, -8},
        {"dmtx-ascii-22x22", 5, 145, -10, 6},
        {"zint-8x18", 6, 290, 0, 12},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(describe(s));
        RenderedFrame frame = renderScene(s);
        const SymbolCorners& truth = frame.corners[0];
        // Long dark scratches, two pixels wide, reaching far beyond the
        // symbol: one through both finder bars, one along the outer edge
        // of the bottom bar, touching it.
        const cv::Point2d corner = truth[3], alongLeft = truth[0] - truth[3], alongBottom = truth[2] - truth[3];
        const cv::Point2d a = corner + alongLeft * 0.5 - alongBottom * 2.0;
        const cv::Point2d b = corner + alongBottom * 0.5 - alongLeft * 2.0;
        const cv::Point2d out = -alongLeft * (1.5 / cv::norm(alongLeft));
        const cv::Point2d c = corner + out - alongBottom * 1.5, d = corner + out + alongBottom * 2.5;
        for (const auto& [from, to] : {std::pair(a, b), std::pair(c, d)})
            cv::line(frame.image, cv::Point(cvRound(from.x), cvRound(from.y)), cv::Point(cvRound(to.x), cvRound(to.y)),
                     cv::Scalar(20), 2, cv::LINE_AA);
        ASSERT_FALSE(tracedAt(traceFinders(frame.image), truth, s.module));
        cv::Mat band, cleaned;
        ASSERT_TRUE(dmFindScratches(frame.image, 1.0f, &band));
        dmFillScratches(frame.image, band, 1.0f, &cleaned);
        EXPECT_TRUE(tracedAt(traceFinders(cleaned), truth, s.module));
        // The scratches beyond the symbol are surface again.
        for (const cv::Point2d& onScratch : {a + (b - a) * 0.15, c + (d - c) * 0.1}) {
            const cv::Point p(cvRound(onScratch.x), cvRound(onScratch.y));
            EXPECT_LT(frame.image.at<unsigned char>(p), 150) << p;
            EXPECT_GT(cleaned.at<unsigned char>(p), 150) << p;
        }
        // The finder corner's module is still dark.
        const cv::Point2d inCorner = corner + (alongLeft + alongBottom) * (0.5 / 16.0);
        EXPECT_LT(cleaned.at<unsigned char>(cvRound(inCorner.y), cvRound(inCorner.x)), 100);
    }
}

TEST(ScratchRemoval, AnImageWithoutLongStraightEdgesIsLeftAlone) {
    // Grain and noise, and a field of separate dots: nothing so long and
    // straight as a scratch.
    cv::Mat grain(240, 320, CV_8UC1);
    cv::randn(grain, cv::Scalar(150), cv::Scalar(25));
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.5);
    cv::Mat dots(240, 320, CV_8UC1, cv::Scalar(200));
    for (int y = 20; y < 220; y += 7)
        for (int x = 20; x < 300; x += 7)
            if ((x * 7 + y * 3) % 5 < 3) cv::circle(dots, {x, y}, 2, cv::Scalar(60), cv::FILLED, cv::LINE_AA);
    for (const cv::Mat& image : {grain, dots}) {
        cv::Mat band;
        EXPECT_FALSE(dmFindScratches(image, 1.0f, &band));
    }
}

}  // namespace
