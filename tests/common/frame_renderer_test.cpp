// The renderer's conditions must be what the read-rate sets say they are:
// a surround that really comes up to a narrow quiet zone without moving the
// symbol, light that falls off the right way, motion blur along its
// direction only, and compression that changes the picture a little.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "frame_renderer.h"
#include "symbol_fixtures.h"

namespace {

constexpr int kLight = 210;
constexpr int kDark = 40;

// Gray at a point of the symbol plane (modules from the symbol's top-left
// module corner) of an upright, untilted placement.
int grayAt(const cv::Mat& frame, const SymbolPlacement& s, double u, double v) {
    const double x = s.center.x + (u - s.cols / 2.0) * s.modulePixels;
    const double y = s.center.y + (v - s.rows / 2.0) * s.modulePixels;
    return frame.at<unsigned char>(cvRound(y), cvRound(x));
}

TEST(FrameRenderer, SurroundComesUpToTheQuietZoneWithoutMovingTheSymbol) {
    const SymbolFixture& f = symbolFixture("zint-12x12");
    SymbolPlacement plain = placeSymbol(f, {320, 240}, 8);
    plain.quietModules = 1;
    const RenderedFrame reference = renderFrame(FrameStyle(), {plain});
    for (Surround surround : {Surround::Dark, Surround::Clutter}) {
        SCOPED_TRACE(surround == Surround::Dark ? "dark band" : "clutter");
        SymbolPlacement s = plain;
        s.surround = surround;
        FrameStyle style;
        style.seed = 7;
        const RenderedFrame frame = renderFrame(style, {s});
        // The symbol itself is drawn exactly where it was without a surround.
        cv::Mat symbolArea = cv::Mat::zeros(frame.image.size(), CV_8UC1);
        const cv::Rect area(cvRound(s.center.x - 6 * 8), cvRound(s.center.y - 6 * 8), 12 * 8, 12 * 8);
        EXPECT_LE(cv::norm(frame.image(area), reference.image(area), cv::NORM_INF), 1);
        EXPECT_EQ(frame.corners, reference.corners);
        int darkInBand = 0;
        for (double t = 0.5; t < 12; t += 1) {
            // The one-module quiet zone stays paper on all four sides ...
            EXPECT_EQ(grayAt(frame.image, s, t, -0.5), kLight);
            EXPECT_EQ(grayAt(frame.image, s, -0.5, t), kLight);
            EXPECT_EQ(grayAt(frame.image, s, t, 12.5), kLight);
            EXPECT_EQ(grayAt(frame.image, s, 12.5, t), kLight);
            // ... and past it lies the surround.
            for (int gray : {grayAt(frame.image, s, t, -1.5), grayAt(frame.image, s, -1.5, t)})
                if (gray < kLight) ++darkInBand;
        }
        if (surround == Surround::Dark) {
            EXPECT_EQ(darkInBand, 24);
        } else {
            EXPECT_GT(darkInBand, 4);
        }
        // The band has its width, and paper lies beyond it.
        if (surround == Surround::Dark) {
            EXPECT_EQ(grayAt(frame.image, s, 6, -0.5 - s.surroundModules), kDark);
        }
        EXPECT_EQ(grayAt(frame.image, s, 6, -1.5 - s.surroundModules), kLight);
    }
}

TEST(FrameRenderer, LightFallsOffTowardsItsDirectionAndGlaresAroundItsSpot) {
    FrameStyle style;
    style.lighting = Lighting::Gradient;
    style.lightStrength = 0.6;
    style.lightDegrees = 0;  // darker to the right
    cv::Mat frame = renderFrame(style, {}).image;
    EXPECT_EQ(frame.at<unsigned char>(240, 0), kLight);
    EXPECT_NEAR(frame.at<unsigned char>(240, 639), kLight * 0.4, 1);
    EXPECT_NEAR(frame.at<unsigned char>(0, 320), frame.at<unsigned char>(479, 320), 1);

    style.lightDegrees = 270;  // darker to the top
    frame = renderFrame(style, {}).image;
    EXPECT_NEAR(frame.at<unsigned char>(0, 320), kLight * 0.4, 1);
    EXPECT_EQ(frame.at<unsigned char>(479, 320), kLight);

    style.lighting = Lighting::HotSpot;
    style.lightStrength = 30;
    style.spotCenter = {100, 400};
    style.spotRadius = 20;
    frame = renderFrame(style, {}).image;
    EXPECT_EQ(frame.at<unsigned char>(400, 100), kLight + 30);
    EXPECT_EQ(frame.at<unsigned char>(400, 300), kLight);
}

TEST(FrameRenderer, MotionBlurSpreadsAlongItsDirectionOnly) {
    cv::Mat scene(480, 640, CV_8UC1, cv::Scalar(kLight));
    cv::rectangle(scene, cv::Rect(318, 238, 4, 4), cv::Scalar(kDark), cv::FILLED);
    FrameStyle style;
    style.motionBlurPixels = 8;
    style.motionBlurDegrees = 0;
    const cv::Mat frame = renderFrame(style, {}, scene).image;
    auto darkened = [&](cv::Mat line) { return cv::countNonZero(line < kLight - 2); };
    EXPECT_EQ(darkened(scene.row(240)), 4);
    EXPECT_GE(darkened(frame.row(240)), 11);
    EXPECT_EQ(darkened(frame.col(320)), 4);
    // The kernel sums to one: the scene keeps its brightness.
    EXPECT_NEAR(cv::mean(frame)[0], cv::mean(scene)[0], 0.01);
}

TEST(FrameRenderer, JpegRoundTripChangesThePictureALittle) {
    const SymbolFixture& f = symbolFixture("zint-20x20");
    FrameStyle style;
    const cv::Mat clean = renderFrame(style, {placeSymbol(f, {320, 240}, 4, 30)}).image;
    style.jpegQuality = 60;
    const cv::Mat compressed = renderFrame(style, {placeSymbol(f, {320, 240}, 4, 30)}).image;
    ASSERT_EQ(compressed.type(), CV_8UC1);
    ASSERT_EQ(compressed.size(), clean.size());
    EXPECT_GT(cv::norm(compressed, clean, cv::NORM_INF), 10);
    EXPECT_LT(cv::norm(compressed, clean, cv::NORM_L1) / clean.total(), 3);
}

}  // namespace

namespace {

// Dots leave light gaps between dark neighbours where squares join; a crater
// lit from one side shows a lit half lighter than its shaded half; a
// hard-edged shadow darkens one side of its line within a couple of pixels;
// a textured surface varies about its gray by the spread asked for.
TEST(FrameRenderer, MarksOnMetal) {
    const SymbolFixture& f = symbolFixture("zint-12x12");
    const SymbolPlacement squares = placeSymbol(f, {320, 240}, 10);
    // The finder's left column is dark from top to bottom: between two of
    // its modules squares stay dark, dots leave the surface's gray.
    SymbolPlacement dots = squares;
    dots.mark = ModuleMark::Dot;
    dots.dotDiameter = 0.6;
    const cv::Mat square = renderFrame(FrameStyle(), {squares}).image;
    const cv::Mat dotted = renderFrame(FrameStyle(), {dots}).image;
    EXPECT_NEAR(grayAt(square, squares, 0.5, 5.0), kDark, 2);
    EXPECT_NEAR(grayAt(dotted, dots, 0.5, 5.0), kLight, 2);
    EXPECT_NEAR(grayAt(dotted, dots, 0.5, 5.5), kDark, 2);

    SymbolPlacement crater = dots;
    crater.dotDiameter = 0.9;
    crater.craterRelief = 150;
    crater.craterDegrees = 0;  // lit from +x: the wall on the +x side faces away, the -x wall is lit
    const cv::Mat lit = renderFrame(FrameStyle(), {crater}).image;
    EXPECT_GT(grayAt(lit, crater, 0.2, 5.5), grayAt(lit, crater, 0.8, 5.5) + 100);

    FrameStyle shaded;
    shaded.shadowLoss = 0.5;
    shaded.shadowPoint = {320, 240};
    shaded.shadowDegrees = 0;  // along +x: the shade falls below the line
    const cv::Mat shadow = renderFrame(shaded, {}).image;
    EXPECT_EQ(shadow.at<unsigned char>(237, 100), kLight);
    EXPECT_NEAR(shadow.at<unsigned char>(243, 100), kLight / 2, 1);

    for (Surface surface : {Surface::Brushed, Surface::Ground, Surface::Cast}) {
        FrameStyle metal;
        metal.light = 128;
        metal.surface = surface;
        metal.textureGray = 10;
        cv::Scalar mean, spread;
        cv::meanStdDev(renderFrame(metal, {}).image, mean, spread);
        EXPECT_NEAR(mean[0], 128, 1.5) << static_cast<int>(surface);
        EXPECT_NEAR(spread[0], 10, 1.5) << static_cast<int>(surface);
    }
}

}  // namespace
