// The frame loop's cycle over a scripted camera: the test defines the capture
// library's public operations itself, so that every call the loop makes is
// seen and the camera can be unplugged, replugged and resized at will.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "app/frame_loop.h"

namespace {

struct HeadlessVideo : ::testing::Environment {
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 0); }
};
const auto* const kHeadless = ::testing::AddGlobalTestEnvironment(new HeadlessVideo);

// The scripted camera behind CaptureInput.
struct Camera {
    int index = 0;  // where the camera is in the device list
    bool plugged = true;
    int width = 64;
    int height = 48;
    bool ready = false;
    int readyWidth = 0;
    int readyHeight = 0;
    std::deque<std::vector<unsigned char>> frames;  // packed BGR rows, copied as they are
    std::vector<std::string> calls;
};
Camera camera;

void log(const std::string& call) { camera.calls.push_back(call); }

// A frame of one gray value at the camera's current size.
void queueFrame(unsigned char gray) {
    std::vector<unsigned char> frame(static_cast<size_t>(camera.width) * camera.height * 3, gray);
    camera.frames.push_back(frame);
}

// The reader stand-in: each pass takes the next scripted answer.
struct Pass {
    int result;
    int count;
};
std::deque<Pass> passes;
std::vector<std::string> foundTexts;  // the texts of the symbols a pass finds, in order
std::vector<std::pair<int, int>> readerCalls;  // level, options
std::vector<int> readerCapacities;
std::deque<DWORD> ticks;
std::vector<DWORD> sleeps;

DecodedSymbol square(int x, int y, int side) {
    DecodedSymbol s;
    std::memset(&s, 0, sizeof s);
    s.corners[0] = cvPoint(x, y);
    s.corners[1] = cvPoint(x + side, y);
    s.corners[2] = cvPoint(x + side, y + side);
    s.corners[3] = cvPoint(x, y + side);
    return s;
}

// As dmReadAllSymbols: the first capacity results, and how many there were.
int scriptedRead(IplImage* image, DecodedSymbol* results, int capacity, int* count, int level, int options) {
    EXPECT_EQ(image->nChannels, 1);
    readerCalls.push_back({level, options});
    readerCapacities.push_back(capacity);
    Pass pass = {0, 0};
    if (!passes.empty()) {
        pass = passes.front();
        passes.pop_front();
    }
    if (pass.result != 0) return pass.result;
    for (int i = 0; i < pass.count && i < capacity; ++i) {
        results[i] = square(20 + 20 * i, 30, 10);
        if (static_cast<size_t>(i) < foundTexts.size())
            results[i].textLength = std::snprintf(results[i].text, sizeof results[i].text, "%s",
                                                  foundTexts[static_cast<size_t>(i)].c_str());
    }
    *count = pass.count;
    return 0;
}

DWORD scriptedTick() {
    if (ticks.empty()) return 0;
    DWORD t = ticks.front();
    ticks.pop_front();
    return t;
}

void recordSleep(DWORD ms) { sleeps.push_back(ms); }

const FrameLoopServices kServices = {scriptedRead, scriptedTick, recordSleep};

std::string call(const char* name, int a) { return std::string(name) + "(" + std::to_string(a) + ")"; }
std::string call(const char* name, int a, int b) {
    return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}

}  // namespace

// The capture library's public operations, played by the scripted camera.
CaptureInput::CaptureInput() { log("CaptureInput"); }
CaptureInput::~CaptureInput() {}
int CaptureInput::ListDevices(bool silent) {
    log(silent ? "ListDevices(true)" : "ListDevices(false)");
    return camera.plugged ? camera.index + 1 : 0;
}
void CaptureInput::SetFrameRate(int device, int fps) { log(call("SetFrameRate", device, fps)); }
bool CaptureInput::SetupDevice(int device) {
    log(call("SetupDevice", device));
    if (device != camera.index || !camera.plugged || camera.ready) return false;
    camera.ready = true;
    camera.readyWidth = camera.width;
    camera.readyHeight = camera.height;
    return true;
}
bool CaptureInput::SetupDevice(int device, int width, int height) {
    log("SetupDevice(" + std::to_string(device) + "," + std::to_string(width) + "," + std::to_string(height) + ")");
    if (device != camera.index || !camera.plugged || camera.ready) return false;
    camera.ready = true;
    camera.readyWidth = camera.width;
    camera.readyHeight = camera.height;
    return true;
}
int CaptureInput::GetWidth(int device) { return device == camera.index && camera.ready ? camera.readyWidth : 0; }
int CaptureInput::GetHeight(int device) { return device == camera.index && camera.ready ? camera.readyHeight : 0; }
bool CaptureInput::HasNewFrame(int device) {
    log(call("HasNewFrame", device));
    return device == camera.index && camera.ready && camera.plugged && !camera.frames.empty();
}
bool CaptureInput::GetPixels(int device, unsigned char* destination, bool swapRedBlue, bool flipVertically) {
    log("GetPixels(" + std::to_string(device) + "," + (swapRedBlue ? "swap" : "noswap") + "," +
        (flipVertically ? "flip" : "noflip") + ")");
    if (device != camera.index || !camera.ready || camera.frames.empty()) return false;
    const std::vector<unsigned char>& frame = camera.frames.front();
    EXPECT_EQ(frame.size(), static_cast<size_t>(camera.readyWidth) * camera.readyHeight * 3);
    std::memcpy(destination, frame.data(), frame.size());
    camera.frames.pop_front();
    return true;
}
void CaptureInput::StopDevice(int device) {
    log(call("StopDevice", device));
    if (device == camera.index) camera.ready = false;
}

// The main window's procedure would start this; the tests make their windows
// without it and drive the cycle themselves.
DWORD WINAPI FrameLoop(LPVOID) { return 0; }

namespace {

// The windows the worker draws into: the main window's place is taken by a
// window that lays out its children on each size change, as the main window
// does; the dialog is the program's own dialog 102.
LRESULT CALLBACK layingOutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && dialogWindow.load()) layoutChildren(window);
    return DefWindowProcA(window, message, wParam, lParam);
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = Camera{};
        passes.clear();
        foundTexts.clear();
        readerCalls.clear();
        readerCapacities.clear();
        ticks.clear();
        sleeps.clear();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = layingOutProc;
        windowClass.lpszClassName = "FrameLoopTestWindow";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "FrameLoopTestWindow", "", WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT, 646,
                                 512, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        mainWindow = window;
        dialogWindow = CreateDialogParamA(&kelvraneModule, MAKEINTRESOURCEA(IDD_VIEW), window, PictureDlgProc, 0);
        ASSERT_NE(dialogWindow.load(), nullptr);
        layoutChildren(window);
        std::memset(&state, 0, sizeof state);
    }
    void TearDown() override {
        releaseFrameLoop(&state);
        DestroyWindow(window);
    }

    // The band overlay unless the test asks for the labelled one, the window's default.
    void start(OverlayKind overlay = OVERLAY_BANDS) {
        startFrameLoop(&state, &capture, kServices, FrameLoopOptions{0, nullptr, overlay});
        camera.calls.clear();
        sleeps.clear();
    }

    // The bitmap the control shows now, with its size.
    bool shown(int* width, int* height) {
        HWND control = GetDlgItem(dialogWindow, IDC_PICTURE);
        HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP description;
        if (!bitmap || !GetObjectA(bitmap, sizeof description, &description)) return false;
        *width = description.bmWidth;
        *height = description.bmHeight;
        return true;
    }

    // A pixel of the bitmap the control shows, top row first.
    cv::Vec3b shownPixel(int x, int y) {
        HWND control = GetDlgItem(dialogWindow, IDC_PICTURE);
        HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP description;
        if (!bitmap || !GetObjectA(bitmap, sizeof description, &description)) return cv::Vec3b(1, 2, 3);
        const unsigned char* p = static_cast<const unsigned char*>(description.bmBits) +
                                 static_cast<size_t>(description.bmHeight - 1 - y) * description.bmWidthBytes + 3 * x;
        return cv::Vec3b(p[0], p[1], p[2]);
    }

    // The status screen's plain background shows in its top left corner.
    bool statusShown() { return shownPixel(8, 8) == cv::Vec3b(64, 64, 64); }

    bool framePixelIs(int x, int y, int b, int g, int r) const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(state.frameImage->imageData +
                                                                         y * state.frameImage->widthStep) + 3 * x;
        return p[0] == b && p[1] == g && p[2] == r;
    }

    HWND window = nullptr;
    CaptureInput capture;
    FrameLoopState state;
};

}  // namespace

TEST_F(FrameLoopTest, StartUpOpensTheChosenDeviceAtItsOwnFormatThenSettles) {
    // Device 0 when nothing was chosen, as the program did before it had a
    // command line; another device of the list when --camera chose it.
    for (int device : {0, 3}) {
        camera = Camera{};
        camera.index = device;
        sleeps.clear();
        std::memset(&state, 0, sizeof state);
        if (device == 0)
            startFrameLoop(&state, &capture, kServices);
        else
            startFrameLoop(&state, &capture, kServices, FrameLoopOptions{device, nullptr, OVERLAY_BANDS});
        const std::vector<std::string> expected = {"ListDevices(false)", call("SetFrameRate", device, 15),
                                                   call("SetupDevice", device),
                                                   "SetupDevice(" + std::to_string(device) + ",640,480)"};
        EXPECT_EQ(camera.calls, expected);
        EXPECT_EQ(sleeps, std::vector<DWORD>{1000});
        ASSERT_NE(state.frameImage, nullptr);
        EXPECT_EQ(state.frameImage->width, 64);
        EXPECT_EQ(state.frameImage->height, 48);
        EXPECT_EQ(state.frameImage->nChannels, 3);
        EXPECT_EQ(state.missedPolls, 0);

        camera.calls.clear();
        queueFrame(100);
        runFrameCycle(&state, kServices);
        EXPECT_EQ(camera.calls, (std::vector<std::string>{call("HasNewFrame", device),
                                                          "GetPixels(" + std::to_string(device) + ",noswap,flip)"}));
        releaseFrameLoop(&state);
    }
}

// One reading per frame, with the camera word; a failed reading draws nothing.
TEST_F(FrameLoopTest, EachFrameIsReadOnceWithTheCameraWord) {
    struct Case {
        const char* name;
        std::vector<Pass> script;
        int drawn;
    } cases[] = {
        {"finds one", {{0, 1}}, 1},
        {"finds two", {{0, 2}}, 2},
        {"fails", {{-1, 0}}, 0},
        {"nothing", {{0, 0}}, 0},
    };
    start();
    for (const Case& c : cases) {
        passes.assign(c.script.begin(), c.script.end());
        readerCalls.clear();
        queueFrame(128);
        runFrameCycle(&state, kServices);
        ASSERT_EQ(readerCalls.size(), 1u) << c.name;
        EXPECT_EQ(readerCalls[0], std::make_pair(-1, DM_CAMERA_OPTIONS)) << c.name;
        EXPECT_EQ(state.resultCount, c.drawn) << c.name;
        // 64 wide: band i covers rows 3i .. 3(i+1), outline i has its corner at (20 + 20i, 30).
        for (int i = 0; i < 2; ++i) {
            const bool drawn = i < c.drawn;
            EXPECT_EQ(framePixelIs(20 + 20 * i, 30, 0, 0, 255), drawn) << c.name << " outline " << i;
            EXPECT_EQ(framePixelIs(30, 3 * i + 1, 255, 255, 255), drawn) << c.name << " band " << i;
        }
        EXPECT_FALSE(framePixelIs(30, 3 * c.drawn + 2, 255, 255, 255)) << c.name << " no further band";
    }
}

TEST_F(FrameLoopTest, FiveEmptyPollsReconnectAndEveryEmptyPollAfterThat) {
    start();
    runFrameCycle(&state, kServices);
    std::vector<std::string> expected(5, "HasNewFrame(0)");
    const std::vector<std::string> reconnect = {"StopDevice(0)", "SetFrameRate(0,15)", "SetupDevice(0)",
                                                "SetupDevice(0,640,480)"};
    expected.insert(expected.end(), reconnect.begin(), reconnect.end());
    EXPECT_EQ(camera.calls, expected);
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps[0], 1000u);
    // The old frame is read again after a reconnection.
    EXPECT_EQ(readerCalls.size(), 1u);

    camera.calls.clear();
    runFrameCycle(&state, kServices);
    expected = {"HasNewFrame(0)"};
    expected.insert(expected.end(), reconnect.begin(), reconnect.end());
    EXPECT_EQ(camera.calls, expected);

    // A frame ends the run of misses.
    queueFrame(90);
    camera.calls.clear();
    runFrameCycle(&state, kServices);
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"HasNewFrame(0)", "GetPixels(0,noswap,flip)"}));
    EXPECT_EQ(state.missedPolls, 0);
}

TEST_F(FrameLoopTest, PacingSleepsTheRestOfOneHundredMillisecondsOfReaderTime) {
    struct Case {
        DWORD t0, t1;
        std::vector<DWORD> sleeps;
    } cases[] = {
        {1000, 1030, {70}},
        {1000, 1150, {}},
        {1000, 1100, {}},
        {0xFFFFFFF0u, 0x00000014u, {64}},  // the tick count wrapped between the stamps
    };
    start();
    for (const Case& c : cases) {
        queueFrame(100);
        passes = {{0, 1}};
        ticks = {c.t0, c.t1};
        sleeps.clear();
        runFrameCycle(&state, kServices);
        EXPECT_EQ(sleeps, c.sleeps) << c.t0 << " .. " << c.t1;
        EXPECT_EQ(pacingDelay(c.t0, c.t1), c.sleeps.empty() ? 0u : c.sleeps[0]);
    }
}

TEST_F(FrameLoopTest, DisplayIsFourByThreeWithAWidthThatIsAMultipleOfSixteen) {
    struct Case {
        int cw, ch;
        bool shown;
        int w, h;
    } cases[] = {
        {630, 474, true, 624, 468}, {800, 500, true, 656, 492}, {600, 540, true, 592, 444},
        {640, 480, true, 640, 480}, {0, 0, false, 0, 0},        {10, 8, false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(displaySize(c.cw, c.ch, &w, &h), c.shown) << c.cw << " x " << c.ch;
        EXPECT_EQ(w, c.w) << c.cw << " x " << c.ch;
        EXPECT_EQ(h, c.h) << c.cw << " x " << c.ch;
    }
    // Through the cycle: the control gets a bitmap of that size, and the one
    // before is deleted.
    start();
    queueFrame(100);
    runFrameCycle(&state, kServices);
    int w = 0, h = 0;
    ASSERT_TRUE(shown(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    HBITMAP first = frameBitmap;
    queueFrame(100);
    runFrameCycle(&state, kServices);
    EXPECT_NE(frameBitmap, first);
    EXPECT_EQ(GetObjectA(first, 0, nullptr), 0);
}

TEST_F(FrameLoopTest, MinimizedWindowShowsNothingButTheReaderStillRuns) {
    start();
    queueFrame(100);
    runFrameCycle(&state, kServices);
    HBITMAP before = frameBitmap;
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(clientRect.right.load(), 0);
    queueFrame(100);
    readerCalls.clear();
    runFrameCycle(&state, kServices);
    EXPECT_EQ(readerCalls.size(), 1u);
    EXPECT_EQ(frameBitmap, before);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(clientRect.right.load(), 640);
    queueFrame(100);
    runFrameCycle(&state, kServices);
    EXPECT_NE(frameBitmap, before);
}

TEST_F(FrameLoopTest, NoCameraAtStartUpIsShownUntilOneDelivers) {
    camera.plugged = false;
    start();
    EXPECT_EQ(state.frameImage, nullptr);
    for (int i = 0; i < 3; ++i) runFrameCycle(&state, kServices);
    EXPECT_TRUE(readerCalls.empty());  // nothing to read yet
    EXPECT_EQ(state.frameImage, nullptr);
    EXPECT_EQ(state.shown, CAMERA_MISSING);
    int w = 0, h = 0;
    ASSERT_TRUE(shown(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_TRUE(statusShown());
    EXPECT_EQ(textsInView(), "");

    camera.plugged = true;
    runFrameCycle(&state, kServices);  // reconnects and now finds the device
    queueFrame(100);
    runFrameCycle(&state, kServices);
    ASSERT_NE(state.frameImage, nullptr);
    EXPECT_EQ(state.frameImage->width, 64);
    EXPECT_EQ(readerCalls.size(), 1u);
    EXPECT_EQ(state.shown, CAMERA_LIVE);
    EXPECT_EQ(shownPixel(8, 8), cv::Vec3b(100, 100, 100));  // the camera's picture
}

TEST_F(FrameLoopTest, UnpluggedCameraComesBackAtANewSizeAndThePictureResumes) {
    start();
    queueFrame(100);
    runFrameCycle(&state, kServices);
    camera.plugged = false;
    camera.frames.clear();
    readerCalls.clear();
    for (int i = 0; i < 3; ++i) runFrameCycle(&state, kServices);
    EXPECT_GE(state.missedPolls, 5);
    // The last picture is not passed off as live: the picture area says the
    // camera is lost, and its old frame is not read again.
    EXPECT_EQ(state.shown, CAMERA_LOST);
    EXPECT_TRUE(statusShown());
    EXPECT_TRUE(readerCalls.empty());
    // Plugged back in, as a camera of another size with rows that need padding.
    camera.plugged = true;
    camera.width = 50;
    camera.height = 30;
    runFrameCycle(&state, kServices);
    queueFrame(60);
    camera.frames.back()[0] = 255;  // blue of pixel (0, 0): rows must land at their own step
    runFrameCycle(&state, kServices);
    ASSERT_NE(state.frameImage, nullptr);
    EXPECT_EQ(state.frameImage->width, 50);
    EXPECT_EQ(state.frameImage->height, 30);
    ASSERT_NE(state.grayImage, nullptr);
    EXPECT_EQ(state.grayImage->width, 50);
    EXPECT_EQ(state.missedPolls, 0);
    EXPECT_TRUE(framePixelIs(0, 0, 255, 60, 60));
    EXPECT_TRUE(framePixelIs(49, 29, 60, 60, 60));
    int w = 0, h = 0;
    EXPECT_TRUE(shown(&w, &h));
}

TEST_F(FrameLoopTest, TextsInViewArePublishedAndPrintedOnceAsTheyComeIntoView) {
    FILE* printed = std::tmpfile();
    ASSERT_NE(printed, nullptr);
    startFrameLoop(&state, &capture, kServices, FrameLoopOptions{0, printed, OVERLAY_BANDS});
    // Two frames with the same two symbols, then one in which the reader
    // sees only the second: each text is written once, when it first shows.
    foundTexts = {"LOT-0042", "tab\there"};
    const std::vector<std::vector<Pass>> frames = {{{0, 2}}, {{0, 2}}, {{0, 0}, {0, 0}}};
    for (const std::vector<Pass>& script : frames) {
        passes.assign(script.begin(), script.end());
        queueFrame(100);
        runFrameCycle(&state, kServices);
    }
    EXPECT_EQ(textsInView(), "");
    passes = {{0, 2}};
    queueFrame(100);
    runFrameCycle(&state, kServices);
    EXPECT_EQ(textsInView(), "LOT-0042\ntab\\there");

    std::rewind(printed);
    char lines[256] = {};
    const size_t got = std::fread(lines, 1, sizeof lines - 1, printed);
    EXPECT_EQ(std::string(lines, got), "LOT-0042\ntab\\there\n");
    std::fclose(printed);
}

TEST_F(FrameLoopTest, PictureAreaKeepsTheFramesShapeWithBarsOnTheOtherSides) {
    struct Case {
        int cw, ch, fw, fh;
        bool shown;
        CvRect picture;
    } cases[] = {
        {640, 480, 640, 480, true, {0, 0, 640, 480}},     {640, 480, 1280, 720, true, {0, 60, 640, 360}},
        {640, 480, 1920, 1080, true, {0, 60, 640, 360}},  {640, 480, 480, 640, true, {140, 0, 360, 480}},
        {640, 480, 64, 48, true, {0, 0, 640, 480}},       {640, 480, 2000, 10, true, {0, 238, 640, 3}},
        {0, 480, 640, 480, false, {0, 0, 0, 0}},          {640, 480, 0, 480, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CvRect picture = cvRect(-1, -1, -1, -1);
        EXPECT_EQ(pictureArea(c.cw, c.ch, c.fw, c.fh, &picture), c.shown) << c.fw << " x " << c.fh;
        EXPECT_EQ(picture.x, c.picture.x) << c.fw << " x " << c.fh;
        EXPECT_EQ(picture.y, c.picture.y) << c.fw << " x " << c.fh;
        EXPECT_EQ(picture.width, c.picture.width) << c.fw << " x " << c.fh;
        EXPECT_EQ(picture.height, c.picture.height) << c.fw << " x " << c.fh;
    }
}

// The window's default: a 16:9 camera between bars, more symbols than the
// first table holds all read and listed, and an outline held, in amber, for
// the frame that misses its symbol.
TEST_F(FrameLoopTest, LabelledOverlayKeepsTheShapeReadsEverySymbolAndHoldsAMissedOne) {
    camera.width = 160;
    camera.height = 90;
    start(OVERLAY_LABELS);
    foundTexts.clear();
    for (int i = 0; i < 14; ++i) foundTexts.push_back("CODE-" + std::to_string(i + 1));
    passes = {{0, 14}, {0, 14}};
    queueFrame(100);
    runFrameCycle(&state, kServices);
    // The first table holds ten: the frame is read again into one of fourteen.
    EXPECT_EQ(readerCapacities, (std::vector<int>{DM_MAX_RESULTS, 14}));
    EXPECT_EQ(state.resultCount, 14);
    const std::string inView = textsInView();
    EXPECT_EQ(std::count(inView.begin(), inView.end(), '\n'), 13) << inView;
    EXPECT_NE(inView.find("CODE-14"), std::string::npos);

    int w = 0, h = 0;
    ASSERT_TRUE(shown(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // 160 x 90 fills 640 x 360 between bars of 60 above and below.
    for (int x : {320, 630}) EXPECT_EQ(shownPixel(x, 5), cv::Vec3b(24, 24, 24)) << x;
    EXPECT_EQ(shownPixel(630, 62), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(shownPixel(630, 417), cv::Vec3b(100, 100, 100));

    // One symbol, then a frame without it: its outline (at (20, 30) in the
    // camera, x4 and 60 down in the window) turns from green to amber.
    auto outlineColourNear = [&](int x, int y, const cv::Vec3b& colour) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (shownPixel(x + dx, y + dy) == colour) return true;
        return false;
    };
    const cv::Vec3b green(0, 220, 0), amber(0, 190, 255);
    ticks = {2000, 2001};
    passes = {{0, 1}};
    queueFrame(100);
    runFrameCycle(&state, kServices);
    EXPECT_TRUE(outlineColourNear(4 * 20 + 2, 60 + 4 * 30 + 2, green));
    ticks = {2100, 2101};
    passes = {{0, 0}};
    queueFrame(100);
    runFrameCycle(&state, kServices);
    EXPECT_DOUBLE_EQ(state.framesPerSecond, 10);  // the status line's rate: frames shown 100 ms apart
    EXPECT_TRUE(outlineColourNear(4 * 20 + 2, 60 + 4 * 30 + 2, amber));
    EXPECT_FALSE(outlineColourNear(4 * 20 + 2, 60 + 4 * 30 + 2, green));
    EXPECT_EQ(textsInView(), "");  // held outlines are shown, not reported
    ticks = {2700, 2701};
    passes = {{0, 0}};
    queueFrame(100);
    runFrameCycle(&state, kServices);
    EXPECT_FALSE(outlineColourNear(4 * 20 + 2, 60 + 4 * 30 + 2, amber));
}
