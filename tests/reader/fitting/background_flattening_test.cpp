// Background flattening: a hard shadow's edge is divided out while marks
// keep their contrast, so that the plain local thresholds no longer mark a
// band of shadow along the edge and the marks beside it stand apart.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Paper at 220 whose right part (from x = edge) lies in a shadow that
// takes 60 % of the light, with squares of ink (40) of `side` pixels in the
// boxes given, dark where (x / side + y / side) is even.
cv::Mat shadowedSquares(int width, int height, int edge, int side, const std::vector<cv::Rect>& boxes) {
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool dark = false;
            for (const cv::Rect& box : boxes) dark = dark || (box.contains({x, y}) && (x / side + y / side) % 2 == 0);
            image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>((dark ? 40 : 220) * (x < edge ? 1.0 : 0.4));
        }
    return image;
}

TEST(BackgroundFlattening, AShadowsEdgeGoesAndTheMarksStay) {
    // Squares on the lit paper, in the shadow a few pixels from its edge,
    // and across the edge.
    const int w = 192, h = 128, edge = 100, side = 4;
    const std::vector<cv::Rect> boxes = {{16, 16, 40, 40}, {108, 16, 40, 40}, {80, 72, 40, 40}};
    const cv::Mat image = shadowedSquares(w, h, edge, side, boxes);
    cv::Mat flat;
    dmFlattenBackground(image, 12, &flat);
    ASSERT_EQ(flat.size(), image.size());
    ASSERT_EQ(flat.type(), CV_8UC1);
    // Paper and ink each at one level on both sides of the edge.
    int paperLow = 255, paperHigh = 0, inkHigh = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool ink = false;
            for (const cv::Rect& box : boxes) ink = ink || (box.contains({x, y}) && (x / side + y / side) % 2 == 0);
            const int v = flat.at<unsigned char>(y, x);
            if (ink) {
                inkHigh = std::max(inkHigh, v);
            } else {
                paperLow = std::min(paperLow, v);
                paperHigh = std::max(paperHigh, v);
            }
        }
    EXPECT_GE(paperLow, 200);
    EXPECT_LE(paperHigh - paperLow, 4);
    EXPECT_LE(inkHigh, 60);
    // The plain thresholds of the flattened image mark the ink and nothing
    // else: no band along the edge, no square joined to it. (Of the image
    // itself they mark the shadow beside the edge.)
    auto wrongPixels = [&](const cv::Mat& gray) {
        LocalBinarization local;
        dmBinarizeLocally(gray, &local);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool ink = false;
                for (const cv::Rect& box : boxes) ink = ink || (box.contains({x, y}) && (x / side + y / side) % 2 == 0);
                wrong += (local.bilevel.at<unsigned char>(y, x) != 0) != ink;
            }
        return wrong;
    };
    EXPECT_EQ(wrongPixels(flat), 0);
    EXPECT_GT(wrongPixels(image), 100);
}

TEST(BackgroundFlattening, DarkAreasWiderThanTheSquareAreNotFilled) {
    // A dark bar wider than the closing's square is the surface there, not a
    // mark: it flattens to the paper's level (so the estimate never reaches
    // across it), while a bar narrower than the square stays dark.
    cv::Mat image(64, 128, CV_8UC1, cv::Scalar(200));
    image.colRange(16, 24).setTo(cv::Scalar(50));   // 8 pixels: a mark
    image.colRange(56, 112).setTo(cv::Scalar(50));  // 56 pixels: a surface
    cv::Mat flat;
    dmFlattenBackground(image, 12, &flat);
    EXPECT_LE(flat.at<unsigned char>(32, 20), 60);
    EXPECT_GE(flat.at<unsigned char>(32, 84), 200);
}

}  // namespace
