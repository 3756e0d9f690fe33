// Glare flattening: light added by a hot spot is subtracted with the
// surface under the marks, and a core the spot clipped becomes surface in
// the image and in its negative alike; crops are cut only about regions
// that meet such a core.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Paper at 120 with a checkerboard of ink (40) in `box`, `side` pixels a
// square, under a hot spot of `glare` gray levels at `spot` (Gaussian of
// `radius`), clipped at white as a sensor clips it.
cv::Mat checksUnderGlare(cv::Size size, cv::Rect box, int side, cv::Point spot, double radius, double glare) {
    cv::Mat image(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const bool ink = box.contains({x, y}) && (x / side + y / side) % 2 == 0;
            const double d2 = (x - spot.x) * (x - spot.x) + (y - spot.y) * (y - spot.y);
            const double light = glare * std::exp(-d2 / (2 * radius * radius));
            image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>((ink ? 40 : 120) + light);
        }
    return image;
}

TEST(GlareFlattening, TheSpotIsSubtractedAndItsClippedCoreIsSurfaceInBothPolarities) {
    const cv::Size size(192, 128);
    const cv::Rect box(40, 16, 96, 96);
    const int side = 4;
    // Ink clips within about 20 pixels of the spot: a core wider than the
    // closing's square.
    const cv::Mat image = checksUnderGlare(size, box, side, {88, 64}, 30.0, 250.0);
    cv::Mat negative;
    cv::bitwise_not(image, negative);
    cv::Mat flat, flatNegative, divided;
    dmSubtractSurface(image, 12, &flat);
    dmSubtractSurface(negative, 12, &flatNegative);
    dmFlattenBackground(negative, 12, &divided);
    ASSERT_EQ(flat.size(), size);
    ASSERT_EQ(flat.type(), CV_8UC1);
    // Away from the core, ink and paper each lie at one level whatever the
    // spot adds there, the ink its 80 levels below the paper.
    int inkLow = 255, inkHigh = 0, paperLow = 255;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            if ((x - 88) * (x - 88) + (y - 64) * (y - 64) < 45 * 45) continue;
            const int v = flat.at<unsigned char>(y, x);
            if ((x / side + y / side) % 2 == 0) {
                inkLow = std::min(inkLow, v);
                inkHigh = std::max(inkHigh, v);
            } else {
                paperLow = std::min(paperLow, v);
            }
        }
    EXPECT_LE(inkHigh - inkLow, 20);
    EXPECT_GE(paperLow - inkHigh, 60);
    // The clipped core, ink and paper alike, is surface in the image and in
    // its negative; divided out instead, the negative's core stays black.
    const cv::Point core(88, 64);
    ASSERT_EQ(image.at<unsigned char>(core), 255);
    EXPECT_GE(flat.at<unsigned char>(core), 220);
    EXPECT_GE(flatNegative.at<unsigned char>(core), 220);
    EXPECT_LE(divided.at<unsigned char>(core), 40);
}

TEST(GlareFlattening, CropsOnlyAboutRegionsThatMeetAClippedCore) {
    const cv::Size size(320, 240);
    const cv::Rect box(40, 30, 64, 64);
    const std::vector<cv::Rect2f> irregular = {cv::Rect2f(box), cv::Rect2f(220, 150, 40, 40)};
    struct Case {
        const char* name;
        double glare;
        bool specks;  // white specks strewn over the frame, none in one piece
        size_t crops;
    };
    const Case cases[] = {
        {"clipped core on the first region", 250.0, false, 1},
        {"a spot that clips nothing", 60.0, false, 0},
        {"white specks of noise", 60.0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image = checksUnderGlare(size, box, 4, {72, 62}, 20.0, c.glare);
        if (c.specks)
            for (int y = 3; y + 3 <= size.height; y += 7)
                for (int x = 3; x + 3 <= size.width; x += 7) image(cv::Rect(x, y, 3, 3)).setTo(255);
        const std::vector<cv::Rect> crops = dmGlareCrops(image, {0, 0}, irregular);
        ASSERT_EQ(crops.size(), c.crops);
        if (crops.empty()) continue;
        // About the first region, taking it in whole with room about it.
        EXPECT_EQ(crops[0] & cv::Rect(box), cv::Rect(box));
        EXPECT_GE(crops[0].width, 2 * box.width);
    }
    // In a region of interest the crops stay in the image's pixels.
    const cv::Mat image = checksUnderGlare(size, box, 4, {72, 62}, 20.0, 250.0);
    const cv::Point origin(20, 10);
    std::vector<cv::Rect2f> shifted = {cv::Rect2f(box) + cv::Point2f(origin)};
    const std::vector<cv::Rect> crops = dmGlareCrops(image, origin, shifted);
    ASSERT_EQ(crops.size(), 1u);
    EXPECT_EQ(crops[0] & cv::Rect(cv::Rect(box) + origin), cv::Rect(box) + origin);
    EXPECT_EQ(crops[0] & cv::Rect(origin, size), crops[0]);
}

}  // namespace
