#include "frame_sets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

#include "ecc200/ecc200.h"

namespace {

// ------------------------------------------------------------- the grid

const char* const kGridSymbols[] = {
    "dmtx-ascii-10x10", "zint-12x12",       "dmtx-ascii-16x16", "zint-20x20",
    "dmtx-ascii-24x24", "zint-32x32",       "dmtx-ascii-40x40", "zint-52x52",
    "dmtx-ascii-64x64", "zint-72x72",       "dmtx-ascii-8x18",  "zint-16x36"};
const double kGridModules[] = {3, 4, 5, 6, 8};
constexpr double kGridBlurSigma = 0.8;
constexpr double kGridNoiseSigma = 5.0;
const double kRotations[] = {0, 37, 90, 143, 210, 300};
struct Tilt {
    double x, y;
};
const Tilt kTilts[] = {{0, 0}, {25, 0}, {0, 25}, {15, 15}};
// Grid frames whose symbol (with its quiet zone) would not lie this many
// pixels inside the frame are left out.
constexpr double kFrameMargin = 4.0;
// The quiet zone counts as reaching this far past the module area's corners
// when the grid decides what fits.
constexpr double kGridQuietReach = 1.5;

// ------------------------------------------------------------- the axes

constexpr double kTwoPixelModules = 2;
// Low contrast: 40 gray levels between ink and paper, around the middle.
constexpr int kLowContrastInk = 110;
constexpr int kLowContrastPaper = 150;
// Gradient: the light falls to 40 % across the frame.
constexpr double kGradientLoss = 0.6;
// Hot spot: glare of this many gray levels at its centre, spread over this
// share of the symbol's side, centred within this share of it from the
// symbol's centre.
constexpr double kHotSpotGray = 150;
constexpr double kHotSpotRadiusPerSide = 0.4;
constexpr double kHotSpotOffsetPerSide = 0.3;
constexpr int kJpegQuality = 60;
// Motion blur: a shift of half a module during the exposure.
constexpr double kMotionModules = 0.5;
constexpr int kNarrowQuietModules = 1;

// Large sizes at 4 px/module in 1280 x 720: turns near the axes, since
// larger ones do not fit, and mild tilts.
constexpr int kWideWidth = 1280;
constexpr int kWideHeight = 720;
constexpr int kLargeFromModules = 80;
constexpr double kLargeModulePixels = 4;
const double kLargeRotations[] = {0, 4, 90, 183, 270, 356};
const Tilt kLargeTilts[] = {{0, 0}, {10, 0}, {0, 10}};

// Every size in every rotation at 6 px/module, or the largest whole module
// size at which it fits 1280 x 720 with its quiet zone.
constexpr double kSizesModulePixels = 6;

// The rectangular extension sizes (up to 18 : 1) are seen in 1280 x 720
// frames, where the long ones fit at the grid's module sizes.
const cv::Size kExtensionFrame = {1280, 720};

// Randomised sets: frames per symbol, and their parameter ranges.
constexpr int kRandomFramesPerSymbol = 20;
constexpr double kRandomCentreOffset = 40;  // pixels from the frame's centre
constexpr double kShrinkStep = 0.5;         // module size steps when a symbol does not fit
struct Range {
    double low, high;
};
const Range kHardModules = {2, 4};
// Low contrast here: about half the grid's 170 gray levels between ink and
// paper (the contrast axis goes down to 40 with nothing else changed).
const Range kHardContrast = {70, 90};
const Range kHardPaper = {120, 200};
const Range kHardTilt = {20, 35};
const Range kHardGradientLoss = {0.5, 0.7};
const Range kHardHotSpotGray = {60, 120};
const Range kCameraModules = {3, 8};
const Range kCameraTilt = {0, 20};
const Range kCameraBlur = {0.5, 1.2};
const Range kCameraNoise = {2, 6};
const Range kCameraJpeg = {60, 95};
// Close-ups, as phones take them: large modules in large frames, blurred in
// proportion to the module size (a lens focused a little off the label).
const cv::Size kCloseUpFrames[] = {{1280, 720}, {1920, 1080}};
const Range kCloseUpModules = {10, 60};
const Range kCloseUpBlurPerModule = {0.03, 0.12};
const Range kCloseUpTilt = {0, 15};
const Range kCloseUpNoise = {2, 6};
const Range kCloseUpJpeg = {70, 95};

// Crowded frames: sheets of labels and racks of tubes seen by a camera. The
// set's frames hold these many symbols, kCrowdedFramesPerCount frames each,
// the smaller counts in the smaller frame.
const int kCrowdedCounts[] = {11, 12, 16, 24, 40, 60};
constexpr int kCrowdedFramesPerCount = 5;
constexpr int kCrowdedSmallFrameMost = 16;
const cv::Size kCrowdedSmallFrame = {1280, 720};
const cv::Size kCrowdedLargeFrame = {1920, 1080};
const Range kCrowdedModules = {3, 6};
const Range kCrowdedSheetTilt = {0, 10};
constexpr double kCrowdedOwnTilt = 3;      // each label's own, about the sheet's
constexpr double kCrowdedCellMargin = 2;   // pixels kept clear of a neighbour's cell
const Range kCrowdedBlur = {0.5, 1.0};
const Range kCrowdedNoise = {2, 5};
const Range kCrowdedJpeg = {75, 95};

// Seeds of each set start apart, so that no two sets share noise by accident;
// the grid axes share the grid's seeds on purpose (same noise, one condition changed).
constexpr unsigned kLargeSeeds = 20001;
constexpr unsigned kSizesSeeds = 30001;
constexpr unsigned kHardSeeds = 40001;
constexpr unsigned kCameraSeeds = 50001;
constexpr unsigned kCloseUpSeeds = 60001;
constexpr unsigned kCrowdedSeeds = 70001;
constexpr unsigned kSheetSeed = 80001;
constexpr unsigned kExtensionCameraSeeds = 90001;

// Clean set: paper and ink, and the margin of paper around the quiet zone.
constexpr int kCleanInk = 20;
constexpr int kCleanPaper = 235;
constexpr int kCleanMarginModules = 2;
const int kCleanModules[] = {5, 6, 7, 8, 9, 10};

const std::vector<FrameSetInfo> kInfos = {
    {"grid", "12 symbols 10x10-72x72, 3-8 px/module, 6 turns, 4 tilts to 25 deg, blur 0.8, noise 5"},
    {"2px", "the grid at 2 px/module"},
    {"contrast", "the grid with 40 gray levels between ink and paper"},
    {"gradient", "the grid under light falling to 40 % across the frame"},
    {"hotspot", "the grid under a glare of 150 gray levels on the symbol"},
    {"jpeg", "the grid JPEG compressed at quality 60"},
    {"motion", "the grid with motion blur of half a module"},
    {"quiet1", "the grid with a 1-module quiet zone inside a dark band or clutter"},
    {"inverted", "the grid with ink and paper swapped: light modules on a dark ground"},
    {"large", "80x80-144x144 at 4 px/module in 1280x720, turns near the axes, tilts to 10 deg"},
    {"bigmodules", "10-60 px/module in 1280x720 and 1920x1080, any turn, tilt to 15 deg, blur per module size"},
    {"sizes", "all 30 sizes in 6 turns at 6 px/module (less where it would not fit 1280x720)"},
    {"hard", "2-4 px/module, 70-90 gray levels, strong uneven light, tilt 20-35 deg, any turn"},
    {"camera", "3-8 px/module, any turn, tilt to 20 deg, blur, noise, JPEG 60-95"},
    {"crowded", "11-60 symbols 12x12-18x18 per frame, 3-6 px/module in a loose grid, any turn; counted per symbol"},
    {"dmre", "the grid with the 18 rectangular extension sizes 8x48-26x64 for its symbols, in 1280x720"},
    {"dmre-camera", "camera-like frames of the 18 rectangular extension sizes in 1280x720"},
    {"no-symbol", "no symbol: clutter, text, checkerboards, finder grids, bars, noise, gradients"},
};

using Modifier = std::function<void(FrameCase&, cv::RNG&)>;

FrameCase oneSymbol(const FrameStyle& style, const SymbolPlacement& placement, const SymbolFixture& fixture) {
    FrameCase c;
    c.style = style;
    c.symbols = {placement};
    c.fixtures = {&fixture};
    return c;
}

// The grid, with modify applied to each frame that fits; modify draws its
// random choices from the frame's own seed.
std::vector<FrameCase> gridCases(const GridSettings& grid, const std::vector<double>& modules,
                                 const Modifier& modify, cv::Size frame = {FrameStyle().width, FrameStyle().height}) {
    std::vector<FrameCase> out;
    unsigned seed = 1;
    for (const std::string& name : grid.symbols) {
        const SymbolFixture& f = symbolFixture(name);
        for (double module : modules)
            for (double rotation : kRotations)
                for (const Tilt& tilt : kTilts) {
                    FrameStyle style;
                    style.width = frame.width;
                    style.height = frame.height;
                    style.blurSigma = grid.blurSigma;
                    style.noiseSigma = grid.noiseSigma;
                    style.seed = seed++;
                    const SymbolPlacement s = placeSymbol(f, {style.width / 2.0, style.height / 2.0}, module,
                                                          rotation, tilt.x, tilt.y);
                    const double reach = s.quietModules * module * kGridQuietReach + kFrameMargin;
                    bool fits = true;
                    for (const cv::Point2d& p : placedCorners(style, s))
                        if (p.x < reach || p.y < reach || p.x > style.width - reach || p.y > style.height - reach)
                            fits = false;
                    if (!fits) continue;
                    FrameCase c = oneSymbol(style, s, f);
                    if (modify) {
                        cv::RNG rng = frameRng(style.seed);
                        modify(c, rng);
                    }
                    out.push_back(c);
                }
    }
    return out;
}

double symbolSidePixels(const SymbolPlacement& s) { return std::max(s.rows, s.cols) * s.modulePixels; }

void hotSpotOn(FrameCase& c, cv::RNG& rng, double gray) {
    const SymbolPlacement& s = c.symbols[0];
    const double side = symbolSidePixels(s);
    c.style.lighting = Lighting::HotSpot;
    c.style.lightStrength = gray;
    c.style.spotRadius = kHotSpotRadiusPerSide * side;
    c.style.spotCenter = s.center + cv::Point2d(rng.uniform(-1.0, 1.0), rng.uniform(-1.0, 1.0)) *
                                        (kHotSpotOffsetPerSide * side);
}

void gradientOn(FrameCase& c, cv::RNG& rng, double loss) {
    c.style.lighting = Lighting::Gradient;
    c.style.lightStrength = loss;
    c.style.lightDegrees = rng.uniform(0.0, 360.0);
}

std::string zintName(const SymbolSizeEntry& e) {
    return "zint-" + std::to_string(e.rows) + "x" + std::to_string(e.cols);
}

FrameStyle wideStyle(const GridSettings& grid, unsigned seed) {
    FrameStyle style;
    style.width = kWideWidth;
    style.height = kWideHeight;
    style.blurSigma = grid.blurSigma;
    style.noiseSigma = grid.noiseSigma;
    style.seed = seed;
    return style;
}

std::vector<FrameCase> largeCases(const GridSettings& grid) {
    std::vector<FrameCase> out;
    unsigned seed = kLargeSeeds;
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        if (e.rows != e.cols || e.rows < kLargeFromModules) continue;
        const SymbolFixture& f = symbolFixture(zintName(e));
        for (double rotation : kLargeRotations)
            for (const Tilt& tilt : kLargeTilts) {
                const FrameStyle style = wideStyle(grid, seed++);
                const SymbolPlacement s = placeSymbol(f, {style.width / 2.0, style.height / 2.0},
                                                      kLargeModulePixels, rotation, tilt.x, tilt.y);
                if (quietZoneFits(style, s, kFrameMargin)) out.push_back(oneSymbol(style, s, f));
            }
    }
    return out;
}

// The grid's settings with the rectangular extension sizes for its symbols.
GridSettings extensionGrid(const GridSettings& grid) {
    GridSettings extension = grid;
    extension.symbols.clear();
    for (const SymbolSizeEntry& e : kRectangularExtensionSizes) extension.symbols.push_back(zintName(e));
    return extension;
}

std::vector<FrameCase> sizesCases(const GridSettings& grid) {
    std::vector<FrameCase> out;
    unsigned seed = kSizesSeeds;
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        const SymbolFixture& f = symbolFixture(zintName(e));
        for (double rotation : kRotations) {
            const FrameStyle style = wideStyle(grid, seed++);
            SymbolPlacement s = placeSymbol(f, {style.width / 2.0, style.height / 2.0}, kSizesModulePixels, rotation);
            while (s.modulePixels > 1 && !quietZoneFits(style, s, kFrameMargin)) s.modulePixels -= 1;
            out.push_back(oneSymbol(style, s, f));
        }
    }
    return out;
}

double draw(cv::RNG& rng, const Range& r) { return rng.uniform(r.low, r.high); }

// A symbol somewhere near the frame's centre at module size drawn from
// modules, shrunk in steps (not below the range's low end) until its quiet
// zone fits.
SymbolPlacement placeRandomly(cv::RNG& rng, const FrameStyle& style, const SymbolFixture& f, const Range& modules,
                              double tilt) {
    const double direction = rng.uniform(0.0, 2 * CV_PI);
    SymbolPlacement s = placeSymbol(f, {style.width / 2.0, style.height / 2.0}, draw(rng, modules),
                                    rng.uniform(0.0, 360.0), tilt * std::cos(direction), tilt * std::sin(direction));
    const cv::Point2d offset(rng.uniform(-1.0, 1.0) * kRandomCentreOffset,
                             rng.uniform(-1.0, 1.0) * kRandomCentreOffset);
    s.center += offset;
    if (!quietZoneFits(style, s, kFrameMargin)) s.center -= offset;
    while (s.modulePixels - kShrinkStep >= modules.low && !quietZoneFits(style, s, kFrameMargin))
        s.modulePixels -= kShrinkStep;
    return s;
}

std::vector<FrameCase> randomCases(const GridSettings& grid, unsigned firstSeed,
                                   const std::function<FrameCase(const SymbolFixture&, cv::RNG&, FrameStyle)>& make) {
    std::vector<FrameCase> out;
    unsigned seed = firstSeed;
    for (const std::string& name : grid.symbols) {
        const SymbolFixture& f = symbolFixture(name);
        for (int i = 0; i < kRandomFramesPerSymbol; ++i) {
            FrameStyle style;
            style.seed = seed++;
            cv::RNG rng = frameRng(style.seed);
            out.push_back(make(f, rng, style));
        }
    }
    return out;
}

FrameCase hardCase(const GridSettings& grid, const SymbolFixture& f, cv::RNG& rng, FrameStyle style) {
    style.blurSigma = grid.blurSigma;
    style.noiseSigma = grid.noiseSigma;
    style.light = static_cast<int>(draw(rng, kHardPaper));
    style.dark = style.light - static_cast<int>(draw(rng, kHardContrast));
    FrameCase c = oneSymbol(style, placeRandomly(rng, style, f, kHardModules, draw(rng, kHardTilt)), f);
    if (rng.uniform(0, 2)) {
        gradientOn(c, rng, draw(rng, kHardGradientLoss));
        c.variant = "gradient";
    } else {
        hotSpotOn(c, rng, draw(rng, kHardHotSpotGray));
        c.variant = "hot spot";
    }
    return c;
}

FrameCase cameraCase(const SymbolFixture& f, cv::RNG& rng, FrameStyle style) {
    style.blurSigma = draw(rng, kCameraBlur);
    style.noiseSigma = draw(rng, kCameraNoise);
    style.jpegQuality = static_cast<int>(draw(rng, kCameraJpeg));
    return oneSymbol(style, placeRandomly(rng, style, f, kCameraModules, draw(rng, kCameraTilt)), f);
}

// A close-up in a frame drawn from the two, or in the larger one when the
// symbol does not fit the smaller even at 10 px/module; false when it fits
// neither.
bool closeUpCase(const SymbolFixture& f, cv::RNG& rng, FrameStyle style, FrameCase* c) {
    const double tilt = draw(rng, kCloseUpTilt);
    const double blurPerModule = draw(rng, kCloseUpBlurPerModule);
    style.noiseSigma = draw(rng, kCloseUpNoise);
    style.jpegQuality = static_cast<int>(draw(rng, kCloseUpJpeg));
    const size_t first = static_cast<size_t>(rng.uniform(0, 2));
    for (size_t i = first; i < std::size(kCloseUpFrames); ++i) {
        style.width = kCloseUpFrames[i].width;
        style.height = kCloseUpFrames[i].height;
        cv::RNG placing = rng;  // the same turn and offset in either frame
        const SymbolPlacement s = placeRandomly(placing, style, f, kCloseUpModules, tilt);
        if (!quietZoneFits(style, s, kFrameMargin)) continue;
        style.blurSigma = blurPerModule * s.modulePixels;
        *c = oneSymbol(style, s, f);
        return true;
    }
    return false;
}

// Whether the placement's quiet zone lies within the cell.
bool withinCell(const FrameStyle& style, const SymbolPlacement& s, const cv::Rect2d& cell) {
    for (const cv::Point2d& p : placedCorners(style, s, s.quietModules))
        if (!cell.contains(p)) return false;
    return true;
}

std::vector<FrameCase> crowdedCases() {
    std::vector<FrameCase> out;
    unsigned seed = kCrowdedSeeds;
    for (int count : kCrowdedCounts) {
        const cv::Size frame = count <= kCrowdedSmallFrameMost ? kCrowdedSmallFrame : kCrowdedLargeFrame;
        for (int i = 0; i < kCrowdedFramesPerCount; ++i) {
            FrameCase c = crowdedFrame(count, frame.width, frame.height, seed++);
            c.variant = (count < 10 ? "0" : "") + std::to_string(count) + " symbols";
            out.push_back(c);
        }
    }
    return out;
}

std::vector<FrameCase> noSymbolCases(int count) {
    std::vector<FrameCase> out;
    for (const NoSymbolFrame& frame : noSymbolFrames(count)) {
        FrameCase c;
        c.style = frame.style;
        c.noSymbol = true;
        c.noSymbolFrame = frame;
        c.variant = decoyName(frame.decoy);
        out.push_back(c);
    }
    return out;
}

}  // namespace

GridSettings defaultGrid() {
    return {std::vector<std::string>(std::begin(kGridSymbols), std::end(kGridSymbols)),
            std::vector<double>(std::begin(kGridModules), std::end(kGridModules)), kGridBlurSigma, kGridNoiseSigma};
}

const std::vector<FrameSetInfo>& frameSetInfos() { return kInfos; }

bool buildFrameSet(const std::string& name, const GridSettings& grid, int noSymbolCount, FrameSet* set) {
    const auto info = std::find_if(kInfos.begin(), kInfos.end(), [&](const FrameSetInfo& i) { return i.name == name; });
    if (info == kInfos.end()) return false;
    set->info = *info;
    std::vector<FrameCase>& cases = set->cases;
    if (name == "grid") {
        cases = gridCases(grid, grid.modules, nullptr);
    } else if (name == "2px") {
        cases = gridCases(grid, {kTwoPixelModules}, nullptr);
    } else if (name == "contrast") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG&) {
            c.style.dark = kLowContrastInk;
            c.style.light = kLowContrastPaper;
        });
    } else if (name == "gradient") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG& rng) { gradientOn(c, rng, kGradientLoss); });
    } else if (name == "hotspot") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG& rng) { hotSpotOn(c, rng, kHotSpotGray); });
    } else if (name == "jpeg") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG&) { c.style.jpegQuality = kJpegQuality; });
    } else if (name == "motion") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG& rng) {
            c.style.motionBlurPixels = kMotionModules * c.symbols[0].modulePixels;
            c.style.motionBlurDegrees = rng.uniform(0.0, 180.0);
        });
    } else if (name == "quiet1") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG&) {
            SymbolPlacement& s = c.symbols[0];
            s.quietModules = kNarrowQuietModules;
            s.surround = c.style.seed % 2 ? Surround::Dark : Surround::Clutter;
            c.variant = s.surround == Surround::Dark ? "dark band" : "clutter";
        });
    } else if (name == "inverted") {
        cases = gridCases(grid, grid.modules, [](FrameCase& c, cv::RNG&) { std::swap(c.style.dark, c.style.light); });
    } else if (name == "bigmodules") {
        unsigned seed = kCloseUpSeeds;
        for (const std::string& symbol : grid.symbols) {
            for (int i = 0; i < kRandomFramesPerSymbol; ++i) {
                FrameStyle style;
                style.seed = seed++;
                cv::RNG rng = frameRng(style.seed);
                FrameCase c;
                if (closeUpCase(symbolFixture(symbol), rng, style, &c)) cases.push_back(c);
            }
        }
    } else if (name == "large") {
        cases = largeCases(grid);
    } else if (name == "sizes") {
        cases = sizesCases(grid);
    } else if (name == "hard") {
        cases = randomCases(grid, kHardSeeds, [&](const SymbolFixture& f, cv::RNG& rng, FrameStyle style) {
            return hardCase(grid, f, rng, style);
        });
    } else if (name == "camera") {
        cases = randomCases(grid, kCameraSeeds, cameraCase);
    } else if (name == "crowded") {
        cases = crowdedCases();
    } else if (name == "dmre") {
        cases = gridCases(extensionGrid(grid), grid.modules, nullptr, kExtensionFrame);
    } else if (name == "dmre-camera") {
        cases = randomCases(extensionGrid(grid), kExtensionCameraSeeds,
                            [](const SymbolFixture& f, cv::RNG& rng, FrameStyle style) {
                                style.width = kExtensionFrame.width;
                                style.height = kExtensionFrame.height;
                                return cameraCase(f, rng, style);
                            });
    } else {
        cases = noSymbolCases(noSymbolCount);
    }
    return true;
}

FrameCase crowdedFrame(int count, int width, int height, unsigned seed) {
    const std::vector<SymbolFixture>& fixtures = crowdFixtures();
    FrameCase c;
    c.style.width = width;
    c.style.height = height;
    c.style.seed = seed;
    cv::RNG rng = frameRng(seed);
    c.style.blurSigma = draw(rng, kCrowdedBlur);
    c.style.noiseSigma = draw(rng, kCrowdedNoise);
    c.style.jpegQuality = static_cast<int>(draw(rng, kCrowdedJpeg));
    // Cells about as wide as high, enough of them for every symbol.
    const int cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(count * static_cast<double>(width) / height))));
    const int rows = (count + cols - 1) / cols;
    const double cellWidth = static_cast<double>(width) / cols, cellHeight = static_cast<double>(height) / rows;
    // Which labels the sheet holds, each once.
    std::vector<int> labels(fixtures.size());
    for (size_t i = 0; i < labels.size(); ++i) labels[i] = static_cast<int>(i);
    for (size_t i = labels.size() - 1; i > 0; --i) std::swap(labels[i], labels[static_cast<size_t>(rng.uniform(0, static_cast<int>(i) + 1))]);
    const double sheetDirection = rng.uniform(0.0, 2 * CV_PI), sheetTilt = draw(rng, kCrowdedSheetTilt);
    for (int k = 0; k < count && k < static_cast<int>(labels.size()); ++k) {
        const SymbolFixture& f = fixtures[static_cast<size_t>(labels[static_cast<size_t>(k)])];
        const cv::Rect2d cell((k % cols) * cellWidth + kCrowdedCellMargin, (k / cols) * cellHeight + kCrowdedCellMargin,
                              cellWidth - 2 * kCrowdedCellMargin, cellHeight - 2 * kCrowdedCellMargin);
        const cv::Point2d middle(cell.x + cell.width / 2, cell.y + cell.height / 2);
        SymbolPlacement s = placeSymbol(f, middle, draw(rng, kCrowdedModules), rng.uniform(0.0, 360.0),
                                        sheetTilt * std::cos(sheetDirection) + rng.uniform(-1.0, 1.0) * kCrowdedOwnTilt,
                                        sheetTilt * std::sin(sheetDirection) + rng.uniform(-1.0, 1.0) * kCrowdedOwnTilt);
        while (s.modulePixels - kShrinkStep >= kCrowdedModules.low && !withinCell(c.style, s, cell))
            s.modulePixels -= kShrinkStep;
        // Shifted as far as the cell leaves room, which a loose grid shows.
        const cv::Point2d shift(rng.uniform(-1.0, 1.0), rng.uniform(-1.0, 1.0));
        for (double reach = 0.5; reach > 0.01; reach /= 2) {
            SymbolPlacement moved = s;
            moved.center = middle + cv::Point2d(shift.x * reach * cell.width, shift.y * reach * cell.height);
            if (withinCell(c.style, moved, cell)) {
                s = moved;
                break;
            }
        }
        c.symbols.push_back(s);
        c.fixtures.push_back(&f);
    }
    return c;
}

FrameCase sheetOfSymbols(int count) {
    return crowdedFrame(count, kCrowdedLargeFrame.width, kCrowdedLargeFrame.height, kSheetSeed);
}

FrameSet cleanSet(const std::vector<const SymbolFixture*>& fixtures) {
    FrameSet set{{"clean", "clean upright symbols at 5-10 px/module"}, {}};
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const SymbolFixture& f = *fixtures[i];
        const int module = kCleanModules[i % std::size(kCleanModules)];
        FrameStyle style;
        style.dark = kCleanInk;
        style.light = kCleanPaper;
        SymbolPlacement s = placeSymbol(f, {}, module);
        const int margin = s.quietModules + kCleanMarginModules;
        style.width = (f.cols + 2 * margin) * module;
        style.height = (f.rows + 2 * margin) * module;
        // Pixel centres lie at whole numbers, so the module edges fall on
        // pixel edges when the centre lies half a pixel before the middle.
        s.center = cv::Point2d((style.width - 1) / 2.0, (style.height - 1) / 2.0);
        set.cases.push_back(oneSymbol(style, s, f));
    }
    return set;
}

RenderedFrame renderCase(const FrameCase& frame) {
    if (frame.noSymbol) return RenderedFrame{renderNoSymbolFrame(frame.noSymbolFrame), {}};
    return renderFrame(frame.style, frame.symbols);
}
