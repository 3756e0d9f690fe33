// The GStreamer backend through the library's calls, without a camera: the
// test camera of the platform layer (KELVRANE_TEST_CAMERA) delivers image
// files, and with no camera the real category is empty.
#include "capture_test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFrames = std::string(KELVRANE_TEST_DATA_DIR) + "/capture";

// GStreamer's leak tracer must be asked for before GStreamer starts.
struct TracedGstreamer : ::testing::Environment {
    void SetUp() override { setenv("GST_TRACERS", "leaks(filters=GstElement)", 1); }
};
const auto* const kTraced = ::testing::AddGlobalTestEnvironment(new TracedGstreamer);

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class GstreamerCameraTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("KELVRANE_TEST_CAMERA"); }

    // Waits for the next frame as the frame loop does.
    static bool nextFrame(CaptureInput& capture, std::vector<unsigned char>& pixels) {
        pixels.resize(static_cast<size_t>(capture.GetWidth(0) * capture.GetHeight(0) * 3));
        return capture.GetPixels(0, pixels.data(), false, true);
    }
};

TEST_F(GstreamerCameraTest, NoCameraListsAnEmptyCategoryQuietly) {
    StderrCapture errors;
    StdoutCapture out;
    int count = CaptureInput::ListDevices(false);
    std::string listed = out.take();
    std::string warnings = errors.take();
    if (count > 0) GTEST_SKIP() << "a camera is attached";
    EXPECT_EQ(listed, "\nCAPTURE DEVICE LIST\n\nSETUP: 0 Device(s) found\n\n");
    EXPECT_EQ(warnings, "");
}

// Frames arrive at the requested size, upright after the flip, in
// blue-green-red order: the image's top left is red, top right green,
// bottom left blue, bottom right white.
TEST_F(GstreamerCameraTest, TestCameraFramesAreUprightBlueGreenRedAtTheRequestedSize) {
    setenv("KELVRANE_TEST_CAMERA", (kFrames + "/quadrants.png").c_str(), 1);
    struct Case {
        int width, height;  // 0: the device's own size
        int frameWidth, frameHeight;
    };
    for (const Case& c : {Case{0, 0, 64, 48}, Case{32, 24, 32, 24}, Case{640, 480, 640, 480}}) {
        SCOPED_TRACE(c.width);
        StdoutCapture quiet;
        CaptureInput capture;
        EXPECT_EQ(CaptureInput::ListDevices(true), 1);
        capture.SetFrameRate(0, 15);
        ASSERT_TRUE(c.width ? capture.SetupDevice(0, c.width, c.height) : capture.SetupDevice(0));
        ASSERT_EQ(capture.GetWidth(0), c.frameWidth);
        ASSERT_EQ(capture.GetHeight(0), c.frameHeight);
        std::vector<unsigned char> pixels;
        ASSERT_TRUE(nextFrame(capture, pixels));
        auto at = [&](int x, int y) {
            size_t i = (static_cast<size_t>(y) * static_cast<size_t>(c.frameWidth) + static_cast<size_t>(x)) * 3;
            return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
        };
        int w = c.frameWidth, h = c.frameHeight;
        EXPECT_EQ(at(w / 4, h / 4), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(at(3 * w / 4, h / 4), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(at(w / 4, 3 * h / 4), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(at(3 * w / 4, 3 * h / 4), (std::vector<int>{255, 255, 255}));
        capture.StopDevice(0);
        EXPECT_FALSE(capture.HasNewFrame(0));
    }
}

TEST_F(GstreamerCameraTest, TestCameraCyclesThroughADirectory) {
    setenv("KELVRANE_TEST_CAMERA", (kFrames + "/frames").c_str(), 1);
    StdoutCapture quiet;
    CaptureInput capture;
    ASSERT_TRUE(capture.SetupDevice(0));
    std::set<int> seen;
    std::vector<unsigned char> pixels;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (seen.size() < 2 && Clock::now() < until)
        if (nextFrame(capture, pixels)) seen.insert(pixels[0]);
    EXPECT_EQ(seen, (std::set<int>{0, 128}));
}

TEST_F(GstreamerCameraTest, TestCameraWithoutImagesIsNotFound) {
    char made[] = "/tmp/kelvrane-no-images-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    setenv("KELVRANE_TEST_CAMERA", made, 1);
    {
        CaptureInput capture;
        StdoutCapture out;
        EXPECT_FALSE(capture.SetupDevice(0));
        EXPECT_NE(out.take().find("ERROR - Could not find specified video device\n"), std::string::npos);
    }
    std::filesystem::remove_all(made);
}

// The path stands for the cable: while it is missing the camera is neither
// listed nor delivering, and it comes back with the path.
TEST_F(GstreamerCameraTest, TestCameraIsUnpluggedWhileItsPathIsMissing) {
    char made[] = "/tmp/kelvrane-unplugged-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string plugged = std::string(made) + "/camera.png", unplugged = plugged + ".away";
    std::filesystem::copy_file(kFrames + "/quadrants.png", plugged);
    setenv("KELVRANE_TEST_CAMERA", plugged.c_str(), 1);
    StdoutCapture quiet;
    const int others = CaptureInput::ListDevices(true) - 1;
    {
        CaptureInput capture;
        ASSERT_TRUE(capture.SetupDevice(0));
        std::vector<unsigned char> pixels;
        ASSERT_TRUE(nextFrame(capture, pixels));

        std::filesystem::rename(plugged, unplugged);
        EXPECT_EQ(CaptureInput::ListDevices(true), others);
        nextFrame(capture, pixels);  // one may have been on its way
        EXPECT_FALSE(nextFrame(capture, pixels));
        EXPECT_FALSE(nextFrame(capture, pixels));

        std::filesystem::rename(unplugged, plugged);
        EXPECT_EQ(CaptureInput::ListDevices(true), others + 1);
        EXPECT_TRUE(nextFrame(capture, pixels));
    }
    std::filesystem::remove_all(made);
}

// Each set-up builds a GStreamer pipeline; stopping the device must free it
// whole, with its bus and the descriptors behind it.
TEST_F(GstreamerCameraTest, StoppingTheTestCameraLeavesNoElementOrDescriptorBehind) {
    setenv("KELVRANE_TEST_CAMERA", (kFrames + "/quadrants.png").c_str(), 1);
    StdoutCapture quiet;
    CaptureInput capture;
    std::vector<unsigned char> pixels;
    int framesTaken = 0;
    auto cycle = [&] {
        if (capture.SetupDevice(0) && nextFrame(capture, pixels)) ++framesTaken;
        capture.StopDevice(0);
    };
    cycle();  // GStreamer opens what it keeps for the process (its clock, its thread pool) the first time
    const long elementsBefore = gstreamerElementsAlive();
    const int descriptorsBefore = openDescriptors();
    for (int i = 0; i < 3; ++i) cycle();
    const long elementsAfter = gstreamerElementsAlive();
    const int descriptorsAfter = openDescriptors();
    quiet.take();
    ASSERT_GE(elementsBefore, 0) << "GStreamer's leak tracer is not running";
    EXPECT_EQ(framesTaken, 4);
    EXPECT_EQ(elementsAfter, elementsBefore);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
}

// Asked for 15 frames per second, a test camera told to keep its own rate
// of 200 delivers far more than 15 in a second.
TEST_F(GstreamerCameraTest, TestCameraKeepsARateOfItsOwnWhenToldTo) {
    setenv("KELVRANE_TEST_CAMERA", (kFrames + "/quadrants.png").c_str(), 1);
    setenv("KELVRANE_TEST_CAMERA_FPS", "200", 1);
    StdoutCapture quiet;
    CaptureInput capture;
    capture.SetFrameRate(0, 15);
    ASSERT_TRUE(capture.SetupDevice(0));
    std::vector<unsigned char> pixels;
    int frames = 0;
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until)
        if (capture.HasNewFrame(0) && nextFrame(capture, pixels)) ++frames;
    unsetenv("KELVRANE_TEST_CAMERA_FPS");
    EXPECT_GT(frames, 45);
}

}  // namespace
