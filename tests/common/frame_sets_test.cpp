// The sets the harness, peer-bench and the tests read: every symbol must lie
// in its frame with its quiet zone (a symbol cut by the frame edge would
// count against the reader), the sizes set must hold every size in every
// rotation at the largest module size that fits, and a frame must come out
// the same wherever it is rendered.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ecc200/ecc200.h"
#include "frame_sets.h"

namespace {

TEST(FrameSets, EverySymbolLiesInItsFrameWithItsQuietZone) {
    for (const FrameSetInfo& info : frameSetInfos()) {
        if (info.name == "no-symbol") continue;
        SCOPED_TRACE(info.name);
        FrameSet set;
        ASSERT_TRUE(buildFrameSet(info.name, defaultGrid(), 0, &set));
        EXPECT_FALSE(set.cases.empty());
        for (const FrameCase& c : set.cases) {
            if (info.name != "crowded") {
                ASSERT_EQ(c.symbols.size(), 1u);
            }
            ASSERT_EQ(c.fixtures.size(), c.symbols.size());
            for (const SymbolPlacement& s : c.symbols)
                EXPECT_TRUE(quietZoneFits(c.style, s, 0)) << "seed " << c.style.seed;
        }
    }
    FrameSet unknown;
    EXPECT_FALSE(buildFrameSet("none", defaultGrid(), 0, &unknown));
}

// Crowded frames: 11 to 60 symbols, each text once, and no symbol's quiet
// zone reaching into another's (a symbol drawn over its neighbour would
// count against the reader); the sheets of 60 and 96 likewise.
TEST(FrameSets, CrowdedFramesHoldManySymbolsEachClearOfTheOthers) {
    FrameSet set;
    ASSERT_TRUE(buildFrameSet("crowded", defaultGrid(), 0, &set));
    std::vector<FrameCase> cases = set.cases;
    cases.push_back(sheetOfSymbols(60));
    cases.push_back(sheetOfSymbols(96));
    std::set<size_t> counts;
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbols.size() << " symbols, seed " << c.style.seed);
        counts.insert(c.symbols.size());
        std::set<std::string> texts;
        std::vector<cv::Rect2d> zones;
        for (size_t k = 0; k < c.symbols.size(); ++k) {
            texts.insert(c.fixtures[k]->text);
            EXPECT_GE(c.symbols[k].modulePixels, 3);
            EXPECT_LE(c.symbols[k].modulePixels, 6);
            const SymbolCorners q = placedCorners(c.style, c.symbols[k], c.symbols[k].quietModules);
            double left = q[0].x, right = q[0].x, top = q[0].y, bottom = q[0].y;
            for (const cv::Point2d& p : q) {
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
            zones.emplace_back(left, top, right - left, bottom - top);
        }
        EXPECT_EQ(texts.size(), c.symbols.size());
        for (size_t a = 0; a < zones.size(); ++a)
            for (size_t b = a + 1; b < zones.size(); ++b) EXPECT_TRUE((zones[a] & zones[b]).empty()) << a << " " << b;
    }
    EXPECT_EQ(*counts.begin(), 11u);
    EXPECT_EQ(*counts.rbegin(), 96u);
}

TEST(FrameSets, SizesHoldEverySizeInEveryRotationAtTheLargestModuleThatFits) {
    FrameSet set;
    ASSERT_TRUE(buildFrameSet("sizes", defaultGrid(), 0, &set));
    std::set<std::pair<int, int>> sizes;
    std::set<double> rotations;
    for (const FrameCase& c : set.cases) {
        const SymbolPlacement& s = c.symbols[0];
        sizes.insert({s.rows, s.cols});
        rotations.insert(s.rotationDegrees);
        EXPECT_LE(s.modulePixels, 6);
        if (s.modulePixels < 6) {
            SymbolPlacement larger = s;
            larger.modulePixels += 1;
            EXPECT_FALSE(quietZoneFits(c.style, larger, 4)) << s.rows << "x" << s.cols << " could be larger";
        }
    }
    EXPECT_EQ(sizes.size(), 30u);
    EXPECT_EQ(set.cases.size(), 30 * rotations.size());
    EXPECT_EQ(rotations.size(), 6u);
}

TEST(FrameSets, TheExtensionSetsHoldEveryExtensionSize) {
    for (const char* name : {"dmre", "dmre-camera"}) {
        SCOPED_TRACE(name);
        FrameSet set;
        ASSERT_TRUE(buildFrameSet(name, defaultGrid(), 0, &set));
        std::set<std::pair<int, int>> sizes;
        for (const FrameCase& c : set.cases) sizes.insert({c.symbols[0].rows, c.symbols[0].cols});
        std::set<std::pair<int, int>> expected;
        for (const SymbolSizeEntry& e : kRectangularExtensionSizes) expected.insert({e.rows, e.cols});
        EXPECT_EQ(sizes, expected);
    }
}

TEST(FrameSets, CloseUpsHaveLargeModulesBlurredInProportion) {
    FrameSet set;
    ASSERT_TRUE(buildFrameSet("bigmodules", defaultGrid(), 0, &set));
    std::set<int> widths;
    std::set<std::string> symbols;
    double largest = 0;
    for (const FrameCase& c : set.cases) {
        const SymbolPlacement& s = c.symbols[0];
        EXPECT_GE(s.modulePixels, 10) << "seed " << c.style.seed;
        EXPECT_LE(s.modulePixels, 60) << "seed " << c.style.seed;
        EXPECT_NEAR(c.style.blurSigma / s.modulePixels, 0.075, 0.046) << "seed " << c.style.seed;
        widths.insert(c.style.width);
        symbols.insert(c.fixtures[0]->name);
        largest = std::max(largest, s.modulePixels);
    }
    EXPECT_EQ(widths, (std::set<int>{1280, 1920}));
    EXPECT_GT(largest, 40);
    EXPECT_GE(symbols.size(), 10u);  // all but the largest of the grid fit at 10 px/module
}

TEST(FrameSets, InvertedSymbolsAreLightOnDark) {
    FrameSet grid, inverted;
    ASSERT_TRUE(buildFrameSet("grid", defaultGrid(), 0, &grid));
    ASSERT_TRUE(buildFrameSet("inverted", defaultGrid(), 0, &inverted));
    ASSERT_EQ(grid.cases.size(), inverted.cases.size());
    const FrameCase& c = inverted.cases[0];
    const RenderedFrame frame = renderCase(c);
    // The finder corner's module is ink; the frame's corner is paper.
    const SymbolCorners& corners = frame.corners[0];
    const cv::Point2d inward = (corners[1] - corners[3]) * (1.0 / c.symbols[0].rows);
    const cv::Point2d finder = corners[3] + inward * 0.5;
    EXPECT_GT(frame.image.at<unsigned char>(cvRound(finder.y), cvRound(finder.x)), 150);
    EXPECT_LT(frame.image.at<unsigned char>(0, 0), 100);
}

TEST(FrameSets, AFrameIsTheSameWhereverItIsRendered) {
    // A shorter list of frames without a symbol is the start of a longer one,
    // so that a test's set is part of the harness's.
    FrameSet shorter, longer;
    ASSERT_TRUE(buildFrameSet("no-symbol", defaultGrid(), 9, &shorter));
    ASSERT_TRUE(buildFrameSet("no-symbol", defaultGrid(), 20, &longer));
    ASSERT_EQ(shorter.cases.size(), 9u);
    for (size_t i = 0; i < shorter.cases.size(); ++i) {
        const cv::Mat a = renderCase(shorter.cases[i]).image;
        const cv::Mat b = renderCase(longer.cases[i]).image;
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0) << shorter.cases[i].variant;
    }
    FrameSet hard;
    ASSERT_TRUE(buildFrameSet("hard", defaultGrid(), 0, &hard));
    EXPECT_EQ(cv::norm(renderCase(hard.cases[5]).image, renderCase(hard.cases[5]).image, cv::NORM_INF), 0);
}

}  // namespace
