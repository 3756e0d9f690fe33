// Clutter opening: grain specks in the quiet zone joined to a finder bar
// leave the bar's region without an L; the divided image's marks opened
// part them, and the symbol is read. Line opening: thin
// dark lines are opened out of an image before its dots are closed, while
// dots wider than the disc keep their darkness.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"
#include "frame_sets.h"

namespace {

TEST(ClutterOpening, AFinderJoinedToGrainSpecksIsReadFromTheOpenedMarks) {
    // A frame of the harness's etched set, light on dark: faint etching
    // whose finder bars the grain joins to specks in the quiet zone, so
    // that the plain passes trace no L there; the opened marks of the
    // divided image give the finder, read at the true corners.
    FrameSet set;
    ASSERT_TRUE(buildFrameSet("etched", defaultGrid(), 0, &set));
    const FrameCase* found = nullptr;
    for (const FrameCase& c : set.cases)
        if (c.style.seed == 111054) found = &c;
    ASSERT_NE(found, nullptr);
    const RenderedFrame frame = renderCase(*found);
    IplImage image = cvIplImage(frame.image);
    ScaledImage scaled;
    dmScaleSmallImage(&image, &scaled);
    FittedReading plain;
    dmReadDarkFinders(scaled, &plain, nullptr);
    ASSERT_TRUE(plain.outlines.empty());
    ASSERT_FALSE(dmIrregularRegionsInImage(scaled).empty());
    FittedReading opened;
    opened.readNegative = true;
    dmReadOpened(scaled, &opened);
    ASSERT_EQ(opened.outlines.size(), 1u);
    const double module = found->symbols[0].modulePixels;
    for (size_t i = 0; i < 4; ++i) {
        // The outline's corners and the frame's may start at different
        // corners of a turned symbol: each lies within a module of one.
        double nearest = 1e9;
        for (const cv::Point2d& truth : frame.corners[0])
            nearest = std::min(nearest, cv::norm(cv::Point2d(opened.outlines[0][i]) - truth));
        EXPECT_LT(nearest, module) << "corner " << i;
    }
    EXPECT_EQ(std::string(opened.table[0].text, static_cast<size_t>(opened.table[0].textLength)),
              found->fixtures[0]->text);
}

TEST(LineOpening, ThinDarkLinesGoWhileWiderDotsStay) {
    // A slanting line a pixel wide, bands two pixels wide across and down,
    // and dots five and seven pixels across, dark on a light ground;
    // opened over a disc of radius one.
    cv::Mat image(80, 160, CV_8UC1, cv::Scalar(180));
    cv::line(image, {5, 10}, {155, 14}, cv::Scalar(40), 1);
    cv::rectangle(image, cv::Rect(5, 49, 150, 2), cv::Scalar(40), cv::FILLED);
    cv::rectangle(image, cv::Rect(140, 5, 2, 70), cv::Scalar(40), cv::FILLED);
    cv::circle(image, {40, 30}, 2, cv::Scalar(40), cv::FILLED);
    cv::circle(image, {100, 64}, 3, cv::Scalar(40), cv::FILLED);
    cv::Mat opened;
    dmOpenThinDarkLines(image, 1, &opened);
    struct Probe {
        cv::Point at;
        bool dark;
        const char* what;
    };
    const Probe probes[] = {
        {{80, 12}, false, "the slanting line"},
        {{80, 50}, false, "the band across"},
        {{141, 30}, false, "the band down"},
        {{40, 30}, true, "the five-pixel dot"},
        {{100, 64}, true, "the seven-pixel dot"},
        {{100, 75}, false, "the ground"},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        if (p.dark)
            EXPECT_EQ(opened.at<unsigned char>(p.at), 40);
        else
            EXPECT_EQ(opened.at<unsigned char>(p.at), 180);
    }
}

}  // namespace
