// Unread regions: in a picture of several alike symbols that read some,
// the irregular regions about their size and texture that no symbol covers
// are cropped and read on their own, with the passes for hard marks that
// the whole picture skipped once it read a symbol.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"

namespace {

std::string textOf(const DecodedSymbol& symbol) {
    return std::string(symbol.text, static_cast<size_t>(symbol.textLength));
}

cv::Rect2f boxOf(const SymbolCorners& corners) {
    std::vector<cv::Point2f> points;
    for (const cv::Point2d& p : corners) points.emplace_back(p);
    return cv::boundingRect(points);
}

// A picture of hard marks: three alike symbols in a row, the first clean,
// the second with its data worn away (its finder traces but never
// decodes), the third with a dark scratch through both its finder bars
// (its region then joins the scratch and has no L, but the bars' edges
// are still straight).
RenderedFrame hardMarks(const char* fixture) {
    FrameStyle style;
    style.blurSigma = 0.8;
    style.noiseSigma = 5;
    const SymbolFixture& symbol = symbolFixture(fixture);
    RenderedFrame frame = renderFrame(style, {placeSymbol(symbol, {100, 240}, 5, 10), placeSymbol(symbol, {280, 240}, 5, 100),
                                              placeSymbol(symbol, {470, 240}, 5, 200)});
    const SymbolCorners& worn = frame.corners[1];
    const cv::Point2d middle = (worn[0] + worn[1] + worn[2] + worn[3]) * 0.25;
    // Worn from the middle to the far corner: the finder's L and the data
    // beside it stay.
    std::vector<cv::Point> inside{cv::Point(cvRound(middle.x), cvRound(middle.y))};
    for (size_t k = 0; k < 3; ++k)
        inside.emplace_back(cvRound(middle.x + 0.8 * (worn[k].x - middle.x)), cvRound(middle.y + 0.8 * (worn[k].y - middle.y)));
    cv::fillConvexPoly(frame.image, inside, cv::Scalar(200), cv::LINE_AA);
    const SymbolCorners& truth = frame.corners[2];
    const cv::Point2d corner = truth[3], alongLeft = truth[0] - truth[3], alongBottom = truth[2] - truth[3];
    const cv::Point2d a = corner + alongLeft * 0.5 - alongBottom * 0.3, b = corner + alongBottom * 0.5 - alongLeft * 0.3;
    cv::line(frame.image, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)),
             cv::Scalar(20), 3, cv::LINE_AA);
    return frame;
}

}  // namespace

// The symbol whose finder a scratch cut reads beside the clean one, each
// once, where the whole frame's passes stop at the clean one; the worn one
// still gives nothing.
TEST(UnreadRegions, ASymbolBesideOneReadIsReadFromItsCrop) {
    for (const char* fixture : {"zint-16x16", "dmtx-ascii-22x22"}) {
        SCOPED_TRACE(fixture);
        const RenderedFrame frame = hardMarks(fixture);
        IplImage image = cvIplImage(frame.image);
        FittedReading reading;
        dmReadByFitting(&image, DM_FIT_FINDER, SIZE_MAX, &reading);
        ASSERT_EQ(reading.outlines.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(textOf(reading.table[i]), symbolFixture(fixture).text);
            EXPECT_EQ(reading.shapes[i].rows, reading.shapes[0].rows);
        }
        // The same picture as a region of interest of a larger one: the
        // crops are taken within it and come back in the larger one's pixels.
        cv::Mat larger(frame.image.rows + 40, frame.image.cols + 60, CV_8UC1, cv::Scalar(200));
        frame.image.copyTo(larger(cv::Rect(60, 40, frame.image.cols, frame.image.rows)));
        IplImage whole = cvIplImage(larger);
        IplROI roi{0, 60, 40, frame.image.cols, frame.image.rows};
        whole.roi = &roi;
        FittedReading inRegion;
        dmReadByFitting(&whole, DM_FIT_FINDER, SIZE_MAX, &inRegion);
        ASSERT_EQ(inRegion.outlines.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
            for (size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(inRegion.outlines[i][k].x, reading.outlines[i][k].x + 60, 1.0f);
        // A reading that stops at one symbol crops nothing more.
        FittedReading one;
        dmReadByFitting(&image, DM_FIT_FINDER, 1, &one);
        EXPECT_EQ(one.outlines.size(), 1u);
    }
}

// Which irregular regions are cropped: one of a symbol's size and texture
// that no symbol covers; not one on a symbol read or reaching onto one
// (that symbol joined to its clutter), nor one far larger or
// smaller than the symbols read, nor a solid blob or a faint patch, and
// nothing while no symbol was read.
TEST(UnreadRegions, CropsOnlyRegionsThatLookLikeTheSymbolsRead) {
    const RenderedFrame frame = hardMarks("zint-16x16");
    cv::Mat gray = frame.image.clone();
    FittedReading reading;
    const cv::Rect2f read = boxOf(frame.corners[0]), unread = boxOf(frame.corners[2]);
    std::array<cv::Point2f, 4> outline;
    for (size_t k = 0; k < 4; ++k) outline[k] = cv::Point2f(frame.corners[0][k]);
    EXPECT_TRUE(dmUnreadRegionCrops(gray, {0, 0}, {unread}, reading).empty());
    reading.table.emplace_back();
    reading.shapes.push_back(SymbolShape{16, 16, 0, 0});
    reading.outlines.push_back(outline);
    reading.bounds.push_back(read);

    const cv::Rect2f blob(unread.x, 20, unread.width, unread.height);
    cv::rectangle(gray, cv::Rect(blob), cv::Scalar(30), cv::FILLED);
    const cv::Rect2f faint(20, 380, unread.width, unread.height * 0.9f);
    cv::randu(gray(cv::Rect(faint)), 185, 200);
    // Modules beside the symbol read, as its printed text or its cap's rim
    // joined to it would lie: a region of the symbol's size and texture
    // whose box reaches a quarter of a side onto it, centre and most of it
    // off it.
    const int quarter = cvRound(read.width / 4);
    const cv::Rect besideRead(cvRound(read.x + read.width), cvRound(read.y), cvRound(read.width) - quarter,
                              cvRound(read.height));
    gray(besideRead - cv::Point(cvRound(read.width), 0)).copyTo(gray(besideRead));
    const cv::Rect2f joined(read.x + read.width - quarter, read.y, read.width, read.height);
    const struct {
        const char* name;
        cv::Rect2f box;
        bool cropped;
    } cases[] = {
        {"the scratched symbol", unread, true},
        {"the symbol read", read, false},
        {"a region four times as large", cv::Rect2f(unread.x - 1.5f * unread.width, unread.y - 1.5f * unread.height,
                                                    4 * unread.width, 4 * unread.height), false},
        {"a region half as large", cv::Rect2f(unread.x, unread.y, unread.width / 2, unread.height / 2), false},
        {"a solid blob", blob, false},
        {"a faint patch", faint, false},
        {"a region reaching onto the symbol read", joined, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<cv::Rect> crops = dmUnreadRegionCrops(gray, {0, 0}, {c.box}, reading);
        ASSERT_EQ(crops.size(), c.cropped ? 1u : 0u);
        if (c.cropped) {
            EXPECT_EQ(crops[0] & cv::Rect(c.box), cv::Rect(c.box));
        }
    }
}

// A crop's finders on a symbol the whole picture read are passed over, so
// that a crop holding a read neighbour goes on to the symbol it was cut
// for rather than stopping at the neighbour; finders off those symbols
// are read as before.
TEST(UnreadRegions, ACropPassesOverSymbolsThePictureRead) {
    const RenderedFrame frame = hardMarks("zint-16x16");
    IplImage image = cvIplImage(frame.image);
    ScaledImage scaled;
    dmScaleSmallImage(&image, &scaled);
    FittedReading scene;
    dmReadDarkFinders(scaled, &scene, nullptr);
    ASSERT_EQ(scene.outlines.size(), 1u);

    FittedReading crop;
    crop.scene = &scene;
    std::vector<FittedSymbol> missed;
    dmReadDarkFinders(scaled, &crop, &missed);
    EXPECT_TRUE(crop.outlines.empty());

    FittedReading elsewhere;
    elsewhere.table.emplace_back();
    elsewhere.shapes.push_back(SymbolShape{16, 16, 0, 0});
    elsewhere.outlines.push_back({cv::Point2f(0, 0), cv::Point2f(20, 0), cv::Point2f(20, 20), cv::Point2f(0, 20)});
    elsewhere.bounds.push_back(cv::Rect2f(0, 0, 20, 20));
    FittedReading beside;
    beside.scene = &elsewhere;
    dmReadDarkFinders(scaled, &beside, nullptr);
    ASSERT_EQ(beside.outlines.size(), 1u);
    EXPECT_EQ(textOf(beside.table[0]), symbolFixture("zint-16x16").text);
}

// A crop, or the closing of dots in a picture that read symbols, reads
// only finders whose bars are at most the reading's module ceiling (twice
// the largest module the picture read): coarser ones are its clutter's
// edges. The clean symbol (modules of five pixels) reads beside symbols
// of modules from half its own up, and is passed over beside finer ones;
// without a ceiling it reads.
TEST(UnreadRegions, ACropPassesOverFindersFarCoarserThanTheSymbolsRead) {
    FrameStyle style;
    style.blurSigma = 0.8;
    style.noiseSigma = 5;
    const SymbolFixture& symbol = symbolFixture("zint-16x16");
    const RenderedFrame frame = renderFrame(style, {placeSymbol(symbol, {160, 160}, 5, 10)});
    IplImage image = cvIplImage(frame.image);
    ScaledImage scaled;
    dmScaleSmallImage(&image, &scaled);
    FittedReading scene;
    const struct {
        float sceneModule;
        bool read;
    } cases[] = {{0.0f, true}, {1.5f, false}, {2.0f, false}, {3.5f, true}, {5.0f, true}, {9.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sceneModule);
        FittedReading crop;
        crop.scene = &scene;
        crop.sceneModule = c.sceneModule;
        crop.moduleCeiling = kDmAlikeModuleRatio * c.sceneModule;
        dmReadDarkFinders(scaled, &crop, nullptr);
        ASSERT_EQ(crop.outlines.size(), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(textOf(crop.table[0]), symbol.text);
        }
    }
}
