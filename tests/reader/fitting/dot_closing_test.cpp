// Dot closing: the scans that find regions also hand on the small ones
// (dark dots) and the small holes (light dots), and only a crowd of such
// dots, as a mark made of dots is, asks for a crop to be closed; dots
// strewn over a frame, or too few, ask for none. Closing joins the dots of
// a finder bar into one region and keeps a light module light at its
// centre. A closed image traced at half its resolution reads at full.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"
#include "reader/fitting/fitting_internal.h"

namespace {

// A grid of rows x cols dots of the given diameter at the pitch, from the
// corner, marked (255) on an unmarked image, or holes in a marked one.
cv::Mat dotGrid(cv::Size size, cv::Point corner, int rows, int cols, int pitch, int diameter, bool holes) {
    cv::Mat image(size, CV_8UC1, cv::Scalar(holes ? 255 : 0));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cv::rectangle(image, cv::Rect(corner.x + c * pitch, corner.y + r * pitch, diameter, diameter),
                          cv::Scalar(holes ? 0 : 255), cv::FILLED);
    if (holes) image.rowRange(0, 1).setTo(0);  // the ground about the marked area, reaching the edge
    return image;
}

// The symbol marked in dots of the given share of a module, gray 70 on
// 150, turned 20 degrees and tilted 10 about the frame's middle, slightly
// blurred and noisy.
RenderedFrame dottedMarkFrame(const SymbolFixture& f, double modulePixels, double dotDiameter) {
    FrameStyle style;
    style.light = 150;
    style.dark = 70;
    style.blurSigma = 0.8;
    style.noiseSigma = 4;
    SymbolPlacement p = placeSymbol(f, {323, 236}, modulePixels, 20, 10);
    p.mark = ModuleMark::Dot;
    p.dotDiameter = dotDiameter;
    return renderFrame(style, {p});
}

TEST(DotClosing, OnlyACrowdOfDotsAsksForACrop) {
    const cv::Size frame(640, 480);
    for (const bool holes : {false, true}) {
        SCOPED_TRACE(holes ? "light dots (holes)" : "dark dots");
        // A 12 x 12 mark of 4-pixel dots at a pitch of 6: small regions found
        // by the same scan as the large ones, and one crop about them.
        const cv::Mat mark = dotGrid(frame, {300, 200}, 12, 12, 6, 4, holes);
        std::vector<MarkedRegion> regions;
        std::vector<cv::Rect> dots;
        if (holes) {
            dmFindHoles(mark, 20, &regions, &dots);
        } else {
            dmFindMarkedRegions(mark, 20, &regions, &dots);
        }
        EXPECT_EQ(dots.size(), 144u);
        const std::vector<cv::Rect> crops = dmDotClusters(dots, frame);
        ASSERT_EQ(crops.size(), 1u);
        EXPECT_EQ(crops[0] & cv::Rect(300, 200, 72, 72), cv::Rect(300, 200, 72, 72)) << "the crop holds the mark";
        EXPECT_LT(crops[0].area(), frame.area() / 3);
    }
    // Too few dots, and dots strewn a hundred pixels apart, ask for nothing.
    std::vector<cv::Rect> few(20, cv::Rect(100, 100, 4, 4));
    EXPECT_TRUE(dmDotClusters(few, frame).empty());
    std::vector<cv::Rect> strewn;
    for (int y = 10; y < 480; y += 100)
        for (int x = 10; x < 640; x += 100) strewn.emplace_back(x, y, 4, 4);
    EXPECT_TRUE(dmDotClusters(strewn, frame).empty());
}

TEST(DotClosing, DotsOfABarJoinAndALightModuleStaysLight) {
    // Dark dots of 5 pixels at a pitch of 8 (gaps of 3) on light ground,
    // a row of them with one left out: a light module between dark ones.
    cv::Mat gray(40, 100, CV_8UC1, cv::Scalar(200));
    for (int c = 0; c < 10; ++c)
        if (c != 5) cv::rectangle(gray, cv::Rect(10 + 8 * c, 18, 5, 5), cv::Scalar(40), cv::FILLED);
    const cv::Mat before = gray.clone();
    cv::Mat closed;
    dmCloseDarkDots(gray, 2, &closed);
    EXPECT_EQ(cv::norm(gray, before, cv::NORM_INF), 0) << "the input is only read";
    EXPECT_EQ(closed.at<unsigned char>(20, 16), 40) << "the gap between two dots closes";
    EXPECT_EQ(closed.at<unsigned char>(20, 10 + 8 * 5 + 2), 200) << "the left-out module stays light at its centre";
    EXPECT_EQ(closed.at<unsigned char>(5, 50), 200) << "the ground away from the dots stays light";
}

}  // namespace

namespace {

TEST(DotClosing, AClosedImageTracedAtHalfItsResolutionIsReadAtFull) {
    // A mark of dots closed, its finders traced in the closed image halved
    // and read in the closed image itself: the symbol comes back with its
    // corners in the full image's pixels, as when traced at full size.
    const SymbolFixture& f = symbolFixture("zint-14x14");
    const RenderedFrame frame = dottedMarkFrame(f, 6, 0.6);
    cv::Mat closedPixels, halvedPixels;
    dmCloseDarkDots(frame.image, 2, &closedPixels);
    cv::resize(closedPixels, halvedPixels, cv::Size(closedPixels.cols / 2, closedPixels.rows / 2), 0, 0,
               cv::INTER_AREA);
    ScaledImage closed;
    closed.gray = closedPixels;
    closed.grownPixels = 2;
    ScaledImage halved = closed;
    halved.gray = halvedPixels;
    halved.scale = 0.5f;
    halved.offset = cv::Point2f(0.5f, 0.5f);
    const ScaledImage* const tracedIn[] = {nullptr, &halved};
    for (const ScaledImage* traced : tracedIn) {
        SCOPED_TRACE(traced ? "traced halved" : "traced at full size");
        FittedReading reading;
        dmReadClosedCrop(closed, &reading, true, traced);
        ASSERT_EQ(reading.outlines.size(), 1u);
        EXPECT_EQ(std::string(reading.table[0].text, static_cast<size_t>(reading.table[0].textLength)), f.text);
        for (const cv::Point2d& corner : frame.corners[0]) {
            double nearest = 1e9;
            for (const cv::Point2f& q : reading.outlines[0])
                nearest = std::min(nearest, std::hypot(q.x - corner.x, q.y - corner.y));
            EXPECT_LT(nearest, 6.0) << "a corner a module or more off";
        }
    }
}

// Dots closed in a picture that read symbols read only finders whose bars
// are at most twice as wide as the largest module read: a mark of dots
// with modules of nine pixels (its closed finder traced at about six)
// reads beside a symbol read with modules of five, not beside one with
// modules of two (its bars are then the clutter's, a cap's rim, say).
// Both leave the closing of one pixel, which joins these dots, to be tried.
TEST(DotClosing, APictureClosesOnlyMarksAlikeToThoseItRead) {
    const SymbolFixture& f = symbolFixture("zint-14x14");
    const RenderedFrame frame = dottedMarkFrame(f, 9, 0.8);
    IplImage image = cvIplImage(frame.image);
    ScaledImage scaled;
    dmScaleSmallImage(&image, &scaled);
    for (const float readModule : {2.1f, 5.0f}) {
        SCOPED_TRACE(readModule);
        // A symbol of the same size read in the picture's corner.
        FittedReading reading;
        reading.table.emplace_back();
        reading.shapes.push_back(SymbolShape{14, 14, 0, 0});
        const float side = 14 * readModule;
        reading.outlines.push_back({cv::Point2f(10, 10), cv::Point2f(10 + side, 10), cv::Point2f(10 + side, 10 + side),
                                    cv::Point2f(10, 10 + side)});
        reading.bounds.push_back(cv::Rect2f(10, 10, side, side));
        Negative negative(scaled);
        dmReadClosedDots(scaled, &negative, {cv::Rect(150, 60, 350, 350)}, &reading);
        EXPECT_EQ(reading.moduleCeiling, 0.0f) << "the ceiling lasts while the dots are closed";
        ASSERT_EQ(reading.outlines.size(), readModule > 4 ? 2u : 1u);
        if (reading.outlines.size() == 2) {
            EXPECT_EQ(std::string(reading.table[1].text, static_cast<size_t>(reading.table[1].textLength)), f.text);
        }
    }
}

}  // namespace
