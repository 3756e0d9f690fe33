#include "result_overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>

#include "reader/kelvrane.h"

namespace {

// Single-precision constants, widened to double where they multiply the width.
const float kBandStep = 0.047f;    // band height per result, in frame widths
const float kBandWidth = 0.8f;     // band right edge, in frame widths
const float kFontPerWidth = 0.0008f;

const CvScalar kOutlineColour = {{0, 0, 255, 0}};
const CvScalar kBandColour = {{255, 255, 255, 0}};
const CvScalar kTextColour = {{0, 0, 0, 0}};
// The number of an outline: red on a white label, its near side this far
// (in band-font pixels) out from the finder corner.
const CvScalar kNumberColour = kOutlineColour;
const CvScalar kLabelColour = kBandColour;
const int kLabelPadding = 2;
const int kLabelGap = 2;
const int kFinderCorner = 3;  // corners[3] joins the two finder sides

// Draws the symbol's number on a white label just outside its finder corner,
// away from the symbol's centre, kept inside the frame.
void drawNumber(IplImage* frame, const DecodedSymbol& symbol, int number, const CvFont& font) {
    const std::string label = std::to_string(number);
    CvSize text;
    int baseline = 0;
    cvGetTextSize(label.c_str(), &font, &text, &baseline);
    const int boxWidth = text.width + 2 * kLabelPadding;
    const int boxHeight = text.height + baseline + 2 * kLabelPadding;

    const CvPoint corner = symbol.corners[kFinderCorner];
    double cx = 0, cy = 0;
    for (const CvPoint& p : symbol.corners) {
        cx += p.x / 4.0;
        cy += p.y / 4.0;
    }
    double dx = corner.x - cx, dy = corner.y - cy;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
        dx /= length;
        dy /= length;
    }
    // The label's centre lies on the line from the centre through the corner,
    // far enough that the label clears the corner.
    const double reach = std::sqrt(boxWidth * boxWidth + boxHeight * boxHeight) / 2 + kLabelGap;
    int left = static_cast<int>(std::lround(corner.x + dx * reach - boxWidth / 2.0));
    int top = static_cast<int>(std::lround(corner.y + dy * reach - boxHeight / 2.0));
    left = std::max(0, std::min(left, frame->width - boxWidth));
    top = std::max(0, std::min(top, frame->height - boxHeight));

    cvRectangle(frame, cvPoint(left, top), cvPoint(left + boxWidth - 1, top + boxHeight - 1), kLabelColour,
                CV_FILLED, 8, 0);
    cvPutText(frame, label.c_str(), cvPoint(left + kLabelPadding, top + kLabelPadding + text.height), &font,
              kNumberColour);
}

}  // namespace

bool gs1ShownText(const DecodedSymbol& symbol, std::string* readable) {
    if (!symbol.gs1) return false;
    const int length = dmTextLength(symbol);
    std::vector<char> split(2 * static_cast<size_t>(length) + 1);
    if (dmGs1HumanReadable(symbol.text, length, split.data(), static_cast<int32_t>(split.size()), nullptr) !=
        GS1_SPLIT)
        return false;
    *readable = split.data();
    return true;
}

std::string overlayText(const DecodedSymbol& symbol) {
    const int length = dmTextLength(symbol);
    std::string readable;
    if (gs1ShownText(symbol, &readable)) return readable;
    return kelvrane::escapeText(std::string(symbol.text, static_cast<size_t>(length)));
}

void drawResults(IplImage* frame, const DecodedSymbol* results, int count) {
    const int width = frame->width;
    // With more than one symbol, outline and band line carry the same number.
    const bool numbered = count > 1;
    for (int i = 0; i < count; ++i) {
        const DecodedSymbol& symbol = results[i];
        for (int k = 0; k < 4; ++k) {
            cvLine(frame, symbol.corners[k], symbol.corners[(k + 1) % 4], kOutlineColour, 1, 8, 0);
        }

        const int y0 = static_cast<int>(width * i * static_cast<double>(kBandStep));
        const int y1 = static_cast<int>(width * (i + 1) * static_cast<double>(kBandStep));
        const int x1 = static_cast<int>(width * static_cast<double>(kBandWidth));
        CvPoint band[4] = {{0, y0}, {x1, y0}, {x1, y1}, {0, y1}};
        cvFillConvexPoly(frame, band, 4, kBandColour, 8, 0);

        const float scale = static_cast<float>(width * static_cast<double>(kFontPerWidth));
        CvFont font;
        cvInitFont(&font, CV_FONT_HERSHEY_SIMPLEX, scale, scale, 0, 2, 8);
        const std::string text = overlayText(symbol);
        const std::string line = numbered ? std::to_string(i + 1) + ": " + text : text;
        cvPutText(frame, line.c_str(), cvPoint(0, (i + 1) * width / 32), &font, kTextColour);
        if (numbered) drawNumber(frame, symbol, i + 1, font);
    }
}
