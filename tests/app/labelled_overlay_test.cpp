// The labelled overlay: where labels and the list go on scenes from sparse
// to crowded, that the symbols stay visible under it, how held symbols look,
// and that text is drawn in a real font in every script the fonts have, with
// the rest in its escaped form.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/overlay_layout.h"
#include "app/result_overlay.h"
#include "app/text_drawing.h"
#include "frame_renderer.h"
#include "overlay_checks.h"
#include "reader/kelvrane.h"
#include "symbol_fixtures.h"

namespace {

const cv::Size kWindow(640, 480);
const cv::Rect kWholeWindow(0, 0, 640, 480);

ShownSymbol square(float x, float y, float side, const std::string& text, bool held = false) {
    ShownSymbol s;
    // The reader's order: far end of the first finder side, the opposite
    // corner, the far end of the second, the finder corner.
    s.corners = {cv::Point2f(x, y), cv::Point2f(x + side, y), cv::Point2f(x + side, y + side),
                 cv::Point2f(x, y + side)};
    s.text = text;
    s.held = held;
    return s;
}

cv::Rect box(const ShownSymbol& s) {
    return cv::Rect(cv::Point(cvFloor(s.corners[0].x), cvFloor(s.corners[0].y)),
                    cv::Point(cvCeil(s.corners[2].x) + 1, cvCeil(s.corners[2].y) + 1));
}

bool inside(const cv::Rect& r, cv::Size image) { return (r & cv::Rect(cv::Point(), image)) == r && !r.empty(); }

// A picture where any change shows: every pixel random.
cv::Mat noisePicture(cv::Size size) {
    cv::Mat picture(size, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

cv::Mat rendered(const std::string& text, int pixels = 16) {
    cv::Mat patch(40, 400, CV_8UC3, cv::Scalar(0, 0, 0));
    drawText(patch, text, cv::Point(2, 4), pixels, cv::Scalar(255, 255, 255));
    return patch;
}

bool sameDrawing(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }

}  // namespace

// Grids of symbols from sparse to crowded, each label legible (its own
// symbol's at a glance, see overlay_checks.h) and the list off every symbol.
TEST(LabelledOverlayLayout, EveryLabelReadsAsItsOwnSymbolsAndNothingCoversASymbol) {
    struct Scene {
        const char* name;
        cv::Size image;
        cv::Rect picture;
        std::vector<ShownSymbol> symbols;
        bool roomy;  // room for every label beside its symbol and every entry in the list
    };
    std::vector<ShownSymbol> row, bottom, corners, grid, cluster, forty;
    for (int i = 0; i < 6; ++i) row.push_back(square(40.0f + 95 * i, 200, 50, "LOT-00" + std::to_string(40 + i)));
    for (int i = 0; i < 5; ++i) bottom.push_back(square(20.0f + 125 * i, 395, 80, "BOTTOM " + std::to_string(i)));
    corners = {square(0, 0, 70, "top left"), square(570, 0, 70, "top right"), square(0, 410, 70, "bottom left"),
               square(570, 410, 70, "bottom right")};
    // Sixteen in 640 x 480, too close for any label between them; nine
    // packed in the middle, with room around the pack; forty in 1280 x 720.
    for (int i = 0; i < 16; ++i)
        grid.push_back(square(25.0f + 165 * (i % 4), 15.0f + 115 * (i / 4), 90, "ITEM-" + std::to_string(10 + i)));
    for (int i = 0; i < 9; ++i)
        cluster.push_back(square(205.0f + 85 * (i % 3), 125.0f + 85 * (i / 3), 70, "ITEM-" + std::to_string(10 + i)));
    for (int i = 0; i < 40; ++i)
        forty.push_back(square(45.0f + 160 * (i % 8), 35.0f + 144 * (i / 8), 80, "ITEM-" + std::to_string(10 + i)));
    const Scene scenes[] = {
        {"one in the middle", kWindow, kWholeWindow, {square(290, 200, 60, "HELLO")}, true},
        {"one in each corner", kWindow, kWholeWindow, corners, true},
        {"a row of close neighbours", kWindow, kWholeWindow, row, true},
        {"a row along the bottom edge", kWindow, kWholeWindow, bottom, true},
        {"a long text", kWindow, kWholeWindow, {square(250, 150, 60, std::string(300, 'W'))}, true},
        {"a 16:9 picture between bars", kWindow, cv::Rect(0, 60, 640, 360),
         {square(100, 100, 60, "A"), square(480, 330, 60, "B")}, true},
        {"a held symbol beside a read one", kWindow, kWholeWindow,
         {square(200, 200, 60, "READ"), square(300, 200, 60, "HELD", true)}, true},
        {"sixteen in a grid", kWindow, kWholeWindow, grid, false},
        {"nine in a pack", kWindow, kWholeWindow, cluster, false},
        {"forty in 1280 x 720", cv::Size(1280, 720), cv::Rect(0, 0, 1280, 720), forty, false},
    };
    for (const Scene& scene : scenes) {
        for (bool status : {false, true}) {
            SCOPED_TRACE(std::string(scene.name) + (status ? ", with the status line" : ""));
            const OverlayLayout layout = layOutOverlay(scene.image, scene.picture, scene.symbols, status);
            EXPECT_EQ(legibilityFault(layout, scene.symbols, scene.image), "");
            EXPECT_TRUE(inside(layout.list, scene.image)) << layout.list;
            EXPECT_LE(layout.list.height, scene.picture.height / 4);
            EXPECT_LE(layout.list.width, scene.picture.width);
            for (const ShownSymbol& s : scene.symbols)
                EXPECT_TRUE((layout.list & box(s)).empty()) << "the list covers " << s.text;
            for (size_t i = 0; i < layout.labels.size(); ++i)
                EXPECT_LE(layout.labels[i].width, 0.3 * scene.picture.width + 1) << "label " << i + 1;
            if (scene.roomy) {
                EXPECT_EQ(layout.listed, static_cast<int>(scene.symbols.size()));
                for (size_t i = 0; i < layout.labels.size(); ++i) {
                    EXPECT_FALSE(layout.labels[i].empty()) << "label " << i + 1;
                    EXPECT_TRUE(layout.tags[i].empty()) << "label " << i + 1 << " stands off";
                }
            } else {
                EXPECT_GT(layout.listed, 0) << "the list shows none of the crowd";
            }
        }
    }
}

// Where the pack leaves room only further off, the label stands there,
// joined to the number at its outline by a leader drawn across the gap.
TEST(LabelledOverlay, ALabelThatStandsOffIsJoinedToItsTagByALeader) {
    std::vector<ShownSymbol> pack;
    for (int i = 0; i < 9; ++i)
        pack.push_back(square(205.0f + 85 * (i % 3), 125.0f + 85 * (i / 3), 70, "ITEM-" + std::to_string(10 + i)));
    const cv::Mat picture = noisePicture(kWindow);
    cv::Mat drawn = picture.clone();
    const ReaderStatus status;
    const OverlayLayout layout = drawLabelledOverlay(drawn, kWholeWindow, pack, &status);
    int joined = 0;
    for (size_t i = 0; i < pack.size(); ++i) {
        if (layout.tags[i].empty()) continue;
        // The tag is drawn as the number's badge: the read colour around the digits.
        cv::Mat badge;
        cv::inRange(drawn(layout.tags[i]), cv::Scalar(0, 220, 0), cv::Scalar(0, 220, 0), badge);
        EXPECT_GT(cv::countNonZero(badge), layout.tags[i].area() / 3) << "tag " << i + 1;
        const std::array<cv::Point, 2>& leader = layout.leaders[i];
        if (layout.labels[i].empty() || cv::norm(leader[1] - leader[0]) < 3) continue;
        ++joined;
        const cv::Point middle = (leader[0] + leader[1]) / 2;
        EXPECT_EQ(drawn.at<cv::Vec3b>(middle), cv::Vec3b(0, 220, 0)) << "no leader drawn for " << i + 1;
    }
    EXPECT_GT(joined, 0) << "no label of the pack stands off joined to its tag";
}

TEST(LabelledOverlayLayout, TheListShowsLongTextsWholeAndCountsWhatDoesNotFit) {
    // One symbol with a long text: the label shortens it, the list shows it
    // whole over several lines.
    const std::string longText =
        "https://example.com/products/0123456789/lot/ABC-2024-0042?serial=99&expiry=2026-12-31&batch=XK-7781-Q";
    OverlayPlan plan = planOverlay(kWindow, kWholeWindow, {square(280, 150, 60, longText)}, nullptr);
    EXPECT_EQ(plan.header, "1 symbol");
    ASSERT_EQ(plan.layout.labelTexts.size(), 1u);
    const std::string& label = plan.layout.labelTexts[0];
    EXPECT_LT(label.size(), longText.size());
    EXPECT_EQ(label.substr(label.size() - 3), "\xE2\x80\xA6");
    std::string listed;
    for (const ListLine& line : plan.lines) listed += line.text;
    EXPECT_EQ(listed, longText);
    EXPECT_GT(plan.lines.size(), 1u);

    // Forty symbols: as many as a quarter of the picture holds, then how many more.
    std::vector<ShownSymbol> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(square(10.0f + 78 * (i % 8), 10.0f + 70 * (i / 8), 40, "ITEM-" + std::to_string(1000 + i)));
    const ReaderStatus status{14.8, 2.25};
    plan = planOverlay(kWindow, kWholeWindow, many, &status);
    EXPECT_EQ(plan.header, "40 in view \xC2\xB7 15 fps \xC2\xB7 2.2 ms per read");
    EXPECT_GT(plan.layout.listed, 0);
    EXPECT_LT(plan.layout.listed, 40);
    EXPECT_LE(plan.layout.list.height, 120);
    ASSERT_FALSE(plan.lines.empty());
    EXPECT_TRUE(plan.lines.back().more);
    EXPECT_EQ(plan.lines.back().text, "+" + std::to_string(40 - plan.layout.listed) + " more");
    // Shown in reading order, numbered from 1.
    for (int i = 0; i < plan.layout.listed; ++i) {
        EXPECT_EQ(plan.lines[i].number, std::to_string(i + 1));
        EXPECT_EQ(plan.lines[i].text, "ITEM-" + std::to_string(1000 + i));
    }
}

// The status line shows the rate once it is known, never a 0: neither for
// "not yet" nor for a slow camera; an annotated copy's header only counts.
TEST(LabelledOverlayLayout, TheHeaderLeavesOutARateNotYetKnown) {
    struct Case {
        int count;
        ReaderStatus status;
        bool window;
        const char* header;
    } cases[] = {
        {6, {0, 5.5}, true, "6 in view \xC2\xB7 5.5 ms per read"},
        {6, {9.6, 5.5}, true, "6 in view \xC2\xB7 9.6 fps \xC2\xB7 5.5 ms per read"},
        {6, {10.4, 5.5}, true, "6 in view \xC2\xB7 10 fps \xC2\xB7 5.5 ms per read"},
        {1, {0.04, 1.0}, true, "1 in view \xC2\xB7 0.04 fps \xC2\xB7 1.0 ms per read"},
        {1, {}, false, "1 symbol"},
        {3, {}, false, "3 symbols"},
    };
    for (const Case& c : cases) EXPECT_EQ(listHeader(c.count, c.window ? &c.status : nullptr), c.header);
}

TEST(LabelledOverlay, SymbolsStayVisibleAndHeldOnesAreDashedInAmber) {
    const cv::Mat picture = noisePicture(kWindow);
    cv::Mat drawn = picture.clone();
    const std::vector<ShownSymbol> symbols = {square(60, 60, 80, "READ NOW"), square(400, 120, 80, "HELD", true),
                                              square(250, 300, 60, "\xD0\x96\xD1\x83\xD0\xBA")};
    const ReaderStatus status;
    const OverlayLayout layout = drawLabelledOverlay(drawn, kWholeWindow, symbols, &status);

    for (const ShownSymbol& s : symbols) {
        // Nothing inside an outline changes (the outline lies on the edge).
        const cv::Rect within = box(s) - cv::Size(4, 4) + cv::Point(2, 2);
        EXPECT_EQ(cv::norm(drawn(within), picture(within), cv::NORM_INF), 0) << s.text;
    }
    // Each label and the list are drawn where the layout says.
    for (const cv::Rect& r : layout.labels) EXPECT_GT(cv::norm(drawn(r), picture(r), cv::NORM_L1), 0) << r;
    EXPECT_GT(cv::norm(drawn(layout.list), picture(layout.list), cv::NORM_L1), 0);

    // Along the top edge: solid green for the symbol read now, amber dashes
    // with gaps for the held one.
    auto edgeColours = [&](const ShownSymbol& s, const cv::Vec3b& colour) {
        int matching = 0, width = 0;
        for (int x = cvRound(s.corners[0].x) + 2; x < cvRound(s.corners[1].x) - 2; ++x, ++width)
            if (drawn.at<cv::Vec3b>(cvRound(s.corners[0].y), x) == colour) ++matching;
        return static_cast<double>(matching) / width;
    };
    const cv::Vec3b green(0, 220, 0), amber(0, 190, 255);
    EXPECT_EQ(edgeColours(symbols[0], green), 1.0);
    EXPECT_EQ(edgeColours(symbols[0], amber), 0.0);
    EXPECT_GT(edgeColours(symbols[1], amber), 0.4);
    EXPECT_LT(edgeColours(symbols[1], amber), 0.9);
    EXPECT_EQ(edgeColours(symbols[1], green), 0.0);
}

TEST(TextDrawing, ScriptsTheFontsHaveDrawAsTextAndTheRestInItsEscapedForm) {
    ASSERT_FALSE(fontFiles().empty()) << "no font found; scripts/install-deps.sh installs fonts-dejavu-core";
    // Drawn as themselves: not as their escaped form, and not alike.
    const char* const scripts[] = {"Gr\xC3\xBC\xC3\x9F" "e", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
                                   "\xD0\x96\xD1\x83\xD0\xBA"};
    for (const char* text : scripts) {
        std::string escaped;
        for (unsigned char c : std::string(text)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, c < 0x80 ? "%c" : "\\x%02X", c);
            escaped += hex;
        }
        EXPECT_FALSE(sameDrawing(rendered(text), rendered(escaped))) << text;
        EXPECT_FALSE(sameDrawing(rendered(text), rendered("???"))) << text;
        EXPECT_LT(textWidth(text, 16), textWidth(escaped, 16)) << text;
    }
    // Drawn escaped: control characters, a character no font has, and bytes
    // that are not UTF-8.
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"A\x1D" "B", "A\\x1DB"},
        {"line\nnext\ttab", "line\\nnext\\ttab"},
        {"\xCD\xB8", "\\xCD\\xB8"},  // U+0378, unassigned
        {"ok\xFF", "ok\\xFF"},
        {"\xE2\x82", "\\xE2\\x82"},  // cut short
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameDrawing(rendered(c.text), rendered(c.escaped))) << c.escaped;
        EXPECT_EQ(textWidth(c.text, 16), textWidth(c.escaped, 16)) << c.escaped;
    }
    // CJK where a CJK font is installed (fonts-wqy-microhei by the project's script).
    if (std::filesystem::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")) {
        EXPECT_FALSE(sameDrawing(rendered("\xE6\xBC\xA2\xE5\xAD\x97"),
                                 rendered("\\xE6\\xBC\\xA2\\xE5\\xAD\\x97")));
    }
}

TEST(TextDrawing, ShortenedTextsFitEndInAnEllipsisAndKeepWholeCharacters) {
    const std::string cyrillic = "\xD0\x96\xD1\x83\xD0\xBA \xD0\xB8 \xD0\xB6\xD1\x83\xD0\xBA";  // Жук и жук
    for (const std::string& text : {std::string(200, 'M'), cyrillic + cyrillic + cyrillic}) {
        for (int width : {40, 90, 150}) {
            const std::string shortened = shortenText(text, 16, width);
            EXPECT_LE(textWidth(shortened, 16), width) << shortened;
            ASSERT_GE(shortened.size(), 3u);
            EXPECT_EQ(shortened.substr(shortened.size() - 3), "\xE2\x80\xA6");
            const std::string kept = shortened.substr(0, shortened.size() - 3);
            EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << shortened;
            EXPECT_TRUE(kept.size() == text.size() || (static_cast<unsigned char>(text[kept.size()]) & 0xc0) != 0x80)
                << "cut inside a character";
        }
    }
    EXPECT_EQ(shortenText("fits", 16, 200), "fits");
}

TEST(ShownText, GS1InItsHumanReadableFormUtf8AsItIsOtherBytesEscaped) {
    struct Case {
        const char* what;
        std::string bytes;
        bool gs1;
        std::string shown;
    } cases[] = {
        {"GS1", "0109506000134352172012251" "0ABC123", true, "(01)09506000134352(17)201225(10)ABC123"},
        {"GS1 that does not split", "0112", true, "0112"},
        {"Cyrillic UTF-8", "\xD0\x96\xD1\x83\xD0\xBA", false, "\xD0\x96\xD1\x83\xD0\xBA"},
        {"Latin-1 bytes without ECI: ISO-8859-1", "caf\xE9", false, "caf\xC3\xA9"},
        {"binary bytes", "\x80\x81", false, "\\x80\\x81"},
        {"a zero byte", std::string("a\0b", 3), false, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        DecodedSymbol symbol;
        std::memset(&symbol, 0, sizeof symbol);
        std::memcpy(symbol.text, c.bytes.data(), c.bytes.size());
        symbol.textLength = static_cast<int32_t>(c.bytes.size());
        symbol.gs1 = c.gs1;
        EXPECT_EQ(shownText(symbol), c.shown) << c.what;
    }
}

// The GStreamer element draws what kelvrane::read gives; the window what
// the reader's records give. Both show the same texts (a GS1 symbol's
// human-readable form, ECI text converted) at the same corners.
TEST(ShownText, SymbolsOfKelvraneReadShowAsTheWindowShowsTheirRecords) {
    FrameStyle style;
    style.color = true;
    std::vector<SymbolPlacement> placements;
    const char* const names[] = {"zint-gs1", "zint-eci-26", "dmtx-ascii-16x16"};
    for (int i = 0; i < 3; ++i)
        placements.push_back(placeSymbol(symbolFixture(names[i]), cv::Point2d(110.0 + 210 * i, 240), 4));
    const cv::Mat frame = renderFrame(style, placements).image;

    const std::vector<ShownSymbol> fromRead = shownSymbols(kelvrane::read(frame));
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    IplImage image = cvIplImage(gray);
    std::vector<DecodedSymbol> records(16);
    int count = 0;
    ASSERT_EQ(dmReadAllSymbols(&image, records.data(), 16, &count, -1, DM_CAMERA_OPTIONS), 0);
    const std::vector<ShownSymbol> fromRecords = shownSymbols(records.data(), count);
    ASSERT_EQ(fromRead.size(), 3u);
    ASSERT_EQ(fromRecords.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fromRead[i].text, fromRecords[i].text);
        for (int k = 0; k < 4; ++k) EXPECT_LE(cv::norm(fromRead[i].corners[k] - fromRecords[i].corners[k]), 1) << i;
    }
    EXPECT_EQ(fromRead[0].text.rfind("(01)09506000134352", 0), 0u) << fromRead[0].text;
    EXPECT_EQ(fromRead[1].text, "Gr\xC3\xBC\xC3\x9F" "e");
}
