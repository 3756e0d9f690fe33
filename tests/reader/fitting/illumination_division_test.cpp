// Illumination division: marks whose contrast the light scales (a glare
// disc, light falling off) come out of the division with one contrast
// everywhere, and an evenly lit surface maps to one mid-gray level
// whatever its brightness.
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// The mean of the dark and of the light squares of a checkerboard of
// square-pixel squares within the box.
void checkerMeans(const cv::Mat& image, cv::Rect box, int square, double* dark, double* light) {
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            // Only the inner pixels of each square: its edges are blurred.
            if (x % square == 0 || x % square == square - 1 || y % square == 0 || y % square == square - 1) continue;
            const int colour = (x / square + y / square) % 2;
            sums[colour] += image.at<unsigned char>(y, x);
            ++counts[colour];
        }
    *dark = sums[0] / counts[0];
    *light = sums[1] / counts[1];
}

TEST(IlluminationDivision, ContrastScaledByTheLightComesOutEven) {
    // Squares of 4 pixels, the dark ones reflecting half of the light,
    // under light that falls from full on the left to a quarter on the
    // right (a glare's edge, or light falling off across the mark).
    constexpr int kSquare = 4;
    cv::Mat image(120, 320, CV_8UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const double light = 240.0 * (1.0 - 0.75 * x / (image.cols - 1));
            const double reflectance = (x / kSquare + y / kSquare) % 2 == 0 ? 0.5 : 1.0;
            image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(light * reflectance);
        }
    cv::Mat divided;
    dmDivideByLight(image, 5.0, &divided);
    const cv::Rect bright(20, 20, 40, 80), dim(260, 20, 40, 80);
    double darkBright, lightBright, darkDim, lightDim;
    checkerMeans(image, bright, kSquare, &darkBright, &lightBright);
    checkerMeans(image, dim, kSquare, &darkDim, &lightDim);
    ASSERT_GT(lightBright - darkBright, 2.5 * (lightDim - darkDim));
    checkerMeans(divided, bright, kSquare, &darkBright, &lightBright);
    checkerMeans(divided, dim, kSquare, &darkDim, &lightDim);
    EXPECT_GT(lightDim - darkDim, 40);
    EXPECT_NEAR(lightDim - darkDim, lightBright - darkBright, 0.2 * (lightBright - darkBright));
    // The light squares lie above the light's level, the dark ones below.
    EXPECT_GT(lightDim, 128);
    EXPECT_LT(darkDim, 128);
}

TEST(IlluminationDivision, AnEvenSurfaceMapsToMidGrayWhateverItsBrightness) {
    for (int level : {30, 120, 250}) {
        SCOPED_TRACE(level);
        const cv::Mat even(60, 90, CV_8UC1, cv::Scalar(level));
        cv::Mat divided;
        dmDivideByLight(even, 5.0, &divided);
        ASSERT_EQ(divided.size(), even.size());
        double lowest, highest;
        cv::minMaxLoc(divided, &lowest, &highest);
        // One level is added to the light before the division.
        const double expected = 128.0 * level / (level + 1);
        EXPECT_NEAR(lowest, expected, 1.5);
        EXPECT_NEAR(highest, expected, 1.5);
    }
    // A black surface has no light, and no division by zero.
    cv::Mat divided;
    dmDivideByLight(cv::Mat(60, 90, CV_8UC1, cv::Scalar(0)), 5.0, &divided);
    EXPECT_EQ(cv::countNonZero(divided), 0);
}

}  // namespace

namespace {

TEST(IlluminationDivision, ItsOwnNegativeLeavesTheFramesNegativeAlone) {
    // The division pass reads the divided image's negative while the
    // frame's negative is still held for the passes after it: making the
    // one must not change the other's pixels.
    ScaledImage frame, divided;
    frame.gray = cv::Mat(40, 60, CV_8UC1, cv::Scalar(50));
    divided.gray = cv::Mat(40, 60, CV_8UC1, cv::Scalar(200));
    Negative frameNegative(frame);
    ASSERT_EQ(frameNegative.image().gray.at<unsigned char>(20, 30), 205);
    {
        Negative dividedNegative(divided);
        EXPECT_EQ(dividedNegative.image().gray.at<unsigned char>(20, 30), 55);
    }
    EXPECT_EQ(frameNegative.image().gray.at<unsigned char>(20, 30), 205);
    EXPECT_EQ(cv::countNonZero(frameNegative.image().gray != 205), 0);
}

}  // namespace
