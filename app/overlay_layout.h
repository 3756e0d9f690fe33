// The labelled overlay's plan: where each label, tag and the list go and
// which lines the list holds. overlay_layout.cpp and label_placement.cpp
// make it, labelled_overlay.cpp draws it.
#pragma once

#include <string>
#include <vector>

#include "result_overlay.h"

// One line of the list, in its cell.
struct ListLine {
    std::string number;  // empty on a continuation line and on "+N more"
    std::string text;
    int column = 0;
    int row = 0;          // 0: the first line under the header; -1: on the header's line
    bool held = false;
    bool more = false;    // "+N more": flush left, no number column
    int offset = 0;       // pixels right of its column's left edge (entries on the header's line)
};

struct OverlayPlan {
    OverlayLayout layout;  // layout.fontPixels: the labels' and tags' font
    int lineHeight = 0;
    int padding = 0;
    // The list's font, smaller than the labels' where the overlay's covered a symbol.
    int listFontPixels = 0;
    int listLineHeight = 0;
    int listPadding = 0;
    // The list's parts, in its font:
    int numberWidth = 0;  // the number column of every list line
    int columnWidth = 0;  // a list column, number included
    int columnGap = 0;
    std::string header;
    std::vector<ListLine> lines;
};

// The plan for symbols on image (whose camera picture fills picture); the
// header holds status when given, and only the count without it.
OverlayPlan planOverlay(cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                        const ReaderStatus* status);

// Places each symbol's label, or its tag and a label joined to it, around
// boxes (each symbol's outline box, in order), off the plan's list
// (label_placement.cpp).
void placeLabels(OverlayPlan* plan, cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                 const std::vector<cv::Rect>& boxes);

// Pixels in r; 0 for an empty or inverted rectangle.
inline int area(const cv::Rect& r) { return r.width > 0 && r.height > 0 ? r.area() : 0; }

// The list header: the count, and the status line when there is one.
std::string listHeader(int count, const ReaderStatus* status);
