// dmReadSymbols per frame, on the frames the application meets:
//   one 20 x 20 symbol at 5 px/module in 640 x 480 (the Otsu pass alone),
//   a frame where the Otsu pass finds nothing and the adaptive pass reads it
//   (both passes, as the frame loop runs them),
//   an empty 640 x 480 frame (both passes),
//   ten symbols in 1280 x 720 (the Otsu pass).
// The Stage benchmarks time binarization, and binarization plus the
// candidate search, on the same frames; analysis, sampling and decoding are
// the rest of a pass. Every frame is checked once before it is timed.
// The Fit benchmarks time the edge-fitting way (DM_FIT_FINDER) on the same
// frames, whole and stage by stage: local binarization, finder tracing, and
// per finder edge fitting, module counting, sampling and decoding; and on
// crowded 1920 x 1080 frames of 60 and 96 symbols (a sheet of labels, a rack
// of tubes; tests/common/frame_sets.h). Fit/Read reads every symbol with
// dmReadAllSymbols into a table kept from call to call, as kelvrane::read
// and kelvrane-read read; its counter timePerSymbol is the processor time per
// symbol read, to set the frames of many symbols beside the frame of ten.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "ecc200/ecc200.h"
#include "fit_stage_profile.h"
#include "frame_renderer.h"
#include "frame_sets.h"
#include "reader/reader.h"
#include "reader/sweep/sweep_internal.h"
#include "symbol_fixtures.h"

namespace {

constexpr int kOtsuLevel = -1, kOtsuOptions = 45;
constexpr int kAdaptiveLevel = 15, kAdaptiveOptions = 46;

FrameStyle cameraStyle(int width, int height) {
    FrameStyle style;
    style.width = width;
    style.height = height;
    style.blurSigma = 0.7;
    style.noiseSigma = 3;
    return style;
}

cv::Mat oneSymbol() {
    return renderFrame(cameraStyle(640, 480), {placeSymbol(symbolFixture("zint-20x20"), {320, 240}, 5, 20, 10)}).image;
}

// A faint symbol beside a black object: Otsu's threshold falls between the
// black and everything else, so the first pass sees no symbol; the local
// mean still does.
cv::Mat faintBesideBlack() {
    FrameStyle style = cameraStyle(640, 480);
    style.dark = 150;
    cv::Mat frame = renderFrame(style, {placeSymbol(symbolFixture("zint-20x20"), {440, 240}, 5, 20, 10)}).image;
    cv::rectangle(frame, cv::Rect(0, 0, 260, 480), cv::Scalar(5), cv::FILLED);
    return frame;
}

cv::Mat emptyFrame() { return renderFrame(cameraStyle(640, 480), {}).image; }

cv::Mat tenSymbols() {
    const char* names[] = {"zint-16x16", "zint-18x18", "zint-20x20", "zint-22x22", "zint-24x24",
                           "zint-26x26", "dmtx-c40",   "dmtx-text",  "zint-8x18",  "zint-12x26"};
    std::vector<SymbolPlacement> placements;
    for (int i = 0; i < 10; ++i) {
        placements.push_back(
            placeSymbol(symbolFixture(names[i]), {128.0 + 256 * (i % 5), 180.0 + 360 * (i / 5)}, 6, 10.0 * i, 0));
    }
    return renderFrame(cameraStyle(1280, 720), placements).image;
}

cv::Mat sixtySymbols() { return renderCase(sheetOfSymbols(60)).image; }
cv::Mat ninetySixSymbols() { return renderCase(sheetOfSymbols(96)).image; }

int readPass(cv::Mat& gray, int level, int options) {
    IplImage ipl = cvIplImage(gray);
    DecodedSymbol results[DM_MAX_RESULTS];
    int count = 0;
    if (dmReadSymbols(&ipl, results, &count, level, options) != 0) return -1;
    return count;
}

// The frame loop's cycle: the adaptive pass only when the Otsu pass found nothing.
int readCycle(cv::Mat& gray) {
    const int found = readPass(gray, kOtsuLevel, kOtsuOptions);
    return found > 0 ? found : readPass(gray, kAdaptiveLevel, kAdaptiveOptions);
}

struct Frame {
    const char* name;
    cv::Mat (*make)();
    int otsuFinds;   // symbols the Otsu pass must read
    int cycleFinds;  // symbols the whole cycle must read
};
const Frame kFrames[] = {
    {"OneSymbol640x480", oneSymbol, 1, 1},
    {"FaintBesideBlack640x480", faintBesideBlack, 0, 1},
    {"Empty640x480", emptyFrame, 0, 0},
    {"TenSymbols1280x720", tenSymbols, 10, 10},
};

// Frames the edge-fitting way alone is timed on.
const Frame kCrowdedFrames[] = {
    {"SixtySymbols1920x1080", sixtySymbols, 0, 60},
    {"NinetySixSymbols1920x1080", ninetySixSymbols, 0, 96},
};

// Every symbol, as kelvrane::read reads them; the table is the caller's,
// kept from call to call and grown when a frame holds more.
int readAll(cv::Mat& gray) {
    thread_local std::vector<DecodedSymbol> table(DM_MAX_RESULTS);
    IplImage ipl = cvIplImage(gray);
    int count = 0;
    if (dmReadAllSymbols(&ipl, table.data(), static_cast<int>(table.size()), &count, -1, DM_CAMERA_OPTIONS) != 0)
        return -1;
    if (count > static_cast<int>(table.size())) {
        table.resize(static_cast<size_t>(count));
        if (dmReadAllSymbols(&ipl, table.data(), static_cast<int>(table.size()), &count, -1, DM_CAMERA_OPTIONS) != 0)
            return -1;
    }
    return count;
}

bool check(benchmark::State& state, cv::Mat& gray, const Frame& frame) {
    const int otsu = readPass(gray, kOtsuLevel, kOtsuOptions);
    const int cycle = readCycle(gray);
    if (otsu != frame.otsuFinds || cycle != frame.cycleFinds) {
        const std::string message = std::string(frame.name) + ": Otsu pass read " +
                                    std::to_string(otsu) + ", cycle read " + std::to_string(cycle);
        state.SkipWithError(message.c_str());
        return false;
    }
    return true;
}

// Heap in use after many more cycles, against after the first few: the
// reader releases everything it allocates, so nothing may grow per frame.
double heapGrowth(cv::Mat& gray) {
    for (int i = 0; i < 5; ++i) readCycle(gray);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i) readCycle(gray);
    const size_t after = mallinfo2().uordblks;
    return static_cast<double>(after) - static_cast<double>(before);
}

void otsuPass(benchmark::State& state, const Frame* frame) {
    cv::Mat gray = frame->make();
    if (!check(state, gray, *frame)) return;
    for (auto _ : state) benchmark::DoNotOptimize(readPass(gray, kOtsuLevel, kOtsuOptions));
    state.counters["heapGrowthBytes"] = heapGrowth(gray);
}

void cycle(benchmark::State& state, const Frame* frame) {
    cv::Mat gray = frame->make();
    if (!check(state, gray, *frame)) return;
    for (auto _ : state) benchmark::DoNotOptimize(readCycle(gray));
    state.counters["heapGrowthBytes"] = heapGrowth(gray);
}

// Binarization alone (withCandidates false) or with the candidate search.
void locatorStages(benchmark::State& state, const Frame* frame, bool withCandidates) {
    cv::Mat gray = frame->make();
    IplImage ipl = cvIplImage(gray);
    for (auto _ : state) {
        ReaderContext* context = dmCreateContext();
        dmBinarize(&ipl, kOtsuLevel, kOtsuOptions, context);
        if (withCandidates) dmFindCandidates(&ipl, context);
        benchmark::DoNotOptimize(context->candidateCount);
        dmDestroyContext(context);
    }
}

// The edge-fitting way reads every symbol of every frame in one call.
void fitRead(benchmark::State& state, const Frame* frame) {
    cv::Mat gray = frame->make();
    if (readAll(gray) != frame->cycleFinds) {
        state.SkipWithError((std::string(frame->name) + ": the edge-fitting way missed a symbol").c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(readAll(gray));
    if (frame->cycleFinds > 0) {
        state.counters["timePerSymbol"] = benchmark::Counter(frame->cycleFinds,
                                                             benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    }
    for (int i = 0; i < 5; ++i) readAll(gray);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i) readAll(gray);
    state.counters["heapGrowthBytes"] = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
}

// The edge-fitting way's stages up to `last`, as the entry runs them but
// without its dropping of repeats.
void fitStages(benchmark::State& state, const Frame* frame, FitStages last) {
    cv::Mat gray = frame->make();
    FitStageTimes times;
    for (auto _ : state) {
        profileFitStages(gray, ECC200_FUNCTION_CODEWORDS, last, &times);
        benchmark::DoNotOptimize(times.decoded);
    }
    state.counters["finders"] = static_cast<double>(times.finders);
}

void registerAll() {
    std::vector<const Frame*> fitFrames;
    for (const Frame& frame : kFrames) fitFrames.push_back(&frame);
    for (const Frame& frame : kCrowdedFrames) fitFrames.push_back(&frame);
    for (const Frame* f : fitFrames) {
        const Frame& frame = *f;
        const std::string name = frame.name;
        benchmark::RegisterBenchmark(("Fit/Read/" + name).c_str(), fitRead, &frame)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Fit/Stage/Binarize/" + name).c_str(), fitStages, &frame, FIT_THROUGH_BINARIZATION)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Fit/Stage/BinarizeAndTrace/" + name).c_str(), fitStages, &frame, FIT_THROUGH_TRACING)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Fit/Stage/AllWithoutDeduplication/" + name).c_str(), fitStages, &frame, FIT_THROUGH_DECODING)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Frame& frame : kFrames) {
        const std::string name = frame.name;
        benchmark::RegisterBenchmark(("Read/OtsuPass/" + name).c_str(), otsuPass, &frame)
            ->Unit(benchmark::kMillisecond);
        if (frame.otsuFinds == 0) {
            benchmark::RegisterBenchmark(("Read/BothPasses/" + name).c_str(), cycle, &frame)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("Stage/Binarize/" + name).c_str(), locatorStages, &frame,
                                     false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Stage/BinarizeAndCandidates/" + name).c_str(),
                                     locatorStages, &frame, true)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
