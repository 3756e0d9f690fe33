// The stage keeps no state between calls: decodes on several threads at once
// give each its own result (the ThreadSanitizer build runs this too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ecc200/ecc200.h"
#include "symbol_fixtures.h"

TEST(Ecc200Threads, ConcurrentDecodesAreIndependent) {
    const std::vector<SymbolFixture>& fixtures = symbolFixtures();
    constexpr int kThreads = 4;
    // One counter per thread, so no two threads write the same element and no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Stepping by 2 from t gives threads 0 and 2 the even fixtures and threads 1 and 3
                // the odd ones, so each fixture is decoded by two threads at once.
                for (size_t i = t; i < fixtures.size(); i += 2) {
                    const SymbolFixture& f = fixtures[i];
                    int32_t corrected = -1;
                    const Ecc200Message m = dmDecodeEcc200Message(f.rows, f.cols, f.modules.data(),
                                                                  ECC200_FUNCTION_CODEWORDS, &corrected);
                    // Building the string from m.length compares every byte, zero bytes included,
                    // not only those up to the first terminator.
                    const bool ok = m.status == ECC200_DECODED && std::string(m.data, m.length) == f.text;
                    if (!ok) ++mismatches[t];
                }
            }
        });
    }
    // Joining every thread before reading the counters makes their writes visible to the checks
    // below.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
