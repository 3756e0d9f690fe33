// runInOrder, the scheduler of kelvrane-read -j: every result handed out
// once, in order, never more than the window ahead; and files loaded and read
// on several threads at once come out as on one. Also runs under
// ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "read_tool.h"

namespace {

// For each job count, work for index i must run exactly once and before its emit, and must never
// start at or past the emitted count plus orderWindow(jobs). Emits must arrive as 0, 1, …, 199. A
// second run with zero items and four jobs must call neither callback.
TEST(BatchReading, EmitsEveryIndexOnceInOrderWithinTheWindow) {
    for (const int jobs : {1, 2, 5}) {
        SCOPED_TRACE(jobs);
        const size_t count = 200;
        const size_t window = orderWindow(jobs);
        std::atomic<size_t> emittedSoFar{0};
        std::vector<int> worked(count, 0);
        std::vector<size_t> emitted;
        std::atomic<bool> ranAhead{false};
        runInOrder(
            count, jobs,
            [&](size_t i) {
                // emittedSoFar is atomic because the work callback reads it while the emit
                // callback writes it. With window W and 3 results already emitted, starting index
                // 3 + W counts as running ahead.
                if (i >= emittedSoFar.load() + window) ranAhead = true;
                worked[i] += 1;
            },
            [&](size_t i) {
                EXPECT_EQ(worked[i], 1);
                emitted.push_back(i);
                emittedSoFar = emitted.size();
            });
        EXPECT_FALSE(ranAhead.load());
        ASSERT_EQ(emitted.size(), count);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(emitted[i], i);
    }
    runInOrder(0, 4, [](size_t) { FAIL(); }, [](size_t) { FAIL(); });
}

std::vector<std::string> samples() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(KELVRANE_SAMPLES_DIR)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readAll(const std::string& file) {
    LoadedImage image;
    std::string reason;
    // A failed load still yields a string that carries the reason, so an unreadable sample
    // compares the same in both passes instead of ending the test.
    if (!loadImage(file, &image, &reason, false)) return "unreadable: " + reason;
    FrameReading reading;
    readFrame(image.gray, &reading);
    releaseLoadedImage(&image);
    std::string out;
    for (const DecodedSymbol& symbol : reading.symbols) out += plainLine(file, symbol) + "\n";
    return out;
}

TEST(BatchReading, FilesReadOnSeveralThreadsAsOnOne) {
    std::vector<std::string> files;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& f : samples()) files.push_back(f);
    }
    // Three rounds give more than six entries only when the samples folder holds at least three
    // PNGs.
    ASSERT_GT(files.size(), 6u);
    std::vector<std::string> alone;
    for (const std::string& f : files) alone.push_back(readAll(f));
    // Slot i % size is reused every ring.size() indices. It still holds index i's text at emit
    // time only if runInOrder never starts i + window before emitting i; running ahead would make
    // together differ from alone.
    std::vector<std::string> ring(orderWindow(4));
    std::vector<std::string> together;
    runInOrder(
        files.size(), 4, [&](size_t i) { ring[i % ring.size()] = readAll(files[i]); },
        [&](size_t i) { together.push_back(ring[i % ring.size()]); });
    EXPECT_EQ(together, alone);
}

}  // namespace
