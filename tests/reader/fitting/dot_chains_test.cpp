// Dot chains: a finder made of separate dots on grain, found from the dots
// themselves (two chains of evenly spaced dots from one corner dot), its
// outline half a pitch outside the dots and its counts the dots along each
// bar; dots on a dark line (a scratch) make no finder; a bar cut short
// carried on to the longer sizes; and harness frames of dots on textured
// metal that only the chains read.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "harness_frame.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A finder of dots on a grainy light surface: `rows` dots up the left bar
// and `cols` along the bottom one from the corner dot, `pitch` pixels
// apart, turned by `degrees`; the dots listed in `missing` (places along
// the left bar) left out. With `joined`, a line almost as dark as the dots
// runs through each bar's dots (a scratch with darker points along it).
struct DotFinderScene {
    int rows = 12, cols = 16;
    double pitch = 6.0, degrees = 20.0;
    std::vector<int> missing;
    bool joined = false;
};

struct Drawn {
    cv::Mat gray;
    cv::Point2d corners[4];  // SymbolCorner order, on the outline half a pitch outside the dots
};

Drawn drawDotFinder(const DotFinderScene& scene) {
    // Grain a pixel or two across, a few gray levels of spread.
    cv::RNG rng(11);
    cv::Mat noise(240, 240, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.0);
    cv::Scalar mean, spread;
    cv::meanStdDev(noise, mean, spread);
    const cv::Mat surface = 170.0 + noise * (6.0 / spread[0]);
    // The marks, drawn at a sixteenth of a pixel, darken it by 60 levels;
    // the dots are 0.7 of the pitch across, a gap between each two.
    const double a = scene.degrees * kPi / 180.0;
    const cv::Point2d right(std::cos(a) * scene.pitch, std::sin(a) * scene.pitch);
    const cv::Point2d up(right.y, -right.x);
    const cv::Point2d corner(70, 170);
    cv::Mat marks = cv::Mat::zeros(surface.size(), CV_8UC1);
    if (scene.joined) {
        cv::line(marks, corner, corner + up * (scene.rows - 1), cv::Scalar(215), 3, cv::LINE_AA);
        cv::line(marks, corner, corner + right * (scene.cols - 1), cv::Scalar(215), 3, cv::LINE_AA);
    }
    auto dot = [&](cv::Point2d centre) {
        cv::circle(marks, cv::Point(cvRound(centre.x * 16), cvRound(centre.y * 16)), cvRound(0.35 * scene.pitch * 16),
                   cv::Scalar(255), cv::FILLED, cv::LINE_AA, 4);
    };
    for (int i = 0; i < scene.rows; ++i)
        if (std::find(scene.missing.begin(), scene.missing.end(), i) == scene.missing.end()) dot(corner + up * i);
    for (int i = 1; i < scene.cols; ++i) dot(corner + right * i);
    cv::Mat depth;
    marks.convertTo(depth, CV_32F, 60.0 / 255.0);
    Drawn drawn;
    cv::Mat(surface - depth).convertTo(drawn.gray, CV_8UC1);
    drawn.corners[DM_BOTTOM_LEFT] = corner - (up + right) * 0.5;
    drawn.corners[DM_TOP_LEFT] = corner + up * (scene.rows - 0.5) - right * 0.5;
    drawn.corners[DM_BOTTOM_RIGHT] = corner + right * (scene.cols - 0.5) - up * 0.5;
    drawn.corners[DM_TOP_RIGHT] =
        drawn.corners[DM_TOP_LEFT] + drawn.corners[DM_BOTTOM_RIGHT] - drawn.corners[DM_BOTTOM_LEFT];
    return drawn;
}

TEST(DotChains, AFinderOfDotsIsOutlinedFromItsDots) {
    struct Case {
        const char* what;
        DotFinderScene scene;
        bool found;
    };
    const Case cases[] = {
        {"square finder, turned", {12, 12, 6.0, 20.0, {}, false}, true},
        // Bars of different lengths (a rectangular symbol), turned the
        // other way, at a smaller pitch.
        {"rectangular finder, smaller pitch", {8, 18, 5.0, -35.0, {}, false}, true},
        // Dots the grain hid along a bar are passed over, one at a time:
        // the bar still counts all its modules.
        {"two dots missing along a bar", {14, 14, 6.0, 10.0, {4, 9}, false}, true},
        // Dots on a line almost as dark as they are (a scratch with darker
        // points along it) stand out of it too little to be followed: no
        // finder.
        {"the dots joined by lines", {12, 12, 6.0, 20.0, {}, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = drawDotFinder(c.scene);
        std::vector<FittedSymbol> outlines;
        std::vector<ModuleCounts> counts;
        dmFindDotFinders(drawn.gray, 1.0f, &outlines, &counts);
        ASSERT_EQ(outlines.size(), counts.size());
        if (!c.found) {
            EXPECT_TRUE(outlines.empty());
            continue;
        }
        ASSERT_FALSE(outlines.empty());
        // The largest L is the finder's, either way round (a mirrored
        // reading exchanges its bars).
        const FittedSymbol& outline = outlines[0];
        const bool asDrawn = counts[0].right.modules == c.scene.rows && counts[0].top.modules == c.scene.cols;
        const bool exchanged = counts[0].right.modules == c.scene.cols && counts[0].top.modules == c.scene.rows;
        EXPECT_TRUE(asDrawn || exchanged) << counts[0].right.modules << " x " << counts[0].top.modules;
        EXPECT_NEAR(outline.modulePixels, c.scene.pitch, 0.1 * c.scene.pitch);
        for (int k = 0; k < 4; ++k) {
            double nearest = 1e9;
            for (const cv::Point2d& truth : drawn.corners)
                nearest = std::min(nearest, cv::norm(cv::Point2d(outline.corners[k]) - truth));
            EXPECT_LT(nearest, 0.5 * c.scene.pitch) << "corner " << k;
        }
        EXPECT_LT(cv::norm(cv::Point2d(outline.corners[DM_BOTTOM_LEFT]) - drawn.corners[DM_BOTTOM_LEFT]),
                  0.5 * c.scene.pitch);
    }
}

TEST(DotChains, ABarCutShortIsCarriedOnToTheSizesItMayBelongTo) {
    // The sizes tried: each side at least the bar's, not the counted size
    // itself, fewest modules added first.
    struct SizesCase {
        int rows, cols;
        std::pair<int, int> first;
    };
    const SizesCase sizes[] = {
        {15, 26, {26, 26}},  // the left bar cut short of a square's
        {12, 21, {12, 26}},  // a rectangle's long bar cut short
        {8, 17, {8, 18}},
        {13, 23, {24, 24}},  // both bars short
        {26, 26, {32, 32}},  // as counted: only larger sizes
    };
    for (const SizesCase& c : sizes) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        const std::vector<std::pair<int, int>> longer = dmLongerSizes(c.rows, c.cols, 3);
        ASSERT_EQ(longer.size(), 3u);
        EXPECT_EQ(longer[0], c.first);
        for (const auto& [rows, cols] : longer) {
            EXPECT_TRUE(rows >= c.rows && cols >= c.cols && (rows > c.rows || cols > c.cols));
            EXPECT_GE(rows + cols, longer[0].first + longer[0].second);
        }
    }
    // A finder whose left bar was followed over half its dots, carried on
    // at its pitch to the full size: the outline of the whole finder.
    const DotFinderScene scene{12, 16, 6.0, 20.0, {}, false};
    const Drawn full = drawDotFinder(scene);
    FittedSymbol cut;
    const cv::Point2d corner = full.corners[DM_BOTTOM_LEFT];
    cut.corners[DM_BOTTOM_LEFT] = cv::Point2f(corner);
    cut.corners[DM_TOP_LEFT] = cv::Point2f(corner + (full.corners[DM_TOP_LEFT] - corner) * 0.5);
    cut.corners[DM_BOTTOM_RIGHT] = cv::Point2f(full.corners[DM_BOTTOM_RIGHT]);
    cut.corners[DM_TOP_RIGHT] = cut.corners[DM_TOP_LEFT] + cut.corners[DM_BOTTOM_RIGHT] - cut.corners[DM_BOTTOM_LEFT];
    ModuleCounts counts;
    counts.right.modules = 6;
    counts.top.modules = 16;
    const FittedSymbol carried = dmCarriedOutline(cut, counts, 12, 16);
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(cv::norm(cv::Point2d(carried.corners[k]) - full.corners[k]), 0.01) << "corner " << k;
    EXPECT_LT(cv::norm(cv::Point2d(carried.finderFar) - full.corners[DM_TOP_RIGHT]), 0.01);
}

TEST(DotChains, AMarkOfDotsOnGrainyMetalIsReadFromItsDotChains) {
    // A frame of the harness's metal set, small dots on strong grain: the
    // earlier passes neither trace its L nor fit its edges, the chains of
    // its dots place it, and it reads at the true corners.
    HarnessFrame h;
    ASSERT_TRUE(loadHarnessFrame("metal", 113227, &h));
    FittedReading plain;
    dmReadDarkFinders(h.scaled, &plain, nullptr);
    ASSERT_TRUE(plain.outlines.empty());
    ASSERT_FALSE(dmIrregularRegionsInImage(h.scaled).empty());
    FittedReading contrast;
    Negative contrastNegative(h.scaled);
    dmReadModuleContrast(h.scaled, &contrastNegative, &contrast);
    ASSERT_TRUE(contrast.outlines.empty());
    FittedReading read;
    Negative negative(h.scaled);
    dmReadDotChains(h.scaled, &negative, &read);
    expectReadAtTrueCorners(read, h);
}

TEST(DotChains, AMarkWhoseBarIsCutShortIsReadAtALongerSize) {
    // Frames of the harness's metal set, dots on strong grain, where grain
    // hides two dots in a row along a bar and its chain stops short: the
    // finder as counted does not decode, carried on to the longer sizes
    // the whole reader reads it at the true corners.
    expectHarnessFramesRead("metal", {113188u, 113197u, 113233u});
}

}  // namespace
