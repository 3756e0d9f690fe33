// Whatever the sweep way reads, DM_FIT_FINDER reads too, with the same
// text, and it reads no wrong text: over part of the read-rate grid, every
// size in every rotation (part of it), the committed samples, and the
// pictures from outside the project (KELVRANE_IMAGES_DIR), whose expected
// texts a read matches by its bytes or by the text shown for them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_sets.h"
#include "image_folders.h"
#include "read_tool.h"
#include "reading_ways.h"

namespace {

namespace fs = std::filesystem;

#if KELVRANE_SMALL_TEST_SETS
constexpr size_t kGridStride = 40;  // sanitizer and debug builds read ten times slower
constexpr size_t kSizesStride = 30;
#else
constexpr size_t kGridStride = 8;
constexpr size_t kSizesStride = 6;
#endif

// Whether a read is right for an expected text.
using Matcher = bool (*)(const ReadText& text, const std::string& expected);

bool anyMatches(const std::vector<ReadText>& texts, const std::string& expected, Matcher matches) {
    for (const ReadText& text : texts)
        if (matches(text, expected)) return true;
    return false;
}

// Reads gray both ways; every expected text the sweep way got must come from
// the fit way too, and every text of the fit way must be right. describe
// names the picture in failure messages.
void expectFitAgrees(const cv::Mat& gray, const std::set<std::string>& expected, const std::string& describe,
                     Matcher matches) {
    const std::vector<ReadText> fit = readTextsOf(readWithWay(gray, ReadingWay::Fit));
    const std::vector<ReadText> sweep = readTextsOf(readWithWay(gray, ReadingWay::Sweep));
    for (const ReadText& text : fit) {
        const bool right = std::any_of(expected.begin(), expected.end(),
                                       [&](const std::string& e) { return matches(text, e); });
        EXPECT_TRUE(right) << describe << ": fit way read a wrong text, hex " << hexOf(text.bytes);
    }
    for (const std::string& e : expected) {
        if (anyMatches(sweep, e, matches) && !anyMatches(fit, e, matches))
            ADD_FAILURE() << describe << ": the sweep way read \"" << escapeText(e) << "\", the fit way did not";
    }
}

// The samples' expected texts are written as kelvrane-read prints them.
bool matchesPrinted(const ReadText& text, const std::string& expected) {
    std::vector<kelvrane::Eci> eci;
    for (const EciDesignator& e : text.eci) eci.push_back({e.number, e.position});
    return kelvrane::printableText(text.bytes, eci) == expected;
}

void expectAgreementOn(const std::string& setName, size_t stride) {
    FrameSet set;
    ASSERT_TRUE(buildFrameSet(setName, defaultGrid(), 0, &set));
    for (size_t i = 0; i < set.cases.size(); i += stride) {
        const FrameCase& c = set.cases[i];
        const SymbolPlacement& s = c.symbols[0];
        expectFitAgrees(renderCase(c).image, {c.fixtures[0]->text},
                        setName + " " + c.fixtures[0]->name + " at " + std::to_string(s.modulePixels) +
                            " px/module, seed " + std::to_string(c.style.seed),
                        textMatches);
    }
}

// A picture loaded as kelvrane-read loads it, in gray.
cv::Mat loadGray(const std::string& path) {
    LoadedImage image;
    std::string reason;
    if (!loadImage(path, &image, &reason)) {
        ADD_FAILURE() << "cannot read " << path << ": " << reason;
        return cv::Mat();
    }
    const cv::Mat gray = cv::cvarrToMat(image.gray).clone();
    releaseLoadedImage(&image);
    return gray;
}

TEST(FitWayAgreement, GridAndSizes) {
    expectAgreementOn("grid", kGridStride);
    expectAgreementOn("sizes", kSizesStride);
}

TEST(FitWayAgreement, Samples) {
    // samples.txt: FILE<TAB>TEXT as kelvrane-read prints it.
    const fs::path dir = KELVRANE_SAMPLES_DIR;
    std::ifstream list(dir / "samples.txt");
    ASSERT_TRUE(list) << "no samples.txt in " << dir;
    std::map<std::string, std::set<std::string>> expected;
    for (std::string line; std::getline(list, line);) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        expected[line.substr(0, tab)].insert(line.substr(tab + 1));
    }
    ASSERT_FALSE(expected.empty());
    for (const auto& [file, texts] : expected) {
        const cv::Mat gray = loadGray((dir / file).string());
        if (!gray.empty()) expectFitAgrees(gray, texts, file, matchesPrinted);
    }
}

TEST(FitWayAgreement, PicturesFromOutside) {
    const std::string root = outsideImagesDir();
    if (root.empty()) GTEST_SKIP() << "no pictures from outside the project: set KELVRANE_IMAGES_DIR to their folder";
    std::vector<std::string> folders;
    std::string reason;
    ASSERT_TRUE(pictureFolders(root, &folders, &reason)) << reason;
    ASSERT_FALSE(folders.empty()) << root << " holds no folders of pictures";
    for (const std::string& folder : folders) {
        std::vector<ImageCase> cases;
        std::vector<std::string> unlabelled;
        ASSERT_TRUE(listImageFolder(folder, &cases, &unlabelled, &reason)) << reason;
        for (const ImageCase& c : cases) {
            const cv::Mat gray = loadGray(c.imagePath);
            if (!gray.empty()) expectFitAgrees(gray, {c.expected}, c.imagePath, textMatches);
        }
    }
}

}  // namespace
