// Frames without a symbol (clutter, printed text, checkerboards, module
// grids with a drawn finder, bars, noise, light gradients, at several
// scales) read with each of the sweep way's option words on its own, with
// the frame loop's, and with DM_FIT_FINDER: nothing may be reported. The
// read-rate harness reads a longer list of the same frames (--sets
// no-symbol).
#include <gtest/gtest.h>

#include "frame_sets.h"
#include "reading_ways.h"

namespace {

#if KELVRANE_SMALL_TEST_SETS
constexpr int kFrames = 60;  // sanitizer and debug builds read ten times slower
#else
constexpr int kFrames = 300;
#endif

struct Call {
    const char* name;
    int level, options;
};
// The sweep way's words, the frame loop's (the same with DM_FUNCTION_CODEWORDS)
// and the fit way's, with and without function codewords.
const Call kCalls[] = {{"options 13", -1, 13},
                       {"options 14", 15, 14},
                       {"options 45", -1, 45},
                       {"options 46", 15, 46},
                       {"DM_FIT_FINDER", -1, DM_FIT_FINDER},
                       {"DM_FIT_FINDER | DM_FUNCTION_CODEWORDS", -1, DM_FIT_FINDER | DM_FUNCTION_CODEWORDS}};

TEST(FramesWithoutASymbol, NothingIsReported) {
    FrameSet set;
    ASSERT_TRUE(buildFrameSet("no-symbol", defaultGrid(), kFrames, &set));
    for (const FrameCase& c : set.cases) {
        const cv::Mat gray = renderCase(c).image;
        for (const Call& call : kCalls) {
            const Reading reading = readWithOptions(gray, call.level, call.options);
            EXPECT_FALSE(reading.failed) << call.name << ", " << c.variant << " seed " << c.style.seed;
            for (const std::string& text : textsOf(reading))
                ADD_FAILURE() << call.name << " reported \"" << hexOf(text) << "\" (hex) on " << c.variant
                              << " at scale " << c.noSymbolFrame.scale << ", seed " << c.style.seed;
        }
    }
}

}  // namespace
