// Frames without a symbol, to show that a reader reports nothing where there
// is nothing: clutter, printed text, checkerboards, module grids with a drawn
// finder (an L and two alternating sides around random modules: they look like
// symbols but hold no code), bars as of a 1D barcode, noise and light
// gradients, and metal: textured surfaces with scratches, grids and
// clusters of dots (perforated plate, knurling, peened dot patterns that
// hold no code) and text engraved or peened into it, each at several
// scales.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "frame_renderer.h"

enum class Decoy {
    Clutter, PrintedText, Checkerboard, FinderGrid, Bars, Noise, Gradient, Metal, DotGrid, EngravedText
};
constexpr int kDecoyKinds = 10;

// "clutter", "printed text", "checkerboard", "finder grid", "bars", "noise",
// "gradient", "metal", "dot grid", "engraved text".
const char* decoyName(Decoy decoy);

// One frame without a symbol. scale multiplies the size of the drawn
// features (text height, squares, modules, bars, blocks); the seed fixes
// every random choice, the camera noise included.
struct NoSymbolFrame {
    Decoy decoy = Decoy::Clutter;
    double scale = 1.0;
    FrameStyle style;
};

// count frames cycling through every kind and the scales 0.5, 1, 2 and 4, in
// camera-like 640 x 480 (blur, noise; every third frame also JPEG
// compressed). The first n frames of a longer list are the same as those of a
// shorter one.
std::vector<NoSymbolFrame> noSymbolFrames(int count);

// Draws the frame; the same description always gives the same picture.
cv::Mat renderNoSymbolFrame(const NoSymbolFrame& frame);
