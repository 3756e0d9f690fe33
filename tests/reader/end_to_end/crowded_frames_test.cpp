// Frames of many symbols: every symbol comes back once, with its text and its
// corners, in reading order, from kelvrane::read, kelvrane-read's reading and
// the C entry for all results; dmReadSymbols still fills its table of ten.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "frame_renderer.h"
#include "frame_sets.h"
#include "read_tool.h"
#include "reader/kelvrane.h"
#include "reader/reader.h"
#include "symbol_fixtures.h"

namespace {

struct Reported {
    std::string bytes;
    CvPoint corners[4];
};

// For each placed symbol, how many reports hold its text with corners
// within one of its modules; texts that are no placed symbol's go to *stray.
std::vector<int> timesRead(const FrameCase& c, const RenderedFrame& frame, const std::vector<Reported>& reported,
                           std::vector<std::string>* stray) {
    std::vector<int> times(c.symbols.size(), 0);
    for (const Reported& r : reported) {
        bool known = false;
        for (size_t k = 0; k < c.symbols.size(); ++k) {
            if (r.bytes != c.fixtures[k]->text) continue;
            known = true;
            if (matchesCorners(frame.corners[k], r.corners, c.symbols[k].modulePixels)) ++times[k];
        }
        if (!known) stray->push_back(hexOf(r.bytes));
    }
    return times;
}

std::vector<Reported> reportedBy(const std::vector<kelvrane::Symbol>& symbols) {
    std::vector<Reported> out;
    for (const kelvrane::Symbol& s : symbols) {
        Reported r{s.bytes, {}};
        for (int k = 0; k < 4; ++k) r.corners[k] = cvPoint(s.corners[k].x, s.corners[k].y);
        out.push_back(r);
    }
    return out;
}

std::vector<Reported> reportedBy(const DecodedSymbol* symbols, int count) {
    std::vector<Reported> out;
    for (int i = 0; i < count; ++i) {
        Reported r{std::string(symbols[i].text, static_cast<size_t>(dmTextLength(symbols[i]))), {}};
        std::copy(symbols[i].corners, symbols[i].corners + 4, r.corners);
        out.push_back(r);
    }
    return out;
}

void expectEachOnce(const FrameCase& c, const RenderedFrame& frame, const std::vector<Reported>& reported) {
    std::vector<std::string> stray;
    const std::vector<int> times = timesRead(c, frame, reported, &stray);
    EXPECT_EQ(reported.size(), c.symbols.size());
    for (size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], 1) << c.fixtures[k]->name;
    EXPECT_TRUE(stray.empty()) << stray.size() << " texts of no symbol, the first " << stray.front();
}

std::string textsOf(const std::vector<kelvrane::Symbol>& symbols) {
    std::string out;
    for (const kelvrane::Symbol& s : symbols) out += s.bytes + "\n";
    return out;
}

}  // namespace

// A sheet of 60 labels and a rack of 96 tubes (1920 x 1080, 12 x 12 to
// 18 x 18 at 3-6 px/module, any turn, the sheet tilted): more than any fixed
// table, every symbol once.
TEST(CrowdedFrames, SheetsOfSixtyAndNinetySixReadWholeEachSymbolOnce) {
    for (int count : {60, 96}) {
        SCOPED_TRACE(testing::Message() << count << " symbols");
        const FrameCase c = sheetOfSymbols(count);
        ASSERT_EQ(c.symbols.size(), static_cast<size_t>(count));
        const RenderedFrame frame = renderCase(c);
        const std::vector<kelvrane::Symbol> symbols = kelvrane::read(frame.image);
        expectEachOnce(c, frame, reportedBy(symbols));

        // kelvrane-read's reading of a file: the same symbols in the same order.
        cv::Mat gray = frame.image.clone();
        IplImage header = cvIplImage(gray);
        FrameReading tool;
        readFrame(&header, &tool);
        ASSERT_FALSE(tool.failed);
        ASSERT_EQ(tool.symbols.size(), symbols.size());
        for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(symbolText(tool.symbols[i]), symbols[i].bytes);
    }
}

// dmReadAllSymbols: a count alone, a table too small (the first of them, the
// rest of the table untouched), one large enough; errors write nothing;
// dmReadSymbols gives ten of them, its table as it always was.
TEST(CrowdedFrames, TheEntryForAllResultsFillsTheCallersTableAndSaysHowManyThereWere) {
    const FrameCase c = crowdedFrame(16, 1280, 720, 7);
    RenderedFrame frame = renderCase(c);
    IplImage image = cvIplImage(frame.image);

    int count = -1;
    ASSERT_EQ(dmReadAllSymbols(&image, nullptr, 0, &count, -1, DM_CAMERA_OPTIONS), 0);
    ASSERT_EQ(count, 16);

    std::vector<DecodedSymbol> all(20);
    int allCount = 0;
    ASSERT_EQ(dmReadAllSymbols(&image, all.data(), static_cast<int>(all.size()), &allCount, -1, DM_CAMERA_OPTIONS), 0);
    ASSERT_EQ(allCount, 16);
    expectEachOnce(c, frame, reportedBy(all.data(), allCount));
    EXPECT_EQ(textsOf(kelvrane::read(frame.image)), [&] {
        std::string out;
        for (int i = 0; i < allCount; ++i) out += std::string(all[i].text, static_cast<size_t>(all[i].textLength)) + "\n";
        return out;
    }());

    std::vector<DecodedSymbol> few(6);
    std::memset(static_cast<void*>(few.data()), 0x5a, sizeof(DecodedSymbol) * few.size());
    int fewCount = 0;
    ASSERT_EQ(dmReadAllSymbols(&image, few.data(), 5, &fewCount, -1, DM_CAMERA_OPTIONS), 0);
    EXPECT_EQ(fewCount, 16);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&few[i], &all[i], sizeof(DecodedSymbol)), 0) << i;
    EXPECT_EQ(few[5].textLength, 0x5a5a5a5a);

    // Errors: a negative capacity, a null table with room claimed, no image.
    int untouched = 1234;
    EXPECT_EQ(dmReadAllSymbols(&image, few.data(), -1, &untouched, -1, DM_CAMERA_OPTIONS), -1);
    EXPECT_EQ(dmReadAllSymbols(&image, nullptr, 3, &untouched, -1, DM_CAMERA_OPTIONS), -1);
    EXPECT_EQ(dmReadAllSymbols(nullptr, few.data(), 5, &untouched, -1, DM_CAMERA_OPTIONS), -1);
    EXPECT_EQ(untouched, 1234);
    EXPECT_EQ(std::memcmp(&few[0], &all[0], sizeof(DecodedSymbol)), 0);

    // The table of ten: ten different symbols of the frame, in reading order.
    DecodedSymbol ten[DM_MAX_RESULTS];
    int tenCount = 0;
    ASSERT_EQ(dmReadSymbols(&image, ten, &tenCount, -1, DM_CAMERA_OPTIONS), 0);
    ASSERT_EQ(tenCount, DM_MAX_RESULTS);
    std::vector<std::string> stray;
    const std::vector<int> times = timesRead(c, frame, reportedBy(ten, tenCount), &stray);
    EXPECT_EQ(std::count(times.begin(), times.end(), 1), DM_MAX_RESULTS);
    EXPECT_TRUE(stray.empty());
}

// A page of 3 lines of 5, the page turned a little so that each line slopes,
// and the sizes mixed: kelvrane::read lists them line by line, left to right.
TEST(CrowdedFrames, SymbolsComeInReadingOrder) {
    const std::vector<SymbolFixture>& labels = crowdFixtures();
    FrameStyle style;
    style.width = 1280;
    style.height = 720;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    std::vector<SymbolPlacement> placements;
    std::string expected;
    for (int line = 0; line < 3; ++line)
        for (int i = 0; i < 5; ++i) {
            // Every fifth label: all four sizes over the page.
            const SymbolFixture& f = labels[static_cast<size_t>(5 * (5 * line + i) % labels.size())];
            const cv::Point2d centre(150.0 + 240 * i, 130.0 + 220 * line + 12 * i);
            placements.push_back(placeSymbol(f, centre, 5, 3 + 40.0 * i));
            expected += f.text + "\n";
        }
    const RenderedFrame frame = renderFrame(style, placements);
    EXPECT_EQ(textsOf(kelvrane::read(frame.image)), expected);
}

// A symbol found again by another pass or another of its regions is reported
// once; two symbols whose quiet zones touch are both reported.
TEST(CrowdedFrames, EachSymbolOnceWhicheverPassFindsIt) {
    struct Case {
        const char* what;
        FrameStyle style;
        std::vector<SymbolPlacement> placements;
    };
    const std::vector<SymbolFixture>& labels = crowdFixtures();
    std::vector<Case> cases;
    {
        // Quiet zones of one module, touching.
        Case c{"side by side, quiet zones touching", FrameStyle(), {}};
        for (int i = 0; i < 4; ++i) {
            SymbolPlacement s = placeSymbol(labels[static_cast<size_t>(60 + i)], {200.0 + 92 * (i % 2), 180.0 + 92 * (i / 2)}, 5);
            s.quietModules = 1;
            c.placements.push_back(s);
        }
        cases.push_back(c);
    }
    {
        // Modules of two and a half pixels: read from enlarged crops, beside
        // ones read at the frame's own scale.
        Case c{"small modules among larger ones", FrameStyle(), {}};
        for (int i = 0; i < 6; ++i)
            c.placements.push_back(placeSymbol(labels[static_cast<size_t>(10 + 13 * i)],
                                               {110.0 + 200 * (i % 3), 140.0 + 200 * (i / 3)}, i % 2 ? 2.5 : 5, 20.0 * i));
        c.style.blurSigma = 0.6;
        cases.push_back(c);
    }
    {
        // Light on dark: read from the negative, dark regions and light ones.
        Case c{"printed light on dark", FrameStyle(), {}};
        std::swap(c.style.dark, c.style.light);
        for (int i = 0; i < 4; ++i)
            c.placements.push_back(placeSymbol(labels[static_cast<size_t>(30 + 5 * i)],
                                               {170.0 + 300 * (i % 2), 130.0 + 220 * (i / 2)}, i % 2 ? 3 : 5, 33.0 * i));
        c.style.blurSigma = 0.6;
        cases.push_back(c);
    }
    {
        // Modules of 30 pixels: traced in the reduced copy.
        Case c{"a close-up", FrameStyle(), {placeSymbol(labels[95], {640, 360}, 30, 10)}};
        c.style.width = 1280;
        c.style.height = 720;
        c.style.blurSigma = 2;
        cases.push_back(c);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FrameCase c;
        c.style = k.style;
        c.symbols = k.placements;
        for (const SymbolPlacement& s : k.placements)
            for (const SymbolFixture& f : labels)
                if (f.modules == s.modules) c.fixtures.push_back(&f);
        ASSERT_EQ(c.fixtures.size(), c.symbols.size());
        const RenderedFrame frame = renderCase(c);
        expectEachOnce(c, frame, reportedBy(kelvrane::read(frame.image)));
    }
}
