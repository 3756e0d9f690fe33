// Clutter opening: grain specks in the quiet zone joined to a finder bar
// leave the bar's region without an L; the divided image's marks opened
// part them, and the symbol is read. Line opening: thin
// dark lines are opened out of an image before its dots are closed, while
// dots wider than the disc keep their darkness.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "harness_frame.h"

namespace {

TEST(ClutterOpening, AFinderJoinedToGrainSpecksIsReadFromTheOpenedMarks) {
    // A frame of the harness's etched set, light on dark: faint etching
    // whose finder bars the grain joins to specks in the quiet zone, so
    // that the plain passes trace no L there; the opened marks of the
    // divided image give the finder, read at the true corners.
    HarnessFrame h;
    ASSERT_TRUE(loadHarnessFrame("etched", 111054, &h));
    FittedReading plain;
    dmReadDarkFinders(h.scaled, &plain, nullptr);
    ASSERT_TRUE(plain.outlines.empty());
    ASSERT_FALSE(dmIrregularRegionsInImage(h.scaled).empty());
    FittedReading opened;
    opened.readNegative = true;
    dmReadOpened(h.scaled, &opened);
    expectReadAtTrueCorners(opened, h);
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
