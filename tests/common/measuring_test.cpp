// How the instruments score what a reader reports (bytes as encoded, or
// the text the product shows for them), and how they find the pictures whose
// texts are known.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "frame_renderer.h"
#include "image_folders.h"
#include "reading_ways.h"
#include "symbol_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Bytes with no designators, so the scoring treats them as the no-designator case below does.
ReadText plain(const std::string& bytes) { return ReadText{bytes, {}}; }

// Per the table, a found text equal to a still unmatched expected text is correct. A repeat of an
// already matched text is neither right nor wrong. Any other found text is wrong, and two equal
// expected texts need two finds.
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
        // score.expected counts every expected text, matched or not, so it equals the table's
        // size.
        const TextScore score = scoreTexts(plainTexts(c.found), c.expected);
        EXPECT_EQ(score.expected, static_cast<int>(c.expected.size()));
        // The number found is streamed so that a failure names its row.
        EXPECT_EQ(score.correct, c.correct) << c.found.size() << " found";
        EXPECT_EQ(score.wrong, c.wrong) << c.found.size() << " found";
    }
}

// Each read pairs bytes with designators, written as number and byte offset, as the row names
// show. An expected text is right when it equals the transcoded UTF-8 or the bytes unchanged. With
// designators out of order, only the unchanged bytes still match.
TEST(TextScoring, BytesTranscodedPerEciMatchTheirUtf8) {
    struct Case {
        const char* what;
        ReadText read;
        std::string expected;
        bool right;
    } cases[] = {
        {"ISO-8859-1, then ISO-8859-5 from byte 1", {"\xb6\xb6", {{7, 1}}}, "\xc2\xb6\xd0\x96", true},
        {"the same bytes as encoded", {"\xb6\xb6", {{7, 1}}}, "\xb6\xb6", true},
        {"no designator: ISO-8859-1", plain("caf\xe9"), "caf\xc3\xa9", true},
        {"UTF-8 stays as it is", {"Gr\xc3\xbc\xc3\x9f" "e", {{26, 0}}}, "Gr\xc3\xbc\xc3\x9f" "e", true},
        {"Shift JIS after ASCII", {"a\x93\xfa", {{20, 1}}}, "a\xe6\x97\xa5", true},
        {"UTF-16BE", {std::string("\x00" "A\x04\x16", 4), {{25, 0}}}, "A\xd0\x96", true},
        {"two designators at one byte: the later holds", {"\xb6", {{999999, 0}, {7, 0}}}, "\xd0\x96", true},
        {"binary data kept", {"\xff", {{899, 0}}}, "\xff", true},
        {"wrong set's reading", {"\xb6\xb6", {{7, 1}}}, "\xc2\xb6\xc2\xb6", false},
        {"no character set for the number", {"\xb6", {{999999, 0}}}, "\xc2\xb6", false},
        {"not valid UTF-8", {"\xff", {{26, 0}}}, "\xc3\xbf", false},
        {"designator past the end", {"ab", {{7, 5}}}, "ab\xc2", false},
        {"designators out of order", {"abc", {{7, 2}, {26, 1}}}, "abc", true},  // as encoded
        {"designators out of order, transcoded", {"ab\xb6", {{7, 2}, {26, 1}}}, "ab\xd0\x96", false},
    };
    for (const Case& c : cases) {
        // textMatches and scoreTexts must agree: a right row scores no wrong text, a wrong row
        // exactly one.
        EXPECT_EQ(textMatches(c.read, c.expected), c.right) << c.what;
        EXPECT_EQ(scoreTexts({c.read}, {c.expected}).wrong, c.right ? 0 : 1) << c.what;
    }
}

// Real ECI symbols from zint, rendered into camera frames and read the fit
// way: the reader gives the bytes as encoded with their designators, and the
// scoring takes the UTF-8 form of their text as right, and a near miss not.
TEST(TextScoring, ZintEciSymbolsReadAsTheirUtf8Text) {
    // nearMiss is a text close to the right one, such as an unaccented form or a shorter or
    // partial one, and must score as wrong.
    struct Case {
        const char* fixture;
        std::string utf8, nearMiss;
    } cases[] = {
        {"zint-eci-3", "caf\xc3\xa9", "cafe"},
        {"zint-eci-cyrillic", "\xd0\x96\xd1\x83\xd0\xba", "\xd0\x96\xd1\x83"},
        {"zint-eci-shift-jis", "a\xe6\x97\xa5\xe6\x9c\xac", "a\x93\xfa"},
    };
    for (const Case& c : cases) {
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        // Mild blur and noise, with one symbol in the frame, so exactly one read is expected.
        style.blurSigma = 0.8;
        style.noiseSigma = 3;
        const cv::Mat gray = renderFrame(style, {placeSymbol(f, {320, 240}, 6, 25)}).image;
        const std::vector<ReadText> texts = readTextsOf(readWithWay(gray, ReadingWay::Fit));
        // One read is required before texts[0] is used.
        ASSERT_EQ(texts.size(), 1u) << c.fixture;
        // Hex output shows which byte differs when the read bytes are not the fixture's encoded
        // text.
        EXPECT_EQ(hexOf(texts[0].bytes), hexOf(f.text)) << c.fixture << ": bytes as encoded";
        // The designators are what let the scoring transcode the bytes, so without them the UTF-8
        // text could not match.
        ASSERT_FALSE(texts[0].eci.empty()) << c.fixture;
        const TextScore right = scoreTexts(texts, {c.utf8});
        EXPECT_EQ(right.correct, 1) << c.fixture;
        EXPECT_EQ(right.wrong, 0) << c.fixture;
        EXPECT_EQ(scoreTexts(texts, {c.nearMiss}).wrong, 1) << c.fixture;
    }
}

TEST(ImageFolders, ListsPicturesWithTheirBytesAndFacts) {
    char pattern[] = "/tmp/kelvrane-image-folder-XXXXXX";
    // mkdtemp fills in the Xs in place, so pattern then names the created folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    // The pictures are empty files: listing looks only at names, never at image content.
    write("b.png", "");
    write("b.txt", "caf\xc3\xa9\x1d");
    write("a.png", "");
    // The length is given explicitly so that the NUL is kept.
    write("a.bin", std::string("\x00\xff", 2));
    write("c.png", "");  // nothing says what it holds
    write("d.png", "");
    write("d.txt", "D");
    write("d.result.txt", "isMirrored=true\ncontentType=GS1\n");
    // A .txt without a .png beside it is never looked at.
    write("notes.txt", "not a picture");

    std::vector<ImageCase> cases;
    std::vector<std::string> unlabelled;
    std::string reason;
    ASSERT_TRUE(listImageFolder(dir.string(), &cases, &unlabelled, &reason)) << reason;
    // c has no expected file and notes.txt is not a picture, which leaves a, b and d in name
    // order, whatever order they were written in.
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0].name, "a");
    EXPECT_EQ(cases[0].expected, std::string("\x00\xff", 2));
    EXPECT_EQ(cases[0].imagePath, (dir / "a.png").string());
    EXPECT_FALSE(cases[0].text);
    EXPECT_EQ(cases[1].expected, "caf\xc3\xa9\x1d");
    EXPECT_TRUE(cases[1].text);
    EXPECT_TRUE(cases[1].facts.empty());
    // The trailing newline adds no empty fact.
    EXPECT_EQ(cases[2].facts, (std::vector<std::string>{"isMirrored=true", "contentType=GS1"}));
    EXPECT_EQ(unlabelled, std::vector<std::string>{"c"});

    cases.clear();
    // A missing folder fails to list, giving false and a reason.
    EXPECT_FALSE(listImageFolder((dir / "missing").string(), &cases, &unlabelled, &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(dir);
}

TEST(ImageFolders, APathNamesAFolderOfPicturesOrAFolderOfSuchFolders) {
    char pattern[] = "/tmp/kelvrane-picture-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    // empty and notes hold no .png, so neither may appear in the result.
    for (const char* dir : {"b-photos", "a-generated", "empty", "notes"}) fs::create_directory(root / dir);
    std::ofstream(root / "b-photos" / "x.png") << "";
    std::ofstream(root / "a-generated" / "y.png") << "";
    std::ofstream(root / "notes" / "z.txt") << "";

    std::vector<std::string> folders;
    std::string reason;
    ASSERT_TRUE(pictureFolders(root.string(), &folders, &reason)) << reason;
    // Name order puts a-generated first, although b-photos is listed first above.
    EXPECT_EQ(folders, (std::vector<std::string>{(root / "a-generated").string(), (root / "b-photos").string()}));
    ASSERT_TRUE(pictureFolders((root / "b-photos").string(), &folders, &reason)) << reason;
    // A folder that holds pictures is returned alone.
    EXPECT_EQ(folders, std::vector<std::string>{(root / "b-photos").string()});
    ASSERT_TRUE(pictureFolders((root / "empty").string(), &folders, &reason)) << reason;
    // With no pictures in it or directly below it, the result is true and empty.
    EXPECT_TRUE(folders.empty());
    EXPECT_FALSE(pictureFolders((root / "missing").string(), &folders, &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(root);
}

TEST(ImageFolders, TheEnvironmentNamesTheOutsidePictures) {
    char pattern[] = "/tmp/kelvrane-images-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The last argument 1 overwrites any value already set.
    ASSERT_EQ(setenv("KELVRANE_IMAGES_DIR", pattern, 1), 0);
    EXPECT_EQ(outsideImagesDir(), pattern);
    fs::remove(pattern);
    EXPECT_EQ(outsideImagesDir(), "");  // a folder that is not there is no folder
    // Unset so that later tests in the process get the build's value again.
    unsetenv("KELVRANE_IMAGES_DIR");
}

}  // namespace
