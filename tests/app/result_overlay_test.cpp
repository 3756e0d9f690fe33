#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "app/result_overlay.h"

namespace {

struct Frame {
    explicit Frame(int w, int h) : image(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 3)) {
        cvSet(image, cvScalar(90, 120, 60));  // a mid colour that none of the overlay uses
    }
    ~Frame() { cvReleaseImage(&image); }
    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(image->imageData + y * image->widthStep + x * 3);
    }
    bool is(int x, int y, int b, int g, int r) const {
        const unsigned char* p = at(x, y);
        return p[0] == b && p[1] == g && p[2] == r;
    }
    IplImage* image;
};

DecodedSymbol symbol(CvPoint a, CvPoint b, CvPoint c, CvPoint d, const std::string& text, bool gs1 = false) {
    DecodedSymbol s;
    std::memset(&s, 0, sizeof s);
    s.corners[0] = a;
    s.corners[1] = b;
    s.corners[2] = c;
    s.corners[3] = d;
    std::memcpy(s.text, text.data(), text.size());
    s.textLength = static_cast<int32_t>(text.size());
    s.gs1 = gs1;
    return s;
}

// Rightmost column of black text pixels in the first band, -1 for none.
int textRightEdge(const Frame& frame) {
    int right = -1;
    for (int y = 0; y <= 30; ++y)
        for (int x = 0; x < 512; ++x)
            if (frame.is(x, y, 0, 0, 0) && x > right) right = x;
    return right;
}

}  // namespace

TEST(DrawResults, BandsFollowTheFrameWidth) {
    // 640 wide: band i covers rows 30i .. 30(i+1) up to column 512.
    Frame frame(640, 480);
    DecodedSymbol results[10];
    for (int i = 0; i < 10; ++i)
        results[i] = symbol({600, 400}, {630, 400}, {630, 430}, {600, 430}, "");
    drawResults(frame.image, results, 10);
    for (int row : {0, 29, 30, 150, 299}) {
        EXPECT_TRUE(frame.is(0, row, 255, 255, 255)) << row;
        EXPECT_TRUE(frame.is(512, row, 255, 255, 255)) << row;
        EXPECT_TRUE(frame.is(513, row, 90, 120, 60)) << row;
    }
    EXPECT_TRUE(frame.is(0, 300, 255, 255, 255));  // last band's bottom edge is drawn
    EXPECT_TRUE(frame.is(0, 301, 90, 120, 60));
}

TEST(DrawResults, OutlineIsAClosedRedSquareOfOnePixelLines) {
    Frame frame(640, 480);
    DecodedSymbol s = symbol({100, 100}, {200, 100}, {200, 200}, {100, 200}, "");
    drawResults(frame.image, &s, 1);
    for (int k = 100; k <= 200; k += 10) {
        EXPECT_TRUE(frame.is(k, 100, 0, 0, 255)) << k;
        EXPECT_TRUE(frame.is(k, 200, 0, 0, 255)) << k;
        EXPECT_TRUE(frame.is(100, k, 0, 0, 255)) << k;
        EXPECT_TRUE(frame.is(200, k, 0, 0, 255)) << k;
    }
    EXPECT_TRUE(frame.is(150, 101, 90, 120, 60));  // one pixel thick
    EXPECT_TRUE(frame.is(150, 150, 90, 120, 60));  // not filled
    EXPECT_TRUE(frame.is(0, 30, 255, 255, 255));   // one band, rows 0 .. 30
    EXPECT_TRUE(frame.is(0, 31, 90, 120, 60));
    // A lone symbol has no number, and its empty text draws no glyph.
    int black = 0, white = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            black += frame.is(x, y, 0, 0, 0);
            white += y > 30 && frame.is(x, y, 255, 255, 255);
        }
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 0);
}

TEST(DrawResults, TextIsBlackOnItsBand) {
    Frame frame(640, 480);
    DecodedSymbol s = symbol({300, 300}, {350, 300}, {350, 350}, {300, 350}, "HELLO");
    drawResults(frame.image, &s, 1);
    int black = 0;
    for (int y = 0; y <= 30; ++y)
        for (int x = 0; x < 512; ++x) black += frame.is(x, y, 0, 0, 0);
    EXPECT_GT(black, 50);
    // The glyphs sit on the baseline at row 20, left-aligned at column 0.
    int blackBelowBaseline = 0;
    for (int y = 23; y <= 30; ++y)
        for (int x = 0; x < 512; ++x) blackBelowBaseline += frame.is(x, y, 0, 0, 0);
    EXPECT_EQ(blackBelowBaseline, 0);
}

TEST(DrawResults, TextBaselinesAdvanceByAThirtySecondOfTheWidth) {
    // 640 wide: baselines at rows 20, 40, 60, 80; from the third result on
    // the text stands above its own band. Only result i has a text here: the
    // glyphs it adds to the numbered lines lie around its baseline.
    for (int i = 0; i < 4; ++i) {
        Frame frame(640, 480), plain(640, 480);
        DecodedSymbol results[4], empty[4];
        for (int k = 0; k < 4; ++k) {
            results[k] = symbol({600, 400}, {630, 400}, {630, 430}, {600, 430}, k == i ? "HELLO" : "");
            empty[k] = symbol({600, 400}, {630, 400}, {630, 430}, {600, 430}, "");
        }
        drawResults(frame.image, results, 4);
        drawResults(plain.image, empty, 4);
        const int baseline = 20 * (i + 1);
        int inside = 0, outside = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 640; ++x)
                if (frame.is(x, y, 0, 0, 0) && !plain.is(x, y, 0, 0, 0))
                    (y > baseline - 16 && y <= baseline + 2 ? inside : outside) += 1;
        EXPECT_GT(inside, 50) << i;
        EXPECT_EQ(outside, 0) << i;
    }
}

namespace {

// The pixels of a mask that are set, cropped to their bounding box.
cv::Mat cropped(const cv::Mat& mask) {
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    if (points.empty()) return cv::Mat();
    return mask(cv::boundingRect(points)).clone();
}

cv::Mat colourMask(const Frame& frame, const cv::Rect& area, cv::Scalar colour) {
    cv::Mat mask;
    cv::inRange(cv::cvarrToMat(frame.image)(area), colour, colour, mask);
    return mask;
}

// A text as the band font draws it for a 640-wide frame, as a mask.
cv::Mat rendered(const std::string& text, int baseline, cv::Size size) {
    cv::Mat image(size, CV_8UC1, cv::Scalar(0));
    const double scale = static_cast<float>(640 * static_cast<double>(0.0008f));
    cv::putText(image, text, cv::Point(0, baseline), cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255), 2, 8);
    return image;
}

bool sameMask(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && !a.empty() && cv::countNonZero(a != b) == 0;
}

}  // namespace

TEST(DrawResults, WithSeveralSymbolsOutlineAndBandLineCarryTheSameNumber) {
    // Squares with their finder corner (corner 3) at the lower left, upper
    // right and at the frame's own corner, where the label must stay inside.
    Frame frame(640, 480);
    DecodedSymbol results[3] = {
        symbol({100, 200}, {200, 200}, {200, 300}, {100, 300}, "ALPHA"),
        symbol({500, 300}, {400, 300}, {400, 200}, {500, 200}, "BRAVO"),
        symbol({60, 430}, {60, 479}, {0, 479}, {0, 430}, "C"),
    };
    drawResults(frame.image, results, 3);

    // Band lines: "1: ALPHA", "2: BRAVO", "3: C" in black, and nothing else black.
    const cv::Rect bands(0, 0, 512, 100);
    cv::Mat expected = rendered("1: ALPHA", 20, bands.size()) | rendered("2: BRAVO", 40, bands.size()) |
                       rendered("3: C", 60, bands.size());
    EXPECT_TRUE(sameMask(colourMask(frame, bands, cv::Scalar(0, 0, 0)), expected));

    // Each number, in red on a white label, lies just outside its finder
    // corner, and reads as the band line's number.
    for (int i = 0; i < 3; ++i) {
        const CvPoint corner = results[i].corners[3];
        cv::Rect near(corner.x - 40, corner.y - 40, 80, 80);
        near &= cv::Rect(0, 0, 640, 480);
        cv::Mat red = colourMask(frame, near, cv::Scalar(0, 0, 255));
        // Outline pixels are not part of the number.
        for (int k = 0; k < 4; ++k) {
            const CvPoint a = results[i].corners[k], b = results[i].corners[(k + 1) % 4];
            cv::line(red, cv::Point(a.x - near.x, a.y - near.y), cv::Point(b.x - near.x, b.y - near.y),
                     cv::Scalar(0), 1, 8);
        }
        const cv::Mat digit = cropped(rendered(std::to_string(i + 1), 30, cv::Size(40, 40)));
        EXPECT_TRUE(sameMask(cropped(red), digit)) << "number " << i + 1;
        EXPECT_GT(cv::countNonZero(colourMask(frame, near, cv::Scalar(255, 255, 255))), 20) << i;
    }
    // The first label sits below and left of its corner, the second above
    // and right: away from the symbol.
    EXPECT_TRUE(frame.is(95, 305, 255, 255, 255) || frame.is(92, 308, 255, 255, 255));
    EXPECT_TRUE(frame.is(505, 195, 255, 255, 255) || frame.is(508, 192, 255, 255, 255));
    EXPECT_TRUE(frame.is(150, 250, 90, 120, 60));  // the symbols' insides stay free
    EXPECT_TRUE(frame.is(450, 250, 90, 120, 60));
}

TEST(DrawResults, LineShownForEachSymbol) {
    using namespace std::string_literals;
    const CvPoint p = {0, 0};
    struct Case {
        const char* what;
        std::string text;
        bool gs1;
        std::string line;
    };
    const Case cases[] = {
        {"plain", "HELLO", false, "HELLO"},
        {"zero bytes escaped", "\0AB\0CD\0"s, false, "\\x00AB\\x00CD\\x00"},
        {"other bytes escaped as kelvrane-read prints them", "A\x1d" "B\xe9\\", false, "A\\x1DB\\xE9\\\\"},
        {"GS1 in parentheses", "0109506000134352" "17201225" "10ABC123", true,
         "(01)09506000134352(17)201225(10)ABC123"},
        {"GS1 after a separator", "0109506000134352" "10ABC\x1d" "17201225", true,
         "(01)09506000134352(10)ABC(17)201225"},
        {"GS1 with a wrong check digit stays raw", "0109506000134353", true, "0109506000134353"},
        {"GS1 that does not split stays raw", "10ABC\x1d" "17201", true, "10ABC\\x1D17201"},
        {"GS-separated text without GS1 stays raw", "10ABC\x1d" "17201225", false, "10ABC\\x1D17201225"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlayText(symbol(p, p, p, p, c.text, c.gs1)), c.line) << c.what;
    }
}

TEST(DrawResults, AZeroByteDoesNotEndTheLine) {
    using namespace std::string_literals;
    Frame cut(640, 480), whole(640, 480);
    DecodedSymbol before = symbol({300, 300}, {350, 300}, {350, 350}, {300, 350}, "AB");
    DecodedSymbol all = symbol({300, 300}, {350, 300}, {350, 350}, {300, 350}, "AB\0CD"s);
    drawResults(cut.image, &before, 1);
    drawResults(whole.image, &all, 1);
    EXPECT_GT(textRightEdge(whole), textRightEdge(cut) + 40);
}
