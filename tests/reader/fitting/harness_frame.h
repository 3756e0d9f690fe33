// One frame of the read-rate harness's sets, rendered, for the stage tests
// of passes that read frames the earlier passes do not; and the check that
// a reading holds its symbol at the true corners.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "fitting_scenes.h"
#include "frame_sets.h"

struct HarnessFrame {
    FrameSet set;
    const FrameCase* found = nullptr;  // the case of the seed, in set
    RenderedFrame frame;
    ScaledImage scaled;                // frame's image as the reader takes it
};

// The frame of the set named with this seed, rendered and scaled; false
// when the set holds no such seed.
inline bool loadHarnessFrame(const char* setName, unsigned seed, HarnessFrame* out) {
    if (!buildFrameSet(setName, defaultGrid(), 0, &out->set)) return false;
    out->found = nullptr;
    for (const FrameCase& c : out->set.cases)
        if (c.style.seed == seed) out->found = &c;
    if (out->found == nullptr) return false;
    out->frame = renderCase(*out->found);
    IplImage image = cvIplImage(out->frame.image);
    dmScaleSmallImage(&image, &out->scaled);
    return true;
}

// The reading holds one symbol, the frame's text, each corner within a
// module of one of the frame's (a turned symbol's outline may start at
// another corner).
inline void expectReadAtTrueCorners(const FittedReading& read, const HarnessFrame& h) {
    ASSERT_EQ(read.outlines.size(), 1u);
    const double module = h.found->symbols[0].modulePixels;
    for (size_t i = 0; i < 4; ++i) {
        double nearest = 1e9;
        for (const cv::Point2d& truth : h.frame.corners[0])
            nearest = std::min(nearest, cv::norm(cv::Point2d(read.outlines[0][i]) - truth));
        EXPECT_LT(nearest, module) << "corner " << i;
    }
    EXPECT_EQ(std::string(read.table[0].text, static_cast<size_t>(read.table[0].textLength)),
              h.found->fixtures[0]->text);
}

// The whole reader reads each of these frames of the set, with its text at
// the true corners.
inline void expectHarnessFramesRead(const char* setName, std::initializer_list<unsigned> seeds) {
    for (const unsigned seed : seeds) {
        SCOPED_TRACE(std::string(setName) + " seed " + std::to_string(seed));
        HarnessFrame h;
        ASSERT_TRUE(loadHarnessFrame(setName, seed, &h));
        IplImage image = cvIplImage(h.frame.image);
        FittedReading read;
        dmReadByFitting(&image, DM_CAMERA_OPTIONS, DM_MAX_RESULTS, &read);
        expectReadAtTrueCorners(read, h);
    }
}
