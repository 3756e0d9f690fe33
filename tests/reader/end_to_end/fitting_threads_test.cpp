// Readings with the edge-fitting way on several threads at once share
// nothing: each thread gets what a reading on its own gives.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame_renderer.h"
#include "reader/reader.h"
#include "symbol_fixtures.h"

namespace {

// Starts with a status and a count that no reading the test accepts gives (it wants 0 and 1), so a
// reading that never sets them fails the checks.
struct Result {
    int status = -2;
    int count = -1;
    DecodedSymbol symbols[DM_MAX_RESULTS];
};

Result readOnce(cv::Mat& gray) {
    Result r;
    // Zeroed first so that bytes the reader leaves unwritten compare equal when the byte
    // comparison below checks whole symbols.
    std::memset(r.symbols, 0, sizeof r.symbols);
    IplImage ipl = cvIplImage(gray);
    r.status = dmReadSymbols(&ipl, r.symbols, &r.count, -1, DM_FIT_FINDER);
    return r;
}

TEST(FittingThreads, ConcurrentReadingsMatchReadingsAlone) {
    const char* const names[] = {"zint-16x16", "dmtx-ascii-10x10", "zint-8x18", "dmtx-c40"};
    constexpr int kThreads = 4, kRounds = 5;
    FrameStyle style;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    std::vector<cv::Mat> frames;
    std::vector<Result> alone;
    for (int i = 0; i < kThreads; ++i) {
        // Each frame differs: symbol i has modules of 3 + i pixels and is turned 40 * i degrees
        // (the fourth: 6 pixels, 120 degrees), tilted 10.
        frames.push_back(renderFrame(style, {placeSymbol(symbolFixture(names[i]), {320, 240}, 3 + i, 40.0 * i, 10)}).image);
        alone.push_back(readOnce(frames.back()));
        ASSERT_EQ(alone.back().count, 1) << names[i];
    }
    // Sized before the threads start, so each thread appends only to its own vector and no shared
    // container grows.
    std::vector<std::vector<Result>> together(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) together[static_cast<size_t>(i)].push_back(readOnce(frames[static_cast<size_t>(i)]));
        });
    // All threads must finish before their results are read.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i)
        for (const Result& r : together[static_cast<size_t>(i)]) {
            EXPECT_EQ(r.status, 0);
            ASSERT_EQ(r.count, 1);
            EXPECT_EQ(std::memcmp(&r.symbols[0], &alone[static_cast<size_t>(i)].symbols[0], sizeof(DecodedSymbol)), 0) << names[i];
        }
}

}  // namespace
