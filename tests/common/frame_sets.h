// The sets of frames that the read-rate harness, peer-bench and the tests
// read: today's grid of camera-like frames, one axis per condition that
// makes reading harder (each on its own, light modules on dark among them),
// every size in every rotation, randomised camera-like, close-up and hard
// frames, frames crowded with symbols, the rectangular extension sizes, and
// frames without a symbol.
// Sets are lists of descriptions; a frame is rendered only when it is read.
#pragma once

#include <string>
#include <vector>

#include "frame_renderer.h"
#include "no_symbol_frames.h"
#include "symbol_fixtures.h"

// One frame to read: its style, the symbols on it with what each holds, or a
// scene without any symbol.
struct FrameCase {
    FrameStyle style;
    std::vector<SymbolPlacement> symbols;
    std::vector<const SymbolFixture*> fixtures;  // one per placement
    bool noSymbol = false;     // the frame is noSymbolFrame instead
    NoSymbolFrame noSymbolFrame;
    std::string variant;       // what sets the frame apart within its set ("hot spot", ...); may be empty
};

struct FrameSetInfo {
    std::string name;         // as given on command lines: "grid", "2px", ...
    std::string description;  // one line
};

struct FrameSet {
    FrameSetInfo info;
    std::vector<FrameCase> cases;
};

// The grid that every grid-based axis turns one condition of.
struct GridSettings {
    std::vector<std::string> symbols;  // fixture names
    std::vector<double> modules;       // pixels per module
    double blurSigma;
    double noiseSigma;
};
// 12 symbols from 10 x 10 to 72 x 72 (two rectangles), 3-8 px/module, blur 0.8, noise 5.
GridSettings defaultGrid();

// Every set by name, in report order: grid, 2px, contrast, gradient,
// hotspot, jpeg, motion, quiet1, inverted, large, bigmodules, sizes, hard,
// camera, crowded, dmre (the grid's conditions over the 18 rectangular
// extension sizes), dmre-camera (camera-like frames of them), no-symbol.
// Each frame of crowded holds 11 to 60 symbols. The dmre sets take the
// grid's module sizes, blur and noise, but always those 18 symbols.
const std::vector<FrameSetInfo>& frameSetInfos();

// Builds the named set; false for an unknown name. noSymbolCount is the
// number of frames of the no-symbol set.
bool buildFrameSet(const std::string& name, const GridSettings& grid, int noSymbolCount, FrameSet* set);

// A sheet of labels or a rack of sample tubes as a camera sees it: count
// symbols of crowdFixtures() (each text once) in a loose grid over a
// width x height frame, one to a cell, at 3 to 6 px/module (less where a
// symbol would not fit its cell in any turn), each turned any way, shifted
// within its cell and tilted a little about the sheet's own tilt (up to 10
// degrees), with blur, noise and JPEG compression as in the camera set. The
// same arguments give the same frame.
FrameCase crowdedFrame(int count, int width, int height, unsigned seed);

// The 1920 x 1080 crowded frame of count symbols that the tests and the
// benchmarks read (60 as a sheet of labels, 96 as a rack of tubes): one
// seed for all of them, so that each reads the same frame.
FrameCase sheetOfSymbols(int count);

// Symbols clean and upright at 5 to 10 px/module in frames just large
// enough for them and a margin, one frame per fixture.
FrameSet cleanSet(const std::vector<const SymbolFixture*>& fixtures);

// Renders the frame as 8-bit gray; corners of the symbols in placement order.
RenderedFrame renderCase(const FrameCase& frame);
