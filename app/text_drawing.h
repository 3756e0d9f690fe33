// Text in a real font for the overlay: the system's sans-serif face as
// fontconfig names it, and for every character that face lacks the first
// installed font that has it (a CJK font where one is installed), rendered
// with FreeType at the pixel size asked for. A character no font can draw,
// a control character, or a byte that is not UTF-8 is drawn in its escaped
// form (\xHH per byte, as kelvrane-read prints bytes), never as '?'.
// Without any font file the text falls back to OpenCV's Hershey font with
// everything outside printable ASCII escaped. Safe to call from several
// threads at once.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// The height of one line of text at pixelSize (ascent plus descent).
int textLineHeight(int pixelSize);

// The width in pixels that drawText gives utf8 at pixelSize.
int textWidth(const std::string& utf8, int pixelSize);

// utf8 as it is when it fits maxWidth pixels; otherwise as many of its
// leading characters as fit with an ellipsis after them.
std::string shortenText(const std::string& utf8, int pixelSize, int maxWidth);

// Draws utf8 in colour onto image (8-bit BGR) with the top of its line box
// at topLeft; what falls outside the image is cut off.
void drawText(cv::Mat& image, const std::string& utf8, cv::Point topLeft, int pixelSize, const cv::Scalar& colour);

// The files of the fonts text is drawn with, the sans-serif face first;
// empty when no font was found and the Hershey font stands in.
std::string fontFiles();
