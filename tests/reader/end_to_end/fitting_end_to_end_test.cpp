// The edge-fitting way end to end: real symbols rendered into camera-like
// frames and read with DM_FIT_FINDER in one call. Every symbol must come
// back with its text and its corners within one module of the true ones,
// in the record's order; frames without a symbol give nothing; the
// caller's table is written only by a call that ran to its end.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ecc200/ecc200.h"
#include "frame_renderer.h"
#include "frame_sets.h"
#include "reader/reader.h"
#include "symbol_fixtures.h"

namespace {

struct Reading {
    int status = 0;
    int count = 0;
    std::vector<DecodedSymbol> symbols;
};

Reading read(cv::Mat& gray, int options = DM_FIT_FINDER) {
    IplImage ipl = cvIplImage(gray);
    DecodedSymbol results[DM_MAX_RESULTS];
    Reading r;
    r.status = dmReadSymbols(&ipl, results, &r.count, -1, options);
    r.symbols.assign(results, results + (r.status == 0 ? r.count : 0));
    return r;
}

// Whether the reading holds the placed symbol: its text, corners within a
// module.
bool holds(const Reading& r, const SymbolFixture& f, const SymbolCorners& truth, double module) {
    for (const DecodedSymbol& s : r.symbols)
        if (f.text == s.text && matchesCorners(truth, s.corners, module)) return true;
    return false;
}

// A frame of one of the read-rate harness's sets, by its seed.
struct HarnessFrame {
    const char* set;
    unsigned seed;
};

// Renders each listed harness frame and expects its one symbol read, with
// its text, at its outline.
void expectHarnessFramesRead(std::initializer_list<HarnessFrame> frames) {
    std::map<std::string, FrameSet> sets;
    for (const HarnessFrame& f : frames) {
        auto set = sets.find(f.set);
        if (set == sets.end()) {
            FrameSet built;
            ASSERT_TRUE(buildFrameSet(f.set, defaultGrid(), 0, &built)) << f.set;
            set = sets.emplace(f.set, std::move(built)).first;
        }
        int tried = 0;
        for (const FrameCase& c : set->second.cases) {
            if (c.style.seed != f.seed) continue;
            SCOPED_TRACE(testing::Message() << f.set << " frame " << c.style.seed << " (" << c.variant << ")");
            ++tried;
            RenderedFrame frame = renderCase(c);
            const Reading r = read(frame.image, DM_CAMERA_OPTIONS);
            EXPECT_EQ(r.count, 1);
            EXPECT_TRUE(holds(r, *c.fixtures[0], frame.corners[0], c.symbols[0].modulePixels));
        }
        EXPECT_EQ(tried, 1) << f.set << " frame " << f.seed;
    }
}

struct Scene {
    const char* fixture;
    double module, rotation, tiltX, tiltY;
    bool wide;
};

void expectRead(const Scene& s, FrameStyle style = FrameStyle()) {
    SCOPED_TRACE(testing::Message() << s.fixture << " at " << s.module << " px/module, turned " << s.rotation
                                    << ", tilted " << s.tiltX << "/" << s.tiltY);
    const SymbolFixture& f = symbolFixture(s.fixture);
    if (s.wide) {
        style.width = 1280;
        style.height = 720;
    }
    if (style.blurSigma == 0) style.blurSigma = 0.8;
    if (style.noiseSigma == 0) style.noiseSigma = 5;
    RenderedFrame frame = renderFrame(
        style, {placeSymbol(f, {style.width / 2.0, style.height / 2.0}, s.module, s.rotation, s.tiltX, s.tiltY)});
    const Reading r = read(frame.image);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(holds(r, f, frame.corners[0], s.module));
}

TEST(FittingEndToEnd, EverySizeInEveryRotation) {
    // 6 pixels per module, or the largest at which the symbol fits a
    // 1280 x 720 frame turned; zint's 144 x 144 is the interleaved one.
    const char* const sizes[] = {"zint-10x10", "zint-12x12", "zint-14x14", "zint-16x16", "zint-18x18",
                                 "zint-20x20", "zint-22x22", "zint-24x24", "zint-26x26", "zint-32x32",
                                 "zint-36x36", "zint-40x40", "zint-44x44", "zint-48x48", "zint-52x52",
                                 "zint-64x64", "zint-72x72", "zint-80x80", "zint-88x88", "zint-96x96",
                                 "zint-104x104", "zint-120x120", "zint-132x132", "zint-144x144",
                                 "zint-8x18", "zint-8x32", "zint-12x26", "zint-12x36", "zint-16x36", "zint-16x48"};
    const double rotations[] = {0, 37, 90, 143, 210, 300};
    for (const char* name : sizes) {
        const SymbolFixture& f = symbolFixture(name);
        const int longer = std::max(f.rows, f.cols);
        for (double rotation : rotations) {
            const bool axisAligned = std::fmod(rotation, 90.0) == 0;
            // The module size at which the turned symbol and its quiet zone fit the frame.
            const double span = (longer + 4) * (axisAligned ? 1.0 : std::sqrt(2.0));
            const double module = std::min(6.0, std::floor(700.0 / span));
            expectRead({name, module, rotation, 0, 0, longer > 40});
        }
    }
}

TEST(FittingEndToEnd, EveryRectangularExtensionSizeInEveryRotation) {
    // 5 pixels per module; the long ones (8 x 144 is 18 : 1) in 1920 x 1080.
    const double rotations[] = {0, 37, 90, 143, 210, 300};
    constexpr double kModule = 5;
    int sizes = 0;
    for (const SymbolFixture& f : rectangularExtensionFixtures()) {
        if (f.name != "zint-" + std::to_string(f.rows) + "x" + std::to_string(f.cols)) continue;
        ++sizes;
        for (double rotation : rotations) {
            SCOPED_TRACE(testing::Message() << f.name << " turned " << rotation);
            FrameStyle style;
            style.blurSigma = 0.8;
            style.noiseSigma = 5;
            style.width = f.cols + 4 > 120 ? 1920 : 1280;
            style.height = f.cols + 4 > 120 ? 1080 : 720;
            RenderedFrame frame =
                renderFrame(style, {placeSymbol(f, {style.width / 2.0, style.height / 2.0}, kModule, rotation)});
            const Reading r = read(frame.image);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.count, 1);
            EXPECT_TRUE(holds(r, f, frame.corners[0], kModule));
        }
    }
    EXPECT_EQ(sizes, kRectangularExtensionSizeCount);
}

TEST(FittingEndToEnd, SharpSymbolsAtEveryModuleSize) {
    // Module edges on pixel edges and the symbol's corner on a corner of the
    // binarization's blocks: at module sizes that are multiples of a block,
    // every edge lies on a block boundary. The second symbol has dark
    // modules beside both finder bars along most of their length, so that
    // the bars look two modules wide.
    const char* const names[] = {"zint-12x12", "dmtx-dark-beside-finder"};
    const int modules[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 24, 32};
    for (const char* name : names) {
        const SymbolFixture& f = symbolFixture(name);
        for (int module : modules) {
            SCOPED_TRACE(testing::Message() << name << " at " << module << " px/module");
            FrameStyle style;
            if ((std::max(f.rows, f.cols) + 8) * module > style.height) {
                style.width = 1280;
                style.height = 720;
            }
            SymbolPlacement p = placeSymbol(f, {}, module);
            const double corner = 64;
            p.center = cv::Point2d(corner + f.cols * module / 2.0 - 0.5, corner + f.rows * module / 2.0 - 0.5);
            RenderedFrame frame = renderFrame(style, {p});
            const Reading r = read(frame.image);
            EXPECT_EQ(r.count, 1);
            EXPECT_TRUE(holds(r, f, frame.corners[0], module));
        }
    }
}

TEST(FittingEndToEnd, LargeModulesInCloseUps) {
    // Close-ups and phone photos: modules of 12 to 60 pixels, the symbol
    // filling much of the frame, blur that grows with the module size.
    const struct {
        const char* fixture;
        double module, rotation, tiltX, tiltY;
        int width, height;
    } cases[] = {
        {"zint-10x10", 60, 0, 0, 0, 1920, 1080},        {"zint-12x12", 28, 37, 0, 15, 1280, 720},
        {"zint-16x16", 20, 90, 20, 0, 1280, 720},       {"zint-20x20", 24, 143, 0, 0, 1920, 1080},
        {"zint-8x18", 40, 210, 15, 0, 1920, 1080},      {"zint-24x24", 14, 300, 0, 20, 1280, 720},
        {"zint-32x32", 12, 37, 10, 10, 1280, 720},      {"zint-16x36", 24, 0, 0, 0, 1280, 720},
        {"dmtx-ascii-14x14", 40, 300, 0, 0, 1920, 1080}, {"zint-12x12", 24, 180, 0, 0, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " at " << c.module << " px/module in " << c.width << "x"
                                        << c.height << ", turned " << c.rotation);
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.width = c.width;
        style.height = c.height;
        style.blurSigma = 0.25 * c.module;
        style.noiseSigma = 4;
        const SymbolPlacement p =
            placeSymbol(f, {c.width / 2.0 + 13, c.height / 2.0 - 7}, c.module, c.rotation, c.tiltX, c.tiltY);
        ASSERT_TRUE(quietZoneFits(style, p, 0));
        RenderedFrame frame = renderFrame(style, {p});
        const Reading r = read(frame.image);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(holds(r, f, frame.corners[0], c.module));
    }
}

TEST(FittingEndToEnd, PosesAndLight) {
    const Scene scenes[] = {
        {"dmtx-ascii-10x10", 3, 300, 0, 25, false}, {"zint-12x12", 2.5, 37, 0, 0, false},
        {"dmtx-ascii-16x16", 3, 143, 15, 15, false}, {"zint-20x20", 8, 210, 25, 0, false},
        {"dmtx-ascii-24x24", 4, 90, 0, 25, false},   {"zint-52x52", 3, 37, 15, 15, false},
        {"zint-72x72", 3, 0, 25, 0, false},          {"dmtx-ascii-8x18", 3, 210, 0, 0, false},
        {"zint-16x36", 4, 300, 25, 0, false},        {"dmtx-c40", 5, 160, -20, 10, false},
        {"dmtx-edifact-rect", 6, 215, 0, 0, false},  {"dmtx-base256-long", 5, 20, 10, 0, true},
    };
    for (const Scene& s : scenes) expectRead(s);

    FrameStyle faint;  // 40 gray levels between ink and paper
    faint.dark = 110;
    faint.light = 150;
    expectRead({"zint-20x20", 5, 37, 10, 0, false}, faint);
    FrameStyle dim;  // a dark, noisy picture
    dim.dark = 5;
    dim.light = 70;
    dim.noiseSigma = 4;
    expectRead({"dmtx-ascii-16x16", 4, 300, 0, 0, false}, dim);
}

TEST(FittingEndToEnd, UnevenLightAcrossTheSymbol) {
    FrameStyle style;
    style.blurSigma = 0.8;
    style.noiseSigma = 3;
    const SymbolFixture& f = symbolFixture("zint-32x32");
    RenderedFrame frame = renderFrame(style, {placeSymbol(f, {320, 240}, 6, 20, 10)});
    // Light falls off from left to right to under half, with a hot spot.
    cv::Mat lit;
    frame.image.convertTo(lit, CV_32F);
    for (int y = 0; y < lit.rows; ++y)
        for (int x = 0; x < lit.cols; ++x) {
            const float dx = static_cast<float>(x - 360), dy = static_cast<float>(y - 220);
            lit.at<float>(y, x) *= (1.15f - 0.7f * static_cast<float>(x) / static_cast<float>(lit.cols)) *
                                   (1.0f + 0.5f * std::exp(-(dx * dx + dy * dy) / (2 * 60.0f * 60.0f)));
        }
    lit.convertTo(frame.image, CV_8U);
    const Reading r = read(frame.image);
    EXPECT_TRUE(holds(r, f, frame.corners[0], 6));
}

TEST(FittingEndToEnd, GlareOverTheTimingSidesAndClutterBeyondANarrowQuietZone) {
    // Glare that saturates the paper over the far corner leaves the timing
    // modules a third of the contrast the finder shows; clutter in line
    // with a timing side beyond a quiet zone of one module continues it.
    const struct {
        const char* fixture;
        double module, rotation, tiltX;
        bool glare;
    } cases[] = {
        {"zint-20x20", 4, 0, 0, true},        {"zint-20x20", 5, 90, 0, true},     {"zint-16x36", 4, 37, 0, true},
        {"zint-16x36", 6, 143, 0, true},      {"zint-32x32", 6, 210, 15, true},   {"zint-16x36", 3, 0, 0, false},
        {"zint-16x36", 4, 90, 0, false},      {"zint-32x32", 8, 210, 0, false},   {"dmtx-ascii-8x18", 4, 37, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " at " << c.module << " px/module, turned " << c.rotation
                                        << (c.glare ? ", glare" : ", clutter"));
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.blurSigma = 0.8;
        style.noiseSigma = 4;
        style.seed = static_cast<unsigned>(c.module * 100 + c.rotation);
        SymbolPlacement p = placeSymbol(f, {320, 240}, c.module, c.rotation, c.tiltX);
        const SymbolCorners truth = placedCorners(style, p);
        if (c.glare) {
            const double side = std::max(f.rows, f.cols) * c.module;
            style.lighting = Lighting::HotSpot;
            style.lightStrength = 150;
            style.spotRadius = 0.4 * side;
            style.spotCenter = (truth[1] + p.center) / 2;  // between the far corner and the middle
        } else {
            p.quietModules = 1;
            p.surround = Surround::Clutter;
        }
        RenderedFrame frame = renderFrame(style, {p});
        const Reading r = read(frame.image);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(holds(r, f, frame.corners[0], c.module));
    }
}

TEST(FittingEndToEnd, MirroredSymbolsAndSymbolsAtTheEdge) {
    FrameStyle style;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    {
        SCOPED_TRACE("mirrored");
        const SymbolFixture& f = symbolFixture("dmtx-ascii-12x36");
        SymbolPlacement p = placeSymbol(f, {320, 240}, 5, 70);
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.cols / 2; ++c)
                std::swap(p.modules[r * p.cols + c], p.modules[r * p.cols + p.cols - 1 - c]);
        RenderedFrame frame = renderFrame(style, {p});
        const Reading r = read(frame.image);
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(hexOf(r.symbols[0].text), hexOf(f.text));
    }
    {
        SCOPED_TRACE("one module of quiet zone, a module from the frame's edge");
        const SymbolFixture& f = symbolFixture("zint-20x20");
        SymbolPlacement p = placeSymbol(f, {5 + 10 * 5, 240}, 5, 0);
        p.quietModules = 1;
        RenderedFrame frame = renderFrame(style, {p});
        const Reading r = read(frame.image);
        EXPECT_TRUE(holds(r, f, frame.corners[0], 5));
    }
    {
        SCOPED_TRACE("no quiet zone, the symbol cut by the frame's edge at its finder");
        const SymbolFixture& f = symbolFixture("dmtx-ascii-16x16");
        SymbolPlacement p = placeSymbol(f, {40 - 0.5, 240}, 5, 0);
        p.quietModules = 0;
        RenderedFrame frame = renderFrame(style, {p});
        const Reading r = read(frame.image);
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(hexOf(r.symbols[0].text), hexOf(f.text));
    }
}

TEST(FittingEndToEnd, SymbolsPrintedLightOnDark) {
    // Laser-etched metal and dark labels: light modules on a dark ground,
    // read with the options the live window and the command-line reader use.
    // Some stand on a dark label on white paper; one has large modules
    // (traced in the reduced copy), one small ones (read zoomed).
    const struct {
        const char* fixture;
        double module, rotation, tiltX;
        bool onLabel;
        int width, height;
    } cases[] = {
        {"zint-10x10", 5, 0, 0, false, 640, 480},      {"zint-20x20", 4, 37, 0, false, 640, 480},
        {"dmtx-ascii-16x16", 6, 143, 15, false, 640, 480}, {"zint-16x36", 5, 210, 0, false, 640, 480},
        {"zint-52x52", 3, 300, 10, false, 640, 480},   {"zint-24x24", 5, 90, 0, true, 640, 480},
        {"zint-12x12", 30, 20, 0, false, 1280, 720},   {"dmtx-ascii-8x18", 2.5, 0, 0, true, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " at " << c.module << " px/module, turned " << c.rotation
                                        << (c.onLabel ? ", on a dark label" : ""));
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.width = c.width;
        style.height = c.height;
        style.blurSigma = c.module > 10 ? 0.25 * c.module : 0.8;
        style.noiseSigma = 4;
        std::swap(style.dark, style.light);  // the frame dark, the modules light
        const SymbolPlacement p =
            placeSymbol(f, {c.width / 2.0 + 7, c.height / 2.0 - 5}, c.module, c.rotation, c.tiltX);
        RenderedFrame frame = renderFrame(style, {p});
        if (c.onLabel) {
            // White paper beyond a dark label reaching three modules past the symbol.
            const SymbolCorners& q = frame.corners[0];
            const cv::Point2d u = (q[1] - q[0]) / cv::norm(q[1] - q[0]), v = (q[3] - q[0]) / cv::norm(q[3] - q[0]);
            const double g = 3 * c.module;
            const std::vector<cv::Point> label = {q[0] - g * u - g * v, q[1] + g * u - g * v, q[2] + g * u + g * v,
                                                  q[3] - g * u + g * v};
            cv::Mat paper(frame.image.size(), CV_8UC1, cv::Scalar(255));
            cv::fillConvexPoly(paper, label, cv::Scalar(0));
            frame.image.setTo(230, paper);
        }
        const Reading r = read(frame.image, DM_CAMERA_OPTIONS);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(holds(r, f, frame.corners[0], c.module));
    }
}

TEST(FittingEndToEnd, MarksOfSeparateDotsOnMetal) {
    // Dot-peen and laser-fired marks: every dark module a round dot with
    // gaps to its neighbours (no finder bar is one region until the gaps
    // are closed), craters lit from one side, light dots on a dull ground,
    // on textured metal. The image handed in must come back untouched:
    // the closing works on pixels of its own.
    const struct {
        const char* fixture;
        double module, rotation, diameter, relief;
        bool lightOnDark;
        Surface surface;
    } cases[] = {
        {"zint-14x14", 6, 20, 0.6, 0, false, Surface::Ground},
        {"zint-20x20", 7, 200, 0.8, 1.0, false, Surface::Brushed},
        {"zint-12x12", 8, 95, 0.65, 0, true, Surface::Cast},
        {"dmtx-ascii-16x16", 5, 300, 0.7, 0.6, true, Surface::Brushed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " at " << c.module << " px/module, dots of " << c.diameter
                                        << (c.lightOnDark ? ", light on dark" : ""));
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.light = 150;
        style.dark = 70;
        if (c.lightOnDark) std::swap(style.dark, style.light);
        style.blurSigma = 0.8;
        style.noiseSigma = 4;
        style.surface = c.surface;
        style.textureGray = 5;
        style.textureDegrees = 30;
        SymbolPlacement p = placeSymbol(f, {323, 236}, c.module, c.rotation, 10);
        p.mark = ModuleMark::Dot;
        p.dotDiameter = c.diameter;
        p.craterRelief = c.relief * 80;
        p.craterDegrees = 135;
        RenderedFrame frame = renderFrame(style, {p});
        const cv::Mat before = frame.image.clone();
        const Reading r = read(frame.image, DM_CAMERA_OPTIONS);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(holds(r, f, frame.corners[0], c.module));
        EXPECT_EQ(cv::norm(frame.image, before, cv::NORM_INF), 0) << "the reader changed the image it was given";
    }
}

TEST(FittingEndToEnd, EveryMarkOfDotsInAFrame) {
    // Marks of one scene are made alike, and the closing that reads one is
    // where the dot closing stops for the marks' crop: the other marks in
    // it must come back from that same closing, also where the scene's
    // texture joins them into one crop.
    const SymbolFixture& first = symbolFixture("zint-16x16");
    const SymbolFixture& second = symbolFixture("zint-14x14");
    for (const bool lightOnDark : {false, true}) {
        SCOPED_TRACE(lightOnDark ? "light on dark" : "dark on light");
        FrameStyle style;
        style.light = 150;
        style.dark = 70;
        if (lightOnDark) std::swap(style.dark, style.light);
        style.blurSigma = 0.8;
        style.noiseSigma = 4;
        style.surface = Surface::Ground;
        style.textureGray = 5;
        style.textureDegrees = 30;
        SymbolPlacement left = placeSymbol(first, {170, 240}, 6, 15, 0);
        SymbolPlacement right = placeSymbol(second, {470, 240}, 6, 200, 0);
        for (SymbolPlacement* p : {&left, &right}) {
            p->mark = ModuleMark::Dot;
            p->dotDiameter = 0.6;
        }
        RenderedFrame frame = renderFrame(style, {left, right});
        const Reading r = read(frame.image, DM_CAMERA_OPTIONS);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.count, 2);
        EXPECT_TRUE(holds(r, first, frame.corners[0], 6));
        EXPECT_TRUE(holds(r, second, frame.corners[1], 6));
    }
}

TEST(FittingEndToEnd, MarksWhoseFindersTheThresholdsLose) {
    // A hard-edged shadow across the symbol (the edge between the lit and
    // the shadowed paper joins the shadowed half of the symbol to a band
    // along the edge), a scratch that runs from a finder bar's far end
    // (the region's hull shows no L), and strong grain on metal about a
    // mark (split at its own mean, the grain joins the mark).
    enum class Trouble { Shadow, Scratch, Grain };
    const struct {
        const char* name;
        Trouble trouble;
        const char* fixture;
        double module, rotation;
    } cases[] = {
        {"shadow", Trouble::Shadow, "zint-20x20", 5, 20},
        {"shadow", Trouble::Shadow, "dmtx-ascii-16x16", 6, 250},
        {"scratch", Trouble::Scratch, "zint-16x16", 6, 30},
        {"grain", Trouble::Grain, "zint-14x14", 5, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.fixture << " at " << c.module << " px/module");
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.blurSigma = 0.8;
        style.noiseSigma = 4;
        SymbolPlacement p = placeSymbol(f, {320, 240}, c.module, c.rotation, 8);
        if (c.trouble == Trouble::Shadow) {
            style.shadowLoss = 0.55;
            style.shadowPoint = {320, 240};
            style.shadowDegrees = c.rotation + 60;
        } else if (c.trouble == Trouble::Grain) {
            style.light = 150;
            style.dark = 95;
            style.surface = Surface::Ground;
            style.textureGray = 12;
        }
        RenderedFrame frame = renderFrame(style, {p});
        const SymbolCorners& truth = frame.corners[0];
        if (c.trouble == Trouble::Scratch) {
            const cv::Point2d up = (truth[0] - truth[3]) * (1.0 / cv::norm(truth[0] - truth[3]));
            const cv::Point2d left = (truth[3] - truth[2]) * (1.0 / cv::norm(truth[3] - truth[2]));
            cv::line(frame.image, truth[0] - up * (0.5 * c.module), truth[0] + (up * 0.6 + left * 0.8) * 150.0,
                     cv::Scalar(style.dark), 3, cv::LINE_AA);
        }
        const Reading r = read(frame.image);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(holds(r, f, truth, c.module));
    }
}

TEST(FittingEndToEnd, MarksAcrossAShadowsEdgeReadFromTheFlattenedImage) {
    // A shadow that takes 60 % of the light, its edge through the symbol's
    // centre: every other pass's thresholds mark a band of shadow along the
    // edge, joined to the symbol, and trace no L there. Divided by the
    // surface under the marks, the image shows the symbol whole.
    const struct {
        const char* fixture;
        double module, rotation, shadowTurn;
    } cases[] = {
        {"zint-12x12", 4, 35, 60},
        {"dmtx-ascii-16x16", 6, 35, 100},
        {"zint-24x24", 4, 70, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " at " << c.module << " px/module, turned " << c.rotation);
        const SymbolFixture& f = symbolFixture(c.fixture);
        FrameStyle style;
        style.blurSigma = 0.8;
        style.noiseSigma = 4;
        style.shadowLoss = 0.6;
        style.shadowPoint = {320, 240};
        style.shadowDegrees = c.rotation + c.shadowTurn;
        RenderedFrame frame = renderFrame(style, {placeSymbol(f, {320, 240}, c.module, c.rotation, 8)});
        const Reading r = read(frame.image);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(holds(r, f, frame.corners[0], c.module));
    }
}

TEST(FittingEndToEnd, FaintEtchingOnGrainReadFromTheSmoothedFlattenedImage) {
    // Frames of the harness's etched set whose grain breaks the faint
    // finder bars apart in every pass but the flattened image smoothed.
    expectHarnessFramesRead({{"etched", 111005}, {"etched", 111041}, {"etched", 111049}});
}

TEST(FittingEndToEnd, FindersThatLostTheirLReadFromTheImagesEdges) {
    // Frames of the harness's metal and shadow sets whose finder no pass's
    // regions trace (a scratch or a shadow's edge joined to a bar) but
    // whose bars' outer edges still meet in an L.
    expectHarnessFramesRead({{"metal", 113035}, {"metal", 113053}, {"shadow", 114066}});
}

TEST(FittingEndToEnd, MarksOnGrainAndScratchesReadFromTheSmoothedOrUnscratchedImage) {
    // Frames of the harness's etched and metal sets that no other pass
    // reads: faint etching whose finder the grain and noise join to the
    // texture about it, read from the image flattened and smoothed at a
    // fraction of a module; and marks, solid or of dots, with a scratch
    // across a finder bar, read once the scratches are filled.
    expectHarnessFramesRead({{"etched", 111019},
                             {"etched", 111157},
                             {"metal", 113163},
                             {"metal", 113024},
                             {"metal", 113120},
                             {"metal", 113203}});
}

TEST(FittingEndToEnd, MarksUnderAGlareOrOnGrainReadFromTheImageDividedByItsLight) {
    // Frames of the harness's etched and metal sets that no other pass
    // reads: faint etching, dark on light and light on dark, with a glare
    // disc on half of the symbol that joins a finder bar to the disc or
    // loses its faint half, and marks on textured metal whose bars only
    // the image divided by its light shows whole.
    expectHarnessFramesRead({{"etched", 111015}, {"etched", 111020}, {"metal", 113061}, {"metal", 113222}});
}

TEST(FittingEndToEnd, FinderBarsJoinedToClutterReadOnceTheDividedImagesMarksAreOpened) {
    // Frames of the harness's etched set that no other pass reads: faint
    // etching whose finder bars the grain joins to specks in the quiet
    // zone, traced in the divided image smoothed at half a small module
    // (one frame) and with its marks opened (the other).
    expectHarnessFramesRead({{"etched", 111046}, {"etched", 111054}});
}

TEST(FittingEndToEnd, DotMarksOnScratchedMetalReadOnceThinLinesAreOpenedBeforeClosing) {
    // Frames of the harness's metal and dot-peen sets that no other pass
    // reads: marks of dots whose closed finder bars the scratches and the
    // streaks of grain join to themselves.
    expectHarnessFramesRead({{"metal", 113044}, {"metal", 113155}, {"metal", 113231}, {"dotpeen", 110123}});
}

TEST(FittingEndToEnd, MarksOnStrongGrainReadFromTheirContrastAtAModulesScale) {
    // Frames of the harness's metal and etched sets that no other pass
    // reads: marks of dots on strong grain with scratches across the
    // symbol, and faint etching, whose bars the block thresholds join to
    // the grain or leave unmarked; marked against the grain's spread at a
    // module's scale, they trace an L.
    expectHarnessFramesRead({{"metal", 113023},
                             {"metal", 113098},
                             {"metal", 113152},
                             {"metal", 113158},
                             {"etched", 111095}});
}

TEST(FittingEndToEnd, ModulesBesideAGlaresClippedCoreReadByTheGlareThreshold) {
    // Frames of the harness's glare and shadow sets whose dark modules
    // beside a clipped core (or a shadow's edge) show less contrast than
    // the local threshold asks, and that read only thresholded against the
    // symbol's noise: dark on light, light on dark, and across a shadow.
    expectHarnessFramesRead({{"glare", 112042}, {"glare", 112077}, {"shadow", 114012}});
}

TEST(FittingEndToEnd, ModulesAtAClippedCoresEdgeReadAsErasures) {
    // A frame of the harness's glare set, light on dark, whose modules at
    // the clipped core's edge clipped with it while those farther out call
    // them: it reads only with that edge erased too.
    expectHarnessFramesRead({{"glare", 112080}});
}

TEST(FittingEndToEnd, MarksUnderAClippedGlareReadWithTheSurfaceSubtracted) {
    // Frames of the harness's glare set that read only once the surface
    // under the marks about the glare's clipped core is subtracted: dark on
    // light with the bars lifted by the spot's skirt, and light on dark with
    // the bars joined to the clipped disc.
    expectHarnessFramesRead({{"glare", 112159}, {"glare", 112192}, {"glare", 112206}});
}

TEST(FittingEndToEnd, FinderBarsCutByAClippedCoreAreFollowedAcrossIt) {
    // A frame of the harness's glare set, light on dark, whose long finder
    // bar runs under the glare's clipped core: the finder traced beside
    // its corner is a third short, and reads only with the bar followed
    // across the core to its end.
    expectHarnessFramesRead({{"glare", 112227}});
}

TEST(FittingEndToEnd, FramesWithoutASymbolGiveNothing) {
    const int w = 640, h = 480;
    cv::RNG rng(9);
    cv::Mat noisy(h, w, CV_8UC1);
    rng.fill(noisy, cv::RNG::NORMAL, 128, 8);
    cv::Mat clutter(h, w, CV_8UC1, cv::Scalar(200));
    for (int i = 0; i < 40; ++i) {
        const cv::Point a(rng.uniform(0, w), rng.uniform(0, h));
        cv::rectangle(clutter, a, a + cv::Point(rng.uniform(5, 120), rng.uniform(5, 120)),
                      cv::Scalar(rng.uniform(0, 256)), rng.uniform(0, 2) ? cv::FILLED : 3);
        cv::putText(clutter, "LOT 0042 KELVRANE", cv::Point(rng.uniform(0, w), rng.uniform(0, h)),
                    cv::FONT_HERSHEY_SIMPLEX, 0.4 + rng.uniform(0.0, 1.0), cv::Scalar(30), 1 + rng.uniform(0, 2));
    }
    cv::Mat checker(h, w, CV_8UC1, cv::Scalar(210));
    for (int y = 0; y < h; y += 6)
        for (int x = 0; x < w; x += 6)
            if ((x / 6 + y / 6) % 2 == 0) cv::rectangle(checker, cv::Rect(x, y, 6, 6), cv::Scalar(40), cv::FILLED);
    cv::Mat bars(h, w, CV_8UC1, cv::Scalar(210));
    for (int x = 40; x < 600; x += rng.uniform(4, 14)) cv::rectangle(bars, cv::Rect(x, 100, rng.uniform(2, 7), 200), cv::Scalar(30), cv::FILLED);
    // Random modules inside a drawn finder and timing patterns: everything a
    // symbol shows but its code words.
    std::vector<SymbolPlacement> grids;
    for (int i = 0; i < 6; ++i) {
        const int n = 10 + 2 * i;
        SymbolPlacement p;
        p.rows = p.cols = n;
        p.modules = randomModulesWithFinder(n, n, 100u + static_cast<unsigned>(i));
        p.center = cv::Point2d(110 + 200 * (i % 3), 120 + 240 * (i / 3));
        p.modulePixels = 5;
        p.rotationDegrees = 30.0 * i;
        grids.push_back(p);
    }
    FrameStyle style;
    style.blurSigma = 0.8;
    style.noiseSigma = 3;
    cv::Mat randomGrids = renderFrame(style, grids).image;
    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {{"flat", cv::Mat(h, w, CV_8UC1, cv::Scalar(128))},
                 {"noise", noisy},
                 {"boxes and print", clutter},
                 {"checkerboard", checker},
                 {"bars", bars},
                 {"random module grids with a finder", randomGrids}};
    for (const auto& c : cases) {
        cv::Mat image = c.image.clone();
        const Reading r = read(image);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.count, 0) << c.name;
    }
}

TEST(FittingEndToEnd, TenSymbolsReadOnceEachAndNoMoreThanTen) {
    const char* const names[] = {"zint-16x16", "zint-18x18", "zint-20x20", "zint-22x22", "zint-24x24", "zint-26x26",
                                 "dmtx-c40",   "dmtx-text",  "zint-8x18",  "zint-12x26", "zint-12x12", "dmtx-x12"};
    FrameStyle style;
    style.width = 1280;
    style.height = 720;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    for (int total : {10, 12}) {
        SCOPED_TRACE(testing::Message() << total << " symbols");
        std::vector<SymbolPlacement> placements;
        for (int i = 0; i < total; ++i)
            placements.push_back(placeSymbol(symbolFixture(names[i]), {110.0 + 210 * (i % 6), 180.0 + 360 * (i / 6)}, 5,
                                             31.0 * i, i % 3 == 0 ? 10 : 0));
        RenderedFrame frame = renderFrame(style, placements);
        const Reading r = read(frame.image);
        ASSERT_EQ(r.count, 10);
        int held = 0;
        for (int i = 0; i < total; ++i) held += holds(r, symbolFixture(names[i]), frame.corners[static_cast<size_t>(i)], 5);
        EXPECT_EQ(held, 10);  // ten different symbols, none twice
    }
}

TEST(FittingEndToEnd, SmallImagesAreReadEnlargedWithCornersInTheirOwnPixels) {
    // One pixel per module with a one-module quiet zone, as an encoder writes
    // a symbol file, and two and a half pixels without one; and two pixels
    // with a quiet zone of half a module printed light on dark, the quiet
    // zone then dark and thin against the light margin of the enlarged copy.
    const SymbolFixture& f = symbolFixture("zint-10x10");
    const struct {
        int scale, quiet;  // pixels per module, pixels of quiet zone
        bool lightOnDark;
    } cases[] = {{1, 1, false}, {2, 0, false}, {2, 1, true}};
    for (const auto& k : cases) {
        const int scale = k.scale, quiet = k.quiet;
        SCOPED_TRACE(testing::Message() << scale << " px/module" << (k.lightOnDark ? ", light on dark" : ""));
        const unsigned char ink = k.lightOnDark ? 255 : 0;
        cv::Mat image(f.rows * scale + 2 * quiet, f.cols * scale + 2 * quiet, CV_8UC1, cv::Scalar(255 - ink));
        for (int r = 0; r < f.rows; ++r)
            for (int c = 0; c < f.cols; ++c)
                if (f.modules[static_cast<size_t>(r * f.cols + c)])
                    image(cv::Rect(c * scale + quiet, r * scale + quiet, scale, scale)).setTo(ink);
        const Reading r = read(image);
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(hexOf(r.symbols[0].text), hexOf(f.text));
        // The outer edge of the top-left module lies half a pixel before its first pixel's centre.
        const double q = quiet - 0.5, e = quiet + f.cols * scale - 0.5;
        const SymbolCorners truth = {cv::Point2d(q, q), cv::Point2d(e, q), cv::Point2d(e, e), cv::Point2d(q, e)};
        EXPECT_TRUE(matchesCorners(truth, r.symbols[0].corners, 1.0));
    }
}

TEST(FittingEndToEnd, ARegionOfInterestLimitsTheSearchAndCornersStayInImagePixels) {
    FrameStyle style;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    const SymbolFixture& a = symbolFixture("zint-20x20");
    const SymbolFixture& b = symbolFixture("dmtx-ascii-16x16");
    RenderedFrame frame = renderFrame(style, {placeSymbol(a, {160, 240}, 5, 15), placeSymbol(b, {480, 240}, 5, 300)});
    IplImage ipl = cvIplImage(frame.image);
    cvSetImageROI(&ipl, cvRect(320, 0, 320, 480));
    DecodedSymbol results[DM_MAX_RESULTS];
    int count = 0;
    ASSERT_EQ(dmReadSymbols(&ipl, results, &count, -1, DM_FIT_FINDER), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(hexOf(results[0].text), hexOf(b.text));
    EXPECT_TRUE(matchesCorners(frame.corners[1], results[0].corners, 5));
    EXPECT_EQ(ipl.roi->xOffset, 320);  // the caller's region stays
    cvResetImageROI(&ipl);              // releases it
}

TEST(FittingEndToEnd, AFailedCallLeavesTheTableAndCountAsTheyWere) {
    cv::Mat colour(120, 160, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::Mat wide(120, 160, CV_16UC1, cv::Scalar(200));
    IplImage colourIpl = cvIplImage(colour), wideIpl = cvIplImage(wide);
    IplImage* const images[] = {&colourIpl, &wideIpl, nullptr};
    for (IplImage* image : images) {
        DecodedSymbol results[DM_MAX_RESULTS];
        std::memset(results, 0x5A, sizeof results);
        int count = -7;
        EXPECT_EQ(dmReadSymbols(image, results, &count, -1, DM_FIT_FINDER), -1);
        EXPECT_EQ(count, -7);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(results);
        bool untouched = true;
        for (size_t i = 0; i < sizeof results; ++i) untouched = untouched && bytes[i] == 0x5A;
        EXPECT_TRUE(untouched);
    }
}

TEST(FittingEndToEnd, TheSameImageGivesTheSameBytes) {
    FrameStyle style;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    RenderedFrame frame = renderFrame(style, {placeSymbol(symbolFixture("zint-24x24"), {320, 240}, 4, 80, 10)});
    IplImage ipl = cvIplImage(frame.image);
    DecodedSymbol first[DM_MAX_RESULTS], second[DM_MAX_RESULTS];
    std::memset(first, 0x11, sizeof first);
    std::memset(second, 0x22, sizeof second);
    int n1 = 0, n2 = 0;
    ASSERT_EQ(dmReadSymbols(&ipl, first, &n1, -1, DM_FIT_FINDER), 0);
    ASSERT_EQ(dmReadSymbols(&ipl, second, &n2, -1, DM_FIT_FINDER), 0);
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(std::memcmp(first, second, sizeof first), 0);
}

}  // namespace
