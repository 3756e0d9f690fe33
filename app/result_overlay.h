// What is drawn over a picture to show the symbols read in it. Two overlays:
//
// The labelled overlay, the live window's and kelvrane-read --annotate's:
// each symbol outlined, with its number and text on a small translucent
// label beside it where it covers no symbol, and a translucent list of what
// is in view along one edge (with the window's status line), in a real font
// that draws any script the installed fonts have.
//
// The band overlay (kelvrane --overlay=bands): a red outline per symbol and
// its text in black on a white band at the top left, one band per symbol.
// With more than one symbol, each outline carries its number (1, 2, ...) on
// a white label next to its finder corner, and its band line starts with
// the same number ("2: TEXT"). Sizes follow the frame's width, so the
// overlay looks the same at any resolution.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "reader/kelvrane.h"
#include "reader/reader.h"

// frame: 8-bit, 3 channels (blue, green, red). Draws results[0 .. count-1].
void drawResults(IplImage* frame, const DecodedSymbol* results, int count);

// The line drawn for one symbol: a GS1 symbol's human-readable form with its
// application identifiers in parentheses when its data splits into them;
// otherwise every byte of the text escaped as kelvrane-read and the live
// window's --print write it (a zero byte \x00, so that it does not end the
// line; GS \x1D; a byte above 0x7E \xHH), which the font could not draw.
std::string overlayText(const DecodedSymbol& symbol);

// A GS1 symbol's data in its human-readable form ("(01)...(17)..."), as
// both overlays show it; false (readable untouched) for other symbols and
// for GS1 data that does not split into its elements.
bool gs1ShownText(const DecodedSymbol& symbol, std::string* readable);

// ---- The labelled overlay ----

// One symbol as the labelled overlay shows it, in pixels of the image drawn on.
struct ShownSymbol {
    std::array<cv::Point2f, 4> corners;  // in the reader's order
    std::string text;                    // shownText of the symbol
    bool held = false;  // not read in this frame but in one just before: drawn dashed, in amber
};

// The window's status line: how fast frames are shown and how long a read takes.
struct ReaderStatus {
    double framesPerSecond = 0;  // 0: not known yet, and not shown
    double readMilliseconds = 0;
};

// Where the labelled overlay puts its parts, in pixels of the image. Each
// symbol's label (its number and text) touches its outline where there is
// room for it there. Where there is none, the number stands alone on a small
// tag touching the outline, and the label, when there is room further off,
// is joined to that tag by a thin leader line; the list holds every text in
// any case. Labels and tags cover no symbol and none another.
struct OverlayLayout {
    int fontPixels = 0;
    // One entry per symbol, in the order given; an empty rectangle is not drawn.
    std::vector<cv::Rect> labels;
    std::vector<std::string> labelTexts;  // the text on each label, shortened to fit
    std::vector<cv::Rect> tags;           // the number alone, when the label does not touch the outline
    // From the label's edge to its tag's; both ends the same point when the
    // label touches its outline or is not shown.
    std::vector<std::array<cv::Point, 2>> leaders;
    cv::Rect list;                 // the list with its header line
    int listed = 0;                // symbols the list shows; the others are "+N more"
};

// The text people are shown for a symbol: a GS1 symbol's human-readable
// form when its data splits into application identifiers, otherwise
// kelvrane::displayText of its bytes (UTF-8 text as it is, other bytes in
// their escaped form).
std::string shownText(const DecodedSymbol& symbol);

// results[0 .. count-1] as the labelled overlay shows them, read in this
// frame, at the positions they were read at.
std::vector<ShownSymbol> shownSymbols(const DecodedSymbol* results, int count);

// symbols, as kelvrane::read gives them, as the labelled overlay shows them:
// a GS1 symbol in its human-readable form when its data splits into
// application identifiers, any other in its Symbol::text (the same text
// shownText gives the window).
std::vector<ShownSymbol> shownSymbols(const std::vector<kelvrane::Symbol>& symbols);

// The font size the labelled overlay uses on an image of this size.
int overlayFontPixels(cv::Size image);

// Where the labels, tags and the list go on an image of size image whose
// camera picture fills picture (the rest are bars): the list along one edge,
// no taller than a quarter of the picture, at the edge where it covers the
// fewest symbols (in a crowd, the entries that fit follow its header on one
// line); each label beside its symbol (below, above, right or left,
// whichever is free and clearly nearer its own symbol than any other),
// otherwise a tag and a label joined to it as OverlayLayout says; all inside
// the image. withStatus makes room in the list's header for the status line.
OverlayLayout layOutOverlay(cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                            bool withStatus);

// Draws the labelled overlay onto image (8-bit BGR) and says where its parts
// went. status, when given, is written in the list's header (the window);
// without it the header only counts the symbols (annotated copies).
OverlayLayout drawLabelledOverlay(cv::Mat& image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                                  const ReaderStatus* status);

// The labelled overlay of results[0 .. count-1] on a whole frame, as
// kelvrane-read --annotate draws it; nothing when count is 0. frame: 8-bit,
// 3 channels.
void drawLabelledResults(IplImage* frame, const DecodedSymbol* results, int count);
