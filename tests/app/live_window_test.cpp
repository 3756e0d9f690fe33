// The real program under a virtual X server, fed by the capture library's
// test camera with frames of known symbols: the window is found, its title,
// top-most state and fixed size are read back, a screenshot shows the picture
// with a red outline around each symbol and its text on a white band
// (--overlay=bands), and the program ends promptly and cleanly when asked to
// close. Without a camera the window says so, and the picture comes and goes
// with the camera; --print writes the codes and Ctrl+C copies them; without
// a display the program says so and ends. The labelled overlay, the
// default: every symbol read stays visible, each label reads as its own
// symbol's and the list lies in the window, an outline is held through a
// frame that misses its symbol, and Cyrillic text is drawn in its own letters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/result_overlay.h"
#include "app/text_drawing.h"
#include "reader/kelvrane.h"
#include "frame_renderer.h"
#include "overlay_checks.h"
#include "symbol_fixtures.h"

extern char** environ;

namespace {

const int kClientWidth = 640;
const int kClientHeight = 480;
const char* const kFixtures[] = {"dmtx-ascii-16x16", "zint-24x24"};
const double kSymbolCentresX[] = {180, 460};
const double kSymbolCentreY = 300;
const double kModulePixels = 7;

std::string workDir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/kelvrane-live-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// The scratch folder goes when the tests are done.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override { std::filesystem::remove_all(workDir()); }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process that is always ended and reaped, whatever the test does.
class Child {
public:
    // Runs argv with the environment given (NAME=value entries; "-NAME"
    // removes a variable); stdout and stderr go to files.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& outputStem, int extraFd = -1) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& change : environment) {
                const std::string name = change[0] == '-' ? change.substr(1) : change.substr(0, change.find('='));
                if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
            }
            if (!replaced) env.push_back(entry);
        }
        for (const std::string& change : environment)
            if (change[0] != '-') env.push_back(change);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        stdoutPath = outputStem + ".out";
        stderrPath = outputStem + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
        const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed) pid = -1;
        return pid > 0;
    }

    // The exit status, or -1 if it did not end within the time.
    int waitFor(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid > 0) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    void signal(int number) {
        if (pid > 0) kill(pid, number);
    }

    // Asked to end first, so that a server removes its lock files.
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (waitFor(std::chrono::seconds(3)) == -1 && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string stdoutPath;
    std::string stderrPath;
};

// Output of a short command, run to its end.
std::string run(const std::vector<std::string>& argv, const std::string& display) {
    Child child;
    static int serial = 0;
    const std::string stem = workDir() + "/cmd" + std::to_string(serial++);
    if (!child.start(argv, {"DISPLAY=" + display}, stem)) return "";
    child.waitFor(std::chrono::seconds(20));
    return readFile(child.stdoutPath);
}

// A virtual X server on a display number it picks itself.
class VirtualDisplay {
public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const bool started = server.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                                           "tcp", "-noreset"},
                                          {}, workDir() + "/xvfb", fds[1]);
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }

    Child server;
    std::string name;
};

// XWD screenshots: the header's big-endian 32-bit fields, then the colour
// map, then the pixels (32 bits each on a 24-bit TrueColor screen).
cv::Mat readXwd(const std::string& path) {
    const std::string data = readFile(path);
    auto field = [&data](int index) -> uint32_t {
        const size_t at = static_cast<size_t>(index) * 4;
        if (data.size() < at + 4) return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
    const size_t pixelsAt = headerSize + static_cast<size_t>(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 ||
        data.size() < pixelsAt + static_cast<size_t>(bytesPerLine) * height)
        return cv::Mat();
    auto shiftOf = [](uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    cv::Mat image(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data.data() + pixelsAt + y * bytesPerLine);
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + 4 * x;
            const uint32_t v = byteOrder == 0 ? (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) |
                                                    (uint32_t(p[1]) << 8) | p[0]
                                              : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                                    (uint32_t(p[2]) << 8) | p[3];
            image.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x)) =
                cv::Vec3b(static_cast<uchar>((v & blueMask) >> shiftOf(blueMask)),
                          static_cast<uchar>((v & greenMask) >> shiftOf(greenMask)),
                          static_cast<uchar>((v & redMask) >> shiftOf(redMask)));
        }
    }
    return image;
}

// The camera picture: two real symbols, upright, on a light background.
RenderedFrame cameraPicture() {
    FrameStyle style;
    style.color = true;
    style.width = kClientWidth;
    style.height = kClientHeight;
    std::vector<SymbolPlacement> placements;
    for (int i = 0; i < 2; ++i) {
        const SymbolFixture& fixture = symbolFixture(kFixtures[i]);
        SymbolPlacement placement;
        placement.modules = fixture.modules;
        placement.rows = fixture.rows;
        placement.cols = fixture.cols;
        placement.center = cv::Point2d(kSymbolCentresX[i], kSymbolCentreY);
        placement.modulePixels = kModulePixels;
        placements.push_back(placement);
    }
    return renderFrame(style, placements);
}

// Where the bands and texts of the results would be drawn, in this order.
cv::Mat expectedBands(const cv::Mat& picture, const std::vector<std::string>& texts) {
    cv::Mat drawn = picture.clone();
    IplImage frame = cvIplImage(drawn);
    std::vector<DecodedSymbol> results(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memset(&results[i], 0, sizeof results[i]);
        // Outlines far away from the bands, so that only bands and texts count.
        for (int k = 0; k < 4; ++k) results[i].corners[k] = cvPoint(600, 470);
        results[i].textLength = std::snprintf(results[i].text, sizeof results[i].text, "%s", texts[i].c_str());
    }
    drawResults(&frame, results.data(), static_cast<int>(results.size()));
    return drawn;
}

bool redNear(const cv::Mat& image, cv::Point2d p, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = cvRound(p.x) + dx, y = cvRound(p.y) + dy;
            if (x < 0 || y < 0 || x >= image.cols || y >= image.rows) continue;
            const cv::Vec3b v = image.at<cv::Vec3b>(y, x);
            if (v[2] > 200 && v[1] < 60 && v[0] < 60) return true;
        }
    return false;
}

std::string windowId(const std::string& display) {
    const std::string info = run({"xwininfo", "-name", "Kelvrane"}, display);
    const size_t at = info.find("Window id: ");
    if (at == std::string::npos) return "";
    return info.substr(at + 11, info.find(' ', at + 11) - (at + 11));
}

// Polls until done() holds or the time is up; tells which.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The program on a display of its own, with the test camera at cameraPath.
struct LiveProgram {
    bool start(const std::vector<std::string>& args, const std::string& cameraPath, const std::string& stem) {
        if (!display.start()) return false;
        std::vector<std::string> argv = {KELVRANE_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!program.start(argv,
                           {"DISPLAY=" + display.name, "SDL_VIDEODRIVER=x11",
                            std::string(KELVRANE_TEST_CAMERA_VARIABLE) + "=" + cameraPath,
                            "LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS},
                           workDir() + "/" + stem))
            return false;
        waitUntil([this] { return !(window = windowId(display.name)).empty(); }, std::chrono::seconds(10));
        return !window.empty();
    }

    cv::Mat screenshot() {
        const std::string path = workDir() + "/window.xwd";
        run({"xwd", "-silent", "-id", window, "-out", path}, display.name);
        cv::Mat shot = readXwd(path);
        return shot.cols == kClientWidth && shot.rows == kClientHeight ? shot : cv::Mat();
    }

    // Waits for a screenshot that passes the test; the last one taken.
    template <typename Test>
    cv::Mat screenshotWhen(Test test, bool* passed) {
        cv::Mat shot;
        *passed = waitUntil([&] { return !(shot = screenshot()).empty() && test(shot); }, std::chrono::seconds(15));
        return shot;
    }

    std::string output() const { return readFile(program.stdoutPath); }
    std::string errors() const { return readFile(program.stderrPath); }

    // Closing ends the program at once, with status 0 and no sanitizer report.
    void closeCleanly() {
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitFor(std::chrono::seconds(5)), 0);
        const std::string text = errors();
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    }

    VirtualDisplay display;
    Child program;
    std::string window;
};

bool outlinesEverySymbol(const cv::Mat& shot, const RenderedFrame& picture) {
    for (const SymbolCorners& corners : picture.corners)
        for (const cv::Point2d& corner : corners)
            if (!redNear(shot, corner, 3)) return false;
    return true;
}

// The picture area's status screen: a plain grey field with a light
// headline across its middle.
const cv::Rect kHeadline(100, 190, 440, 50);
bool showsCameraStatus(const cv::Mat& shot) {
    cv::Mat field;
    cv::inRange(shot(cv::Rect(10, 10, 100, 100)), cv::Scalar(60, 60, 60), cv::Scalar(68, 68, 68), field);
    if (cv::countNonZero(field) != field.rows * field.cols) return false;
    cv::Mat light;
    cv::inRange(shot(kHeadline), cv::Scalar(200, 200, 200), cv::Scalar(255, 255, 255), light);
    return cv::countNonZero(light) > 200;
}

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> found;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) found.insert(line);
    return found;
}

}  // namespace

TEST(LiveWindow, ShowsTheAnnotatedPictureInAFixedTopMostWindowAndClosesCleanly) {
    // The test camera delivers this picture, over and over.
    RenderedFrame picture = cameraPicture();
    const std::string framePath = workDir() + "/frame.png";
    ASSERT_TRUE(cv::imwrite(framePath, picture.image));

    LiveProgram live;
    ASSERT_TRUE(live.start({"--overlay=bands"}, framePath, "kelvrane")) << live.errors();

    const std::string properties = run({"xprop", "-id", live.window}, live.display.name);
    EXPECT_NE(properties.find("WM_NAME(STRING) = \"Kelvrane\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
    // Fixed size: the smallest and the largest size the window asks for are
    // both its client area.
    EXPECT_NE(properties.find("program specified minimum size: 640 by 480"), std::string::npos) << properties;
    EXPECT_NE(properties.find("program specified maximum size: 640 by 480"), std::string::npos) << properties;

    // The device list reaches the output file while the program runs.
    EXPECT_TRUE(waitUntil(
        [&] { return live.output().find("SETUP: 0) Kelvrane test camera \n") != std::string::npos; },
        std::chrono::seconds(10)))
        << live.output();

    // The picture comes after the second of settling; wait for its outlines.
    bool outlined = false;
    cv::Mat shot = live.screenshotWhen([&](const cv::Mat& s) { return outlinesEverySymbol(s, picture); }, &outlined);
    ASSERT_FALSE(shot.empty());
    cv::imwrite(SCREENSHOT_PATH, shot);
    EXPECT_TRUE(outlined) << "no red outline around every symbol; screenshot at " << SCREENSHOT_PATH;

    // The picture itself, away from bands and outlines, is the camera's. The
    // control's sunken edge covers the outermost pixels.
    const cv::Rect plain(1, 100, kClientWidth - 2, 80);
    EXPECT_LE(cv::norm(shot(plain), picture.image(plain), cv::NORM_INF), 8);

    // The texts on their white bands, in one of the two orders the reader may report.
    const std::string first = symbolFixture(kFixtures[0]).text, second = symbolFixture(kFixtures[1]).text;
    const cv::Rect bands(1, 1, 519, 63);
    double best = 1e9;
    for (const auto& texts : {std::vector<std::string>{first, second}, std::vector<std::string>{second, first}}) {
        cv::Mat expected = expectedBands(picture.image, texts);
        cv::Mat difference;
        cv::absdiff(shot(bands), expected(bands), difference);
        cv::Mat gray;
        cv::cvtColor(difference, gray, cv::COLOR_BGR2GRAY);
        best = std::min(best, static_cast<double>(cv::countNonZero(gray > 40)));
    }
    EXPECT_LT(best, 20) << "bands differ from the decoded texts by " << best << " pixels";

    live.closeCleanly();
}

TEST(LiveWindow, WithoutACameraSaysSoAndThePictureComesAndGoesWithTheCamera) {
    // The camera's path is missing at first: no camera is plugged in.
    RenderedFrame picture = cameraPicture();
    const std::string cameraPath = workDir() + "/camera", readyPath = workDir() + "/camera-ready";
    std::filesystem::create_directories(readyPath);
    ASSERT_TRUE(cv::imwrite(readyPath + "/frame.png", picture.image));

    LiveProgram live;
    ASSERT_TRUE(live.start({"--overlay=bands"}, cameraPath, "nocamera")) << live.errors();
    bool shown = false;
    const cv::Mat missing = live.screenshotWhen(showsCameraStatus, &shown);
    ASSERT_TRUE(shown) << "no status line without a camera";
    cv::imwrite(NO_CAMERA_SCREENSHOT_PATH, missing);
    // Each failed look for the camera is in the output file at once.
    EXPECT_NE(live.output().find("SETUP: device[0] not found"), std::string::npos) << live.output();

    // Plugged in: the live picture comes by itself.
    std::filesystem::rename(readyPath, cameraPath);
    bool outlined = false;
    live.screenshotWhen([&](const cv::Mat& s) { return outlinesEverySymbol(s, picture); }, &outlined);
    EXPECT_TRUE(outlined) << "the picture did not come with the camera";

    // Unplugged while running: the window says the camera is lost, in other
    // words than before any camera came.
    std::filesystem::rename(cameraPath, readyPath);
    const cv::Mat lost = live.screenshotWhen(showsCameraStatus, &shown);
    ASSERT_TRUE(shown) << "no status line after the camera went away";
    cv::Mat difference;
    cv::absdiff(lost(kHeadline), missing(kHeadline), difference);
    cv::cvtColor(difference, difference, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(difference > 100), 100) << "the lost camera reads as no camera";

    // And back again.
    std::filesystem::rename(readyPath, cameraPath);
    live.screenshotWhen([&](const cv::Mat& s) { return outlinesEverySymbol(s, picture); }, &outlined);
    EXPECT_TRUE(outlined) << "the picture did not come back with the camera";

    live.closeCleanly();
}

TEST(LiveWindow, PrintWritesEachCodeOnceAndCtrlCCopiesTheTextsInView) {
    RenderedFrame picture = cameraPicture();
    const std::string framePath = workDir() + "/print-frame.png";
    ASSERT_TRUE(cv::imwrite(framePath, picture.image));
    const std::set<std::string> texts = {symbolFixture(kFixtures[0]).text, symbolFixture(kFixtures[1]).text};

    LiveProgram live;
    ASSERT_TRUE(live.start({"--print", "--overlay=bands"}, framePath, "print")) << live.errors();

    // Standard output holds exactly the codes, each once while it stays in
    // view; the capture library's messages went to standard error.
    EXPECT_TRUE(waitUntil([&] { return lines(live.output()) == texts; }, std::chrono::seconds(15))) << live.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string codes = live.output();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), '\n'), 2) << codes;
    EXPECT_EQ(lines(codes), texts);
    EXPECT_NE(live.errors().find("SETUP: 0) Kelvrane test camera \n"), std::string::npos) << live.errors();

    // Ctrl+C in the window: the texts in view, one per line, on the clipboard.
    run({"xdotool", "windowfocus", "--sync", live.window, "key", "ctrl+c"}, live.display.name);
    std::string copied;
    waitUntil([&] { return lines(copied = run({"xclip", "-o", "-selection", "clipboard"}, live.display.name)) == texts; },
              std::chrono::seconds(5));
    EXPECT_EQ(lines(copied), texts) << copied;
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 1) << copied;
    EXPECT_EQ(live.program.waitFor(std::chrono::milliseconds(0)), -1) << "Ctrl+C in the window ended the program";

    live.closeCleanly();
}

TEST(LiveWindow, HelpAndUsageErrorsNeedNoWindow) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // what standard output starts with
        const char* err;  // what standard error holds
    } cases[] = {
        {{"--help"}, 0, "NAME\n    kelvrane - ", ""},
        {{"--camera", "twenty"}, 2, "", "usage: kelvrane [--camera N] [--print] [--overlay=labels|bands]\n"},
        {{"--overlay=stripes"}, 2, "", "not an overlay (labels or bands): 'stripes'"},
        {{"--camera=20"}, 2, "", "not a device number (0 to 19)"},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KELVRANE_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child program;
        ASSERT_TRUE(program.start(argv, {"-DISPLAY", "-WAYLAND_DISPLAY"}, workDir() + "/usage"));
        EXPECT_EQ(program.waitFor(std::chrono::seconds(10)), c.status) << c.args[0];
        EXPECT_EQ(readFile(program.stdoutPath).rfind(c.out, 0), 0u) << c.args[0];
        const std::string errors = readFile(program.stderrPath);
        if (*c.err) {
            EXPECT_NE(errors.find(c.err), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, "");
        }
    }
}

// Whatever video drivers SDL has, only a real display counts.
TEST(LiveWindow, WithoutADisplaySaysSoAndExitsWithOneWithinASecond) {
#if defined(__SANITIZE_ADDRESS__)
    const auto limit = std::chrono::seconds(3);  // the sanitizer's start-up comes on top
#else
    const auto limit = std::chrono::seconds(1);
#endif
    Child program;
    ASSERT_TRUE(program.start({KELVRANE_PROGRAM}, {"-DISPLAY", "-WAYLAND_DISPLAY", "-SDL_VIDEODRIVER"},
                              workDir() + "/nodisplay"));
    EXPECT_EQ(program.waitFor(limit), 1);
    EXPECT_EQ(readFile(program.stderrPath), "Error: Cannot create window\n");
}

namespace {

const double kLabelledModulePixels = 6;
const cv::Vec3b kReadGreen(0, 220, 0);
const cv::Vec3b kHeldAmber(0, 190, 255);

const SymbolFixture& overlayFixture(const std::string& name) {
    static const std::vector<SymbolFixture> all = [] {
        std::vector<SymbolFixture> fixtures;
        std::string reason;
        EXPECT_TRUE(readSymbolFixtures(testDataDir() + "/app/overlay_symbols.txt", &fixtures, &reason)) << reason;
        return fixtures;
    }();
    for (const SymbolFixture& f : all)
        if (f.name == name) return f;
    ADD_FAILURE() << "no overlay fixture " << name;
    return all.front();
}

// A 640 x 480 camera picture of the overlay fixtures at the given centres.
cv::Mat labelledPicture(const std::vector<std::pair<const char*, cv::Point2d>>& symbols, double turn = 0) {
    FrameStyle style;
    style.color = true;
    std::vector<SymbolPlacement> placements;
    for (const auto& [name, centre] : symbols)
        placements.push_back(placeSymbol(overlayFixture(name), centre, kLabelledModulePixels, turn));
    return renderFrame(style, placements).image;
}

// What the window reads in the picture, with the reader the program uses.
std::vector<DecodedSymbol> readPicture(const cv::Mat& picture) {
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
    IplImage image = cvIplImage(gray);
    std::vector<DecodedSymbol> results(64);
    int count = 0;
    if (dmReadAllSymbols(&image, results.data(), static_cast<int>(results.size()), &count, -1, DM_CAMERA_OPTIONS) != 0)
        count = 0;
    results.resize(static_cast<size_t>(std::min(count, 64)));
    return results;
}

bool colourNear(const cv::Mat& image, cv::Point2f p, const cv::Vec3b& colour, int reach = 3) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = cvRound(p.x) + dx, y = cvRound(p.y) + dy;
            if (x >= 0 && y >= 0 && x < image.cols && y < image.rows && image.at<cv::Vec3b>(y, x) == colour)
                return true;
        }
    return false;
}

bool outlinedIn(const cv::Mat& shot, const std::vector<ShownSymbol>& symbols, const cv::Vec3b& colour) {
    for (const ShownSymbol& s : symbols)
        for (const cv::Point2f& corner : s.corners)
            if (!colourNear(shot, corner, colour)) return false;
    return true;
}

// The share of the pixels inside the symbol's outline, shrunk by a module,
// that differ from the camera's picture.
double coveredShare(const cv::Mat& shot, const cv::Mat& picture, const ShownSymbol& s) {
    const cv::Point2f centre = (s.corners[0] + s.corners[1] + s.corners[2] + s.corners[3]) * 0.25f;
    std::vector<cv::Point> shrunk;
    for (const cv::Point2f& corner : s.corners) {
        const cv::Point2f in = centre - corner;
        const float reach = static_cast<float>(kLabelledModulePixels * std::sqrt(2.0));
        shrunk.push_back(corner + in * (reach / static_cast<float>(cv::norm(in))));
    }
    cv::Mat mask = cv::Mat::zeros(shot.size(), CV_8UC1);
    cv::fillConvexPoly(mask, shrunk, cv::Scalar(255));
    cv::Mat difference, changed;
    cv::absdiff(shot, picture, difference);
    cv::cvtColor(difference, difference, cv::COLOR_BGR2GRAY);
    cv::bitwise_and(difference > 40, mask, changed);
    return static_cast<double>(cv::countNonZero(changed)) / std::max(1, cv::countNonZero(mask));
}

// True when the shot shows a part of the overlay over all of r: the labels'
// and the list's dark backgrounds change most of the light picture under them.
bool drawnOver(const cv::Mat& shot, const cv::Mat& picture, const cv::Rect& r) {
    cv::Mat difference;
    cv::absdiff(shot(r), picture(r), difference);
    cv::cvtColor(difference, difference, cv::COLOR_BGR2GRAY);
    return cv::countNonZero(difference > 40) > r.area() / 2;
}

std::string writeCameraFrame(const cv::Mat& picture, const std::string& name) {
    const std::string path = workDir() + "/" + name + ".png";
    cv::imwrite(path, picture);
    return path;
}

}  // namespace

// The default overlay, on a few symbols and on many: nothing covers a
// symbol that was read, every label or tag reads as its own symbol's (see
// overlay_checks.h), and all of them and the list lie in the window.
TEST(LabelledWindow, EverySymbolReadStaysInViewAndLabelsAndListLieInTheWindow) {
    std::vector<std::pair<const char*, cv::Point2d>> few = {
        {"zint-item-01", {90, 80}},   {"zint-item-02", {330, 70}},  {"zint-item-03", {560, 110}},
        {"zint-item-04", {140, 300}}, {"zint-item-05", {360, 250}}, {"zint-item-06", {560, 410}},
    };
    std::vector<std::pair<const char*, cv::Point2d>> many;
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 1; i <= 16; ++i) n.push_back("zint-item-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        return n;
    }();
    for (int i = 0; i < 16; ++i) many.push_back({names[i].c_str(), {70.0 + 165 * (i % 4), 60.0 + 115 * (i / 4)}});
    struct Case {
        const char* name;
        cv::Mat picture;
        size_t placed;
    } cases[] = {{"few", labelledPicture(few), few.size()}, {"many", labelledPicture(many, 8), many.size()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DecodedSymbol> read = readPicture(c.picture);
        ASSERT_EQ(read.size(), c.placed);
        // The window shows the 640 x 480 picture as it is: its pixels are the window's.
        const std::vector<ShownSymbol> symbols = shownSymbols(read.data(), static_cast<int>(read.size()));

        LiveProgram live;
        ASSERT_TRUE(live.start({}, writeCameraFrame(c.picture, c.name), std::string("labelled-") + c.name))
            << live.errors();
        bool outlined = false;
        cv::Mat shot =
            live.screenshotWhen([&](const cv::Mat& s) { return outlinedIn(s, symbols, kReadGreen); }, &outlined);
        ASSERT_FALSE(shot.empty());
        // A few frames on, the status line knows the rate frames are shown at.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (outlined) shot = live.screenshotWhen([&](const cv::Mat& s) { return outlinedIn(s, symbols, kReadGreen); }, &outlined);
        cv::imwrite(std::string(LABELLED_SCREENSHOT_STEM) + "_" + c.name + ".png", shot);
        EXPECT_TRUE(outlined) << "not every symbol outlined in green";

        for (const ShownSymbol& s : symbols) EXPECT_LE(coveredShare(shot, c.picture, s), 0.10) << s.text;
        // Each label reads as its own symbol's, and is drawn where the layout says.
        const OverlayLayout layout = layOutOverlay(shot.size(), cv::Rect(0, 0, shot.cols, shot.rows), symbols, true);
        EXPECT_EQ(legibilityFault(layout, symbols, shot.size()), "");
        const cv::Rect window(0, 0, shot.cols, shot.rows);
        for (size_t i = 0; i < symbols.size(); ++i)
            for (const cv::Rect& part : {layout.labels[i], layout.tags[i]})
                if (!part.empty()) {
                    EXPECT_TRUE(drawnOver(shot, c.picture, part)) << "symbol " << i + 1 << " " << part;
                }
        EXPECT_EQ(layout.list & window, layout.list);
        EXPECT_LE(layout.list.area(), window.area() / 4);
        EXPECT_TRUE(drawnOver(shot, c.picture, layout.list)) << layout.list;
        live.closeCleanly();
    }
}

// A symbol that every other frame misses keeps its outline, held in amber
// while it is missed, and --print writes its text once.
TEST(LabelledWindow, AnOutlineIsHeldThroughFramesThatMissItsSymbolAndItsTextPrintedOnce) {
    const cv::Mat withSymbol = labelledPicture({{"zint-item-07", {320, 240}}});
    FrameStyle blank;
    blank.color = true;
    const cv::Mat without = renderFrame(blank, {}).image;
    const std::string cameraPath = workDir() + "/alternating";
    std::filesystem::create_directories(cameraPath);
    // Four pictures with the symbol, then one without, at 15 a second. The
    // window takes the newest picture each time it is ready, about ten times
    // a second: with the two alternating one for one, a busy machine slowed
    // it into step with the camera, so that it saw only the blank one for
    // longer than an outline is held. With one blank in five, only a window
    // three times slower than usual could keep in step with the blank.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(cv::imwrite(cameraPath + "/" + std::to_string(i) + "-symbol.png", withSymbol));
    ASSERT_TRUE(cv::imwrite(cameraPath + "/5-blank.png", without));
    const std::vector<DecodedSymbol> read = readPicture(withSymbol);
    ASSERT_EQ(read.size(), 1u);
    const std::vector<ShownSymbol> symbols = shownSymbols(read.data(), 1);
    const cv::Rect middle(300, 220, 40, 40);  // inside the symbol

    LiveProgram live;
    ASSERT_TRUE(live.start({"--print"}, cameraPath, "alternating")) << live.errors();
    bool seen = false;
    live.screenshotWhen(
        [&](const cv::Mat& s) {
            return cv::norm(s(middle), withSymbol(middle), cv::NORM_INF) <= 8 && outlinedIn(s, symbols, kReadGreen);
        },
        &seen);
    EXPECT_TRUE(seen) << "no screenshot of the symbol outlined in green";
    const cv::Mat held = live.screenshotWhen(
        [&](const cv::Mat& s) {
            return cv::norm(s(middle), without(middle), cv::NORM_INF) <= 8 && outlinedIn(s, symbols, kHeldAmber);
        },
        &seen);
    EXPECT_TRUE(seen) << "no screenshot of the blank frame with the outline held in amber";
    cv::imwrite(std::string(LABELLED_SCREENSHOT_STEM) + "_held.png", held);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(live.output(), "ITEM-07\n");
    live.closeCleanly();
}

// Cyrillic text is drawn in its letters: the label in the window is the
// label drawn with the same font, not the escaped bytes.
TEST(LabelledWindow, CyrillicTextIsDrawnInItsOwnLetters) {
    const cv::Mat picture = labelledPicture({{"zint-utf8-cyrillic", {320, 200}}});
    const std::vector<DecodedSymbol> read = readPicture(picture);
    ASSERT_EQ(read.size(), 1u);
    const std::vector<ShownSymbol> symbols = shownSymbols(read.data(), 1);
    ASSERT_EQ(symbols[0].text, overlayFixture("zint-utf8-cyrillic").text);
    const OverlayLayout layout = layOutOverlay(picture.size(), cv::Rect(0, 0, 640, 480), symbols, true);
    const cv::Rect label = layout.labels[0];

    // The label as the window must draw it, and as it would look escaped.
    const ReaderStatus status;
    cv::Mat expected = picture.clone();
    drawLabelledOverlay(expected, cv::Rect(0, 0, 640, 480), symbols, &status);
    std::vector<ShownSymbol> escapedSymbols = symbols;
    escapedSymbols[0].text = kelvrane::escapeText(symbols[0].text);
    cv::Mat escaped = picture.clone();
    drawLabelledOverlay(escaped, cv::Rect(0, 0, 640, 480), escapedSymbols, &status);
    ASSERT_GT(cv::norm(expected(label), escaped(label), cv::NORM_L1), 0);

    LiveProgram live;
    ASSERT_TRUE(live.start({}, writeCameraFrame(picture, "cyrillic"), "cyrillic")) << live.errors();
    bool matches = false;
    const cv::Mat shot = live.screenshotWhen(
        [&](const cv::Mat& s) { return cv::norm(s(label), expected(label), cv::NORM_INF) <= 24; }, &matches);
    cv::imwrite(std::string(LABELLED_SCREENSHOT_STEM) + "_cyrillic.png", shot);
    EXPECT_TRUE(matches) << "the label differs from the Cyrillic label drawn with the same font";
    EXPECT_GT(cv::norm(shot(label), escaped(label), cv::NORM_INF), 100);
    live.closeCleanly();
}

// Without a camera the default window says so in its font, on the grey field.
TEST(LabelledWindow, WithoutACameraSaysSo) {
    LiveProgram live;
    ASSERT_TRUE(live.start({}, workDir() + "/no-such-camera", "labelled-nocamera")) << live.errors();
    bool shown = false;
    const cv::Mat shot = live.screenshotWhen(showsCameraStatus, &shown);
    EXPECT_TRUE(shown) << "no status line without a camera";
    cv::imwrite(std::string(LABELLED_SCREENSHOT_STEM) + "_no_camera.png", shot);
    live.closeCleanly();
}
