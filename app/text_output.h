// How decoded texts leave the live window: written once on a stream as they
// come into view (--print), and copied to the clipboard on Ctrl+C. Both
// write each text as kelvrane-read prints it (kelvrane::printableText), one
// per line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "windows.h"

// The texts written lately, with the tick they were last in view.
struct SeenText {
    std::string text;  // as printed
    DWORD lastSeen;
};
struct PrintedTexts {
    std::vector<SeenText> seen;
};

// Writes to stream, one line each, the texts of results that were not in
// view during the last second; a text in view twice is written twice. now
// is the tick of the frame that was read.
void printTextsComingIntoView(PrintedTexts* printed, FILE* stream, const DecodedSymbol* results, int count,
                              DWORD now);

// Keeps the texts of the frame on show for copying; called by the worker
// after each frame.
void publishTextsInView(const DecodedSymbol* results, int count);
// The texts in view as printed, one per line (no line end after the last);
// empty when no symbol is in view.
std::string textsInView();
// Puts the texts in view on the clipboard as CF_TEXT (UTF-8, as the
// platform's clipboard takes it). False, with the
// clipboard left as it was, when none is in view or the clipboard is busy.
bool copyTextsInView(HWND owner);
