// Local binarization: flat and faint areas draw nothing whatever their gray
// level (that keeps frames without a symbol cheap), and contrast draws dark
// where the image is dark even under a strong gradient and up to its edge.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

TEST(LocalBinarization, KeptApartSquaresInAHardShadowKeepTheirOwnThreshold) {
    // Paper at 220 with the right half in a shadow that takes 60 % of the
    // light (88 there), and squares of ink (40, 16 in the shadow) in the
    // shadow a block from its edge. The edge between the two papers offers
    // 154, above everything in the shadow: the squares' blocks beside it
    // must keep their own threshold, or their light squares turn dark.
    const int w = 160, h = 96, side = 4, edge = 80;
    const cv::Rect squares(88, 16, 64, 64);
    cv::Mat image(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool dark = squares.contains({x, y}) && (x / side + y / side) % 2 == 0;
            image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>((dark ? 40 : 220) * (x < edge ? 1.0 : 0.4));
        }
    LocalBinarization apart;
    dmBinarizeLocally(image, &apart, true);
    const cv::Mat& bilevel = apart.bilevel;
    int wrong = 0;
    for (int y = squares.y; y < squares.br().y; ++y)
        for (int x = squares.x; x < squares.br().x; ++x)
            wrong += (bilevel.at<unsigned char>(y, x) == 255) != ((x / side + y / side) % 2 == 0);
    EXPECT_EQ(wrong, 0);
}

TEST(LocalBinarization, KeptApartAMarksGrainStaysLight) {
    // A mark of squares at 30 and 230 on metal whose grain (gray 170, a
    // standard deviation of 16) shows contrast of its own: split at its
    // own mean it is half marked, joined to the mark. Quietened, the grain
    // about the mark takes the mark's threshold (130), which it seldom
    // reaches (the blocks farther off mix in the grain's own offers). Only
    // with the marks kept apart: the plain thresholds split the grain.
    const int w = 240, h = 160;
    cv::Mat image(h, w, CV_8UC1);
    cv::RNG rng(11);
    rng.fill(image, cv::RNG::NORMAL, 170, 16);
    const cv::Rect mark(96, 56, 48, 48);
    for (int y = mark.y; y < mark.br().y; ++y)
        for (int x = mark.x; x < mark.br().x; ++x)
            image.at<unsigned char>(y, x) = ((x - mark.x) / 6 + (y - mark.y) / 6) % 2 == 0 ? 30 : 230;
    // The grain in a ring of 3 to 8 pixels about the mark: its quiet zone.
    cv::Mat ring(h, w, CV_8UC1, cv::Scalar(0));
    cv::rectangle(ring, cv::Rect(mark.x - 8, mark.y - 8, mark.width + 16, mark.height + 16), cv::Scalar(255), cv::FILLED);
    cv::rectangle(ring, cv::Rect(mark.x - 3, mark.y - 3, mark.width + 6, mark.height + 6), cv::Scalar(0), cv::FILLED);
    const double ringPixels = cv::countNonZero(ring);
    LocalBinarization plain, apart;
    dmBinarizeLocally(image, &plain);
    dmBinarizeLocally(image, &apart, true);
    cv::Mat marked;
    cv::bitwise_and(plain.bilevel, ring, marked);
    const int plainGrain = cv::countNonZero(marked);
    cv::bitwise_and(apart.bilevel, ring, marked);
    const int apartGrain = cv::countNonZero(marked);
    EXPECT_GT(plainGrain, 0.05 * ringPixels) << "the grain offers no threshold of its own";
    EXPECT_LT(apartGrain, plainGrain / 4) << plainGrain;
    // The mark itself is marked as before.
    int wrong = 0;
    for (int y = mark.y; y < mark.br().y; ++y)
        for (int x = mark.x; x < mark.br().x; ++x)
            wrong += (apart.bilevel.at<unsigned char>(y, x) == 255) != (image.at<unsigned char>(y, x) == 30);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
