// Drawing the labelled overlay: outlines, then the translucent list, the
// leaders, labels and tags where overlay_layout.cpp and label_placement.cpp
// placed them.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "overlay_layout.h"
#include "reader/kelvrane.h"
#include "result_overlay.h"
#include "text_drawing.h"

namespace {

// Read in this frame: solid green. Held from a frame just before: amber
// dashes, so that nobody takes it for a symbol read now.
const cv::Scalar kReadColour(0, 220, 0);
const cv::Scalar kHeldColour(0, 190, 255);
const int kOutlineThickness = 2;
const int kDashPixels = 6;
const int kDashGapPixels = 5;
// Label and list backgrounds: this share of the picture shows through.
const double kShowThrough = 0.35;
const cv::Scalar kTextColour(255, 255, 255);
const cv::Scalar kHeldTextColour(200, 200, 200);
const cv::Scalar kHeaderColour(210, 210, 210);
const cv::Scalar kNumberTextColour(0, 0, 0);
const int kLeaderThickness = 1;
const cv::Scalar kLeaderShadow(0, 0, 0);

// Clips the area to the image first, so a label or list partly off the edge still darkens what is
// inside. convertTo then scales the region's pixels in place by kShowThrough, so a channel of 200
// becomes 70.
void darken(cv::Mat& image, const cv::Rect& area) {
    const cv::Rect inside = area & cv::Rect(0, 0, image.cols, image.rows);
    if (inside.empty()) return;
    cv::Mat part = image(inside);
    part.convertTo(part, -1, kShowThrough, 0);
}

// Walks the segment in periods of kDashPixels + kDashGapPixels (11 pixels) and draws a dash at the
// start of each one, cutting the last dash at the segment's end; a 20-pixel edge gets dashes over
// 0–6 and 11–17. A zero-length edge returns at once, which also keeps at / length from dividing by
// zero.
void dashedLine(cv::Mat& image, cv::Point2f a, cv::Point2f b, const cv::Scalar& colour) {
    const cv::Point2f step = b - a;
    const double length = std::hypot(step.x, step.y);
    if (length <= 0) return;
    for (double at = 0; at < length; at += kDashPixels + kDashGapPixels) {
        const double end = std::min(length, at + kDashPixels);
        const cv::Point2f p = a + step * static_cast<float>(at / length);
        const cv::Point2f q = a + step * static_cast<float>(end / length);
        cv::line(image, cv::Point(cvRound(p.x), cvRound(p.y)), cv::Point(cvRound(q.x), cvRound(q.y)), colour,
                 kOutlineThickness, cv::LINE_8);
    }
}

void drawOutline(cv::Mat& image, const ShownSymbol& symbol) {
    // Joins corner k to corner (k + 1) % 4, so the fourth edge closes the quadrilateral back to
    // corner 0 in whatever order the corners come.
    for (int k = 0; k < 4; ++k) {
        const cv::Point2f a = symbol.corners[k], b = symbol.corners[(k + 1) % 4];
        if (symbol.held) {
            dashedLine(image, a, b, kHeldColour);
        } else {
            cv::line(image, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)), kReadColour,
                     kOutlineThickness, cv::LINE_8);
        }
    }
}

// A number on a solid badge of its symbol's colour.
void drawNumber(cv::Mat& image, const std::string& number, cv::Point topLeft, int width, int height, bool held,
                const OverlayPlan& plan) {
    cv::rectangle(image, cv::Rect(topLeft.x, topLeft.y, width, height), held ? kHeldColour : kReadColour,
                  cv::FILLED);
    // Centres the number in the badge by halving the spare width with integer division, so an odd
    // spare pixel goes to the right.
    const int textLeft = topLeft.x + (width - textWidth(number, plan.layout.fontPixels)) / 2;
    drawText(image, number, cv::Point(textLeft, topLeft.y + (height - plan.lineHeight) / 2),
             plan.layout.fontPixels, kNumberTextColour);
}

void drawLabel(cv::Mat& image, const cv::Rect& label, const std::string& digits, const std::string& text, bool held,
               const OverlayPlan& plan) {
    darken(image, label);
    // The badge is just wide enough for the digits plus padding on both sides, and the label text
    // starts a further two paddings past it.
    const int badgeWidth = textWidth(digits, plan.layout.fontPixels) + 2 * plan.padding;
    drawNumber(image, digits, label.tl(), badgeWidth, label.height, held, plan);
    drawText(image, text, cv::Point(label.x + badgeWidth + 2 * plan.padding, label.y + plan.padding),
             plan.layout.fontPixels, held ? kHeldTextColour : kTextColour);
}

// A thin leader joining a label that stands off to its tag: drawn dark
// under a line of the symbol's colour, so that it shows on any picture.
void drawLeader(cv::Mat& image, const std::array<cv::Point, 2>& leader, bool held) {
    // Equal ends mean the label sits on its tag and there is no leader to draw.
    if (leader[0] == leader[1]) return;
    // The shadow is two pixels thicker than the coloured line drawn over it, which leaves a dark
    // edge on both sides.
    cv::line(image, leader[0], leader[1], kLeaderShadow, kLeaderThickness + 2, cv::LINE_8);
    cv::line(image, leader[0], leader[1], held ? kHeldColour : kReadColour, kLeaderThickness, cv::LINE_8);
}

void drawList(cv::Mat& image, const OverlayPlan& plan) {
    const cv::Rect& list = plan.layout.list;
    darken(image, list);
    // Uses the list's own font, padding and line height, which planOverlay may have shrunk below
    // the labels' size.
    const int fontPixels = plan.listFontPixels, padding = plan.listPadding;
    drawText(image, plan.header, cv::Point(list.x + padding, list.y + padding), fontPixels, kHeaderColour);
    for (const ListLine& line : plan.lines) {
        const int x = list.x + padding + line.column * (plan.columnWidth + plan.columnGap) + line.offset;
        // row + 1 leaves the first line to the header. An entry on the header's line has row −1,
        // so its y is list.y + padding, the header's own y, and its offset places it after the
        // header.
        const int y = list.y + padding + (line.row + 1) * plan.listLineHeight;
        if (!line.number.empty()) {
            // Right-aligns the number inside numberWidth, keeping one padding before the text
            // column.
            const int numberLeft = x + plan.numberWidth - padding - textWidth(line.number, fontPixels);
            drawText(image, line.number, cv::Point(numberLeft, y), fontPixels, line.held ? kHeldColour : kReadColour);
        }
        // A "+N more" line has no number, so it starts at the column's left edge instead of after
        // the number's room.
        drawText(image, line.text, cv::Point(x + (line.more ? 0 : plan.numberWidth), y),
                 fontPixels, line.held ? kHeldTextColour : kTextColour);
    }
}

}  // namespace

std::string shownText(const DecodedSymbol& symbol) {
    const int length = dmTextLength(symbol);
    std::string readable;
    // A readable GS1 form, when gs1ShownText gives one, is shown in place of the raw bytes.
    if (gs1ShownText(symbol, &readable)) return readable;
    std::vector<kelvrane::Eci> eci;
    // Clamps the designator count to 0..DM_MAX_ECI so a negative or oversized count cannot run
    // past symbol.eci.
    const int designators = std::max(0, std::min(symbol.eciCount, DM_MAX_ECI));
    for (int i = 0; i < designators; ++i) eci.push_back({symbol.eci[i].number, symbol.eci[i].position});
    // Builds the string from an explicit length, so zero bytes inside the data are kept.
    return kelvrane::displayText(std::string(symbol.text, static_cast<size_t>(length)), eci);
}

std::vector<ShownSymbol> shownSymbols(const DecodedSymbol* results, int count) {
    std::vector<ShownSymbol> shown;
    for (int i = 0; i < count; ++i) {
        ShownSymbol s;
        for (int k = 0; k < 4; ++k)
            s.corners[k] = cv::Point2f(static_cast<float>(results[i].corners[k].x),
                                       static_cast<float>(results[i].corners[k].y));
        s.text = shownText(results[i]);
        shown.push_back(s);
    }
    return shown;
}

std::vector<ShownSymbol> shownSymbols(const std::vector<kelvrane::Symbol>& symbols) {
    std::vector<ShownSymbol> shown;
    shown.reserve(symbols.size());
    for (const kelvrane::Symbol& symbol : symbols) {
        ShownSymbol s;
        for (int k = 0; k < 4; ++k)
            s.corners[k] = cv::Point2f(static_cast<float>(symbol.corners[k].x), static_cast<float>(symbol.corners[k].y));
        // The GS1 human-readable form is used only when it is non-empty; otherwise the raw text is
        // shown.
        s.text = symbol.gs1 && !symbol.gs1HumanReadable.empty() ? symbol.gs1HumanReadable : symbol.text;
        shown.push_back(s);
    }
    return shown;
}

OverlayLayout drawLabelledOverlay(cv::Mat& image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                                  const ReaderStatus* status) {
    // The colours and darken assume 8-bit, three-channel pixels.
    CV_Assert(image.type() == CV_8UC3);
    const OverlayPlan plan = planOverlay(image.size(), picture, symbols, status);
    // Outlines go down first so that the darkened list, and later the labels, lie over them.
    for (const ShownSymbol& symbol : symbols) drawOutline(image, symbol);
    drawList(image, plan);
    const OverlayLayout& layout = plan.layout;
    // Leaders are all drawn before any label, so no leader crosses a label or tag. The leaders,
    // labels and tags are indexed by symbol and need one entry for each one.
    for (size_t i = 0; i < symbols.size(); ++i) drawLeader(image, layout.leaders[i], symbols[i].held);
    for (size_t i = 0; i < symbols.size(); ++i) {
        // Numbers count from 1 in the symbols' order, matching the numbers planList puts on the
        // list.
        const std::string number = std::to_string(i + 1);
        // An empty rectangle means that symbol gets no label or no tag.
        if (!layout.labels[i].empty())
            drawLabel(image, layout.labels[i], number, layout.labelTexts[i], symbols[i].held, plan);
        if (!layout.tags[i].empty())
            drawNumber(image, number, layout.tags[i].tl(), layout.tags[i].width, layout.tags[i].height,
                       symbols[i].held, plan);
    }
    return layout;
}

void drawLabelledResults(IplImage* frame, const DecodedSymbol* results, int count) {
    // A file without a symbol is left as it is: there is nothing to show.
    if (count <= 0) return;
    // cvarrToMat wraps the frame's pixels without copying them, so the overlay is drawn into the
    // frame itself.
    cv::Mat image = cv::cvarrToMat(frame);
    // With no status, the list header reads "N symbol(s)".
    drawLabelledOverlay(image, cv::Rect(0, 0, image.cols, image.rows), shownSymbols(results, count), nullptr);
}
