// Module contrast: pixels marked where their average over a fraction of a
// module lies darker than the surround by several times the grain's
// spread, so that a faint bar stands out of strong grain; and a harness
// frame of textured metal that only those marks read.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "harness_frame.h"

namespace {

// A light surface with grain: blotches a few modules across whose swing
// (peak to peak) is about the bar's contrast, and fine grain; the bar, a
// module of five pixels wide, is drawn over it.
cv::Mat grainyMetal(double blotchSwing, double noiseSigma, int barContrast) {
    cv::RNG rng(7);
    cv::Mat blotches(240, 240, CV_32F), noise(240, 240, CV_32F);
    rng.fill(blotches, cv::RNG::NORMAL, 0.0, 1.0);
    cv::GaussianBlur(blotches, blotches, cv::Size(0, 0), 6.0);
    cv::normalize(blotches, blotches, 150.0 - blotchSwing / 2, 150.0 + blotchSwing / 2, cv::NORM_MINMAX);
    // Grain a pixel or two across, of the given spread.
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.0);
    cv::Scalar mean, spread;
    cv::meanStdDev(noise, mean, spread);
    noise *= noiseSigma / spread[0];
    cv::Mat surface = blotches + noise;
    surface(cv::Rect(60, 100, 120, 5)) -= barContrast;
    cv::Mat gray;
    surface.convertTo(gray, CV_8UC1);
    return gray;
}

TEST(ModuleContrast, AFaintBarIsMarkedWhileTheGrainAboutItIsNot) {
    struct Case {
        const char* what;
        double blotchSwing, noiseSigma;
        int barContrast;
        bool barMarked;
    };
    const Case cases[] = {
        // Blotches swinging more than the bar's contrast across a block
        // pair: the bar still marked whole, the blotches not at all.
        {"strong blotches, faint bar", 60, 3, 40, true},
        // Fine grain whose spread the module's average keeps a share of:
        // the threshold rises with it, above the grain, below the bar.
        {"strong fine grain, faint bar", 10, 12, 40, true},
        // A bar no darker than the fine grain's own spread is not told
        // from it: nothing marked.
        {"strong fine grain, bar within the grain", 10, 12, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat gray = grainyMetal(c.blotchSwing, c.noiseSigma, c.barContrast);
        cv::Mat marked;
        dmMarkModuleContrast(gray, 1.0f, &marked);
        ASSERT_EQ(marked.type(), CV_8UC1);
        ASSERT_EQ(marked.size(), gray.size());
        // Along the bar's middle row, away from its ends.
        const int onBar = cv::countNonZero(marked(cv::Rect(70, 102, 100, 1)));
        if (c.barMarked)
            EXPECT_GE(onBar, 95);
        else
            EXPECT_LE(onBar, 10);
        // The surface beyond the bar's reach: specks of the grain's
        // strongest pixels only (a threshold at the grain's own level
        // would mark a third of them).
        cv::Mat away = marked.clone();
        cv::rectangle(away, cv::Rect(50, 90, 140, 25), cv::Scalar(0), cv::FILLED);
        EXPECT_LT(cv::countNonZero(away), static_cast<int>(away.total() / 10));
    }
}

TEST(ModuleContrast, AMarkOnScratchedGrainyMetalIsReadFromItsModuleContrast) {
    // A frame of the harness's metal set, dots on grain with scratches
    // across the symbol: no earlier pass traces its L, the marks at a
    // module's scale do, and it reads at the true corners.
    HarnessFrame h;
    ASSERT_TRUE(loadHarnessFrame("metal", 113023, &h));
    FittedReading plain;
    dmReadDarkFinders(h.scaled, &plain, nullptr);
    ASSERT_TRUE(plain.outlines.empty());
    ASSERT_FALSE(dmIrregularRegionsInImage(h.scaled).empty());
    FittedReading read;
    read.readNegative = true;
    Negative negative(h.scaled);
    dmReadModuleContrast(h.scaled, &negative, &read);
    expectReadAtTrueCorners(read, h);
}

}  // namespace
