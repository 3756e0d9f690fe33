// How the instruments score what a reader reports, and how they find the
// pictures whose texts are known.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "image_folders.h"
#include "reading_ways.h"

namespace {

namespace fs = std::filesystem;

TEST(TextScoring, EachExpectedTextMatchesOnceAndEveryOtherTextIsWrong) {
    struct Case {
        std::vector<std::string> found, expected;
        int correct, wrong;
    } cases[] = {
        {{}, {"a"}, 0, 0},
        {{"a"}, {"a"}, 1, 0},
        {{"a", "a"}, {"a"}, 1, 0},       // the same symbol reported twice is not wrong
        {{"b"}, {"a"}, 0, 1},
        {{"a", "b"}, {"a"}, 1, 1},       // right and wrong together
        {{"x"}, {}, 0, 1},               // a text where there is no symbol
        {{"a", "a"}, {"a", "a"}, 2, 0},  // two symbols with one text
        {{std::string("a\0b", 3)}, {"a"}, 0, 1},
    };
    for (const Case& c : cases) {
        const TextScore score = scoreTexts(c.found, c.expected);
        EXPECT_EQ(score.expected, static_cast<int>(c.expected.size()));
        EXPECT_EQ(score.correct, c.correct) << c.found.size() << " found";
        EXPECT_EQ(score.wrong, c.wrong) << c.found.size() << " found";
    }
}

TEST(ImageFolders, ListsPicturesWithTheirBytesAndFacts) {
    char pattern[] = "/tmp/kelvrane-image-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    write("b.png", "");
    write("b.txt", "caf\xc3\xa9\x1d");
    write("a.png", "");
    write("a.bin", std::string("\x00\xff", 2));
    write("c.png", "");  // nothing says what it holds
    write("d.png", "");
    write("d.txt", "D");
    write("d.result.txt", "isMirrored=true\ncontentType=GS1\n");
    write("notes.txt", "not a picture");

    std::vector<ImageCase> cases;
    std::vector<std::string> unlabelled;
    std::string reason;
    ASSERT_TRUE(listImageFolder(dir.string(), &cases, &unlabelled, &reason)) << reason;
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0].name, "a");
    EXPECT_EQ(cases[0].expected, std::string("\x00\xff", 2));
    EXPECT_EQ(cases[0].imagePath, (dir / "a.png").string());
    EXPECT_EQ(cases[1].expected, "caf\xc3\xa9\x1d");
    EXPECT_TRUE(cases[1].facts.empty());
    EXPECT_EQ(cases[2].facts, (std::vector<std::string>{"isMirrored=true", "contentType=GS1"}));
    EXPECT_EQ(unlabelled, std::vector<std::string>{"c"});

    cases.clear();
    EXPECT_FALSE(listImageFolder((dir / "missing").string(), &cases, &unlabelled, &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(dir);
}

TEST(ImageFolders, TheEnvironmentNamesTheOutsidePictures) {
    char pattern[] = "/tmp/kelvrane-images-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(setenv("KELVRANE_IMAGES_DIR", pattern, 1), 0);
    EXPECT_EQ(outsideImagesDir(), pattern);
    fs::remove(pattern);
    EXPECT_EQ(outsideImagesDir(), "");  // a folder that is not there is no folder
    unsetenv("KELVRANE_IMAGES_DIR");
}

}  // namespace
