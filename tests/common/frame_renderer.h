// Camera-like test frames: module matrices drawn into a gray or BGR frame
// with scale, rotation, perspective, uneven light, blur, motion blur, noise
// and JPEG compression, dark on light, together with each symbol's true
// corners. Marks on metal too: modules as dots (dot-peen) or craters lit
// from one side, on brushed, ground or cast surfaces with scratches, under
// glare, reflections and hard-edged shadows.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include "symbol_fixtures.h"

// What lies beyond a symbol's quiet zone. Paper: the frame's light
// background. Dark: a dark band, as the edge of a label on a dark object.
// Clutter: blocks of random size and gray, as print or objects that come
// right up to the quiet zone.
enum class Surround { Paper, Dark, Clutter };

// How the dark modules are marked. Square: printed or etched, filling the
// module. Dot: a round dot per module with gaps between neighbours, as a
// dot-peen stylus or a laser firing once per module leaves them.
enum class ModuleMark { Square, Dot };

// One symbol to draw. modules is rows x cols, row-major, 1 dark, 0 light,
// upright (solid finder along the left column and the bottom row).
struct SymbolPlacement {
    std::vector<unsigned char> modules;
    int rows = 0;
    int cols = 0;
    cv::Point2d center;           // pixel position of the symbol's centre
    double modulePixels = 5.0;    // module size at the centre, in pixels
    double rotationDegrees = 0;   // in-plane turn, clockwise on the screen
    double tiltXDegrees = 0;      // perspective: turn out of the picture about the vertical axis
    double tiltYDegrees = 0;      // perspective: turn out of the picture about the horizontal axis
    int quietModules = 2;         // light margin drawn around the symbol, in modules
    Surround surround = Surround::Paper;
    int surroundModules = 4;      // width of a Dark or Clutter band outside the quiet zone, in modules
    ModuleMark mark = ModuleMark::Square;
    double dotDiameter = 0.8;     // Dot: diameter per module pitch
    double dotJitter = 0;         // Dot: each dot off its module centre by up to this many modules
    // Dot: a crater lit from one side, its lit half lighter and the other
    // darker than the ink by up to this many gray levels at the rim (more
    // than the ink's contrast makes the lit half lighter than the surface).
    double craterRelief = 0;
    double craterDegrees = 0;     // where that light comes from, clockwise from the upright symbol's +x
};

// A fixture symbol centred at `center`, turned and tilted as given.
SymbolPlacement placeSymbol(const SymbolFixture& fixture, cv::Point2d center, double modulePixels,
                            double rotationDegrees = 0, double tiltXDegrees = 0,
                            double tiltYDegrees = 0);

// How the scene is lit. Even: the gray values as given. Gradient: the light
// falls off across the frame. HotSpot: a glare of light added around a point.
enum class Lighting { Even, Gradient, HotSpot };

// The surface the scene shows, symbols included (a mark is cut into it).
// Paper: flat. Brushed: fine grain drawn out along one direction. Ground:
// fine isotropic grain. Cast: coarse blotches and small pits.
enum class Surface { Paper, Brushed, Ground, Cast };

struct FrameStyle {
    int width = 640;
    int height = 480;
    bool color = false;           // BGR (CV_8UC3) instead of gray (CV_8UC1)
    // Gray values of the ink (modules set in the matrix) and of the paper
    // (the other modules, quiet zone and background); ink lighter than
    // paper draws an inverted symbol, light modules on a dark ground.
    int dark = 40;
    int light = 210;
    double blurSigma = 0.0;       // Gaussian blur, pixels; 0 for none
    double noiseSigma = 0.0;      // additive Gaussian noise, gray levels; 0 for none
    unsigned seed = 1;            // the noise and the clutter are the same for the same seed
    Lighting lighting = Lighting::Even;
    // Gradient: share of the light lost at the far side (0..1). HotSpot: gray
    // levels added at the spot's centre (the picture saturates at 255).
    double lightStrength = 0.0;
    double lightDegrees = 0.0;    // Gradient: direction in which the light falls off, clockwise from +x
    cv::Point2d spotCenter;       // HotSpot: centre, pixels
    double spotRadius = 0.0;      // HotSpot: standard deviation of the glare, pixels
    double motionBlurPixels = 0.0;   // length of a straight camera motion during exposure; 0 for none
    double motionBlurDegrees = 0.0;  // its direction, clockwise from +x
    int jpegQuality = 0;          // JPEG compression round trip at this quality (1..100); 0 for none
    Surface surface = Surface::Paper;
    double textureGray = 0;       // standard deviation of the surface's texture, gray levels
    double textureDegrees = 0;    // Brushed: direction of the grain, clockwise from +x
    int scratches = 0;            // thin straight scratches across the frame, lighter or darker
    double scratchGray = 40;      // how much lighter or darker a scratch is at most
    // Reflections of the surroundings: soft elongated bands of light or
    // shade, up to reflectionGray gray levels, about the frame's centre.
    int reflections = 0;
    double reflectionGray = 0;
    // A hard-edged shadow: the light on the far side of a line through
    // shadowPoint (at shadowDegrees, clockwise from +x) falls by this share.
    double shadowLoss = 0;
    cv::Point2d shadowPoint;
    double shadowDegrees = 0;
};

// The corners of one drawn symbol's module area (quiet zone excluded), in
// frame pixels, in the reader's corner order: 0 = far end of the left finder
// side (top-left of the upright symbol), 1 = the corner opposite the finder
// corner (top-right), 2 = far end of the bottom finder side (bottom-right),
// 3 = the finder corner (bottom-left). The reader may report 0 and 2 the
// other way round; matchesCorners accepts both.
using SymbolCorners = std::array<cv::Point2d, 4>;

struct RenderedFrame {
    cv::Mat image;
    std::vector<SymbolCorners> corners;  // one per placement, in the same order
};

// Draws the placements in order (later ones over earlier ones) over the
// background (8-bit gray of the frame's size; empty for plain paper of the
// light gray), then applies the surface's texture and scratches, the
// lighting (reflections, shadow), motion blur, blur, noise and JPEG round
// trip in that order: scene, light, optics, sensor, compression.
RenderedFrame renderFrame(const FrameStyle& style, const std::vector<SymbolPlacement>& symbols,
                          const cv::Mat& background = cv::Mat());

// The corners a placement's module area has in a frame of this style, in
// the order of SymbolCorners, grown by outsetModules on every side (0 for the
// module area itself, quietModules for the outer edge of the quiet zone).
SymbolCorners placedCorners(const FrameStyle& style, const SymbolPlacement& placement,
                            double outsetModules = 0);

// True when the placement's quiet zone lies at least marginPixels inside the frame.
bool quietZoneFits(const FrameStyle& style, const SymbolPlacement& placement, double marginPixels);

// A random number generator for one frame's choices. cv::RNG's first draws
// follow its seed in a straight line, so that neighbouring frames would get
// neighbouring sizes and turns; the seed is scrambled first.
cv::RNG frameRng(unsigned seed, unsigned salt = 0);

// True when every reported corner lies within tolerance pixels of the true
// one, in the reader's order or with corners 0 and 2 exchanged.
bool matchesCorners(const SymbolCorners& truth, const CvPoint reported[4], double tolerance);
