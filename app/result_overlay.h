// Draws decoded symbols onto a colour frame: a red outline per symbol and its
// text in black on a white band at the top left, one band per symbol. With
// more than one symbol, each outline carries its number (1, 2, ...) on a
// white label next to its finder corner, and its band line starts with the
// same number ("2: TEXT"). Sizes follow the frame's width, so the overlay
// looks the same at any resolution. Used by the live window and by
// kelvrane-read --annotate.
#pragma once

#include <string>

#include "reader/reader.h"

// frame: 8-bit, 3 channels (blue, green, red). Draws results[0 .. count-1].
void drawResults(IplImage* frame, const DecodedSymbol* results, int count);

// The line drawn for one symbol: a GS1 symbol's human-readable form with its
// application identifiers in parentheses when its data splits into them;
// otherwise every byte of the text escaped as kelvrane-read and the live
// window's --print write it (a zero byte \x00, so that it does not end the
// line; GS \x1D; a byte above 0x7E \xHH), which the font could not draw.
std::string overlayText(const DecodedSymbol& symbol);
