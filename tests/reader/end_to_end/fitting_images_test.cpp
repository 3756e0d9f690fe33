// Pictures nobody here made (the configured folder of outside pictures,
// when it is there): the edge-fitting way reads each in-scope one with its
// expected text and gives no other text. Symbols with function codewords
// (GS1, ECI, reader programming), which the text stage does not decode, and
// the 144 x 144 symbol written block after block are out of scope.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "image_folders.h"
#include "reader/reader.h"
#include "symbol_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void expectImagesRead(const char* folder, const std::vector<std::string>& names) {
    const fs::path dir = outsideImagesDir();
    if (dir.empty()) GTEST_SKIP() << "no folder of outside pictures (KELVRANE_IMAGES_DIR)";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path image = dir / folder / (name + ".png");
        ASSERT_TRUE(fs::exists(image));
        const std::string expected = fileBytes(dir / folder / (name + ".txt"));
        cv::Mat gray = cv::imread(image.string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(gray.empty());
        IplImage ipl = cvIplImage(gray);
        DecodedSymbol results[DM_MAX_RESULTS];
        int count = 0;
        ASSERT_EQ(dmReadSymbols(&ipl, results, &count, -1, DM_FIT_FINDER), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(hexOf(results[0].text), hexOf(expected));
    }
}

TEST(FittingImages, GeneratedSymbolsAndEdgeCases) {
    expectImagesRead("datamatrix-1",
                     {"#378", "0123456789", "C40", "EDIFACT", "GUID", "HelloWorld_Text_L_Kaywa",
                      "HelloWorld_Text_L_Kaywa_1_error_byte", "HelloWorld_Text_L_Kaywa_2_error_byte",
                      "HelloWorld_Text_L_Kaywa_3_error_byte", "HelloWorld_Text_L_Kaywa_4_error_byte", "X12",
                      "abcd-18x8", "abcd-26x12", "abcd-32x8", "abcd-36x12-mirrored", "abcd-36x12", "abcd-36x16",
                      "abcd-48x16", "abcd-52x52-IDAutomation", "abcd-52x52", "abcdefg-64x64", "abcdefg", "distorted",
                      "mod-size-1", "zxing_URL_L_Kayway"});
}

TEST(FittingImages, RealPhotos) {
    // The three vials carry GS1 data behind a function codeword: they are
    // sampled right but their text is not decoded yet.
    expectImagesRead("datamatrix-5", {"issue1063", "issue1072-left"});
}

}  // namespace
