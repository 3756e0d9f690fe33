// Local binarization: flat and faint areas draw nothing whatever their gray
// level (that keeps frames without a symbol cheap), and contrast draws dark
// where the image is dark even under a strong gradient and up to its edge.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Squares of `side` pixels, dark where (x / side + y / side) is even, with
// levels that may change across the image.
cv::Mat checkerboard(int width, int height, int side, int darkLeft, int darkRight, int lightLeft, int lightRight) {
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = static_cast<double>(x) / (width - 1);
            const bool dark = (x / side + y / side) % 2 == 0;
            const double level = dark ? darkLeft + t * (darkRight - darkLeft) : lightLeft + t * (lightRight - lightLeft);
            image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(level);
        }
    return image;
}

cv::Mat binarize(const cv::Mat& gray, LocalBinarization* out = nullptr) {
    LocalBinarization local;
    dmBinarizeLocally(gray, out ? out : &local);
    return (out ? out : &local)->bilevel;
}

TEST(LocalBinarization, FlatOrFaintAreasDrawNothing) {
    cv::Mat noisy(120, 160, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(noisy, cv::RNG::NORMAL, 128, 3);
    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {
        {"black", cv::Mat(120, 160, CV_8UC1, cv::Scalar(0))},
        {"dark gray", cv::Mat(120, 160, CV_8UC1, cv::Scalar(60))},
        {"white", cv::Mat(120, 160, CV_8UC1, cv::Scalar(255))},
        {"sensor noise", noisy},
        {"print fainter than the floor", checkerboard(160, 120, 4, 120, 120, 130, 130)},
        {"odd size, flat", cv::Mat(37, 51, CV_8UC1, cv::Scalar(90))},
    };
    for (const auto& c : cases) {
        const cv::Mat bilevel = binarize(c.image);
        EXPECT_EQ(bilevel.size(), c.image.size()) << c.name;
        EXPECT_EQ(cv::countNonZero(bilevel), 0) << c.name;
    }
}

TEST(LocalBinarization, DarkSquaresAreDarkAcrossAGradient) {
    // The right side's dark squares are lighter than the left side's light
    // ones: no single threshold separates them.
    const cv::Mat image = checkerboard(160, 120, 4, 10, 150, 100, 250);
    const cv::Mat bilevel = binarize(image);
    int wrong = 0;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const bool dark = (x / 4 + y / 4) % 2 == 0;
            wrong += (bilevel.at<unsigned char>(y, x) == 255) != dark;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(LocalBinarization, SharpSquaresOfAnySizeAreDarkInside) {
    // Squares as large as a block or a multiple of it put every edge on a
    // block boundary; squares of several blocks have blocks inside them
    // that show no contrast at all.
    const int sides[] = {2, 3, 5, 8, 16, 24, 40, 64};
    for (int side : sides) {
        const cv::Mat image = checkerboard(256, 192, side, 30, 30, 220, 220);
        const cv::Mat bilevel = binarize(image);
        int wrong = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                wrong += (bilevel.at<unsigned char>(y, x) == 255) != (image.at<unsigned char>(y, x) == 30);
        EXPECT_EQ(wrong, 0) << "squares of " << side << " pixels";
    }
}

TEST(LocalBinarization, DarkReachingTheImageEdgeStaysDark) {
    cv::Mat image(64, 64, CV_8UC1, cv::Scalar(220));
    image(cv::Rect(0, 0, 20, 64)).setTo(20);
    const cv::Mat bilevel = binarize(image);
    EXPECT_EQ(cv::countNonZero(bilevel.col(0)), 64);
    EXPECT_EQ(cv::countNonZero(bilevel(cv::Rect(0, 0, 20, 64))), 20 * 64);
    EXPECT_EQ(cv::countNonZero(bilevel(cv::Rect(20, 0, 44, 64))), 0);
}

TEST(LocalBinarization, PaperAroundPrintStaysLightAndPaperFarAwayHasNoThreshold) {
    cv::Mat image(192, 192, CV_8UC1, cv::Scalar(200));
    checkerboard(24, 24, 4, 30, 30, 200, 200).copyTo(image(cv::Rect(0, 0, 24, 24)));
    LocalBinarization local;
    const cv::Mat bilevel = binarize(image, &local);
    EXPECT_EQ(cv::countNonZero(bilevel(cv::Rect(24, 0, 168, 192))), 0);
    EXPECT_EQ(cv::countNonZero(bilevel(cv::Rect(0, 24, 24, 168))), 0);
    EXPECT_EQ(cv::countNonZero(bilevel(cv::Rect(0, 0, 24, 24))), 24 * 24 / 2);
    EXPECT_EQ(local.thresholds.at<unsigned char>(local.thresholds.rows - 1, local.thresholds.cols - 1), 0);
}

TEST(LocalBinarization, LightMarkingIsTheDarkOnesComplementWhereThereIsContrast) {
    // Light squares on a dark ground, and a noisy light ground with no print:
    // the light pass marks exactly the light squares, nothing where no block
    // shows contrast, and leaves the frame of the outline search unmarked.
    cv::Mat noisy(96, 128, CV_8UC1);
    cv::RNG rng(11);
    rng.fill(noisy, cv::RNG::NORMAL, 200, 3);
    const struct {
        const char* name;
        cv::Mat image;
        int printed;  // pixels of print in the top-left 48 x 48, the rest flat
    } cases[] = {
        {"light squares, dark flat ground", cv::Mat(96, 128, CV_8UC1, cv::Scalar(30)), 48},
        {"noisy ground, no print", noisy, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image = c.image.clone();
        if (c.printed > 0) checkerboard(c.printed, c.printed, 4, 30, 30, 220, 220).copyTo(image(cv::Rect(0, 0, 48, 48)));
        LocalBinarization local;
        const cv::Mat dark = binarize(image, &local).clone();
        dmMarkLightRegions(image, &local);
        int wrong = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const bool inPrint = x < c.printed && y < c.printed;
                const bool light = inPrint && image.at<unsigned char>(y, x) == 220;
                wrong += (local.bilevel.at<unsigned char>(y, x) != 0) != light;
                if (inPrint) wrong += (dark.at<unsigned char>(y, x) != 0) == light;
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
