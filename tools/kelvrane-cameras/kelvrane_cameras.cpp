// kelvrane-cameras: what to run first when the live window shows nothing.
// Lists the cameras as the live window sees them; given a device number,
// sets that device up at 640 x 480 and reports, once a second, the frame
// size and the frames per second it receives.
#include "capture_input.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The size requested from the device; measure sizes its buffer from the width and height the
// device reports instead.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kDefaultSeconds = 5;
constexpr int kMaxSeconds = 3600;
// How long to sleep when no new frame is ready, so the loop polls without spinning a core.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

const char* kUsage =
    "usage: kelvrane-cameras [DEVICE [SECONDS]]\n"
    "Lists the cameras as the live window (kelvrane) sees them, numbered as its\n"
    "--camera option takes them: what to run first when the window shows nothing.\n"
    "  without arguments  prints the capture library's device list\n"
    "  DEVICE             0 to 19: prints the list, sets that camera up at 640 x 480\n"
    "                     and prints, once a second, the frame size and the frames\n"
    "                     per second it delivers, then the average\n"
    "  SECONDS            how long to measure, 1 to 3600 (default 5)\n"
    "Exit status: 0 when the list was printed or the camera delivered frames; 1 when\n"
    "there is no such device, it could not be set up, or it delivered no frame;\n"
    "2 for a usage error. KELVRANE_TEST_CAMERA=FILE-OR-DIRECTORY adds the test\n"
    "camera, listed first, which delivers those images (see README).\n";

// Accepts only a whole base-10 number in [low, high]. "" fails because end stays at the text's
// start, and "3x" fails because end stops before the text's end. value is written only on success.
bool parseNumber(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<int>(parsed);
    return true;
}

int measure(CaptureInput& capture, int device, int seconds) {
    if (!capture.SetupDevice(device, kWidth, kHeight)) {
        std::printf("kelvrane-cameras: device %d could not be set up (see the messages above)\n", device);
        return 1;
    }
    int width = capture.GetWidth(device);
    int height = capture.GetHeight(device);
    // Three bytes per pixel at the reported size, the buffer GetPixels fills on every new frame.
    std::vector<unsigned char> frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    long total = 0;
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // Each second's window ends at start plus that many seconds, not one second after the last
    // print. Time spent copying pixels or printing therefore does not push the later windows back.
    for (int second = 1; second <= seconds; second++) {
        int frames = 0;
        auto until = start + std::chrono::seconds(second);
        while (Clock::now() < until) {
            // A frame counts only when the device reports a new one and its pixels are copied into
            // frame; otherwise the loop sleeps.
            if (capture.HasNewFrame(device) && capture.GetPixels(device, frame.data(), false, true))
                frames++;
            else
                std::this_thread::sleep_for(kPollInterval);
        }
        total += frames;
        std::printf("kelvrane-cameras: %d x %d, %d frames per second\n", width, height, frames);
        std::fflush(stdout);
    }
    capture.StopDevice(device);
    // A device that set up but delivered nothing in the whole run counts as a failure, with status
    // 1.
    if (total == 0) {
        std::printf("kelvrane-cameras: device %d delivered no frames\n", device);
        return 1;
    }
    // 148 frames in 5 s print 29.6 frames per second.
    std::printf("kelvrane-cameras: %ld frames in %d s, %.1f frames per second\n", total, seconds,
                static_cast<double>(total) / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int device = -1;
    int seconds = kDefaultSeconds;
    // More than two arguments prints the usage on stderr with status 2. --help or -h as the first
    // argument prints the same text on stdout with status 0.
    if (argc > 3 || (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))) {
        std::fputs(kUsage, argc > 3 ? stderr : stdout);
        return argc > 3 ? 2 : 0;
    }
    if (argc > 1 && !parseNumber(argv[1], 0, 19, &device)) {
        std::fprintf(stderr, "kelvrane-cameras: not a device number (0 to 19): %s\n%s", argv[1], kUsage);
        return 2;
    }
    if (argc > 2 && !parseNumber(argv[2], 1, kMaxSeconds, &seconds)) {
        std::fprintf(stderr, "kelvrane-cameras: not a number of seconds (1 to %d): %s\n%s", kMaxSeconds,
                     argv[2], kUsage);
        return 2;
    }
    CaptureInput capture;
    // The list is printed in every case. Its count bounds the device numbers accepted below, and
    // with no device given the program stops after it.
    int count = CaptureInput::ListDevices(false);
    if (device < 0) return 0;
    if (device >= count) {
        std::printf("kelvrane-cameras: there is no device %d\n", device);
        return 1;
    }
    return measure(capture, device, seconds);
}
