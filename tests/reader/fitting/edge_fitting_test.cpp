// Edge fitting: the side lines ignore the edge points a timing side shows a
// module further in (at its light modules), wherever they bunch; and the
// fitted corners of rendered symbols lie within a fraction of a module of
// the true ones, under strong perspective too, in a quick fit as well; an outline drawn off by up
// to two modules is placed back by its timing modules once the size is
// known, and a finder whose timing sides show nothing still gives its
// parallelogram.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fitting_scenes.h"

namespace {

// Where the fitted line crosses x (a line of either kind).
double lineY(const LineEquation& line, double x) {
    if (line.kind == DM_LINE_X_MAJOR) return line.slope * x + line.intercept;
    return (x - line.intercept) / line.slope;
}

TEST(SideLineFit, TheOuterEdgeOfATimingSideIgnoresInnerPoints) {
    // The edge y = 10 (outward is up), seen at alternate stretches; at the
    // others the search found edges 4 pixels in, bunched in one half or spread.
    const struct {
        const char* name;
        bool bunched;
    } cases[] = {{"inner points spread", false}, {"inner points bunched at the far end", true}};
    for (const auto& c : cases) {
        std::vector<cv::Point2f> points;
        for (int x = 0; x < 60; ++x) {
            const bool inner = c.bunched ? (x > 40 && x % 3 != 0) : (x / 5) % 2 == 1;
            points.emplace_back(static_cast<float>(x), inner ? 14.0f : 10.0f + 0.05f * ((x * 7) % 5 - 2));
        }
        LineEquation line;
        ASSERT_TRUE(dmFitSideLine(points, {0, -1}, 1.0f, true, &line)) << c.name;
        EXPECT_NEAR(lineY(line, 0), 10, 0.1) << c.name;
        EXPECT_NEAR(lineY(line, 60), 10, 0.1) << c.name;
    }
}

TEST(SideLineFit, ASolidSideDropsStrayPointsOnEitherSide) {
    std::vector<cv::Point2f> points;
    for (int y = 0; y < 40; ++y) points.emplace_back(50.0f + 0.1f * static_cast<float>(y), static_cast<float>(y));
    points[5].x += 6;
    points[30].x -= 6;
    LineEquation line;
    ASSERT_TRUE(dmFitSideLine(points, {1, 0}, 0.75f, false, &line));
    EXPECT_EQ(line.kind, DM_LINE_Y_MAJOR);
    EXPECT_NEAR(line.slope, 0.1, 0.005);
    EXPECT_NEAR(line.intercept, 50, 0.1);
    EXPECT_FALSE(dmFitSideLine({{1, 1}}, {1, 0}, 0.75f, false, &line));
}

TEST(OneModuleWidth, TheNarrowestWidthThatAFairShareAgreesOn) {
    const struct {
        const char* name;
        std::vector<float> widths;
        float module;
    } cases[] = {
        {"every width one module", {5.1f, 4.9f, 5.0f, 5.2f, 4.8f, 5.0f, 5.1f, 4.9f}, 5.0f},
        {"mostly two modules, a few one",
         {10.1f, 9.8f, 10.2f, 5.0f, 15.1f, 10.0f, 4.9f, 9.9f, 10.3f, 5.1f, 15.0f, 10.0f, 9.7f, 10.1f, 10.0f, 9.9f},
         5.0f},
        {"one stray short width", {2.0f, 6.1f, 5.9f, 6.0f, 12.0f, 6.2f, 5.8f, 12.1f}, 6.0f},
        {"too few to agree", {7.0f, 3.0f}, 3.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(dmOneModuleWidth(c.widths), c.module, 0.2f) << c.name;
    EXPECT_EQ(dmOneModuleWidth({}), 0.0f);
}

TEST(EdgeFitting, FittedCornersLieWithinAFractionOfAModule) {
    const Scene scenes[] = {
        {"dmtx-ascii-10x10", 3, 37, 0, 0}, {"zint-20x20", 5, 143, 15, 15}, {"zint-16x48", 4, 300, 0, 25},
        {"zint-72x72", 3, 0, 25, 0},       // the far side shrinks by a tenth
        {"dmtx-ascii-64x64", 4, 90, 0, 25},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(describe(s));
        const RenderedFrame frame = renderScene(s);
        const std::vector<FinderCandidate> finders = traceFinders(frame.image);
        ASSERT_FALSE(finders.empty());
        // The quick fit, which a reading tries first, as close as the full one.
        for (const bool quick : {false, true}) {
            FittedSymbol fitted;
            ASSERT_EQ(dmFitEdges(frame.image, finders[0], &fitted, quick), 0) << "quick " << quick;
            for (int i = 0; i < 4; ++i) {
                const cv::Point2d& t = frame.corners[0][static_cast<size_t>(i)];
                EXPECT_LT(std::hypot(fitted.corners[i].x - t.x, fitted.corners[i].y - t.y), 0.3 * s.module)
                    << "corner " << i << ", quick " << quick;
            }
            EXPECT_NEAR(fitted.modulePixels, s.module, 0.2 * s.module) << "quick " << quick;
        }
    }
}

TEST(EdgeFitting, AFinderOverFlatGroundFitsNothing) {
    // A traced finder whose sides show no edges in the gray image.
    const cv::Mat flat(200, 200, CV_8UC1, cv::Scalar(128));
    FinderCandidate candidate;
    candidate.corners[DM_TOP_LEFT] = {50, 50};
    candidate.corners[DM_TOP_RIGHT] = {150, 50};
    candidate.corners[DM_BOTTOM_RIGHT] = {150, 150};
    candidate.corners[DM_BOTTOM_LEFT] = {50, 150};
    candidate.modulePixels = 5;
    FittedSymbol fitted;
    EXPECT_NE(dmFitEdges(flat, candidate, &fitted), 0);
}

TEST(EdgeFitting, CornersDrawnOffArePlacedBackByTheTimingModules) {
    // Which corners are moved, by how many modules along x and y.
    const struct {
        const char* name;
        Scene scene;
        float moves[3][2];  // top-left, top-right, bottom-right
    } cases[] = {
        {"far corner out", {"zint-20x20", 5, 143, 15, 15}, {{0, 0}, {1.5f, -1.2f}, {0, 0}}},
        {"far corner in", {"dmtx-ascii-10x10", 6, 37, 0, 0}, {{0, 0}, {-1.0f, 1.0f}, {0, 0}}},
        {"finder ends short and long", {"zint-16x48", 4, 300, 0, 25}, {{0.8f, 0.8f}, {0.5f, 0}, {-1.2f, 0.4f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedFrame frame = renderScene(c.scene);
        const SymbolFixture& fixture = symbolFixture(c.scene.fixture);
        cv::Point2f corners[4];
        for (int i = 0; i < 4; ++i) corners[i] = cv::Point2f(frame.corners[0][static_cast<size_t>(i)]);
        const float module = static_cast<float>(c.scene.module);
        // A finder end moves along its side (a bar walked too far or too short).
        const cv::Point2f left = corners[DM_TOP_LEFT] - corners[DM_BOTTOM_LEFT];
        const cv::Point2f bottom = corners[DM_BOTTOM_RIGHT] - corners[DM_BOTTOM_LEFT];
        corners[DM_TOP_LEFT] += left * (c.moves[0][0] * module / static_cast<float>(cv::norm(left)));
        corners[DM_TOP_RIGHT] += cv::Point2f(c.moves[1][0], c.moves[1][1]) * module;
        corners[DM_BOTTOM_RIGHT] += bottom * (c.moves[2][0] * module / static_cast<float>(cv::norm(bottom)));
        dmPlaceCorners(frame.image, fixture.rows, fixture.cols, module, corners);
        for (int i = 0; i < 4; ++i) {
            const cv::Point2d& t = frame.corners[0][static_cast<size_t>(i)];
            EXPECT_LT(std::hypot(corners[i].x - t.x, corners[i].y - t.y), 0.5 * module) << "corner " << i;
        }
    }
}

TEST(EdgeFitting, ATimingSideThatShowsNothingLeavesTheFinderParallelogram) {
    // The top timing row painted over with the paper's gray: no edge
    // along it, so its line cannot be fitted, while the finder still fits.
    const Scene s{"zint-20x20", 5, 0, 0, 0};
    RenderedFrame frame = renderScene(s);
    const std::vector<FinderCandidate> finders = traceFinders(frame.image);
    ASSERT_FALSE(finders.empty());
    const SymbolCorners& t = frame.corners[0];
    const double top = std::min(t[DM_TOP_LEFT].y, t[DM_TOP_RIGHT].y);
    const cv::Rect band(cvRound(t[DM_TOP_LEFT].x + 2 * s.module), cvRound(top - 3 * s.module),
                        cvRound(t[DM_TOP_RIGHT].x - t[DM_TOP_LEFT].x), cvRound(4.2 * s.module));
    const cv::Scalar paper = cv::mean(frame.image(cv::Rect(10, 10, 40, 40)));
    frame.image(band).setTo(paper);
    FittedSymbol fitted;
    ASSERT_EQ(dmFitEdges(frame.image, finders[0], &fitted), DM_EDGES_FINDER_ONLY);
    for (int i : {DM_TOP_LEFT, DM_BOTTOM_RIGHT, DM_BOTTOM_LEFT}) {
        const cv::Point2d& c = t[static_cast<size_t>(i)];
        EXPECT_LT(std::hypot(fitted.corners[i].x - c.x, fitted.corners[i].y - c.y), 0.5 * s.module) << "corner " << i;
    }
    EXPECT_EQ(fitted.corners[DM_TOP_RIGHT], fitted.finderFar);
}

}  // namespace
