// kelvrane::read: what it returns for gray, BGR and strided images, that it
// agrees with the C entry, its errors, and reads on several threads at once.
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_renderer.h"
#include "reader/kelvrane.h"
#include "reader/reader.h"
#include "symbol_fixtures.h"

namespace {

// Pixels per module for the shared scene, also the corner tolerance given to matchesCorners.
const double kModulePixels = 6;

// fixtures is in placement order, so fixtures[i] and frame.corners[i] describe the same symbol.
struct Scene {
    RenderedFrame frame;
    std::vector<const SymbolFixture*> fixtures;
};

// A colour frame with a square, a rectangular and a Base 256 symbol whose
// bytes are not UTF-8.
const Scene& scene() {
    // A function-local static built once by a lambda on first call; every test reuses the same
    // rendered frame.
    static const Scene s = [] {
        Scene out;
        out.fixtures = {&symbolFixture("zint-16x16"), &symbolFixture("dmtx-ascii-12x26"),
                        &symbolFixture("dmtx-base256-short")};
        const cv::Point2d centres[] = {{150, 140}, {460, 120}, {330, 330}};
        std::vector<SymbolPlacement> placements;
        for (size_t i = 0; i < out.fixtures.size(); ++i) {
            // The last argument, 10.0 * i, turns the three symbols by 0, 10 and 20 degrees.
            placements.push_back(placeSymbol(*out.fixtures[i], centres[i], kModulePixels, 10.0 * i));
        }
        FrameStyle style;
        style.color = true;
        style.blurSigma = 0.6;
        out.frame = renderFrame(style, placements);
        return out;
    }();
    return s;
}

// Serves both as failure text and as a fingerprint: two reads give equal strings only when bytes,
// size, pass and every corner agree, in the same order.
std::string describe(const std::vector<kelvrane::Symbol>& symbols) {
    std::string out;
    for (const kelvrane::Symbol& s : symbols) {
        out += hexOf(s.bytes) + " " + std::to_string(s.rows) + "x" + std::to_string(s.cols) + " pass " +
               std::to_string(s.pass);
        for (const cv::Point& p : s.corners) out += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        out += "\n";
    }
    return out;
}

TEST(CppApi, EverySymbolWithItsBytesTextCornersAndSize) {
    const Scene& s = scene();
    const std::vector<kelvrane::Symbol> symbols = kelvrane::read(s.frame.image);
    // The count is checked first so that a missed or extra symbol fails with the full list before
    // any lookup.
    ASSERT_EQ(symbols.size(), s.fixtures.size()) << describe(symbols);
    for (size_t i = 0; i < s.fixtures.size(); ++i) {
        const SymbolFixture& f = *s.fixtures[i];
        SCOPED_TRACE(f.name);
        const kelvrane::Symbol* found = nullptr;
        for (const kelvrane::Symbol& symbol : symbols) {
            // Matching by bytes, not by index, keeps the test free of the order read returns.
            if (symbol.bytes == f.text) found = &symbol;
        }
        ASSERT_NE(found, nullptr) << describe(symbols);
        EXPECT_EQ(found->rows, f.rows);
        EXPECT_EQ(found->cols, f.cols);
        EXPECT_EQ(found->pass, 1);
        CvPoint corners[4];
        // Converted to CvPoint because matchesCorners takes the C form of the corners.
        for (int k = 0; k < 4; ++k) corners[k] = cvPoint(found->corners[k].x, found->corners[k].y);
        EXPECT_TRUE(matchesCorners(s.frame.corners[i], corners, kModulePixels));
        // Only dmtx-base256-short holds bytes that are not UTF-8, so it alone takes the escaped
        // branch.
        if (kelvrane::isValidUtf8(f.text)) {
            EXPECT_FALSE(found->escaped);
            EXPECT_EQ(found->text, f.text);
        } else {
            EXPECT_TRUE(found->escaped);
            EXPECT_EQ(found->text, kelvrane::escapeText(f.text));
            // Eight characters cover the first two escapes, four characters each.
            EXPECT_EQ(found->text.substr(0, 8), "\\x80\\x81");
        }
    }
}

TEST(CppApi, GrayBgrAndStridedViewsReadAlikeAndAsTheCEntry) {
    const cv::Mat& bgr = scene().frame.image;
    cv::Mat gray;
    // Gray made from the same BGR frame, so every view below shows one scene.
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    // Views with a row step wider than their rows, at an odd offset.
    cv::Mat wideBgr(bgr.rows + 7, bgr.cols + 13, CV_8UC3, cv::Scalar(1, 2, 3));
    // Copied at offset (5, 3) into a larger image whose margins hold a constant, so the view's row
    // step exceeds its width.
    bgr.copyTo(wideBgr(cv::Rect(5, 3, bgr.cols, bgr.rows)));
    cv::Mat wideGray(gray.rows + 7, gray.cols + 13, CV_8UC1, cv::Scalar(9));
    gray.copyTo(wideGray(cv::Rect(5, 3, gray.cols, gray.rows)));

    const std::string expected = describe(kelvrane::read(bgr));
    EXPECT_EQ(describe(kelvrane::read(gray)), expected);
    // Corners of a view are in the view's own pixels.
    EXPECT_EQ(describe(kelvrane::read(wideBgr(cv::Rect(5, 3, bgr.cols, bgr.rows)))), expected);
    EXPECT_EQ(describe(kelvrane::read(wideGray(cv::Rect(5, 3, gray.cols, gray.rows)))), expected);

    // The C entry with the camera word on the same gray frame: the same symbols.
    IplImage header = cvIplImage(gray);
    DecodedSymbol records[DM_MAX_RESULTS];
    int count = 0;
    // Status 0 means the call succeeded; records and count are read only after that.
    ASSERT_EQ(dmReadSymbols(&header, records, &count, -1, DM_CAMERA_OPTIONS), 0);
    const std::vector<kelvrane::Symbol> symbols = kelvrane::read(gray);
    // Equal counts, then comparison index by index: the two entries must also list symbols in the
    // same order.
    ASSERT_EQ(static_cast<int>(symbols.size()), count);
    for (int i = 0; i < count; ++i) {
        // std::string from a char pointer stops at the first zero byte, so only the bytes up to it
        // are compared.
        EXPECT_EQ(symbols[i].bytes, std::string(records[i].text));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(symbols[i].corners[k], cv::Point(records[i].corners[k].x, records[i].corners[k].y));
        }
    }
}

// Symbols with function codewords: each field of the record reaches the
// result, and GS1 data its human-readable form.
TEST(CppApi, FunctionCodewordsReachTheirFields) {
    const char* const names[] = {"zint-gs1", "zint-structapp-gs1", "zint-eci-899", "zint-init"};
    const cv::Point2d centres[] = {{150, 130}, {470, 120}, {170, 360}, {470, 350}};
    std::vector<SymbolPlacement> placements;
    for (int i = 0; i < 4; ++i) placements.push_back(placeSymbol(symbolFixture(names[i]), centres[i], kModulePixels));
    const std::vector<kelvrane::Symbol> symbols = kelvrane::read(renderFrame(FrameStyle(), placements).image);
    // On a miss, the failure is recorded and a static default Symbol is returned, so the
    // expectations below run on empty fields instead of dereferencing nothing.
    auto find = [&](const char* name) -> const kelvrane::Symbol& {
        for (const kelvrane::Symbol& s : symbols) {
            if (s.bytes == symbolFixture(name).text) return s;
        }
        ADD_FAILURE() << name << " not read: " << describe(symbols);
        static const kelvrane::Symbol none;
        return none;
    };
    const kelvrane::Symbol& gs1 = find("zint-gs1");
    EXPECT_EQ(gs1.symbologyIdentifier, "]d2");
    EXPECT_TRUE(gs1.gs1);
    EXPECT_EQ(gs1.gs1HumanReadable, "(01)09506000134352(17)201225(10)ABC123");
    EXPECT_EQ(gs1.gs1Error, "");
    EXPECT_EQ(gs1.structuredAppend.count, 0);

    const kelvrane::Symbol& appended = find("zint-structapp-gs1");
    EXPECT_EQ(appended.structuredAppend.position, 2);
    EXPECT_EQ(appended.structuredAppend.count, 3);
    // A file id of two bytes, both 100, the first weighted by 256: 25700.
    EXPECT_EQ(appended.structuredAppend.fileId, 100 * 256 + 100);

    const kelvrane::Symbol& eci = find("zint-eci-899");
    EXPECT_EQ(eci.symbologyIdentifier, "]d4");
    ASSERT_EQ(eci.eci.size(), 1u);
    EXPECT_EQ(eci.eci[0].number, 899);
    EXPECT_EQ(eci.eci[0].position, 0);
    EXPECT_EQ(eci.bytes.size(), 5u);  // a zero byte first, and it counts
    EXPECT_TRUE(eci.escaped);

    const kelvrane::Symbol& programming = find("zint-init");
    EXPECT_TRUE(programming.readerProgramming);
    EXPECT_FALSE(programming.gs1);
    EXPECT_EQ(programming.symbologyIdentifier, "]d1");
}

// Symbols seen in a mirror (printed on the back of film, seen through
// glass) read and say so, a square and a rectangular extension one alike;
// the others say they are not.
TEST(CppApi, MirroredSymbolsSaySo) {
    // 26x40 appears both flipped and not, so the unflipped read must report mirrored as false.
    const struct {
        const char* fixture;
        bool mirrored;
    } cases[] = {{"zint-16x16", true}, {"zint-26x40", true}, {"zint-26x40", false}, {"zint-8x96", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << (c.mirrored ? " mirrored" : ""));
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.blurSigma = 0.6;
        RenderedFrame frame = renderFrame(style, {placeSymbol(f, {320, 240}, 5, 20)});
        // Flip code 1 mirrors left to right, about the vertical axis.
        if (c.mirrored) cv::flip(frame.image, frame.image, 1);
        const std::vector<kelvrane::Symbol> symbols = kelvrane::read(frame.image);
        ASSERT_EQ(symbols.size(), 1u) << describe(symbols);
        EXPECT_EQ(hexOf(symbols[0].bytes), hexOf(f.text));
        EXPECT_EQ(symbols[0].mirrored, c.mirrored);
        EXPECT_EQ(symbols[0].rows, f.rows);
        EXPECT_EQ(symbols[0].cols, f.cols);
    }
}

TEST(CppApi, NothingFoundIsAnEmptyList) {
    // Images with no symbol, even a 1 x 1 one, give an empty list; only the images below throw.
    EXPECT_TRUE(kelvrane::read(cv::Mat(48, 64, CV_8UC1, cv::Scalar(200))).empty());
    EXPECT_TRUE(kelvrane::read(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 0, 0))).empty());
}

TEST(CppApi, EmptyOrUnsupportedImagesAreRefusedByName) {
    const struct {
        cv::Mat image;
        const char* message;
    } cases[] = {
        {cv::Mat(), "kelvrane::read: the image is empty"},
        {cv::Mat(0, 10, CV_8UC1), "kelvrane::read: the image is empty"},
        {cv::Mat(4, 5, CV_16UC1, cv::Scalar(0)),
         "kelvrane::read: expected an 8-bit gray (CV_8UC1) or BGR (CV_8UC3) image, got 5 x 4 CV_16UC1"},
        {cv::Mat(4, 5, CV_8UC4, cv::Scalar(0)),
         "kelvrane::read: expected an 8-bit gray (CV_8UC1) or BGR (CV_8UC3) image, got 5 x 4 CV_8UC4"},
        {cv::Mat(4, 5, CV_32FC3, cv::Scalar(0)),
         "kelvrane::read: expected an 8-bit gray (CV_8UC1) or BGR (CV_8UC3) image, got 5 x 4 CV_32FC3"},
    };
    // Each case must throw std::invalid_argument with exactly its message; any other exception
    // type escapes and fails the test.
    for (const auto& c : cases) {
        try {
            kelvrane::read(c.image);
            // Reached only when read returned without throwing.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    const int sizes[] = {2, 3, 4};
    // A three-dimensional 2 x 3 x 4 Mat is refused as well; its message is not checked.
    EXPECT_THROW(kelvrane::read(cv::Mat(3, sizes, CV_8UC1, cv::Scalar(0))), std::invalid_argument);
}

// The reader keeps its scratch state per thread: reads that overlap in time
// give what one thread alone gives.
TEST(CppApi, ThreadsReadAtTheSameTime) {
    const cv::Mat& bgr = scene().frame.image;
    // A uniform frame: its read must return nothing, or the thread stops early.
    cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(128));
    // Computed on the main thread before any thread starts, which also builds scene() there.
    const std::string expected = describe(kelvrane::read(bgr));
    ASSERT_FALSE(expected.empty());
    const int kThreads = 4;
    std::vector<std::string> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes; each thread writes only
        // got[t], so no lock is needed.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Odd threads also run the adaptive pass, on an empty frame.
                if (t % 2 == 1 && !kelvrane::read(blank).empty()) return;
                got[t] = describe(kelvrane::read(bgr));
                // Stopping at the first mismatch keeps the differing text in got[t] for the
                // failure message.
                if (got[t] != expected) return;
            }
        });
    }
    // Every thread is joined before got is read.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

}  // namespace
