// The frame loop over a long run: the real reader and the capture library's
// test camera, unpaced, with symbols coming and going and the camera lost
// and found again and again. Resident memory must not grow from frame 1,000
// to the end, and no thread, file descriptor or GStreamer element may be
// left behind. Every text written by --print must be a real one, and each
// must come again after every loss of the camera.
//
// Figures are taken at rest: the camera is unplugged for a moment so that no
// frame is on its way through GStreamer (with frames in flight the resident
// figure swings by megabytes from one moment to the next), and GStreamer's
// idle threads are ended. Beside resident memory, the bytes the program has
// allocated and not freed are counted: they show a leak without the pages
// that the allocator keeps for later.
//
// CI runs a short soak; the hour the window is made for (36,000 frames at
// ten a second) runs with
//   KELVRANE_SOAK_FRAMES=36000 build/tests/app/frame_loop_soak_test
// and prints its figures. KELVRANE_SOAK_SYMBOLS=N (up to 12) makes the
// camera show frames of N symbols at 640 x 480 instead, coming and going
// as a whole, so that the labelled overlay draws them all every frame.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "app/frame_loop.h"
#include "app/program_options.h"
#include "dshow_fake.h"
#include "frame_renderer.h"
#include "reader/kelvrane.h"
#include "symbol_fixtures.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory in quarantine and maps shadow memory, so
// resident memory says nothing about leaks there (LeakSanitizer does); the
// run is only long enough to cover the losses and the counts.
const int kDefaultFrames = 1500;
const bool kMemoryMeaningful = false;
#else
const int kDefaultFrames = 3000;
const bool kMemoryMeaningful = true;
#endif
const int kBaselineFrame = 1000;  // resident memory is compared from here on
const int kLosses = 6;            // times the camera is lost during the run
const double kMaxGrowthBytes = 1 << 20;
const char kCameraRate[] = "200";  // frames per second: more than the loop takes
// The camera stays away long enough for every text to count as out of view.
const DWORD kAwayMs = 1500;
const DWORD kShortSettleMs = 100;  // the settle time, cut short: the test camera starts at once
// Long enough for the frames in flight to drain and for GStreamer's threads
// to be handed back to its pool of idle ones.
const DWORD kAtRestMs = 700;
const DWORD kIdleThreadsEndMs = 200;
const DWORD kFrameWaitMs = 2000;
const int kWidth = 320;
const int kHeight = 240;

struct SoakEnvironment : ::testing::Environment {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        // Must be in place before GStreamer starts, with the first capture object.
        setenv("GST_TRACERS", "leaks(filters=GstElement)", 1);
        setenv("KELVRANE_TEST_CAMERA_FPS", kCameraRate, 1);
        prepareProcess();  // as the program does first
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SoakEnvironment);

DWORD noPacing() { return GetTickCount(); }
// Unpaced: the sleeps that pace the cycle are skipped, and the settle time
// after each (re)connection is cut short.
void settleOnly(DWORD milliseconds) {
    if (milliseconds >= 1000) Sleep(kShortSettleMs);
}
const FrameLoopServices kServices = {dmReadAllSymbols, noPacing, settleOnly};

int frameCount() {
    const char* text = std::getenv("KELVRANE_SOAK_FRAMES");
    const int frames = text ? std::atoi(text) : kDefaultFrames;
    return frames > kBaselineFrame ? frames : kDefaultFrames;
}

int entries(const char* directory) {
    int n = 0;
    if (DIR* dir = opendir(directory)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

struct Figures {
    long residentBytes;
    long heapBytes;  // allocated with malloc and not freed
    int threads;
    int fileDescriptors;
    long gstreamerElements;  // made since the first figures and not destroyed
};

// The figures at rest, with the camera unplugged for a moment (see the top).
Figures measureAtRest(const std::string& cameraPath, const std::string& awayPath) {
    std::filesystem::rename(cameraPath, awayPath);
    Sleep(kAtRestMs);
    gstreamerEndIdleThreads();
    Sleep(kIdleThreadsEndMs);
    Figures figures;
    figures.residentBytes = residentBytes();
    const struct mallinfo2 heap = mallinfo2();
    figures.heapBytes = static_cast<long>(heap.uordblks + heap.hblkhd);
    figures.threads = entries("/proc/self/task");
    figures.fileDescriptors = entries("/proc/self/fd") - 1;  // less the one reading the folder
    figures.gstreamerElements = gstreamerElementsAlive();
    std::filesystem::rename(awayPath, cameraPath);
    return figures;
}

double megabytes(long bytes) { return bytes / 1048576.0; }

int symbolsPerFrame() {
    const char* text = std::getenv("KELVRANE_SOAK_SYMBOLS");
    return text ? std::max(0, std::min(12, std::atoi(text))) : 0;
}

// The camera's pictures, taken in turn at its rate: symbols come and go.
std::set<std::string> writeCameraFrames(const std::string& directory) {
    std::vector<std::vector<const char*>> frames = {
        {"dmtx-ascii-16x16"}, {}, {"dmtx-ascii-16x16", "zint-20x20"}, {"zint-20x20"}, {}, {"zint-12x12"},
    };
    const int many = symbolsPerFrame();
    // Twelve symbols in four columns of three, all of them, none, then half.
    const char* const twelve[] = {"dmtx-ascii-10x10", "zint-10x10", "dmtx-ascii-12x12", "zint-12x12",
                                  "dmtx-ascii-14x14", "zint-14x14", "dmtx-ascii-16x16", "zint-16x16",
                                  "dmtx-ascii-18x18", "zint-18x18", "dmtx-ascii-20x20", "zint-20x20"};
    if (many > 0) {
        frames = {std::vector<const char*>(twelve, twelve + many), {}, std::vector<const char*>(twelve, twelve + many),
                  std::vector<const char*>(twelve, twelve + (many + 1) / 2)};
    }
    std::filesystem::create_directories(directory);
    std::set<std::string> texts;
    for (size_t i = 0; i < frames.size(); ++i) {
        FrameStyle style;
        style.color = true;
        style.width = many > 0 ? 640 : kWidth;
        style.height = many > 0 ? 480 : kHeight;
        style.noiseSigma = 2;
        style.seed = static_cast<unsigned>(i + 1);
        std::vector<SymbolPlacement> placements;
        for (size_t k = 0; k < frames[i].size(); ++k) {
            const SymbolFixture& fixture = symbolFixture(frames[i][k]);
            const cv::Point2d centre = many > 0 ? cv::Point2d(90 + 150 * static_cast<double>(k % 4),
                                                              80 + 150 * static_cast<double>(k / 4))
                                                : cv::Point2d(90 + 150 * static_cast<double>(k), 120);
            placements.push_back(placeSymbol(fixture, centre, 5, 10 + 20 * static_cast<double>(i)));
            texts.insert(kelvrane::printableText(fixture.text, {}));
        }
        cv::imwrite(directory + "/frame" + std::to_string(i) + ".png", renderFrame(style, placements).image);
    }
    return texts;
}

LRESULT CALLBACK layingOutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && dialogWindow.load()) layoutChildren(window);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Unpaced, the loop would poll again before the camera's next frame, and
// after five empty polls it reconnects: the paced window never does that.
// Waiting here for a frame to be there (without taking it) keeps the losses
// of the camera the test's own.
void waitUntilAFrameWaits(CaptureInput* capture) {
    const DWORD start = GetTickCount();
    while (!capture->HasNewFrame(0) && GetTickCount() - start < kFrameWaitMs) Sleep(1);
}

// Paints what the worker handed to the picture control, as the message loop would.
void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

}  // namespace

// The main window's procedure would start this; the test drives the cycle itself.
DWORD WINAPI FrameLoop(LPVOID) { return 0; }

TEST(FrameLoopSoak, AnHourOfFramesWithoutGrowthOrLeaks) {
    char made[] = "/tmp/kelvrane-soak-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string cameraPath = std::string(made) + "/camera", awayPath = std::string(made) + "/away";
    const std::set<std::string> texts = writeCameraFrames(cameraPath);
    setenv("KELVRANE_TEST_CAMERA", cameraPath.c_str(), 1);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = layingOutProc;
    windowClass.lpszClassName = "SoakWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "SoakWindow", "", WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT, 646, 512,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    mainWindow = window;
    dialogWindow = CreateDialogParamA(&kelvraneModule, MAKEINTRESOURCEA(IDD_VIEW), window, PictureDlgProc, 0);
    layoutChildren(window);

    FILE* printed = std::tmpfile();
    ASSERT_NE(printed, nullptr);
    const int frames = frameCount();
    const int lossEvery = frames / (kLosses + 1);
    auto* capture = new CaptureInput;
    FrameLoopState state;
    std::memset(&state, 0, sizeof state);
    startFrameLoop(&state, capture, kServices, FrameLoopOptions{0, printed, OVERLAY_LABELS});

    const auto started = std::chrono::steady_clock::now();
    Figures baseline = {}, figures = {};
    std::vector<std::pair<int, Figures>> samples;  // every 1,000 frames
    int losses = 0, cycles = 0, framesRead = 0, symbolsRead = 0;
    while (framesRead < frames) {
        waitUntilAFrameWaits(capture);
        runFrameCycle(&state, kServices);
        pumpMessages();
        ++cycles;
        if (state.missedPolls != 0) continue;  // no new frame this cycle
        ++framesRead;
        symbolsRead += state.resultCount;
        if (framesRead % 1000 == 0) samples.push_back({framesRead, measureAtRest(cameraPath, awayPath)});
        if (framesRead == kBaselineFrame) baseline = samples.back().second;

        if (framesRead % lossEvery == 0 && losses < kLosses) {
            // Unplugged: the loop reconnects in vain and says the camera is
            // lost, until it is plugged in again.
            std::filesystem::rename(cameraPath, awayPath);
            const DWORD away = GetTickCount();
            while (state.shown != CAMERA_LOST || GetTickCount() - away < kAwayMs) {
                runFrameCycle(&state, kServices);
                pumpMessages();
                ++cycles;
            }
            std::filesystem::rename(awayPath, cameraPath);
            ++losses;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures = samples.back().first == framesRead ? samples.back().second : measureAtRest(cameraPath, awayPath);
    long peak = 0;
    for (const auto& [frame, sample] : samples) peak = std::max(peak, sample.residentBytes);

    std::printf("soak: %d frames read in %d cycles, %.0f s (%.1f frames/s), %d symbols, %d camera losses\n",
                framesRead, cycles, seconds, framesRead / seconds, symbolsRead, losses);
    std::printf("soak: resident memory at frame %d: %.2f MB, at the end: %.2f MB, growth %+.3f MB, peak %.2f MB\n",
                kBaselineFrame, megabytes(baseline.residentBytes), megabytes(figures.residentBytes),
                megabytes(figures.residentBytes - baseline.residentBytes), megabytes(peak));
    std::printf("soak: allocated and not freed at frame %d: %.2f MB, at the end: %.2f MB, growth %+.3f MB\n",
                kBaselineFrame, megabytes(baseline.heapBytes), megabytes(figures.heapBytes),
                megabytes(figures.heapBytes - baseline.heapBytes));
    std::printf("soak: by frame (MB resident / allocated):");
    for (const auto& [frame, sample] : samples)
        std::printf(" %d: %.2f / %.2f;", frame, megabytes(sample.residentBytes), megabytes(sample.heapBytes));
    std::printf("\n");
    std::printf("soak: threads %d -> %d, file descriptors %d -> %d, GStreamer elements made and not destroyed %ld\n",
                baseline.threads, figures.threads, baseline.fileDescriptors, figures.fileDescriptors,
                figures.gstreamerElements);

    EXPECT_EQ(losses, kLosses);
    EXPECT_EQ(state.shown, CAMERA_LIVE);
    if (kMemoryMeaningful) {
        EXPECT_LT(figures.residentBytes - baseline.residentBytes, kMaxGrowthBytes);
        EXPECT_LT(figures.heapBytes - baseline.heapBytes, kMaxGrowthBytes);
    }
    EXPECT_EQ(figures.threads, baseline.threads);
    EXPECT_EQ(figures.fileDescriptors, baseline.fileDescriptors);
    EXPECT_EQ(baseline.gstreamerElements, 0) << "GStreamer's leak tracer is not running";
    EXPECT_EQ(figures.gstreamerElements, 0);

    // Every written line is a real text, and each text read came again after
    // every loss of the camera.
    std::rewind(printed);
    std::map<std::string, int> written;
    char line[2048];
    while (std::fgets(line, sizeof line, printed)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        ++written[text];
    }
    for (const auto& [text, times] : written) {
        EXPECT_EQ(texts.count(text), 1u) << "not a text of the camera's: " << text;
        EXPECT_GE(times, kLosses + 1) << text;
    }
    EXPECT_FALSE(written.empty());

    std::fclose(printed);
    releaseFrameLoop(&state);
    delete capture;
    DestroyWindow(window);
    unsetenv("KELVRANE_TEST_CAMERA");
    std::filesystem::remove_all(made);
}
