// dmDecodeEcc200 on a 10 x 10, a 32 x 32 and a 144 x 144 symbol full of
// ASCII text, clean and with as many wrong codewords in every block as the
// code corrects (floor(t / 2)); and dmDecodeEcc200Message with the function
// codewords on the 144 x 144 symbol in both block layouts, the other layout
// read only after the standard one failed.
//
// Run: build/tools/ecc200-bench/ecc200_bench --benchmark_repetitions=10
//      --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ecc200/ecc200.h"
#include "ecc200/ecc200_internal.h"
#include "symbol_builder.h"

namespace {

// Builds the placed module matrix of a size x size symbol holding random data, optionally damaged
// and optionally in the other block layout. rng is seeded with the size, so each size gets the
// same data on every run.
std::vector<unsigned char> benchSymbol(int size, bool withErrors, bool otherLayout = false) {
    const SymbolSizeEntry& entry = symbolSize(size, size);
    std::mt19937 rng(size);
    Codewords data;
    // Codeword values run from 'A' + 1 to 'A' + 26.
    for (int i = 0; i < entry.dataCodewords; ++i) data.push_back(static_cast<unsigned char>('A' + 1 + rng() % 26));
    Codewords stream = encodeStream(entry, data);
    if (withErrors) {
        // Integer division gives floor(t / 2) per block, with the ECC codewords shared evenly over
        // the blocks.
        const int perBlock = entry.eccCodewords / entry.blocks / 2;
        for (int b = 0; b < entry.blocks; ++b) {
            std::vector<int> positions(dmBlockLength(entry, b));
            for (size_t j = 0; j < positions.size(); ++j) positions[j] = static_cast<int>(j);
            // Shuffling the block's positions and taking the first perBlock keeps the damaged
            // positions distinct, so no codeword is hit twice.
            std::shuffle(positions.begin(), positions.end(), rng);
            // XOR with a nonzero constant always changes the codeword.
            for (int k = 0; k < perBlock; ++k) stream[streamIndex(entry, b, positions[k])] ^= 0xA5;
        }
    }
    // Errors go into the stream in standard order, before any rearrangement into the other layout.
    return placeStream(entry, otherLayout ? toOtherLayout(entry, stream) : stream);
}

void BM_DecodeEcc200(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const bool withErrors = state.range(1) != 0;
    const std::vector<unsigned char> matrix = benchSymbol(size, withErrors);
    // The decoder writes the corrected count, and the counter reports the value from the last
    // iteration.
    int32_t corrected = 0;
    for (auto _ : state) {
        Ecc200Result result = dmDecodeEcc200(size, size, matrix.data(), &corrected);
        benchmark::DoNotOptimize(result);
        // A failed decode stops the run with the status name, so a failure is never timed as a
        // success.
        if (result.status != ECC200_DECODED) {
            state.SkipWithError(dmEcc200StatusName(result.status));
            break;
        }
    }
    state.counters["corrected"] = corrected;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DecodeEcc200)
    ->ArgNames({"size", "errors"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({144, 0})
    ->Args({144, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_DecodeEcc200Message(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::vector<unsigned char> matrix = benchSymbol(size, state.range(1) != 0, state.range(2) != 0);
    int32_t corrected = 0;
    for (auto _ : state) {
        Ecc200Message message =
            dmDecodeEcc200Message(size, size, matrix.data(), ECC200_FUNCTION_CODEWORDS, &corrected);
        benchmark::DoNotOptimize(message);
        if (message.status != ECC200_DECODED) {
            state.SkipWithError(dmEcc200StatusName(message.status));
            break;
        }
    }
    state.counters["corrected"] = corrected;
    state.SetItemsProcessed(state.iterations());
}

// Rows with otherLayout set time the standard layout failing before the other one is read.
BENCHMARK(BM_DecodeEcc200Message)
    ->ArgNames({"size", "errors", "otherLayout"})
    ->Args({32, 0, 0})
    ->Args({144, 0, 0})
    ->Args({144, 1, 0})
    ->Args({144, 0, 1})
    ->Args({144, 1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
