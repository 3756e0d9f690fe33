// Finder tracing: every rendered symbol gives one finder, oriented with its
// finder corner at the symbol's, whatever the turn, slant or size; shapes
// that are no symbol (bars, boxes, checkerboards, an L without timing
// patterns) give none; hull corners rounded by blur are restored; a finder
// that touches a scratch is found on its region's outline; finders traced
// in turn come largest symbol first and skip the regions they are told to;
// regions shorter than the caller asks are not traced.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"

namespace {

double distance(cv::Point2f a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(FinderTracing, EachSymbolGivesOneFinderAtItsCorner) {
    const Scene scenes[] = {
        {"zint-20x20", 5, 0, 0, 0},       {"zint-20x20", 5, 37, 15, 15},   {"dmtx-ascii-10x10", 3, 300, 0, 25},
        {"dmtx-ascii-8x18", 4, 90, 0, 0}, {"zint-16x36", 3, 143, 25, 0},   {"zint-72x72", 3, 0, 25, 0},
        {"zint-16x16", 6, 210, 0, 0},  // a data row next to the timing row is nearly all dark
        // Dark modules beside both bars along most of their length: the
        // module size comes from the timing patterns.
        {"dmtx-dark-beside-finder", 7, 0, 0, 0}, {"dmtx-dark-beside-finder", 5, 143, 10, 0},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(describe(s));
        const RenderedFrame frame = renderScene(s);
        const std::vector<FinderCandidate> finders = traceFinders(frame.image);
        ASSERT_GE(finders.size(), 1u);
        const FinderCandidate& f = finders[0];  // the largest
        const SymbolCorners& truth = frame.corners[0];
        const double tolerance = 2 * s.module;
        EXPECT_LT(distance(f.corners[DM_BOTTOM_LEFT], truth[3]), tolerance);
        EXPECT_LT(distance(f.corners[DM_TOP_LEFT], truth[0]), tolerance);
        EXPECT_LT(distance(f.corners[DM_BOTTOM_RIGHT], truth[2]), tolerance);
        EXPECT_NEAR(f.modulePixels, s.module, 0.35 * s.module);
    }
}

// Symbols of about 70, 90 and 150 pixels, the largest neither first nor
// last in raster order.
RenderedFrame threeSymbolsOfThreeSizes() {
    FrameStyle style;
    style.blurSigma = 0.8;
    return renderFrame(style, {placeSymbol(symbolFixture("zint-16x16"), {120, 120}, 4, 20),
                               placeSymbol(symbolFixture("zint-24x24"), {420, 300}, 6, 200),
                               placeSymbol(symbolFixture("zint-20x20"), {500, 110}, 4, 0)});
}

TEST(FinderTracing, InTurnTheLargestSymbolComesFirstAndSkippedRegionsAreNotTraced) {
    // Three symbols of different sizes: their finders come one by one, the
    // largest symbol's first whatever the raster order; a region that the
    // caller says lies on a symbol read already gives no finder.
    const RenderedFrame frame = threeSymbolsOfThreeSizes();
    LocalBinarization binarization;
    dmBinarizeLocally(frame.image, &binarization);
    const auto finderNear = [&](const std::vector<FinderCandidate>& finders, const SymbolCorners& truth) {
        int found = 0;
        for (const FinderCandidate& f : finders) found += distance(f.corners[DM_BOTTOM_LEFT], truth[3]) < 8 ? 1 : 0;
        return found;
    };
    std::vector<FinderCandidate> handed;
    dmTraceFindersInTurn(
        binarization, [](const cv::Rect&) { return false; },
        [&](const FinderCandidate& f) { handed.push_back(f); });
    // (Data inside a symbol may show an L too: those come after its own.)
    ASSERT_GE(handed.size(), 3u);
    EXPECT_EQ(finderNear({handed[0]}, frame.corners[1]), 1) << "the largest symbol's finder first";
    for (const SymbolCorners& truth : frame.corners) EXPECT_EQ(finderNear(handed, truth), 1);
    // The largest symbol counts as read: its regions are passed over.
    const cv::Rect2d read = cv::boundingRect(std::vector<cv::Point2f>(frame.corners[1].begin(), frame.corners[1].end()));
    handed.clear();
    dmTraceFindersInTurn(
        binarization, [&](const cv::Rect& box) { return read.contains((box.tl() + box.br()) * 0.5); },
        [&](const FinderCandidate& f) { handed.push_back(f); });
    EXPECT_EQ(finderNear(handed, frame.corners[0]), 1);
    EXPECT_EQ(finderNear(handed, frame.corners[1]), 0);
    EXPECT_EQ(finderNear(handed, frame.corners[2]), 1);
}

TEST(FinderTracing, RegionsShorterThanAskedAreNotTraced) {
    // Symbols of about 70, 90 and 150 pixels: asked for regions of at
    // least 110, only the largest symbol's finder is traced, and a floor
    // under the smallest leaves all three.
    const RenderedFrame frame = threeSymbolsOfThreeSizes();
    LocalBinarization binarization;
    dmBinarizeLocally(frame.image, &binarization);
    const auto found = [&](int minRegionSide) {
        std::vector<FinderCandidate> finders;
        dmTraceFinders(binarization, &finders, nullptr, nullptr, minRegionSide);
        std::vector<int> near(frame.corners.size(), 0);
        for (size_t i = 0; i < frame.corners.size(); ++i)
            for (const FinderCandidate& f : finders)
                near[i] += distance(f.corners[DM_BOTTOM_LEFT], frame.corners[i][3]) < 8 ? 1 : 0;
        return near;
    };
    EXPECT_EQ(found(110), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(found(40), (std::vector<int>{1, 1, 1}));
}

TEST(FinderTracing, AMirroredSymbolsFinderHasItsSidesExchanged) {
    // Mirrored left to right, the finder runs down the right and along the
    // bottom: the finder corner stays, the far ends trade places.
    const SymbolFixture& fixture = symbolFixture("zint-20x20");
    SymbolPlacement p = placeSymbol(fixture, {320, 240}, 5, 0);
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.cols / 2; ++c)
            std::swap(p.modules[r * p.cols + c], p.modules[r * p.cols + p.cols - 1 - c]);
    FrameStyle style;
    const RenderedFrame frame = renderFrame(style, {p});
    const std::vector<FinderCandidate> finders = traceFinders(frame.image);
    ASSERT_EQ(finders.size(), 1u);
    const SymbolCorners& truth = frame.corners[0];  // upright names: the finder corner is now truth[2]
    EXPECT_LT(distance(finders[0].corners[DM_BOTTOM_LEFT], truth[2]), 3);
    EXPECT_LT(distance(finders[0].corners[DM_TOP_LEFT], truth[3]), 3);
    EXPECT_LT(distance(finders[0].corners[DM_BOTTOM_RIGHT], truth[1]), 3);
}

TEST(FinderTracing, ShapesThatAreNoSymbolGiveNoFinder) {
    const int w = 320, h = 240;
    cv::Mat box(h, w, CV_8UC1, cv::Scalar(210));
    cv::rectangle(box, cv::Rect(100, 60, 90, 90), cv::Scalar(40), cv::FILLED);
    cv::Mat bars(h, w, CV_8UC1, cv::Scalar(210));
    for (int x = 60; x < 260; x += 10) cv::rectangle(bars, cv::Rect(x, 50, 5, 140), cv::Scalar(40), cv::FILLED);
    cv::Mat checker(h, w, CV_8UC1, cv::Scalar(210));
    for (int y = 40; y < 200; y += 8)
        for (int x = 80; x < 240; x += 8)
            if ((x / 8 + y / 8) % 2 == 0) cv::rectangle(checker, cv::Rect(x, y, 8, 8), cv::Scalar(40), cv::FILLED);
    cv::Mat bareL(h, w, CV_8UC1, cv::Scalar(210));  // the finder alone, no timing patterns
    cv::rectangle(bareL, cv::Rect(100, 60, 6, 100), cv::Scalar(40), cv::FILLED);
    cv::rectangle(bareL, cv::Rect(100, 154, 100, 6), cv::Scalar(40), cv::FILLED);
    cv::Mat framed(h, w, CV_8UC1, cv::Scalar(210));  // a dark frame: four solid sides
    cv::rectangle(framed, cv::Rect(90, 50, 120, 120), cv::Scalar(40), 6);
    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {{"filled box", box}, {"bars", bars}, {"checkerboard", checker}, {"bare L", bareL}, {"frame", framed}};
    for (const auto& c : cases) {
        cv::Mat image = c.image.clone();
        cv::GaussianBlur(image, image, cv::Size(), 0.8);
        EXPECT_TRUE(traceFinders(image).empty()) << c.name;
    }
}

TEST(FinderTracing, CornersCutByBlurAreRestoredWhereTheSidesMeet) {
    // A 100 x 100 square whose corner at (10, 110) is cut by a 3-pixel
    // chamfer, and whose other sides are straight.
    const std::vector<cv::Point> hull = {{10, 10}, {110, 10}, {110, 110}, {13, 110}, {10, 107}};
    std::vector<cv::Point2f> corners;
    dmHullSides(hull, &corners);
    ASSERT_EQ(corners.size(), 4u);
    bool restored = false;
    for (const cv::Point2f& c : corners) restored = restored || std::hypot(c.x - 10, c.y - 110) < 0.5;
    EXPECT_TRUE(restored);
    // Points on a straight side are no corners.
    const std::vector<cv::Point> straight = {{0, 0}, {50, 1}, {100, 0}, {100, 100}, {0, 100}};
    dmHullSides(straight, &corners);
    EXPECT_EQ(corners.size(), 4u);
}

TEST(OutlineTracing, AFinderThatTouchesAScratchIsFoundOnTheOutline) {
    // A dark scratch leaves the far end of the left finder bar at a slant:
    // the region's hull runs to the scratch's far end and shows no L, but
    // the outline still runs along both bars.
    const Scene scenes[] = {{"zint-20x20", 5, 0, 0, 0}, {"zint-16x16", 6, 30, 10, 0}, {"dmtx-ascii-14x14", 4, 200, 0, 15}};
    for (const Scene& s : scenes) {
        SCOPED_TRACE(describe(s));
        RenderedFrame frame = renderScene(s);
        const SymbolCorners& truth = frame.corners[0];
        const cv::Point2d up = (truth[0] - truth[3]) * (1.0 / cv::norm(truth[0] - truth[3]));
        const cv::Point2d left = (truth[3] - truth[2]) * (1.0 / cv::norm(truth[3] - truth[2]));
        const cv::Point2d end = truth[0] + (up * 0.6 + left * 0.8) * 150.0;
        cv::line(frame.image, truth[0] - up * (0.5 * s.module), end, cv::Scalar(20), 3, cv::LINE_AA);
        for (const FinderCandidate& f : traceFinders(frame.image))
            EXPECT_GT(distance(f.corners[DM_BOTTOM_LEFT], truth[3]), 2 * s.module) << "the hull shows the L after all";
        LocalBinarization binarization;
        dmBinarizeLocally(frame.image, &binarization);
        std::vector<FinderCandidate> finders;
        dmTraceOutlineFinders(binarization.bilevel, {cv::Rect(0, 0, frame.image.cols, frame.image.rows)}, &finders);
        const FinderCandidate* found = nullptr;
        for (const FinderCandidate& f : finders)
            if (distance(f.corners[DM_BOTTOM_LEFT], truth[3]) < 2 * s.module) found = &f;
        ASSERT_NE(found, nullptr);
        EXPECT_LT(distance(found->corners[DM_TOP_LEFT], truth[0]), 2 * s.module);
        EXPECT_LT(distance(found->corners[DM_BOTTOM_RIGHT], truth[2]), 2 * s.module);
    }
}

}  // namespace
