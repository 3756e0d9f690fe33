// Symbol decoding: a decode is trusted by how much of each block's
// correction capacity it used, not by the length of its text ("Hello World"
// in 16 x 16 reads with all six correctable codewords damaged); random
// module grids with a drawn finder never pass, not even in the smallest
// symbols; matrices without the finder and timing patterns are not decoded;
// the sizes worth trying follow the counts; a glare on part of a symbol,
// which no plane of light follows, is thresholded module by module (each
// against the range of its clipped neighbourhood); an
// outline fitted a module or two off, its counts wrong, reads once its
// corners are placed by a size's timing modules, and grain beside an L of
// scratches does not; a symbol burnt out by glare reads through the retries
// of its best grids even when wrong grids come first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "fitting_scenes.h"
#include "frame_sets.h"
#include "reader/fitting/fitting_internal.h"
#include "symbol_builder.h"
#include "symbol_fixtures.h"

namespace {

// ASCII codewords of a text (value + 1 per character).
Codewords ascii(const std::string& text) {
    Codewords out;
    for (unsigned char c : text) out.push_back(static_cast<unsigned char>(c + 1));
    return out;
}

// The symbol with the first `damaged` codewords of block 0 inverted.
std::vector<unsigned char> damagedSymbol(const SymbolSizeEntry& entry, const Codewords& data, int damaged) {
    Codewords stream = encodeStream(entry, padCodewords(entry, data));
    for (int i = 0; i < damaged; ++i) stream[static_cast<size_t>(streamIndex(entry, 0, i))] ^= 0xFF;
    return placeStream(entry, stream);
}

TEST(TrustedCorrections, SmallBlocksKeepAMargin) {
    const struct {
        int length, check, allowed;
    } cases[] = {
        {8, 5, 1},      // 10 x 10: two correctable, one trusted
        {12, 7, 2},     // 12 x 12 and 8 x 18
        {18, 10, 5},    // 14 x 14: the whole capacity
        {24, 12, 6},    // 16 x 16
        {218, 62, 31},  // a block of 144 x 144
    };
    for (const auto& c : cases)
        EXPECT_EQ(dmTrustedCorrections(c.length, c.check), c.allowed) << c.length << " codewords, " << c.check;
}

TEST(MatrixDecoding, HelloWorldReadsWithEveryCorrectableCodewordDamaged) {
    const SymbolSizeEntry& entry = symbolSize(16, 16);
    for (int damaged = 0; damaged <= 7; ++damaged) {
        const std::vector<unsigned char> matrix = damagedSymbol(entry, ascii("Hello World"), damaged);
        Ecc200Message result;
        const int status = dmDecodeMatrix(16, 16, matrix.data(), 0, &result);
        if (damaged <= 6) {
            ASSERT_EQ(status, DM_FIT_DECODED) << damaged << " damaged: " << dmFitStatusName(status);
            EXPECT_STREQ(result.data, "Hello World");
        } else {
            EXPECT_NE(status, DM_FIT_DECODED) << damaged << " damaged";
        }
    }
}

TEST(MatrixDecoding, TheSmallestSymbolReadsWithOneDamagedCodewordNotTwo) {
    const SymbolSizeEntry& entry = symbolSize(10, 10);
    Ecc200Message result;
    EXPECT_EQ(dmDecodeMatrix(10, 10, damagedSymbol(entry, ascii("42"), 1).data(), 0, &result), DM_FIT_DECODED);
    EXPECT_STREQ(result.data, "42");
    // Two are within the code's reach but not trusted: random words land
    // that close to some code word too often.
    EXPECT_NE(dmDecodeMatrix(10, 10, damagedSymbol(entry, ascii("42"), 2).data(), 0, &result), DM_FIT_DECODED);
}

TEST(MatrixDecoding, RandomModuleGridsWithADrawnFinderNeverDecode) {
    const int sizes[][2] = {{10, 10}, {12, 12}, {8, 18}, {14, 14}, {16, 16}};
    for (const auto& size : sizes) {
        const int rows = size[0], cols = size[1];
        int decoded = 0;
        for (unsigned trial = 0; trial < 4000; ++trial) {
            const std::vector<unsigned char> matrix = randomModulesWithFinder(rows, cols, trial);
            Ecc200Message result;
            if (dmDecodeMatrix(rows, cols, matrix.data(), 0, &result) == DM_FIT_DECODED) ++decoded;
        }
        EXPECT_EQ(decoded, 0) << rows << " x " << cols;
    }
}

TEST(MatrixDecoding, MatricesWithoutTheFinderAndTimingAreNotDecoded) {
    const SymbolSizeEntry& entry = symbolSize(12, 12);
    const std::vector<unsigned char> good = buildSymbol(entry, ascii("AB"));
    Ecc200Message result;
    ASSERT_EQ(dmDecodeMatrix(12, 12, good.data(), 0, &result), DM_FIT_DECODED);
    EXPECT_EQ(dmBorderMismatches(12, 12, good.data()), 0);
    // All light is the all-zero code word: it would decode.
    const std::vector<unsigned char> light(144, 0);
    EXPECT_STREQ(dmFitStatusName(dmDecodeMatrix(12, 12, light.data(), 0, &result)), dmFitStatusName(DM_FIT_UNDECODABLE));
    std::vector<unsigned char> noTiming = good;
    for (int c = 1; c < 12; c += 2) noTiming[static_cast<size_t>(c)] = 1;  // top row all dark
    for (int r = 0; r < 11; ++r) noTiming[static_cast<size_t>(r * 12 + 11)] = 1;  // right column too
    EXPECT_EQ(dmBorderMismatches(12, 12, noTiming.data()), 6 + 6);
    EXPECT_EQ(dmDecodeMatrix(12, 12, noTiming.data(), 0, &result), DM_FIT_UNDECODABLE);
    EXPECT_EQ(dmDecodeMatrix(12, 13, good.data(), 0, &result), DM_FIT_NO_SIZE);
    // The finder and timing patterns of a symbol whose data glare burned
    // out (or that lie about a flat area): all light inside, a few
    // modules off, is a few corrections from the all-zero code word.
    std::vector<unsigned char> burnedOut = good;
    for (int r = 1; r < 11; ++r)
        for (int c = 1; c < 11; ++c) burnedOut[static_cast<size_t>(r * 12 + c)] = 0;
    burnedOut[2 * 12 + 3] = burnedOut[5 * 12 + 7] = burnedOut[9 * 12 + 2] = 1;
    EXPECT_EQ(dmDecodeMatrix(12, 12, burnedOut.data(), 0, &result), DM_FIT_UNDECODABLE);
    std::vector<unsigned char> allDark = good;
    for (int r = 1; r < 11; ++r)
        for (int c = 1; c < 11; ++c) allDark[static_cast<size_t>(r * 12 + c)] = 1;
    EXPECT_EQ(dmDecodeMatrix(12, 12, allDark.data(), 0, &result), DM_FIT_UNDECODABLE);
}

// Module values of a fixture printed at 40 (dark) and 200 (light) under a
// glare: light of `glare` gray levels at its brightest, over a round patch
// about (u, v) of `radius` (shares of the symbol), clipped at 255.
std::vector<float> valuesUnderGlare(const SymbolFixture& f, const SymbolGrid& grid, float u, float v, float radius,
                                    float glare) {
    std::vector<float> values(f.modules.size());
    for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) {
            const float du = grid.colCentres[static_cast<size_t>(c)] - u, dv = grid.rowCentres[static_cast<size_t>(r)] - v;
            const float light = glare * std::exp(-(du * du + dv * dv) / (2 * radius * radius));
            const size_t i = static_cast<size_t>(r * f.cols + c);
            values[i] = std::min(255.0f, (f.modules[i] ? 40.0f : 200.0f) + light);
        }
    return values;
}

TEST(ModuleThresholds, AGlareOnPartOfTheSymbolIsThresholdedModuleByModule) {
    const SymbolFixture& f = symbolFixture("zint-32x32");
    const cv::Point2f corners[4] = {{0, 0}, {320, 0}, {320, 320}, {0, 320}};
    const SymbolGrid grid = dmEvenGrid(corners, f.rows, f.cols);
    const std::vector<float> values = valuesUnderGlare(f, grid, 0.6f, 0.4f, 0.3f, 170.0f);
    std::vector<unsigned char> matrix;
    Ecc200Message result;
    // The glare lifts the dark modules under it above every level that
    // holds for the whole symbol.
    dmThresholdByBorder(grid, values, &matrix);
    EXPECT_NE(dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result), DM_FIT_DECODED);
    dmThresholdByClusters(grid, values, &matrix);
    EXPECT_NE(dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result), DM_FIT_DECODED);
    dmThresholdLocally(grid, values, &matrix);
    EXPECT_EQ(matrix, f.modules);

    // Without a glare, and with patches of one colour (the finder's corner,
    // where no neighbour is light), every module is right too.
    dmThresholdLocally(grid, valuesUnderGlare(f, grid, 0.5f, 0.5f, 0.2f, 0.0f), &matrix);
    EXPECT_EQ(matrix, f.modules);
}

// The lowest and highest module about each one, its window clipped to the
// grid, as an erosion and a dilation with a replicated border give them: at
// every border, in grids a module wide and in windows wider than the grid.
TEST(ModuleThresholds, NeighbourhoodRangesClipTheirWindowToTheGrid) {
    struct Case {
        int rows, cols, reach;
    };
    const Case cases[] = {{1, 1, 1}, {1, 9, 2}, {7, 1, 1}, {10, 10, 1}, {12, 26, 2}, {3, 4, 5}};
    cv::RNG rng(7);
    for (const Case& c : cases) {
        cv::Mat values(c.rows, c.cols, CV_32F);
        rng.fill(values, cv::RNG::UNIFORM, 0.0f, 255.0f);
        cv::Mat low, high, expectedLow, expectedHigh;
        dmNeighbourhoodRange(values, c.reach, &low, &high);
        const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * c.reach + 1, 2 * c.reach + 1));
        cv::erode(values, expectedLow, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(values, expectedHigh, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        EXPECT_EQ(cv::norm(low, expectedLow, cv::NORM_INF), 0.0) << c.rows << "x" << c.cols << " reach " << c.reach;
        EXPECT_EQ(cv::norm(high, expectedHigh, cv::NORM_INF), 0.0) << c.rows << "x" << c.cols << " reach " << c.reach;
    }
}

TEST(SizesToTry, TheCountedSizeFirstThenItsNeighbours) {
    auto first = [](int rows, int cols, float rowsEstimate, float colsEstimate) {
        const std::vector<const SymbolSizeEntry*> sizes = dmSizesToTry(rows, cols, rowsEstimate, colsEstimate);
        return sizes.empty() ? std::make_pair(0, 0) : std::make_pair(sizes[0]->rows, sizes[0]->cols);
    };
    EXPECT_EQ(first(20, 20, 19, 21), std::make_pair(20, 20));
    EXPECT_EQ(first(8, 18, 8, 18), std::make_pair(8, 18));
    EXPECT_EQ(first(21, 20, 20, 20), std::make_pair(20, 20));    // a miscounted side
    EXPECT_EQ(first(0, 0, 63.5f, 64.4f), std::make_pair(64, 64));  // no counts: the estimates
    EXPECT_EQ(first(144, 144, 144, 144), std::make_pair(144, 144));
    // The rectangular extension sizes.
    EXPECT_EQ(first(8, 144, 8, 144), std::make_pair(8, 144));
    EXPECT_EQ(first(0, 0, 8.3f, 141.0f), std::make_pair(8, 144));
    EXPECT_EQ(first(20, 36, 20, 36), std::make_pair(20, 36));
    EXPECT_EQ(first(26, 46, 26, 47), std::make_pair(26, 48));  // no size counts 46
    const std::vector<const SymbolSizeEntry*> near22 = dmSizesToTry(22, 22, 22, 22);
    EXPECT_GE(near22.size(), 2u);
    EXPECT_LE(near22.size(), 3u);
    EXPECT_TRUE(dmSizesToTry(0, 0, 0, 0).empty());
    EXPECT_TRUE(dmSizesToTry(400, 400, 400, 400).empty());
}

TEST(PlacedDecoding, AnOutlineOffAndMiscountedReadsOncePlaced) {
    const struct {
        const char* name;
        Scene scene;
        float farMove[2];  // the far corner moved, in modules
        int countedRows, countedCols;
    } cases[] = {
        {"far corner out, counts lost", {"zint-20x20", 5, 143, 15, 15}, {1.5f, -1.0f}, 0, 0},
        {"far corner in, counted two short", {"zint-16x16", 4, 37, 20, 0}, {-1.0f, 1.0f}, 14, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedFrame frame = renderScene(c.scene);
        const SymbolFixture& fixture = symbolFixture(c.scene.fixture);
        FittedSymbol fitted;
        for (int i = 0; i < 4; ++i) fitted.corners[i] = cv::Point2f(frame.corners[0][static_cast<size_t>(i)]);
        fitted.corners[DM_TOP_RIGHT] += cv::Point2f(c.farMove[0], c.farMove[1]) * static_cast<float>(c.scene.module);
        fitted.modulePixels = static_cast<float>(c.scene.module);
        ModuleCounts counts;
        counts.top.modules = c.countedCols;
        counts.right.modules = c.countedRows;
        DecodedSymbol symbol;
        SymbolShape shape;
        cv::Point2f corners[4];
        EXPECT_NE(dmDecodeFitted(frame.image, fitted, counts, 0, &symbol, &shape, corners), DM_FIT_DECODED);
        ASSERT_EQ(dmDecodePlaced(frame.image, fitted, counts, 0, &symbol, &shape, corners), DM_FIT_DECODED);
        EXPECT_EQ(std::string(symbol.text, static_cast<size_t>(symbol.textLength)), fixture.text);
        EXPECT_EQ(shape.rows, fixture.rows);
        const cv::Point2d& far = frame.corners[0][DM_TOP_RIGHT];
        EXPECT_LT(std::hypot(corners[DM_TOP_RIGHT].x - far.x, corners[DM_TOP_RIGHT].y - far.y), 0.5 * c.scene.module);

        // Held to the shapes of symbols read elsewhere: placed at its own
        // size it reads, but not where only another size, or its own size
        // mirrored, was read.
        const struct {
            const char* name;
            SymbolShape read;
            bool decodes;
        } limits[] = {
            {"its own size", {fixture.rows, fixture.cols, 0, 0}, true},
            {"another size", {fixture.rows + 2, fixture.cols + 2, 0, 0}, false},
            {"its size mirrored", {fixture.rows, fixture.cols, 1, 0}, false},
        };
        for (const auto& limit : limits) {
            SCOPED_TRACE(limit.name);
            const std::vector<SymbolShape> shapes{limit.read};
            EXPECT_EQ(dmDecodePlaced(frame.image, fitted, counts, 0, &symbol, &shape, corners, &shapes) == DM_FIT_DECODED,
                      limit.decodes);
        }
    }
}

TEST(PlacedDecoding, AnLOfScratchesOnGrainGivesNoText) {
    // A frame of the harness's textured metal where two scratches meet at a
    // right angle beside the symbol: corners placed to show timing patterns
    // in the grain between them once made a 10 x 10 decode of it.
    FrameSet metal;
    ASSERT_TRUE(buildFrameSet("metal", defaultGrid(), 0, &metal));
    const auto it = std::find_if(metal.cases.begin(), metal.cases.end(),
                                 [](const FrameCase& c) { return c.style.seed == 113100; });
    ASSERT_NE(it, metal.cases.end());
    const RenderedFrame frame = renderCase(*it);
    IplImage image = cvIplImage(frame.image);
    FittedReading reading;
    dmReadByFitting(&image, DM_FIT_FINDER | DM_FUNCTION_CODEWORDS, SIZE_MAX, &reading);
    for (const DecodedSymbol& symbol : reading.table)
        EXPECT_EQ(std::string(symbol.text, static_cast<size_t>(symbol.textLength)), it->fixtures[0]->text);
}

// The grid's perspective map, solved in closed form, agrees with the
// general eight-unknown solution at every point of the square: parallel
// sides (no perspective), strong perspective either way, a turned and a
// mirrored outline; and it takes each corner of the square to its corner.
TEST(ModuleSampling, TheSquaresMapAgreesWithTheGeneralSolution) {
    const cv::Point2f unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        cv::Point2f corners[4];
    };
    const Case cases[] = {
        {"axis-aligned square", {{10, 10}, {50, 10}, {50, 50}, {10, 50}}},
        {"parallelogram", {{10, 10}, {60, 20}, {70, 70}, {20, 60}}},
        {"far side shorter", {{10, 10}, {90, 10}, {70, 60}, {30, 60}}},
        {"left side shorter", {{100, 40}, {400, 10}, {400, 300}, {100, 250}}},
        {"turned and slanted", {{300, 20}, {380, 90}, {310, 170}, {225, 95}}},
        {"mirrored", {{10, 10}, {10, 50}, {55, 52}, {50, 10}}},
    };
    for (const Case& c : cases) {
        const cv::Matx33d general(cv::getPerspectiveTransform(unit, c.corners));
        SymbolGrid grid;
        grid.homography = dmUnitSquareMap(c.corners);
        for (int k = 0; k < 4; ++k) {
            const cv::Point2f p = dmGridPoint(grid, unit[k].x, unit[k].y);
            EXPECT_NEAR(p.x, c.corners[k].x, 1e-3) << c.name << " corner " << k;
            EXPECT_NEAR(p.y, c.corners[k].y, 1e-3) << c.name << " corner " << k;
        }
        for (float u = -0.25f; u <= 1.25f; u += 0.125f)
            for (float v = -0.25f; v <= 1.25f; v += 0.125f) {
                const cv::Vec3d q = general * cv::Vec3d(u, v, 1);
                const cv::Point2f p = dmGridPoint(grid, u, v);
                EXPECT_NEAR(p.x, q[0] / q[2], 1e-3) << c.name << " at " << u << ", " << v;
                EXPECT_NEAR(p.y, q[1] / q[2], 1e-3) << c.name << " at " << u << ", " << v;
            }
    }
}

// Module sampling skips the clamping at the image's borders only where
// every point it reads lies a pixel inside: a grid at the edge, reaching
// beyond it, or through the line where the perspective map's w changes
// sign must say no.
TEST(ModuleSampling, AGridPartIsInsideOnlyAPixelFromEveryBorder) {
    const cv::Size image(100, 80);
    const cv::Point2f unitSquare[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const cv::Point2f beyond[4] = {{-0.5f, -0.5f}, {1.5f, -0.5f}, {1.5f, 1.5f}, {-0.5f, 1.5f}};
    struct Case {
        const char* name;
        cv::Point2f corners[4];
        const cv::Point2f* points;
        bool inside;
    };
    const Case cases[] = {
        {"well inside", {{20, 20}, {60, 22}, {58, 60}, {18, 58}}, unitSquare, true},
        {"a pixel from the left and top", {{1.1f, 1.1f}, {40, 1.1f}, {40, 40}, {1.1f, 40}}, unitSquare, true},
        {"on the left border", {{0.5f, 10}, {40, 10}, {40, 40}, {0.5f, 40}}, unitSquare, false},
        {"a pixel from the right and bottom", {{50, 40}, {97.9f, 40}, {97.9f, 77.9f}, {50, 77.9f}}, unitSquare, true},
        {"half a pixel too far right", {{50, 40}, {98.5f, 40}, {98.5f, 70}, {50, 70}}, unitSquare, false},
        {"inside, but read beyond its corners", {{30, 30}, {60, 30}, {60, 60}, {30, 60}}, beyond, true},
        {"read beyond the corners, past the border", {{10, 10}, {90, 10}, {90, 70}, {10, 70}}, beyond, false},
        // A strong perspective: the far side 30 times shorter, so that
        // half a square beyond it the map's w is no longer positive.
        {"beyond the horizon", {{10, 10}, {70, 10}, {41, 40}, {39, 40}}, beyond, false},
    };
    for (const Case& c : cases) {
        const SymbolGrid grid = dmEvenGrid(c.corners, 10, 10);
        EXPECT_EQ(dmGridPartInside(grid, c.points, 4, image), c.inside) << c.name;
    }
}


// A glare that burns out part of a symbol leaves it to the retries (its
// clipped modules as erasures, the glare threshold), which are spent only
// on the grids that agree best with the finder and the timing patterns.
// Fitted the other way round and counted a module pair too many, six
// grids pass for a symbol at a glance and the true one comes fifth; it is
// still among those retried, and reads.
TEST(FittedDecoding, ABurntOutSymbolMiscountedReadsThroughItsRetries) {
    const struct {
        Scene scene;
        float glareU, glareV, radius, glare;  // shares of the symbol side; gray levels
        int counted;
    } cases[] = {
        {{"zint-20x20", 6, 20, 5, 5}, 0.55f, 0.45f, 0.25f, 260.0f, 22},
        {{"zint-24x24", 5, 110, 10, 0}, 0.4f, 0.6f, 0.25f, 260.0f, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.scene));
        RenderedFrame frame = renderScene(c.scene);
        const SymbolFixture& fixture = symbolFixture(c.scene.fixture);
        const SymbolCorners& q = frame.corners[0];
        // The glare's centre, in the symbol's own square, mapped into the frame.
        const cv::Point2d left = q[DM_BOTTOM_LEFT] + (q[DM_TOP_LEFT] - q[DM_BOTTOM_LEFT]) * (1.0 - c.glareV);
        const cv::Point2d right = q[DM_BOTTOM_RIGHT] + (q[DM_TOP_RIGHT] - q[DM_BOTTOM_RIGHT]) * (1.0 - c.glareV);
        const cv::Point2d centre = left + (right - left) * static_cast<double>(c.glareU);
        const double side = c.scene.module * fixture.cols, radius = c.radius * side;
        for (int y = 0; y < frame.image.rows; ++y)
            for (int x = 0; x < frame.image.cols; ++x) {
                const double d2 = (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y);
                unsigned char& p = frame.image.at<unsigned char>(y, x);
                p = cv::saturate_cast<unsigned char>(p + c.glare * std::exp(-d2 / (2 * radius * radius)));
            }
        FittedSymbol fitted;
        for (int i = 0; i < 4; ++i) fitted.corners[i] = cv::Point2f(q[static_cast<size_t>(i)]);
        // Fitted the other way round, so that the way as fitted, tried
        // first, gives only wrong grids.
        std::swap(fitted.corners[DM_TOP_LEFT], fitted.corners[DM_BOTTOM_RIGHT]);
        fitted.modulePixels = static_cast<float>(c.scene.module);
        ModuleCounts counts;
        counts.top.modules = c.counted;
        counts.right.modules = c.counted;
        DecodedSymbol symbol;
        SymbolShape shape;
        cv::Point2f corners[4];
        ASSERT_EQ(dmDecodeFitted(frame.image, fitted, counts, 0, &symbol, &shape, corners), DM_FIT_DECODED);
        EXPECT_EQ(std::string(symbol.text, static_cast<size_t>(symbol.textLength)), fixture.text);
        EXPECT_EQ(shape.rows, fixture.rows);
        EXPECT_EQ(shape.mirrored, 1);
    }
}

}  // namespace
