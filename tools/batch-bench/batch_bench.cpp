// kelvrane-read over a folder of 1,000 rendered 640 x 480 PNG frames, one
// symbol each (twelve sizes from 10 x 10 to 32 x 32 and two rectangles,
// turned and placed at random, mild blur and noise), run whole with -j 1 and
// -j 2. items_per_second is files per second; symbols counts the lines the
// run printed, so a run that stopped decoding shows.
//   batch-bench [--frames DIR]   (default: a folder under /tmp, made once)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include "frame_renderer.h"
#include "symbol_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const int kFrames = 1000;
const double kModulePixels = 6;
const char* const kFixtures[] = {
    "zint-10x10", "zint-12x12", "zint-14x14", "zint-16x16", "zint-18x18", "zint-20x20", "zint-22x22",
    "zint-24x24", "zint-26x26", "dmtx-ascii-32x32", "dmtx-c40", "dmtx-text", "zint-8x32", "zint-12x26",
};

fs::path framesDir = fs::temp_directory_path() / "kelvrane-batch-bench-frames";

// Makes the frames unless a complete set is there already.
void makeFrames() {
    if (fs::exists(framesDir / "frame-0999.png")) return;
    fs::create_directories(framesDir);
    std::mt19937 random(20261211);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < kFrames; ++i) {
        const SymbolFixture& fixture = symbolFixture(kFixtures[i % std::size(kFixtures)]);
        FrameStyle style;
        style.blurSigma = 0.6;
        style.noiseSigma = 3;
        style.seed = static_cast<unsigned>(i + 1);
        const cv::Point2d centre(200 + 240 * unit(random), 150 + 180 * unit(random));
        const RenderedFrame frame =
            renderFrame(style, {placeSymbol(fixture, centre, kModulePixels, 360 * unit(random))});
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", i);
        cv::imwrite((framesDir / name).string(), frame.image);
    }
}

// Runs kelvrane-read -j jobs over every frame; returns the lines it printed.
long runTool(int jobs) {
    std::vector<std::string> args = {KELVRANE_READ_BINARY, "-j", std::to_string(jobs), "-r", framesDir.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (fs::temp_directory_path() / "kelvrane-batch-bench.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    if (posix_spawn(&pid, KELVRANE_READ_BINARY, &actions, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    long count = 0;
    if (FILE* out = std::fopen(outPath.c_str(), "r")) {
        for (int c; (c = std::fgetc(out)) != EOF;) count += c == '\n';
        std::fclose(out);
    }
    return count;
}

void BM_KelvraneReadFolder(benchmark::State& state) {
    makeFrames();
    const int jobs = static_cast<int>(state.range(0));
    long symbols = 0;
    for (auto _ : state) symbols = runTool(jobs);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_KelvraneReadFolder)->ArgName("jobs")->Arg(1)->Arg(2)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--frames") framesDir = argv[i + 1];
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
