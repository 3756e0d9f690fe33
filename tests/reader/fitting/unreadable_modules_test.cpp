// Unreadable modules: a glare that saturates both colours over part of a
// symbol leaves modules no threshold can tell; marked as such, their
// codewords become erasures and the symbol reads, while every module left
// readable is right. A symbol burnt out past its margin, and random grids
// with flat patches, are refused rather than guessed.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/fitting/fitting_internal.h"
#include "symbol_fixtures.h"

namespace {

// Module values of a fixture printed at 40 (dark) and 160 (light) under a
// glare of `glare` gray levels at (u, v), spread over `radius` (shares of the
// symbol), clipped at 255, with a little noise.
std::vector<float> valuesUnderGlare(const SymbolFixture& f, const SymbolGrid& grid, float u, float v, float radius,
                                    float glare, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::vector<float> values(f.modules.size());
    for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) {
            const float du = grid.colCentres[static_cast<size_t>(c)] - u, dv = grid.rowCentres[static_cast<size_t>(r)] - v;
            const float light = glare * std::exp(-(du * du + dv * dv) / (2 * radius * radius));
            const size_t i = static_cast<size_t>(r * f.cols + c);
            values[i] = std::min(255.0f, (f.modules[i] ? 40.0f : 160.0f) + light + noise(rng));
        }
    return values;
}

SymbolGrid squareGrid(const SymbolFixture& f) {
    const cv::Point2f corners[4] = {{0, 0}, {320, 0}, {320, 320}, {0, 320}};
    return dmEvenGrid(corners, f.rows, f.cols);
}

TEST(UnreadableModules, BurntOutModulesBecomeErasuresAndTheSymbolReads) {
    const struct {
        const char* fixture;
        float radius, glare;
    } cases[] = {
        {"zint-20x20", 0.25f, 260.0f},
        {"zint-24x24", 0.25f, 260.0f},
        {"zint-32x32", 0.2f, 350.0f},
        {"dmtx-ascii-44x44", 0.25f, 300.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const SymbolFixture& f = symbolFixture(c.fixture);
        const SymbolGrid grid = squareGrid(f);
        const std::vector<float> values = valuesUnderGlare(f, grid, 0.55f, 0.45f, c.radius, c.glare, 5);
        std::vector<unsigned char> matrix, unreadable;
        Ecc200Message result;
        // Guessed, the burnt modules are too many for the blocks.
        dmThresholdLocally(grid, values, &matrix);
        EXPECT_NE(dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result), DM_FIT_DECODED);
        // Marked by how near their level they lie, as the reader tries them:
        // some share reads the text, and none reads another.
        int read = 0;
        for (float doubt : {0.0f, 0.05f, 0.1f, 0.15f, 0.2f}) {
            dmMarkUnreadable(grid, values, doubt, &matrix, &unreadable);
            if (dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result, unreadable.data()) != DM_FIT_DECODED) continue;
            ++read;
            EXPECT_EQ(std::string(result.data, static_cast<size_t>(result.length)), f.text) << "doubt " << doubt;
        }
        EXPECT_GT(read, 0);
    }
}

// Erasures are trusted only while the check codewords they leave (and the
// modules read in them) keep a random word from passing: a 10 x 10 symbol
// with every data module unreadable "corrects" to some code word, and must
// be refused; so must random grids with a drawn finder and a flat patch.
TEST(UnreadableModules, ErasuresPastTheMarginAreRefused) {
    Ecc200Message result;
    const SymbolFixture& small = symbolFixture("zint-10x10");
    std::vector<unsigned char> unreadable(small.modules.size(), 0);
    for (int r = 1; r + 1 < small.rows; ++r)
        for (int c = 1; c + 1 < small.cols; ++c) unreadable[static_cast<size_t>(r * small.cols + c)] = 1;
    std::vector<unsigned char> matrix = small.modules;
    EXPECT_NE(dmDecodeMatrix(small.rows, small.cols, matrix.data(), 0, &result, unreadable.data()), DM_FIT_DECODED);

    std::mt19937 rng(61);
    int decoded = 0;
    for (const char* name : {"zint-10x10", "zint-12x12", "zint-14x14", "zint-16x16", "zint-18x18", "zint-24x24"}) {
        const SymbolFixture& f = symbolFixture(name);
        const SymbolGrid grid = squareGrid(f);
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<float> values(f.modules.size());
            const int patch = static_cast<int>(rng() % static_cast<unsigned>(f.rows / 2)) + 2;
            for (int r = 0; r < f.rows; ++r)
                for (int c = 0; c < f.cols; ++c) {
                    const size_t i = static_cast<size_t>(r * f.cols + c);
                    const bool border = r == 0 || c == 0 || r == f.rows - 1 || c == f.cols - 1;
                    const bool flat = r >= 2 && c >= 2 && r < 2 + patch && c < 2 + patch;
                    values[i] = border ? (f.modules[i] ? 40.0f : 160.0f)
                                       : flat ? 250.0f : static_cast<float>(rng() % 2 ? 40 : 160);
                }
            for (float doubt : {0.0f, 0.2f}) {
                dmMarkUnreadable(grid, values, doubt, &matrix, &unreadable);
                decoded += dmDecodeMatrix(f.rows, f.cols, matrix.data(), 0, &result, unreadable.data()) == DM_FIT_DECODED;
            }
        }
    }
    EXPECT_EQ(decoded, 0);
}

}  // namespace
