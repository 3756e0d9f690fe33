// Whatever the specified passes read, DM_FIT_FINDER reads too, with the same
// text, and it reads no wrong text: over part of the read-rate grid, every
// size in every rotation (part of it), the committed samples, and the
// pictures from outside the project (KELVRANE_IMAGES_DIR).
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

// Reads gray both ways; every text the specified passes got right must come
// from the fit way too, and every text of the fit way must be right.
// describe names the picture in failure messages; shown maps a text to the
// form it is expected in (escaped for the samples, raw otherwise).
void expectFitAgrees(const cv::Mat& gray, const std::set<std::string>& expected, const std::string& describe,
                     std::string (*shown)(const std::string&)) {
    std::set<std::string> fit;
    for (const std::string& text : textsOf(readWithWay(gray, ReadingWay::Fit))) {
        fit.insert(shown(text));
        EXPECT_TRUE(expected.count(shown(text))) << describe << ": fit way read a wrong text, hex " << hexOf(text);
    }
    for (const std::string& text : textsOf(readWithWay(gray, ReadingWay::Specified))) {
        if (expected.count(shown(text)) && !fit.count(shown(text)))
            ADD_FAILURE() << describe << ": the specified passes read \"" << escapeText(text)
                          << "\", the fit way did not";
    }
}

std::string raw(const std::string& text) { return text; }

void expectAgreementOn(const std::string& setName, size_t stride) {
    FrameSet set;
    ASSERT_TRUE(buildFrameSet(setName, defaultGrid(), 0, &set));
    for (size_t i = 0; i < set.cases.size(); i += stride) {
        const FrameCase& c = set.cases[i];
        const SymbolPlacement& s = c.symbols[0];
        expectFitAgrees(renderCase(c).image, {c.fixtures[0]->text},
                        setName + " " + c.fixtures[0]->name + " at " + std::to_string(s.modulePixels) +
                            " px/module, seed " + std::to_string(c.style.seed),
                        raw);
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
    // samples.txt: FILE<TAB>TEXT as kelvrane-read prints it, escaped.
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
        if (!gray.empty()) expectFitAgrees(gray, texts, file, escapeText);
    }
}

TEST(FitWayAgreement, PicturesFromOutside) {
    const std::string root = outsideImagesDir();
    if (root.empty()) GTEST_SKIP() << "no pictures from outside the project: set KELVRANE_IMAGES_DIR to their folder";
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        if (entry.is_directory()) folders.push_back(entry.path());
    ASSERT_FALSE(folders.empty()) << root << " holds no folders of pictures";
    for (const fs::path& folder : folders) {
        std::vector<ImageCase> cases;
        std::vector<std::string> unlabelled;
        std::string reason;
        ASSERT_TRUE(listImageFolder(folder.string(), &cases, &unlabelled, &reason)) << reason;
        for (const ImageCase& c : cases) {
            const cv::Mat gray = loadGray(c.imagePath);
            if (!gray.empty()) expectFitAgrees(gray, {c.expected}, c.imagePath, raw);
        }
    }
}

}  // namespace
