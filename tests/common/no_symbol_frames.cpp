#include "no_symbol_frames.h"

#include <algorithm>
#include <string>

#include <opencv2/imgproc.hpp>

#include "ecc200/ecc200.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const double kScales[] = {0.5, 1, 2, 4};
constexpr double kBlurSigma = 0.8;
constexpr double kNoiseSigma = 5;
constexpr int kJpegEvery = 3;  // every third frame is JPEG compressed
constexpr int kJpegQuality = 70;
// Seeds of this set start here, apart from those of the symbol sets.
constexpr unsigned kFirstSeed = 90001;
// Decoy symbols: largest side in modules, so that a few fit the frame.
constexpr int kLargestDecoyModules = 40;
constexpr double kMaxDecoyTilt = 25;
// Module patterns are drawn at 3 px/module times the scale, made smaller by
// this factor while they do not fit the frame.
constexpr double kDecoyModulePixels = 3;
constexpr double kSmallestDecoyModulePixels = 2;
constexpr double kLargestDecoyModulePixels = 16;
constexpr double kDecoyShrink = 0.85;
constexpr int kPlacementAttempts = 8;
// Printed text: font scale at scale 1 is their sum; lines this many text
// heights apart, and long enough to cross the turned sheet.
constexpr double kTextBaseScale = 0.35;
constexpr double kTextScalePerScale = 0.4;
constexpr double kTextLineSpacing = 1.8;
constexpr size_t kTextLineChars = 200;

const char* const kWords[] = {"LOT",    "2026-12-11", "Batch", "0042",   "serial", "EXP",   "Kelvrane",
                              "matrix", "label",      "READ",  "#4711",  "x",      "L",     "II",
                              "ISO",    "16022",      "code",  "||||",   "[ok]",   "A/B",   "made in"};

double pick(cv::RNG& rng, double low, double high) { return rng.uniform(low, high); }

// A placement of a module pattern at a random turn and tilt, somewhere in the
// frame, its modules made smaller until it fits; false when it does not fit
// even at the smallest module size.
bool placeAnywhere(cv::RNG& rng, SymbolPlacement* p, const FrameStyle& style) {
    p->rotationDegrees = pick(rng, 0, 360);
    p->tiltXDegrees = pick(rng, -kMaxDecoyTilt, kMaxDecoyTilt);
    p->tiltYDegrees = pick(rng, -kMaxDecoyTilt, kMaxDecoyTilt);
    for (; p->modulePixels >= kSmallestDecoyModulePixels; p->modulePixels *= kDecoyShrink) {
        for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
            p->center = cv::Point2d(pick(rng, 0, style.width), pick(rng, 0, style.height));
            if (quietZoneFits(style, *p, 0)) return true;
        }
    }
    return false;
}

std::vector<unsigned char> randomModules(cv::RNG& rng, int count) {
    std::vector<unsigned char> modules(count);
    for (unsigned char& m : modules) m = static_cast<unsigned char>(rng.uniform(0, 2));
    return modules;
}

// Random modules inside the finder and alignment patterns of a real size:
// solid left and bottom sides, alternating top and right sides, per region.
SymbolPlacement finderGrid(cv::RNG& rng) {
    std::vector<const SymbolSizeEntry*> sizes;
    for (const SymbolSizeEntry& e : kSymbolSizes)
        if (std::max(e.rows, e.cols) <= kLargestDecoyModules) sizes.push_back(&e);
    const SymbolSizeEntry& size = *sizes[rng.uniform(0, static_cast<int>(sizes.size()))];
    SymbolPlacement p;
    p.rows = size.rows;
    p.cols = size.cols;
    p.modules = randomModules(rng, p.rows * p.cols);
    const int regionH = size.regionRows + 2;
    const int regionW = size.regionCols + 2;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.cols; ++c) {
            const int rr = r % regionH;
            const int rc = c % regionW;
            unsigned char& m = p.modules[r * p.cols + c];
            if (rc == 0 || rr == regionH - 1) m = 1;
            else if (rr == 0) m = (rc % 2 == 0);
            else if (rc == regionW - 1) m = (rr % 2 == 1);
        }
    }
    return p;
}

SymbolPlacement checkerboard(cv::RNG& rng) {
    SymbolPlacement p;
    p.rows = rng.uniform(4, 24);
    p.cols = rng.uniform(4, 24);
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.cols; ++c) p.modules.push_back(static_cast<unsigned char>((r + c) % 2));
    return p;
}

// Bars one to four modules wide with gaps of one to four, as a 1D barcode.
SymbolPlacement bars(cv::RNG& rng) {
    SymbolPlacement p;
    std::vector<unsigned char> row;
    const int length = rng.uniform(40, 110);
    while (static_cast<int>(row.size()) < length) {
        const unsigned char dark = row.empty() || !row.back();
        row.insert(row.end(), rng.uniform(1, 5), dark);
    }
    p.cols = static_cast<int>(row.size());
    p.rows = rng.uniform(p.cols / 5, p.cols / 2);
    for (int r = 0; r < p.rows; ++r) p.modules.insert(p.modules.end(), row.begin(), row.end());
    p.quietModules = 8;
    return p;
}

void drawClutter(cv::RNG& rng, double scale, const FrameStyle& style, cv::Mat& frame) {
    const int shapes = static_cast<int>(std::clamp(60 / scale, 8.0, 150.0));
    for (int i = 0; i < shapes; ++i) {
        const cv::Point at(rng.uniform(0, frame.cols), rng.uniform(0, frame.rows));
        const int size = std::max(2, static_cast<int>(pick(rng, 4, 30) * scale));
        const cv::Scalar gray(rng.uniform(style.dark, style.light + 1));
        switch (rng.uniform(0, 4)) {
            case 0:
                cv::rectangle(frame, cv::Rect(at, cv::Size(size, rng.uniform(2, 2 * size + 3))), gray, cv::FILLED);
                break;
            case 1:
                cv::circle(frame, at, size / 2, gray, cv::FILLED, cv::LINE_AA);
                break;
            case 2:
                cv::line(frame, at, at + cv::Point(rng.uniform(-3 * size, 3 * size), rng.uniform(-3 * size, 3 * size)),
                         gray, std::max(1, size / 4), cv::LINE_AA);
                break;
            default: {  // an L of two bars, the shape a finder search looks for
                const int thick = std::max(1, size / 5);
                cv::rectangle(frame, cv::Rect(at, cv::Size(thick, size)), gray, cv::FILLED);
                cv::rectangle(frame, cv::Rect(at + cv::Point(0, size - thick), cv::Size(size, thick)), gray,
                              cv::FILLED);
            }
        }
    }
}

void drawText(cv::RNG& rng, double scale, const FrameStyle& style, cv::Mat& frame) {
    const int fonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_PLAIN, cv::FONT_HERSHEY_DUPLEX,
                         cv::FONT_HERSHEY_COMPLEX};
    // Written upright on a larger sheet that is then turned into the frame.
    const int side = static_cast<int>(std::hypot(frame.cols, frame.rows)) + 2;
    cv::Mat sheet(side, side, CV_8UC1, cv::Scalar(style.light));
    const double fontScale = kTextBaseScale + kTextScalePerScale * scale;
    const int thickness = fontScale < 1 ? 1 : 2;
    const int lineHeight = static_cast<int>(kTextLineSpacing * cv::getTextSize("Ag", cv::FONT_HERSHEY_SIMPLEX, fontScale,
                                                                                thickness, nullptr).height);
    for (int y = lineHeight; y < side; y += lineHeight + rng.uniform(0, lineHeight / 2 + 1)) {
        std::string line;
        while (line.size() < kTextLineChars)
            line += std::string(kWords[rng.uniform(0, static_cast<int>(std::size(kWords)))]) + " ";
        cv::putText(sheet, line, cv::Point(rng.uniform(-lineHeight * 4, 0), y), fonts[rng.uniform(0, 4)], fontScale,
                    cv::Scalar(style.dark), thickness, cv::LINE_AA);
    }
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(side / 2.0f, side / 2.0f), pick(rng, 0, 360), 1.0);
    cv::Mat turned;
    cv::warpAffine(sheet, turned, turn, sheet.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    turned(cv::Rect((side - frame.cols) / 2, (side - frame.rows) / 2, frame.cols, frame.rows)).copyTo(frame);
}

// Blotches of random gray at the frame's scale, then strong sensor noise.
void drawNoise(cv::RNG& rng, double scale, cv::Mat& frame) {
    const int cell = std::max(1, static_cast<int>(4 * scale));
    cv::Mat coarse((frame.rows + cell - 1) / cell, (frame.cols + cell - 1) / cell, CV_8UC1);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat big;
    cv::resize(coarse, big, cv::Size(coarse.cols * cell, coarse.rows * cell), 0, 0,
               rng.uniform(0, 2) ? cv::INTER_NEAREST : cv::INTER_LINEAR);
    big(cv::Rect(0, 0, frame.cols, frame.rows)).copyTo(frame);
}

// Brushed, ground or cast metal, dark or light, with scratches and a glare.
void metalSurface(cv::RNG& rng, FrameStyle* style, cv::Mat& frame) {
    const Surface kinds[] = {Surface::Brushed, Surface::Ground, Surface::Cast};
    style->surface = kinds[rng.uniform(0, 3)];
    style->textureGray = pick(rng, 4, 18);
    style->textureDegrees = pick(rng, 0, 180);
    style->scratches = rng.uniform(3, 25);
    style->scratchGray = pick(rng, 30, 90);
    frame.setTo(rng.uniform(70, 200));
    if (rng.uniform(0, 2)) {
        style->lighting = Lighting::HotSpot;
        style->lightStrength = pick(rng, 60, 200);
        style->spotCenter = cv::Point2d(pick(rng, 0, style->width), pick(rng, 0, style->height));
        style->spotRadius = pick(rng, 40, 160);
    }
}

// Dots on metal that hold no code: a regular grid (perforated plate,
// knurling), or random clusters of dots at a module's pitch, some with a
// solid row of dots along one side, as a peened finder would have.
void drawDots(cv::RNG& rng, double scale, FrameStyle* style, cv::Mat& frame) {
    metalSurface(rng, style, frame);
    style->scratches /= 3;
    const double pitch = std::clamp(kDecoyModulePixels * 1.5 * scale * pick(rng, 0.8, 1.3), 3.0, 40.0);
    const double radius = pitch * pick(rng, 0.25, 0.45);
    const int base = static_cast<int>(cv::mean(frame)[0]);
    const bool light = rng.uniform(0, 2);
    const cv::Scalar ink(std::clamp(base + (light ? 1 : -1) * rng.uniform(40, 110), 0, 255));
    const double angle = pick(rng, 0, CV_PI);
    const cv::Point2d across(std::cos(angle) * pitch, std::sin(angle) * pitch);
    const cv::Point2d down(-across.y, across.x);
    constexpr int kShift = 4;  // subpixel centres
    auto dot = [&](cv::Point2d at) {
        cv::circle(frame, cv::Point(cvRound(at.x * (1 << kShift)), cvRound(at.y * (1 << kShift))),
                   cvRound(radius * (1 << kShift)), ink, cv::FILLED, cv::LINE_AA, kShift);
    };
    if (rng.uniform(0, 2)) {
        const int n = static_cast<int>(std::hypot(frame.cols, frame.rows) / pitch) + 2;
        const cv::Point2d centre(frame.cols / 2.0, frame.rows / 2.0);
        for (int i = -n / 2; i <= n / 2; ++i)
            for (int j = -n / 2; j <= n / 2; ++j) dot(centre + across * i + down * j + (j % 2 ? across * 0.5 : cv::Point2d()));
        return;
    }
    for (int cluster = rng.uniform(1, 4); cluster > 0; --cluster) {
        const int rows = rng.uniform(6, 27);
        const int cols = rng.uniform(6, 27);
        // Inside the frame as far as the cluster's size allows (turned, it may reach out a little).
        const double reach = pitch * std::max(rows, cols);
        const cv::Point2d corner(pick(rng, reach, std::max(reach + 1, frame.cols - reach)),
                                 pick(rng, reach, std::max(reach + 1, frame.rows - reach)));
        const bool solidSides = rng.uniform(0, 2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if ((solidSides && (c == 0 || r == rows - 1)) || rng.uniform(0, 2))
                    dot(corner + across * c + down * r);
    }
}

// Lines of text engraved into metal: strokes darker or lighter than the
// surface, or made of dots as a peening stylus writes them.
void drawEngravedText(cv::RNG& rng, double scale, FrameStyle* style, cv::Mat& frame) {
    metalSurface(rng, style, frame);
    const int base = static_cast<int>(cv::mean(frame)[0]);
    const int ink = std::clamp(base + (rng.uniform(0, 2) ? 1 : -1) * rng.uniform(30, 100), 0, 255);
    FrameStyle textStyle = *style;
    textStyle.light = base;
    textStyle.dark = ink;
    cv::Mat text = frame.clone();
    drawText(rng, scale, textStyle, text);
    if (rng.uniform(0, 2)) {
        // Peened: keep the strokes only on a grid of dots.
        const int pitch = std::max(2, static_cast<int>(2 + scale));
        cv::Mat dots(frame.size(), CV_8UC1, cv::Scalar(0));
        for (int y = 0; y < frame.rows; y += pitch)
            for (int x = 0; x < frame.cols; x += pitch) cv::circle(dots, cv::Point(x, y), pitch / 3 + 1, cv::Scalar(255), cv::FILLED);
        cv::Mat plain(frame.size(), CV_8UC1, cv::Scalar(base));
        plain.copyTo(text, ~dots);
    }
    text.copyTo(frame);
}

}  // namespace

const char* decoyName(Decoy decoy) {
    switch (decoy) {
        case Decoy::Clutter: return "clutter";
        case Decoy::PrintedText: return "printed text";
        case Decoy::Checkerboard: return "checkerboard";
        case Decoy::FinderGrid: return "finder grid";
        case Decoy::Bars: return "bars";
        case Decoy::Noise: return "noise";
        case Decoy::Gradient: return "gradient";
        case Decoy::Metal: return "metal";
        case Decoy::DotGrid: return "dot grid";
        case Decoy::EngravedText: return "engraved text";
    }
    return "?";
}

std::vector<NoSymbolFrame> noSymbolFrames(int count) {
    std::vector<NoSymbolFrame> out;
    for (int i = 0; i < count; ++i) {
        NoSymbolFrame f;
        f.decoy = static_cast<Decoy>(i % kDecoyKinds);
        f.scale = kScales[(i / kDecoyKinds) % std::size(kScales)];
        f.style.width = kWidth;
        f.style.height = kHeight;
        f.style.blurSigma = kBlurSigma;
        f.style.noiseSigma = kNoiseSigma;
        f.style.seed = kFirstSeed + static_cast<unsigned>(i);
        if (i % kJpegEvery == kJpegEvery - 1) f.style.jpegQuality = kJpegQuality;
        out.push_back(f);
    }
    return out;
}

cv::Mat renderNoSymbolFrame(const NoSymbolFrame& frame) {
    FrameStyle style = frame.style;
    cv::RNG rng = frameRng(style.seed);
    cv::Mat background(style.height, style.width, CV_8UC1, cv::Scalar(style.light));
    std::vector<SymbolPlacement> patterns;
    const double modulePixels = std::clamp(kDecoyModulePixels * frame.scale * pick(rng, 0.8, 1.3),
                                           kSmallestDecoyModulePixels, kLargestDecoyModulePixels);
    auto addPattern = [&](SymbolPlacement p) {
        p.modulePixels = modulePixels;
        if (placeAnywhere(rng, &p, style)) patterns.push_back(p);
    };
    switch (frame.decoy) {
        case Decoy::Clutter: drawClutter(rng, frame.scale, style, background); break;
        case Decoy::PrintedText: drawText(rng, frame.scale, style, background); break;
        case Decoy::Checkerboard:
            for (int i = rng.uniform(1, 4); i > 0; --i) addPattern(checkerboard(rng));
            break;
        case Decoy::FinderGrid:
            for (int i = rng.uniform(1, 4); i > 0; --i) addPattern(finderGrid(rng));
            break;
        case Decoy::Bars: addPattern(bars(rng)); break;
        case Decoy::Noise: drawNoise(rng, frame.scale, background); break;
        case Decoy::Gradient:
            style.lighting = rng.uniform(0, 2) ? Lighting::Gradient : Lighting::HotSpot;
            style.lightStrength = style.lighting == Lighting::Gradient ? pick(rng, 0.5, 0.9) : pick(rng, 80, 220);
            style.lightDegrees = pick(rng, 0, 360);
            style.spotCenter = cv::Point2d(pick(rng, 0, style.width), pick(rng, 0, style.height));
            style.spotRadius = 40 * frame.scale;
            background.setTo(rng.uniform(60, style.light + 1));
            break;
        case Decoy::Metal: metalSurface(rng, &style, background); break;
        case Decoy::DotGrid: drawDots(rng, frame.scale, &style, background); break;
        case Decoy::EngravedText: drawEngravedText(rng, frame.scale, &style, background); break;
    }
    return renderFrame(style, patterns, background).image;
}
