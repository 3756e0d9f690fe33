// Reader entry: what a call writes to the caller, and when it writes nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "frame_renderer.h"
#include "reader/reader.h"
#include "reader/sweep/sweep_internal.h"
#include "symbol_fixtures.h"

namespace {

// Fill byte and count that every Table starts with. untouched() compares against both, so any
// written result byte that differs from 0xA5, or any count other than 77, shows up.
constexpr unsigned char kUntouched = 0xA5;
constexpr int kUntouchedCount = 77;

struct Table {
    DecodedSymbol results[DM_MAX_RESULTS];
    int count = kUntouchedCount;
    // memset covers the whole array, padding included, so the byte-by-byte check in untouched()
    // and the later memcmp see every byte of the results.
    Table() { std::memset(results, kUntouched, sizeof(results)); }
    bool untouched() const {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(results);
        for (size_t i = 0; i < sizeof(results); ++i) {
            if (bytes[i] != kUntouched) return false;
        }
        return count == kUntouchedCount;
    }
};

// cvIplImage gives an IplImage header over the Mat's own pixels; the reader's return value is
// passed straight back.
int read(cv::Mat& gray, Table& table, int level, int options) {
    IplImage ipl = cvIplImage(gray);
    return dmReadSymbols(&ipl, table.results, &table.count, level, options);
}

TEST(ReadSymbols, FailedCallsLeaveTheCallersTableAlone) {
    cv::Mat gray(120, 160, CV_8UC1, cv::Scalar(200));
    cv::Mat color(120, 160, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::Mat deep(120, 160, CV_16UC1, cv::Scalar(200));
    struct Case {
        const char* name;
        cv::Mat* image;
        int level, options;
    };
    // Each case is a call the reader must refuse: even or size-1 block sizes, both threshold bits
    // with level -1, three-channel images on either pass, and a 16-bit image with a fixed level.
    const Case cases[] = {
        {"even block size", &gray, 14, 14},
        {"block size 1", &gray, 1, 14},
        {"both threshold bits with level -1", &gray, -1, 15},
        {"three channels, first pass", &color, -1, 13},
        {"three channels, second pass", &color, 15, 14},
        {"16-bit gray, fixed level", &deep, 100, DM_GLOBAL_THRESHOLD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Table for each case keeps one case's writes from hiding another's.
        Table table;
        EXPECT_EQ(read(*c.image, table, c.level, c.options), -1);
        EXPECT_TRUE(table.untouched());
    }
    Table table;
    // A null image must also give -1 without touching the table.
    EXPECT_EQ(dmReadSymbols(nullptr, table.results, &table.count, -1, 13), -1);
    EXPECT_TRUE(table.untouched());
}

TEST(ReadSymbols, ImageWithoutSymbolGivesNone) {
    FrameStyle style;
    style.noiseSigma = 6;
    cv::Mat blank = renderFrame(style, {}).image;
    cv::Mat black(480, 640, CV_8UC1, cv::Scalar(0));
    // A noisy frame with no symbol and an all-black image, each read with both option sets:
    // finding nothing returns 0 and sets count to 0, not -1.
    for (cv::Mat* image : {&blank, &black}) {
        for (const auto& [level, options] : {std::pair{-1, 13}, std::pair{15, 14}}) {
            SCOPED_TRACE(testing::Message() << "options " << options);
            Table table;
            EXPECT_EQ(read(*image, table, level, options), 0);
            EXPECT_EQ(table.count, 0);
        }
    }
}

TEST(ReadSymbols, NullResultsOrCountWriteNothing) {
    const SymbolFixture& f = symbolFixture("zint-20x20");
    cv::Mat frame = renderFrame(FrameStyle{}, {placeSymbol(f, {320, 240}, 5)}).image;
    IplImage ipl = cvIplImage(frame);

    Table found;
    // This first read confirms that the frame holds one readable symbol, so the two calls below
    // succeed on real content.
    ASSERT_EQ(dmReadSymbols(&ipl, found.results, &found.count, -1, 13), 0);
    ASSERT_EQ(found.count, 1);
    EXPECT_EQ(std::string(found.results[0].text), f.text);

    Table noCount;
    // With no count pointer the call still returns 0, but not one result byte may be written.
    EXPECT_EQ(dmReadSymbols(&ipl, noCount.results, nullptr, -1, 13), 0);
    EXPECT_TRUE(noCount.untouched());
    Table noResults;
    // With no results pointer only the count is checked, and it must keep its fill value 77.
    EXPECT_EQ(dmReadSymbols(&ipl, nullptr, &noResults.count, -1, 13), 0);
    EXPECT_EQ(noResults.count, kUntouchedCount);

    // Nothing carries over from one call to the next: the same image gives
    // the same table, byte for byte.
    Table again;
    ASSERT_EQ(dmReadSymbols(&ipl, again.results, &again.count, -1, 13), 0);
    EXPECT_EQ(std::memcmp(found.results, again.results, sizeof(found.results)), 0);
}

// Every byte (zero bytes too) and what the function codewords say reach the
// caller with DM_FUNCTION_CODEWORDS; without it, symbols that hold function
// codewords are not reported at all.
TEST(ReadSymbols, EveryByteAndTheFunctionCodewordsReachTheCaller) {
    const char* names[] = {"zint-zero-bytes", "zint-gs1-separator", "zint-eci-segments",
                           "zint-structapp-16-of-16", "zint-init", "zint-macro05"};
    std::vector<SymbolPlacement> placements;
    // Six fixtures on a 3 x 2 grid, column i % 3 and row i / 3; for example, i = 4 sits at (639,
    // 540) in the 1280 x 720 frame.
    for (int i = 0; i < 6; ++i) {
        placements.push_back(placeSymbol(symbolFixture(names[i]), {213.0 + 426 * (i % 3), 180.0 + 360 * (i / 3)}, 6));
    }
    FrameStyle style;
    style.width = 1280;
    style.height = 720;
    cv::Mat gray = renderFrame(style, placements).image;
    for (const int options : {13, 13 | DM_FUNCTION_CODEWORDS}) {
        SCOPED_TRACE(testing::Message() << "options " << options);
        Table table;
        ASSERT_EQ(read(gray, table, -1, options), 0);
        std::vector<std::string> found;
        for (int r = 0; r < table.count; ++r) {
            const DecodedSymbol& symbol = table.results[r];
            // The length is checked and the terminator tested before the text is taken by length,
            // so fixtures with zero bytes compare in full.
            ASSERT_GE(symbol.textLength, 0);
            ASSERT_LT(symbol.textLength, DM_TEXT_BYTES);
            EXPECT_EQ(symbol.text[symbol.textLength], '\0');
            const std::string text(symbol.text, symbol.textLength);
            for (const char* name : names) {
                const SymbolFixture& f = symbolFixture(name);
                if (f.text != text) continue;
                found.push_back(name);
                // A fixture with no listed functions is expected to describe as "]d1".
                EXPECT_EQ(describeFunctions(symbol), f.functions.empty() ? "]d1" : f.functions) << name;
            }
        }
        // Sorting makes the comparison independent of the order in which results are reported.
        std::sort(found.begin(), found.end());
        if (options & DM_FUNCTION_CODEWORDS) {
            std::vector<std::string> all(std::begin(names), std::end(names));
            std::sort(all.begin(), all.end());
            EXPECT_EQ(found, all);
        } else {
            EXPECT_EQ(found, std::vector<std::string>{"zint-zero-bytes"});
        }
    }
}

TEST(ReadSymbols, MoreThanTenSymbolsGiveTheFirstTenCandidates) {
    // Twelve different symbols; the reader stops at ten, taking them in the
    // order in which their candidates were found.
    const char* names[] = {"zint-16x16", "zint-18x18",  "zint-20x20", "zint-22x22",
                           "zint-24x24", "zint-26x26",  "dmtx-c40",   "dmtx-text",
                           "zint-8x18",  "dmtx-digits", "zint-12x26", "dmtx-base256-short"};
    std::vector<SymbolPlacement> placements;
    // Twelve fixtures on a 4 x 3 grid, column i % 4 and row i / 4; for example, i = 5 sits at
    // (480, 360).
    for (int i = 0; i < 12; ++i) {
        placements.push_back(
            placeSymbol(symbolFixture(names[i]), {160.0 + 320 * (i % 4), 120.0 + 240 * (i / 4)}, 6, 10 * i));
    }
    FrameStyle style;
    style.width = 1280;
    style.height = 720;
    const RenderedFrame frame = renderFrame(style, placements);
    cv::Mat gray = frame.image;

    // Where each symbol's candidates stand in the candidate table.
    IplImage ipl = cvIplImage(gray);
    // Binarization and candidate search run here on a context of their own, only to learn where
    // each symbol's candidates fall.
    ReaderContext* context = dmCreateContext();
    dmBinarize(&ipl, -1, 13, context);
    dmFindCandidates(&ipl, context);
    std::vector<int> firstCandidate(placements.size(), DM_MAX_CANDIDATES);
    // Walking k downward leaves firstCandidate[s] at the lowest index whose finder corner lies
    // within 8 pixels of the symbol's corner 3. A symbol with no such candidate keeps
    // DM_MAX_CANDIDATES.
    for (int k = context->candidateCount - 1; k >= 0; --k) {
        const CvPoint2D32f corner = context->candidates[k].finderCorner;
        for (size_t s = 0; s < placements.size(); ++s) {
            const cv::Point2d d = frame.corners[s][3] - cv::Point2d(corner.x, corner.y);
            if (std::hypot(d.x, d.y) < 8) firstCandidate[s] = k;
        }
    }
    dmDestroyContext(context);

    Table table;
    ASSERT_EQ(read(gray, table, -1, 13), 0);
    ASSERT_EQ(table.count, DM_MAX_RESULTS);
    int previous = -1;
    std::vector<bool> reported(placements.size(), false);
    // Each text must belong to exactly one fixture and appear once, and the first candidate
    // indices must rise strictly from one result to the next.
    for (int r = 0; r < table.count; ++r) {
        const std::string text = table.results[r].text;
        int s = 0;
        while (s < 12 && symbolFixture(names[s]).text != text) ++s;
        ASSERT_LT(s, 12) << "unknown text " << text;
        EXPECT_FALSE(reported[s]) << names[s] << " reported twice";
        reported[s] = true;
        EXPECT_GT(firstCandidate[s], previous) << names[s] << " out of candidate order";
        previous = firstCandidate[s];
    }
    // Every left-out symbol must have its first candidate after the last reported one. Together
    // with the loop above, this shows that the ten reported symbols are the ten whose candidates
    // come first.
    for (size_t s = 0; s < placements.size(); ++s) {
        if (!reported[s]) {
            EXPECT_GT(firstCandidate[s], previous) << names[s] << " left out";
        }
    }
}

}  // namespace
