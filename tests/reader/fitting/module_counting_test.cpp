// Module counting: the edges of a timing profile are found where they are,
// through blur and noise; the counts of rendered symbols are exact; and on a
// label wrapped round a cylinder, whose modules narrow towards its sides,
// the timing patterns place the columns where an even grid cannot read.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "frame_renderer.h"
#include "reader/fitting/fitting_internal.h"
#include "symbol_fixtures.h"

namespace {

// A timing profile of `modules` modules (dark first), `perModule` samples
// each, with a box blur of `blur` samples and noise, under glare of `glare`
// gray levels at its far end falling off towards the finder (saturating at
// 255).
std::vector<float> timingProfile(int modules, int perModule, int blur, double noise, double glare = 0) {
    std::vector<float> sharp(static_cast<size_t>(modules * perModule));
    for (size_t i = 0; i < sharp.size(); ++i) sharp[i] = (static_cast<int>(i) / perModule) % 2 == 0 ? 40.0f : 200.0f;
    std::vector<float> profile(sharp.size());
    cv::RNG rng(3);
    for (int i = 0; i < static_cast<int>(sharp.size()); ++i) {
        float sum = 0;
        int n = 0;
        for (int k = i - blur; k <= i + blur; ++k)
            if (k >= 0 && k < static_cast<int>(sharp.size())) sum += sharp[static_cast<size_t>(k)], ++n;
        const double t = static_cast<double>(i) / static_cast<double>(sharp.size());
        const double lit = sum / n + glare * std::exp(-(1 - t) * (1 - t) / 0.18) + rng.gaussian(noise);
        profile[static_cast<size_t>(i)] = static_cast<float>(std::min(255.0, lit));
    }
    return profile;
}

TEST(TimingEdges, EdgesLieBetweenTheModules) {
    const struct {
        int modules, perModule, blur;
        double noise, glare;
    } cases[] = {{10, 8, 0, 0, 0}, {24, 6, 2, 6, 0}, {64, 4, 1, 8, 0}, {144, 3, 1, 4, 0},
                 // The far end's dark modules lighter than the finder end's
                 // light ones; where the light ones saturate, blur moves the
                 // crossings a little towards them.
                 {20, 6, 1, 4, 170}, {40, 4, 1, 4, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modules << " modules, glare " << c.glare);
        const std::vector<float> edges = dmTimingEdges(
            timingProfile(c.modules, c.perModule, c.blur, c.noise, c.glare), static_cast<float>(c.perModule));
        ASSERT_EQ(static_cast<int>(edges.size()), c.modules - 1);
        for (int k = 0; k < c.modules - 1; ++k)
            EXPECT_NEAR(edges[static_cast<size_t>(k)] * c.modules, k + 1, c.glare > 0 ? 0.3 : 0.2) << "edge " << k;
    }
}

TEST(TimingEdges, AFlatOrFaintProfileHasNone) {
    EXPECT_TRUE(dmTimingEdges(std::vector<float>(100, 128.0f), 5).empty());
    std::vector<float> faint = timingProfile(20, 5, 0, 0);
    for (float& v : faint) v = 120.0f + (v - 40.0f) / 160.0f * 6.0f;  // six gray levels
    EXPECT_TRUE(dmTimingEdges(faint, 5).empty());
    EXPECT_TRUE(dmTimingEdges({}, 5).empty());
}

TEST(ModuleCounting, CountsOfRenderedSymbolsAreExact) {
    const struct {
        const char* fixture;
        double module, rotation, tiltX, tiltY;
        bool wide;
        double estimate = 1;  // the module size the counting is given, in true modules
    } cases[] = {
        {"dmtx-ascii-10x10", 3, 0, 0, 0, false}, {"zint-20x20", 4, 37, 15, 15, false},
        {"zint-8x32", 5, 90, 0, 0, false},       {"zint-72x72", 3, 0, 25, 0, false},
        {"zint-144x144", 4, 0, 0, 0, true},
        // Evenly spaced edges stand even where the module size was taken
        // twice too large (bars with dark data beside them).
        {"dmtx-dark-beside-finder", 7, 0, 0, 0, false, 2}, {"zint-20x20", 5, 300, 0, 10, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        if (c.wide) {
            style.width = 1280;
            style.height = 720;
        }
        style.blurSigma = 0.8;
        style.noiseSigma = 5;
        const RenderedFrame frame = renderFrame(
            style, {placeSymbol(f, {style.width / 2.0, style.height / 2.0}, c.module, c.rotation, c.tiltX, c.tiltY)});
        FittedSymbol fitted;
        for (int i = 0; i < 4; ++i) {
            const cv::Point2d& t = frame.corners[0][static_cast<size_t>(i)];
            fitted.corners[i] = cv::Point2f(static_cast<float>(t.x), static_cast<float>(t.y));
        }
        fitted.modulePixels = static_cast<float>(c.module * c.estimate);
        ModuleCounts counts;
        dmCountModules(frame.image, fitted, &counts);
        EXPECT_EQ(counts.top.modules, f.cols);
        EXPECT_EQ(counts.right.modules, f.rows);
    }
}

// The fixture drawn upright as on a cylinder seen from the front: column
// k's edge lies at the sine of its angle round the axis, so the columns
// near the sides are half as wide as the middle ones.
struct WrappedLabel {
    cv::Mat image;
    FittedSymbol fitted;
    std::vector<double> columnCentres;  // in [0, 1] across the symbol
};

WrappedLabel wrappedLabel(const SymbolFixture& f) {
    const double width = 300, rowPixels = 8, left = 50, top = 40;
    const double maxAngle = 60 * 3.14159265358979 / 180;
    auto edgeX = [&](double k) {
        return left + width * (1 + std::sin((2 * k / f.cols - 1) * maxAngle) / std::sin(maxAngle)) / 2;
    };
    WrappedLabel label;
    label.image = cv::Mat(static_cast<int>(2 * top + f.rows * rowPixels), static_cast<int>(2 * left + width), CV_8UC1,
                          cv::Scalar(210));
    for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) {
            if (!f.modules[static_cast<size_t>(r * f.cols + c)]) continue;
            const std::vector<cv::Point> cell = {
                {cvRound(edgeX(c) * 8), cvRound((top + r * rowPixels) * 8)},
                {cvRound(edgeX(c + 1) * 8), cvRound((top + r * rowPixels) * 8)},
                {cvRound(edgeX(c + 1) * 8), cvRound((top + (r + 1) * rowPixels) * 8)},
                {cvRound(edgeX(c) * 8), cvRound((top + (r + 1) * rowPixels) * 8)}};
            cv::fillConvexPoly(label.image, cell, cv::Scalar(40), cv::LINE_AA, 3);
        }
    cv::GaussianBlur(label.image, label.image, cv::Size(), 0.7);
    // Drawing coordinates, as the reader's, put pixel centres at whole numbers.
    const float x0 = static_cast<float>(left), x1 = static_cast<float>(left + width);
    const float y0 = static_cast<float>(top), y1 = static_cast<float>(top + f.rows * rowPixels);
    label.fitted.corners[DM_TOP_LEFT] = {x0, y0};
    label.fitted.corners[DM_TOP_RIGHT] = {x1, y0};
    label.fitted.corners[DM_BOTTOM_RIGHT] = {x1, y1};
    label.fitted.corners[DM_BOTTOM_LEFT] = {x0, y1};
    label.fitted.modulePixels = static_cast<float>(rowPixels);
    for (int c = 0; c < f.cols; ++c) label.columnCentres.push_back((edgeX(c + 0.5) - left) / width);
    return label;
}

TEST(ModuleCounting, TimingPatternsPlaceTheColumnsOfALabelOnACylinder) {
    const SymbolFixture& f = symbolFixture("zint-24x24");
    const WrappedLabel label = wrappedLabel(f);
    ModuleCounts counts;
    dmCountModules(label.image, label.fitted, &counts);
    ASSERT_EQ(counts.top.modules, f.cols);
    ASSERT_EQ(counts.top.centres.size(), static_cast<size_t>(f.cols));
    for (int c = 0; c < f.cols; ++c)
        EXPECT_NEAR(counts.top.centres[static_cast<size_t>(c)], label.columnCentres[static_cast<size_t>(c)],
                    0.15 / f.cols)
            << "column " << c;

    // An even grid misreads it; the columns from the timing pattern read it.
    SymbolGrid even = dmEvenGrid(label.fitted.corners, f.rows, f.cols);
    std::vector<float> values;
    dmSampleModules(label.image, even, &values);
    std::vector<unsigned char> matrix;
    dmThresholdByBorder(even, values, &matrix);
    Ecc200Message result;
    EXPECT_NE(dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result), DM_FIT_DECODED);
    DecodedSymbol symbol;
    SymbolShape shape;
    cv::Point2f corners[4];
    ASSERT_EQ(dmDecodeFitted(label.image, label.fitted, counts, 0, &symbol, &shape, corners), DM_FIT_DECODED);
    EXPECT_EQ(hexOf(symbol.text), hexOf(f.text));
}

}  // namespace
