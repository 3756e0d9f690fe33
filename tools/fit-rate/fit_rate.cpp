// fit-rate: how often one whole dmReadSymbols call reads, for quick
// measurements while working on a way of reading. Two modes:
//
//   kelvrane_fit_rate [grid options]      rendered camera-like frames
//   kelvrane_fit_rate --images DIR...     image files with expected texts
//
// Grid options: --options WORD (16) --symbols a,b --modules 3,4 --blur S
// --noise S --contrast LEVELS --gradient --hotspot --jpeg Q --motion PX
// --quiet MODULES --frame WxH --list. A frame counts as read when the text
// comes back with every corner within one module; any other text is wrong.
// Images: NAME.png (any format OpenCV reads) with NAME.txt or NAME.bin.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_renderer.h"
#include "reader/reader.h"
#include "symbol_fixtures.h"

namespace {

// The default fixtures: ten square sizes from 10 x 10 to 72 x 72 and two rectangles.
const char* const kDefaultSymbols[] = {
    "dmtx-ascii-10x10", "zint-12x12",       "dmtx-ascii-16x16", "zint-20x20",
    "dmtx-ascii-24x24", "zint-32x32",       "dmtx-ascii-40x40", "zint-52x52",
    "dmtx-ascii-64x64", "zint-72x72",       "dmtx-ascii-8x18",  "zint-16x36"};
// Every symbol and module size is rendered at each of these six angles and four tilts, which gives
// 24 frames per pair before the fit check.
const double kRotations[] = {0, 37, 90, 143, 210, 300};
const double kTilts[][2] = {{0, 0}, {25, 0}, {0, 25}, {15, 15}};
// Pixels added to the clearance a symbol needs from the frame edge.
constexpr double kFrameMargin = 4.0;

// Counts for one table row. wrong can exceed frames, since one frame may return several texts.
struct Tally {
    int frames = 0, read = 0, wrong = 0;
};

// Defaults for every option; each command-line flag overwrites one field.
struct Settings {
    int options = DM_FIT_FINDER;
    std::vector<std::string> symbols{std::begin(kDefaultSymbols), std::end(kDefaultSymbols)};
    std::vector<double> modules{3, 4, 5, 6, 8};
    double blur = 0.8, noise = 5;
    // A positive value sets light to 150 and dark to 150 minus the value.
    int contrast = 0;  // 0: the renderer's own levels
    bool gradient = false, hotspot = false, list = false;
    int jpeg = 0;
    double motion = 0;
    int quiet = 2;
    int width = 640, height = 480;
};

// Splits on commas and drops empty items, so "3,,4," gives two values.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// Runs one read and returns the decoded texts; ms may be null when no timing is wanted.
std::vector<std::string> readAll(cv::Mat& gray, int options, double* ms) {
    IplImage ipl = cvIplImage(gray);
    DecodedSymbol results[DM_MAX_RESULTS];
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    dmReadSymbols(&ipl, results, &count, -1, options);
    if (ms) *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> texts;
    // Each text is taken as a C string, so it ends at its first NUL.
    for (int i = 0; i < count; ++i) texts.emplace_back(results[i].text);
    return texts;
}

// Lighting, compression and motion applied after the renderer.
void degrade(const Settings& s, cv::Mat& frame) {
    if (s.gradient || s.hotspot) {
        cv::Mat f;
        frame.convertTo(f, CV_32F);
        for (int y = 0; y < f.rows; ++y)
            for (int x = 0; x < f.cols; ++x) {
                float gain = 1.0f;
                // Gain rises linearly from 0.45 at the left edge to nearly 1.2 at the right.
                if (s.gradient) gain *= 0.45f + 0.75f * static_cast<float>(x) / static_cast<float>(f.cols);
                if (s.hotspot) {
                    const float dx = static_cast<float>(x - f.cols * 0.55), dy = static_cast<float>(y - f.rows * 0.45);
                    // A Gaussian spot with a 90-pixel sigma, centred 55% across and 45% down,
                    // multiplies the gain by up to 1.6 at its centre.
                    gain *= 1.0f + 0.6f * std::exp(-(dx * dx + dy * dy) / (2 * 90.0f * 90.0f));
                }
                f.at<float>(y, x) *= gain;
            }
        // Converting back to 8 bits clips brightened pixels at 255.
        f.convertTo(frame, CV_8U);
    }
    if (s.motion > 0) {
        // A horizontal box filter of n = ceil(motion) taps, each 1/n, so a motion of 2.5 gives
        // three taps of one third.
        const int n = static_cast<int>(std::ceil(s.motion));
        cv::Mat kernel = cv::Mat::zeros(1, n, CV_32F);
        kernel.setTo(1.0f / static_cast<float>(n));
        cv::filter2D(frame, frame, -1, kernel);
    }
    if (s.jpeg > 0) {
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, s.jpeg});
        // Encoding and decoding again puts the JPEG artefacts into the frame that is read.
        frame = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    }
}

void printTable(const char* title, const std::map<std::string, Tally>& table) {
    std::printf("\n%s\n", title);
    // A row with no frames shows 0% instead of dividing by zero.
    for (const auto& [key, t] : table)
        std::printf("  %-18s %5d / %5d  %5.1f%%  wrong %d\n", key.c_str(), t.read, t.frames,
                    t.frames ? 100.0 * t.read / t.frames : 0.0, t.wrong);
}

// Renders every symbol at every module size, rotation and tilt, centred in the frame. Each frame
// is read once and tallied by module, size, rotation and tilt.
int runGrid(const Settings& s) {
    Tally all;
    std::map<std::string, Tally> byModule, bySize, byRotation, byTilt;
    std::vector<double> times;
    unsigned seed = 1;
    for (const std::string& name : s.symbols) {
        const SymbolFixture& f = symbolFixture(name);
        for (double module : s.modules)
            for (double rotation : kRotations)
                for (const auto& tilt : kTilts) {
                    FrameStyle style;
                    style.width = s.width;
                    style.height = s.height;
                    style.blurSigma = s.blur;
                    style.noiseSigma = s.noise;
                    // The seed advances for every combination, including ones skipped below, so a
                    // seed printed by --list stays tied to its place in the grid.
                    style.seed = seed++;
                    if (s.contrast > 0) {
                        style.light = 150;
                        style.dark = 150 - s.contrast;
                    }
                    SymbolPlacement p = placeSymbol(f, {s.width / 2.0, s.height / 2.0}, module, rotation, tilt[0], tilt[1]);
                    p.quietModules = s.quiet;
                    RenderedFrame frame = renderFrame(style, {p});
                    bool fits = true;
                    // Each corner must lie at least this far from every edge, and quiet counts as
                    // at least 1; with quiet 2 and 4 px modules that is 2 * 4 * 1.5 + 4 = 16 px.
                    // Frames that do not fit are dropped, not counted as unread.
                    const double reach = std::max(1, s.quiet) * module * 1.5 + kFrameMargin;
                    for (const cv::Point2d& c : frame.corners[0])
                        if (c.x < reach || c.y < reach || c.x > s.width - reach || c.y > s.height - reach) fits = false;
                    if (!fits) continue;
                    degrade(s, frame.image);
                    IplImage ipl = cvIplImage(frame.image);
                    DecodedSymbol results[DM_MAX_RESULTS];
                    int count = 0;
                    const auto start = std::chrono::steady_clock::now();
                    dmReadSymbols(&ipl, results, &count, -1, s.options);
                    // Only the read call is timed, not the rendering or the degradation.
                    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    bool read = false;
                    int wrong = 0;
                    for (int i = 0; i < count; ++i) {
                        // Any other text counts as wrong. The right text counts as read only when
                        // its corners match within one module.
                        if (f.text != results[i].text) ++wrong;
                        else if (matchesCorners(frame.corners[0], results[i].corners, module)) read = true;
                    }
                    char key[32];
                    // Rows are zero-padded to three digits, so the map sorts the table by size.
                    std::snprintf(key, sizeof key, "%03dx%d", f.rows, f.cols);
                    char mod[32], rot[32], til[64];
                    std::snprintf(mod, sizeof mod, "%4.1f px", module);
                    std::snprintf(rot, sizeof rot, "%03d", static_cast<int>(rotation));
                    std::snprintf(til, sizeof til, "%g/%g", tilt[0], tilt[1]);
                    // Each frame adds to the total and to one row of each of the four tables.
                    for (Tally* t : {&all, &byModule[mod], &bySize[key], &byRotation[rot], &byTilt[til]}) {
                        ++t->frames;
                        t->read += read ? 1 : 0;
                        t->wrong += wrong;
                    }
                    if (s.list && (!read || wrong))
                        std::printf("%s %s module %g rotation %g tilt %g/%g seed %u (%d results, %d wrong)\n",
                                    read ? "WRONG" : "unread", name.c_str(), module, rotation, tilt[0], tilt[1],
                                    style.seed, count, wrong);
                }
    }
    // After sorting, index size / 2 is the median, taking the upper middle for an even count.
    std::sort(times.begin(), times.end());
    std::printf("frames read: %d / %d  %.1f%%  wrong texts %d  median %.3f ms\n", all.read, all.frames,
                all.frames ? 100.0 * all.read / all.frames : 0.0, all.wrong, times.empty() ? 0 : times[times.size() / 2]);
    printTable("by module size", byModule);
    printTable("by symbol size (rows x cols)", bySize);
    printTable("by rotation (degrees)", byRotation);
    printTable("by tilt (x/y degrees)", byTilt);
    return 0;
}

// Reads the whole file as raw bytes, so a .bin expectation may hold any byte.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads each .png and .jpg in the given folders in sorted order and checks it against the same
// name with .txt or, failing that, .bin. An image with neither is skipped.
int runImages(const Settings& s, const std::vector<std::string>& dirs) {
    int images = 0, read = 0, wrong = 0;
    for (const std::string& dir : dirs) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".png" || e.path().extension() == ".jpg") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::filesystem::path expectedPath = file;
            expectedPath.replace_extension(".txt");
            if (!std::filesystem::exists(expectedPath)) expectedPath.replace_extension(".bin");
            if (!std::filesystem::exists(expectedPath)) continue;
            const std::string expected = fileText(expectedPath);
            cv::Mat gray = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
            double ms = 0;
            const std::vector<std::string> texts = readAll(gray, s.options, &ms);
            bool ok = false;
            int bad = 0;
            for (const std::string& t : texts) {
                // An image counts as read when any result equals the expected text byte for byte;
                // every other result counts as wrong.
                if (t == expected) ok = true;
                else ++bad;
            }
            ++images;
            read += ok ? 1 : 0;
            wrong += bad;
            std::printf("%-6s %-45s %5.2f ms%s\n", ok ? "read" : "-", file.filename().c_str(), ms,
                        bad ? "  WRONG TEXT" : "");
        }
    }
    std::printf("images read: %d / %d, wrong texts %d\n", read, images, wrong);
    return 0;
}

}  // namespace

// Arguments are taken in order, and a later flag overrides an earlier one. --images collects
// folder names until the next argument that starts with '-'.
int main(int argc, char** argv) {
    Settings s;
    std::vector<std::string> imageDirs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Returns the next argument and moves past it, or an empty string at the end, which atoi
        // and atof read as 0.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--options") s.options = std::atoi(next().c_str());
        else if (a == "--symbols") s.symbols = split(next());
        else if (a == "--modules") {
            s.modules.clear();
            for (const std::string& m : split(next())) s.modules.push_back(std::atof(m.c_str()));
        } else if (a == "--blur") s.blur = std::atof(next().c_str());
        else if (a == "--noise") s.noise = std::atof(next().c_str());
        else if (a == "--contrast") s.contrast = std::atoi(next().c_str());
        else if (a == "--gradient") s.gradient = true;
        else if (a == "--hotspot") s.hotspot = true;
        else if (a == "--jpeg") s.jpeg = std::atoi(next().c_str());
        else if (a == "--motion") s.motion = std::atof(next().c_str());
        else if (a == "--quiet") s.quiet = std::atoi(next().c_str());
        else if (a == "--frame") std::sscanf(next().c_str(), "%dx%d", &s.width, &s.height);
        else if (a == "--list") s.list = true;
        else if (a == "--images") {
            while (i + 1 < argc && argv[i + 1][0] != '-') imageDirs.push_back(argv[++i]);
        } else {
            // Any unknown argument exits with status 2 before anything runs.
            std::fprintf(stderr, "usage: see the comment at the top of fit_rate.cpp\n");
            return 2;
        }
    }
    // Naming any folder switches to image mode; otherwise the grid runs.
    return imageDirs.empty() ? runGrid(s) : runImages(s, imageDirs);
}
