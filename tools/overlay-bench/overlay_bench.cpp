// The overlay's cost per frame, as the window pays it: the symbols of a
// rendered 640 x 480 frame read once, then the overlay drawn on a fresh copy
// of the frame each time (the copy is timed apart and subtracted by reading
// the "copy only" line). Run: build/tools/overlay-bench/overlay-bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/result_overlay.h"
#include "frame_renderer.h"
#include "symbol_fixtures.h"

namespace {

struct Scene {
    cv::Mat frame;
    std::vector<DecodedSymbol> read;
};

// count symbols of the overlay fixtures in a grid over a 640 x 480 frame.
Scene scene(int count) {
    std::vector<SymbolFixture> fixtures;
    std::string reason;
    readSymbolFixtures(testDataDir() + "/app/overlay_symbols.txt", &fixtures, &reason);
    FrameStyle style;
    style.color = true;
    const int columns = count <= 12 ? 4 : 8;
    const int rows = (count + columns - 1) / columns;
    const double modulePixels = count <= 12 ? 5 : 2.5;
    std::vector<SymbolPlacement> placements;
    for (int i = 0; i < count && 3 + i < static_cast<int>(fixtures.size()); ++i)
        placements.push_back(placeSymbol(fixtures[static_cast<size_t>(3 + i)],
                                         cv::Point2d(640.0 * (i % columns + 0.5) / columns, 480.0 * (i / columns + 0.5) / rows),
                                         modulePixels, 5.0 * (i % 4)));
    Scene s;
    const RenderedFrame frame = renderFrame(style, placements);
    s.frame = frame.image;
    // The true corners stand in for the reader's: the overlay's cost does not
    // depend on who found them.
    for (size_t i = 0; i < frame.corners.size(); ++i) {
        DecodedSymbol d{};
        for (int k = 0; k < 4; ++k) d.corners[k] = cvPoint(cvRound(frame.corners[i][k].x), cvRound(frame.corners[i][k].y));
        const std::string& text = fixtures[3 + i].text;
        text.copy(d.text, text.size());
        d.textLength = static_cast<int32_t>(text.size());
        s.read.push_back(d);
    }
    return s;
}

void CopyOnly(benchmark::State& state) {
    const Scene s = scene(12);
    cv::Mat drawn;
    for (auto _ : state) {
        s.frame.copyTo(drawn);
        benchmark::DoNotOptimize(drawn.data);
    }
}

void LabelledOverlay(benchmark::State& state) {
    const Scene s = scene(static_cast<int>(state.range(0)));
    const ReaderStatus status{14.8, 2.3};
    const cv::Rect picture(0, 0, s.frame.cols, s.frame.rows);
    cv::Mat drawn;
    for (auto _ : state) {
        s.frame.copyTo(drawn);
        drawLabelledOverlay(drawn, picture, shownSymbols(s.read.data(), static_cast<int>(s.read.size())), &status);
        benchmark::DoNotOptimize(drawn.data);
    }
    state.counters["symbols"] = static_cast<double>(s.read.size());
}

void BandOverlay(benchmark::State& state) {
    const Scene s = scene(12);
    cv::Mat drawn;
    for (auto _ : state) {
        s.frame.copyTo(drawn);
        IplImage image = cvIplImage(drawn);
        drawResults(&image, s.read.data(), std::min(10, static_cast<int>(s.read.size())));
        benchmark::DoNotOptimize(drawn.data);
    }
}

}  // namespace

BENCHMARK(CopyOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(LabelledOverlay)->Arg(1)->Arg(12)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BandOverlay)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
