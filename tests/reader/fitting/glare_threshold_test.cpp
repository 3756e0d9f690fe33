// Thresholding under glare: about a hot spot's clipped core the dark modules
// still show, but only a few tens of gray levels below their clipped light
// neighbours, less than the local threshold asks of a neighbourhood. The
// glare threshold tells them (and decodes where the local one does not),
// marks the core where both colours are clipped as unreadable rather than
// guessing it, and the core's edge too where it reads as the core, and
// reads nothing from random grids with a flat patch.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness_frame.h"
#include "reader/fitting/fitting_internal.h"
#include "symbol_fixtures.h"

namespace {

constexpr float kDark = 60, kLight = 170;

// Module values of a fixture under a glare of `glare` gray levels at (u, v)
// spread over `radius` (shares of the symbol), clipped at 255, then
// lowered by `after` (a reflection added after the clipping), with noise.
std::vector<float> valuesUnderGlare(const SymbolFixture& f, const SymbolGrid& grid, float u, float v, float radius,
                                    float glare, float after, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::vector<float> values(f.modules.size());
    for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) {
            const float du = grid.colCentres[static_cast<size_t>(c)] - u, dv = grid.rowCentres[static_cast<size_t>(r)] - v;
            const float light = glare * std::exp(-(du * du + dv * dv) / (2 * radius * radius));
            const size_t i = static_cast<size_t>(r * f.cols + c);
            const float clipped = std::min(255.0f, (f.modules[i] ? kDark : kLight) + light);
            values[i] = std::clamp(clipped - after + noise(rng), 0.0f, 255.0f);
        }
    return values;
}

SymbolGrid squareGrid(const SymbolFixture& f) {
    const cv::Point2f corners[4] = {{0, 0}, {320, 0}, {320, 320}, {0, 320}};
    return dmEvenGrid(corners, f.rows, f.cols);
}

int wrongModules(const SymbolFixture& f, const std::vector<unsigned char>& matrix,
                 const std::vector<float>* doubts = nullptr) {
    int wrong = 0;
    for (size_t i = 0; i < matrix.size(); ++i)
        if ((!doubts || (*doubts)[i] >= 0) && matrix[i] != f.modules[i]) ++wrong;
    return wrong;
}

// The reader's order: as thresholded, then with the doubtful modules as
// erasures, share by share, then (as far as asked) with the clipped zone's
// edge erased as well, then its halo too; the texts read.
enum class Erased { kDoubts, kEdge, kHalo };
std::vector<std::string> readsThroughShares(const SymbolGrid& grid, const std::vector<float>& values,
                                            Erased upTo = Erased::kHalo) {
    std::vector<unsigned char> matrix, unreadable;
    std::vector<float> doubts, edgeDoubts, haloDoubts;
    dmThresholdUnderGlare(grid, values, &matrix, &doubts, nullptr, &edgeDoubts, &haloDoubts);
    std::vector<std::string> texts;
    Ecc200Message result;
    if (dmDecodeMatrix(grid.rows, grid.cols, matrix.data(), 0, &result) == DM_FIT_DECODED)
        texts.emplace_back(result.data, static_cast<size_t>(result.length));
    const std::pair<const std::vector<float>*, Erased> stages[] = {
        {&doubts, Erased::kDoubts}, {&edgeDoubts, Erased::kEdge}, {&haloDoubts, Erased::kHalo}};
    for (const auto& stage : stages) {
        if (stage.second > upTo) break;
        for (float share : {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.3f}) {
            dmUnreadableAt(*stage.first, share, &unreadable);
            if (dmDecodeMatrix(grid.rows, grid.cols, matrix.data(), 0, &result, unreadable.data()) == DM_FIT_DECODED)
                texts.emplace_back(result.data, static_cast<size_t>(result.length));
        }
    }
    return texts;
}

// Where the glare fades over a module or two, dark modules at the clipped
// core's edge clip with the light ones about them, while modules farther
// out show the contrast that calls them light: wrong modules no share of
// the doubts erases. Erasing the core's edge where it reads as the core
// does reads these symbols; nothing else in the glare threshold does.
TEST(GlareThreshold, TheClippedCoresEdgeErasedReadsWhatItsDoubtsDoNot) {
    const struct {
        const char* fixture;
        float u, radius, glare, after;
    } cases[] = {
        {"zint-18x18", 0.5f, 0.15f, 300.0f, 0.0f},
        {"zint-20x20", 0.7f, 0.2f, 400.0f, 25.0f},
        {"zint-24x24", 0.5f, 0.2f, 300.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " glare " + std::to_string(c.glare));
        const SymbolFixture& f = symbolFixture(c.fixture);
        const SymbolGrid grid = squareGrid(f);
        const std::vector<float> values = valuesUnderGlare(f, grid, c.u, 0.45f, c.radius, c.glare, c.after, 7);
        EXPECT_TRUE(readsThroughShares(grid, values, Erased::kDoubts).empty());
        const std::vector<std::string> texts = readsThroughShares(grid, values, Erased::kEdge);
        ASSERT_FALSE(texts.empty());
        for (const std::string& text : texts) EXPECT_EQ(text, f.text);
        // The edge taken in lies beside the core and reads as it does.
        std::vector<unsigned char> matrix;
        std::vector<float> doubts, edgeDoubts;
        dmThresholdUnderGlare(grid, values, &matrix, &doubts, nullptr, &edgeDoubts);
        for (int r = 0; r < f.rows; ++r)
            for (int col = 0; col < f.cols; ++col) {
                const size_t i = static_cast<size_t>(r * f.cols + col);
                if (doubts[i] < 0 || edgeDoubts[i] >= 0) continue;
                bool besideCore = false;
                for (int rr = std::max(0, r - 1); rr <= std::min(f.rows - 1, r + 1); ++rr)
                    for (int cc = std::max(0, col - 1); cc <= std::min(f.cols - 1, col + 1); ++cc)
                        besideCore = besideCore || doubts[static_cast<size_t>(rr * f.cols + cc)] < 0;
                EXPECT_TRUE(besideCore) << "module " << r << "," << col;
            }
    }
}

TEST(GlareThreshold, ModulesBesideAClippedCoreAreToldAndTheSymbolReads) {
    const struct {
        const char* fixture;
        float u, v, radius, glare, after;
    } cases[] = {
        // A skirt where the light modules clip and the dark ones lie a few
        // tens of gray levels below them, about a core where both clip.
        {"zint-16x16", 0.55f, 0.45f, 0.3f, 215.0f, 0.0f},
        {"zint-20x20", 0.55f, 0.45f, 0.2f, 300.0f, 0.0f},
        // The same after a reflection lowered the clipped level.
        {"zint-24x24", 0.55f, 0.45f, 0.2f, 300.0f, 25.0f},
        {"dmtx-ascii-44x44", 0.55f, 0.45f, 0.5f, 215.0f, 25.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " glare " + std::to_string(c.glare));
        const SymbolFixture& f = symbolFixture(c.fixture);
        const SymbolGrid grid = squareGrid(f);
        const std::vector<float> values = valuesUnderGlare(f, grid, c.u, c.v, c.radius, c.glare, c.after, 7);
        std::vector<unsigned char> local, glare;
        std::vector<float> doubts;
        dmThresholdLocally(grid, values, &local);
        dmThresholdUnderGlare(grid, values, &glare, &doubts);
        // The local threshold does not read it, nor do its erasures.
        Ecc200Message result;
        EXPECT_NE(dmDecodeMatrix(f.rows, f.cols, local.data(), 0, &result), DM_FIT_DECODED);
        std::vector<unsigned char> matrix, unreadable;
        for (float share : {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.3f}) {
            dmMarkUnreadable(grid, values, share, &matrix, &unreadable);
            EXPECT_NE(dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result, unreadable.data()), DM_FIT_DECODED);
        }
        // Of the modules it does not call unreadable, fewer are wrong than
        // the local threshold gets wrong.
        EXPECT_LT(wrongModules(f, glare, &doubts), wrongModules(f, local));
        const std::vector<std::string> texts = readsThroughShares(grid, values);
        ASSERT_FALSE(texts.empty());
        for (const std::string& text : texts) EXPECT_EQ(text, f.text);
    }
}

TEST(GlareThreshold, AClippedPatchIsUnreadableAndASlopeIsNoNoise) {
    const SymbolFixture& f = symbolFixture("zint-24x24");
    const SymbolGrid grid = squareGrid(f);
    // Both colours clipped over the core: its modules are unreadable, not
    // guessed.
    const std::vector<float> burnt = valuesUnderGlare(f, grid, 0.5f, 0.5f, 0.2f, 400.0f, 0.0f, 3);
    std::vector<unsigned char> matrix;
    std::vector<float> doubts;
    dmThresholdUnderGlare(grid, burnt, &matrix, &doubts);
    const int centre = (f.rows / 2) * f.cols + f.cols / 2;
    EXPECT_LT(doubts[static_cast<size_t>(centre)], 0.0f);
    // A steep even slope (light falling 8 gray levels a module) with noise
    // is no glare: every module is told, and right.
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::vector<float> sloped(f.modules.size());
    for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) {
            const size_t i = static_cast<size_t>(r * f.cols + c);
            sloped[i] = (f.modules[i] ? 20.0f : 80.0f) + 8.0f * static_cast<float>(c) + noise(rng);
        }
    dmThresholdUnderGlare(grid, sloped, &matrix, &doubts);
    EXPECT_EQ(wrongModules(f, matrix), 0);
    EXPECT_TRUE(std::all_of(doubts.begin(), doubts.end(), [](float d) { return d >= 0; }));
}

// Random grids with a drawn finder and timing patterns and a flat patch
// (the low contrast the glare threshold accepts is no licence to read
// noise): nothing decodes at any share.
TEST(GlareThreshold, RandomGridsWithAFlatPatchReadNothing) {
    std::mt19937 rng(67);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    int decoded = 0;
    for (const char* name : {"zint-10x10", "zint-12x12", "zint-14x14", "zint-16x16", "zint-18x18", "zint-24x24"}) {
        const SymbolFixture& f = symbolFixture(name);
        const SymbolGrid grid = squareGrid(f);
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<float> values(f.modules.size());
            const int patch = static_cast<int>(rng() % static_cast<unsigned>(f.rows / 2)) + 2;
            // Half the grids show their random modules with little contrast.
            const float low = trial % 2 ? 200.0f : 40.0f;
            for (int r = 0; r < f.rows; ++r)
                for (int c = 0; c < f.cols; ++c) {
                    const size_t i = static_cast<size_t>(r * f.cols + c);
                    const bool border = r == 0 || c == 0 || r == f.rows - 1 || c == f.cols - 1;
                    const bool flat = r >= 2 && c >= 2 && r < 2 + patch && c < 2 + patch;
                    const bool dark = border ? f.modules[i] != 0 : rng() % 2 == 0;
                    values[i] = flat ? 250.0f + noise(rng) : (dark ? low : 230.0f) + noise(rng);
                }
            decoded += static_cast<int>(readsThroughShares(grid, values).size());
        }
    }
    EXPECT_EQ(decoded, 0);
}

// Beside the clipped core, where the glare still lifts the dark modules to
// the sensor's limit while the light ones clipped long before, the planes
// about a module call it light from the contrast farther out: wrong
// modules that neither the doubts nor the core's edge erase (they lie
// several gray levels from the core's reflected value). Erasing the
// modules at the grid's extreme beside the zone reads these symbols.
TEST(GlareThreshold, TheClippedCoresHaloErasedReadsWhatItsEdgeDoesNot) {
    const struct {
        const char* fixture;
        float u, radius, glare, after;
    } cases[] = {
        {"zint-14x14", 0.5f, 0.2f, 300.0f, 0.0f},
        {"zint-16x16", 0.6f, 0.25f, 250.0f, 25.0f},
        {"zint-18x18", 0.7f, 0.12f, 400.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " glare " + std::to_string(c.glare));
        const SymbolFixture& f = symbolFixture(c.fixture);
        const SymbolGrid grid = squareGrid(f);
        const std::vector<float> values = valuesUnderGlare(f, grid, c.u, 0.45f, c.radius, c.glare, c.after, 7);
        EXPECT_TRUE(readsThroughShares(grid, values, Erased::kEdge).empty());
        const std::vector<std::string> texts = readsThroughShares(grid, values);
        ASSERT_FALSE(texts.empty());
        for (const std::string& text : texts) EXPECT_EQ(text, f.text);
        // The halo taken in lies beside the zone, at the light extreme.
        std::vector<unsigned char> matrix;
        std::vector<float> doubts, edgeDoubts, haloDoubts;
        dmThresholdUnderGlare(grid, values, &matrix, &doubts, nullptr, &edgeDoubts, &haloDoubts);
        const float lightest = *std::max_element(values.begin(), values.end());
        for (int r = 0; r < f.rows; ++r)
            for (int col = 0; col < f.cols; ++col) {
                const size_t i = static_cast<size_t>(r * f.cols + col);
                if (edgeDoubts[i] < 0 || haloDoubts[i] >= 0) continue;
                bool besideZone = false;
                for (int rr = std::max(0, r - 1); rr <= std::min(f.rows - 1, r + 1); ++rr)
                    for (int cc = std::max(0, col - 1); cc <= std::min(f.cols - 1, col + 1); ++cc)
                        besideZone = besideZone || edgeDoubts[static_cast<size_t>(rr * f.cols + cc)] < 0;
                EXPECT_TRUE(besideZone) << "module " << r << "," << col;
                EXPECT_GT(values[i], lightest - 20.0f) << "module " << r << "," << col;
            }
    }
}

// Frames of the harness's glare set, marks on metal under a hot spot that
// clips part of the symbol, read at the true corners: one only with the
// clipped zone's halo erased; one whose finder's far corner, a guess, lies
// off the symbol's within the zone, where the halo erased would decode
// the guess and place the corners from what the glare left of the timing
// sides, ahead of the fitted outline that reads it right.
TEST(GlareThreshold, HarnessFramesReadAtTheirCornersWithTheHaloErased) {
    expectHarnessFramesRead("glare", {112079u, 112110u});
}

}  // namespace
