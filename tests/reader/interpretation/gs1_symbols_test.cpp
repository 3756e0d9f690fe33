// GS1 symbols made by zint (tests/data/gs1/symbols.txt), each drawn in a
// camera-like frame and read with kelvrane::read: valid data of each kind of
// AI comes out in its human-readable form, invalid data as the reason and
// the byte where its element starts. And the GS1 pictures from outside the
// project (the configured folder, when it is there) read in their
// human-readable form.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "frame_renderer.h"
#include "image_folders.h"
#include "reader/kelvrane.h"
#include "symbol_fixtures.h"

namespace {

struct Expected {
    const char* fixture;
    const char* humanReadable;  // "" when the data is invalid
    const char* error;          // "" when it is valid
};

const Expected kExpected[] = {
    {"gs1-fixed-date-variable", "(01)09506000134352(17)201225(10)ABC123", ""},
    {"gs1-newest-ai-8014", "(01)09506000134352(8014)0614141ABC4V(21)X1", ""},
    {"gs1-check-character-pair-8013", "(8013)1987654Ad4X4bL5ttr2310c2K", ""},
    {"gs1-date-time-day-zero", "(01)09506000134352(7003)2512312359(11)250200", ""},
    {"gs1-codes-and-iban", "(415)9501101530003(8020)REF42(3911)9781234(8007)GB82WEST12345698765432", ""},
    {"gs1-fixed-length-with-separator", "(8006)095060001343520102(10)LOT", ""},
    {"gs1-optional-component", "(01)09506000134352(7007)201225201231(3103)000500", ""},
    {"gs1-wrong-check-digit", "", "wrong check digit at byte 0"},
    {"gs1-wrong-check-character-pair", "", "wrong check digit at byte 16"},
    {"gs1-bad-date", "", "no such date or time at byte 16"},
    {"gs1-unknown-country", "", "unknown code at byte 16"},
    {"gs1-missing-required-ai", "", "required application identifier missing at byte 0"},
    {"gs1-excluded-pair", "", "application identifiers that exclude each other at byte 26"},
};

const std::vector<SymbolFixture>& gs1Fixtures() {
    static const std::vector<SymbolFixture> fixtures = [] {
        std::vector<SymbolFixture> out;
        std::string reason;
        if (!readSymbolFixtures(testDataDir() + "/gs1/symbols.txt", &out, &reason)) ADD_FAILURE() << reason;
        return out;
    }();
    return fixtures;
}

TEST(Gs1Symbols, EachReadsAsItsHumanReadableFormOrTheReasonItIsInvalid) {
    ASSERT_EQ(gs1Fixtures().size(), sizeof kExpected / sizeof kExpected[0]) << "a fixture without expectations";
    FrameStyle style;
    style.blurSigma = 0.8;
    style.noiseSigma = 4;
    for (size_t i = 0; i < gs1Fixtures().size(); ++i) {
        const SymbolFixture& fixture = gs1Fixtures()[i];
        const Expected& expected = kExpected[i];
        SCOPED_TRACE(fixture.name);
        ASSERT_EQ(fixture.name, expected.fixture);
        style.seed = static_cast<unsigned>(i + 1);
        const cv::Mat frame = renderFrame(style, {placeSymbol(fixture, {320, 240}, 5, 15.0 * i)}).image;
        const std::vector<kelvrane::Symbol> symbols = kelvrane::read(frame);
        ASSERT_EQ(symbols.size(), 1u);
        const kelvrane::Symbol& s = symbols[0];
        EXPECT_EQ(hexOf(s.bytes), hexOf(fixture.text));
        EXPECT_TRUE(s.gs1);
        EXPECT_EQ(s.gs1HumanReadable, expected.humanReadable);
        EXPECT_EQ(s.gs1Error, expected.error);
    }
}

// The text without separators and parentheses: what the human-readable form
// must hold besides the parentheses around each AI.
std::string withoutMarks(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\x1d' || c == '(' || c == ')'; }),
               text.end());
    return text;
}

TEST(Gs1Symbols, OutsidePicturesOfGs1DataReadInTheirHumanReadableForm) {
    const std::string root = outsideImagesDir();
    if (root.empty()) GTEST_SKIP() << "no folder of outside pictures (KELVRANE_IMAGES_DIR)";
    std::vector<std::string> folders;
    std::string reason;
    ASSERT_TRUE(pictureFolders(root, &folders, &reason)) << reason;
    int seen = 0;
    for (const std::string& folder : folders) {
        std::vector<ImageCase> cases;
        std::vector<std::string> unlabelled;
        ASSERT_TRUE(listImageFolder(folder, &cases, &unlabelled, &reason)) << reason;
        for (const ImageCase& c : cases) {
            if (std::find(c.facts.begin(), c.facts.end(), "contentType=GS1") == c.facts.end()) continue;
            SCOPED_TRACE(c.imagePath);
            ++seen;
            const std::vector<kelvrane::Symbol> symbols = kelvrane::read(cv::imread(c.imagePath));
            ASSERT_EQ(symbols.size(), 1u);
            EXPECT_EQ(hexOf(symbols[0].bytes), hexOf(c.expected));
            EXPECT_EQ(symbols[0].gs1Error, "");
            EXPECT_EQ(symbols[0].gs1HumanReadable.substr(0, 1), "(");
            EXPECT_EQ(withoutMarks(symbols[0].gs1HumanReadable), withoutMarks(c.expected));
        }
    }
    if (seen == 0) GTEST_SKIP() << "no GS1 picture in " << root;
}

}  // namespace
