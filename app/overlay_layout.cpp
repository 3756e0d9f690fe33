// Placing the labelled overlay: the list first, at the image edge where it
// covers the fewest symbols, then each label beside its symbol, at the first
// place that covers no symbol, no label placed before and not the list.
#include "overlay_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "text_drawing.h"

namespace {

// Font size: a thirtieth of the image's height (16 pixels in the 640 x 480
// window), within what stays legible and what stays small beside a symbol.
const int kFontDivisor = 30;
const int kMinFontPixels = 12;
const int kMaxFontPixels = 40;
// Labels are at most this share of the picture's width, and never narrower
// than this many font sizes.
const double kLabelWidthShare = 0.3;
const int kMinLabelFonts = 8;
// Gap between a symbol's box and its label, in pixels.
const int kLabelGap = 4;
// The outline is drawn over the symbol's edge this thick; its box grows by it.
const int kOutlineReach = 2;
// The list is at most this share of the picture's height.
const int kListHeightDivisor = 4;
// A list entry wraps over at most this many lines.
const int kMaxEntryLines = 3;
// Rings of places tried around a symbol when the first places are taken.
const int kLabelRings = 3;
// The header's status line takes the room of its widest values, so that the
// layout does not move as the figures change.
const double kMaxShownRate = 999;
const double kMaxShownMilliseconds = 999.9;

int area(const cv::Rect& r) { return r.width > 0 && r.height > 0 ? r.area() : 0; }

int overlap(const cv::Rect& r, const std::vector<cv::Rect>& others) {
    int sum = 0;
    for (const cv::Rect& o : others) sum += area(r & o);
    return sum;
}

cv::Rect symbolBox(const ShownSymbol& symbol) {
    std::vector<cv::Point2f> points(symbol.corners.begin(), symbol.corners.end());
    cv::Rect box = cv::boundingRect(points);
    box.x -= kOutlineReach;
    box.y -= kOutlineReach;
    box.width += 2 * kOutlineReach;
    box.height += 2 * kOutlineReach;
    return box;
}

// Inside the image when it fits at all.
cv::Rect clampInto(cv::Rect r, cv::Size image) {
    r.width = std::min(r.width, image.width);
    r.height = std::min(r.height, image.height);
    r.x = std::max(0, std::min(r.x, image.width - r.width));
    r.y = std::max(0, std::min(r.y, image.height - r.height));
    return r;
}

// Cuts text into lines of at most width pixels, whole characters each, at
// most maxLines of them; the last ends with an ellipsis when text is left.
std::vector<std::string> wrapText(const std::string& text, int fontPixels, int width, int maxLines) {
    std::vector<std::string> lines(1);
    int lineWidth = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xc0) == 0x80) ++next;
        const std::string character = text.substr(i, next - i);
        const int w = textWidth(character, fontPixels);
        if (lineWidth + w > width && !lines.back().empty()) {
            if (static_cast<int>(lines.size()) == maxLines) {
                lines.back() = shortenText(lines.back() + text.substr(i), fontPixels, width);
                return lines;
            }
            lines.emplace_back();
            lineWidth = 0;
        }
        lines.back() += character;
        lineWidth += w;
        i = next;
    }
    return lines;
}

std::string moreLine(int more) { return "+" + std::to_string(more) + " more"; }

// What the list shows of each symbol, measured once for every size tried.
struct ListEntries {
    int numberWidth = 0;
    std::vector<std::vector<std::string>> wrapped;  // in one column, long texts over several lines
    int totalLines = 0;
    int columns = 1;      // side by side when each entry takes one line
    int columnWidth = 0;  // of one of those columns, number included
    std::vector<std::string> shortened;  // each text cut to such a column
};

ListEntries measureEntries(const OverlayPlan& plan, const std::vector<ShownSymbol>& symbols, int innerWidth) {
    const int fontPixels = plan.layout.fontPixels;
    ListEntries entries;
    entries.numberWidth =
        textWidth(std::to_string(std::max(static_cast<int>(symbols.size()), 1)), fontPixels) + plan.padding * 2;
    const int textRoom = std::max(1, innerWidth - entries.numberWidth);
    int widest = 0;
    for (const ShownSymbol& s : symbols) {
        widest = std::max(widest, textWidth(s.text, fontPixels));
        entries.wrapped.push_back(wrapText(s.text, fontPixels, textRoom, kMaxEntryLines));
        entries.totalLines += static_cast<int>(entries.wrapped.back().size());
    }
    const int natural = std::min(innerWidth, entries.numberWidth + widest);
    entries.columns =
        std::max(1, (innerWidth + plan.columnGap) / std::max(1, std::min(natural, innerWidth / 2) + plan.columnGap));
    if (entries.columns > 1) {
        entries.columnWidth =
            std::min(natural, (innerWidth - (entries.columns - 1) * plan.columnGap) / entries.columns);
        for (const ShownSymbol& s : symbols)
            entries.shortened.push_back(shortenText(s.text, fontPixels, entries.columnWidth - entries.numberWidth));
    }
    return entries;
}

// The list's lines and size. rows: lines under the header that fit.
void planList(OverlayPlan* plan, const std::vector<ShownSymbol>& symbols, const ListEntries& entries, int rows) {
    const int fontPixels = plan->layout.fontPixels;
    const int count = static_cast<int>(symbols.size());
    plan->lines.clear();
    plan->layout.listed = 0;
    plan->numberWidth = entries.numberWidth;
    plan->columnWidth = entries.numberWidth;
    if (rows <= 0) return;

    if (entries.totalLines <= rows || entries.columns == 1) {
        int row = 0, listed = 0;
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string>& lines = entries.wrapped[static_cast<size_t>(i)];
            const int left = rows - row;
            const int needed = static_cast<int>(lines.size());
            // The last row says how many more when not all of them fit.
            const bool last = i == count - 1;
            if (needed > left || (!last && needed == left && entries.totalLines > rows)) break;
            for (size_t k = 0; k < lines.size(); ++k) {
                plan->lines.push_back(
                    {k == 0 ? std::to_string(i + 1) : "", lines[k], 0, row++, symbols[i].held, false});
                plan->columnWidth = std::max(plan->columnWidth, entries.numberWidth + textWidth(lines[k], fontPixels));
            }
            ++listed;
        }
        if (listed < count && row < rows) plan->lines.push_back({"", moreLine(count - listed), 0, row, false, true});
        plan->layout.listed = listed;
        return;
    }

    // Several columns of one line per entry, shortened to the column.
    plan->columnWidth = entries.columnWidth;
    const int capacity = entries.columns * rows;
    const int listed = count <= capacity ? count : capacity - 1;
    for (int i = 0; i < listed; ++i)
        plan->lines.push_back(
            {std::to_string(i + 1), entries.shortened[static_cast<size_t>(i)], i / rows, i % rows, symbols[i].held, false});
    if (listed < count)
        plan->lines.push_back({"", moreLine(count - listed), listed / rows, listed % rows, false, true});
    plan->layout.listed = listed;
}

// Where the list goes, and how much of the symbols it covers there.
cv::Rect placeList(const OverlayPlan& plan, cv::Size image, const std::vector<cv::Rect>& boxes, int* covered) {
    int columnsUsed = 1, rowsUsed = 0;
    for (const ListLine& line : plan.lines) {
        columnsUsed = std::max(columnsUsed, line.column + 1);
        rowsUsed = std::max(rowsUsed, line.row + 1);
    }
    const int headerWidth = textWidth(plan.header, plan.layout.fontPixels);
    const int linesWidth = plan.lines.empty()
                               ? 0
                               : columnsUsed * plan.columnWidth + (columnsUsed - 1) * plan.columnGap;
    const int width = std::min(image.width, 2 * plan.padding + std::max(headerWidth, linesWidth));
    const int height = std::min(image.height, 2 * plan.padding + plan.lineHeight * (1 + rowsUsed));
    // Bottom left first, where a reader's eye ends; the first of the least
    // covered wins, the corners before the middles of the edges.
    const int middle = (image.width - width) / 2;
    const cv::Rect candidates[] = {
        {0, image.height - height, width, height},      {image.width - width, image.height - height, width, height},
        {0, 0, width, height},                          {image.width - width, 0, width, height},
        {middle, image.height - height, width, height}, {middle, 0, width, height},
    };
    cv::Rect best = candidates[0];
    *covered = -1;
    for (const cv::Rect& c : candidates) {
        const int here = overlap(c, boxes);
        if (*covered < 0 || here < *covered) {
            best = c;
            *covered = here;
        }
    }
    return best;
}

// The places tried for a label of size label beside box, best first: below,
// above, right and left of the symbol, centred and then flush with either
// side, and the same again further out.
std::vector<cv::Rect> labelPlaces(const cv::Rect& box, cv::Size label) {
    std::vector<cv::Rect> places;
    const int centreX = box.x + (box.width - label.width) / 2;
    const int centreY = box.y + (box.height - label.height) / 2;
    for (int ring = 0; ring <= kLabelRings; ++ring) {
        const int outX = ring * (label.width / 2 + kLabelGap);
        const int outY = ring * (label.height + kLabelGap);
        const int below = box.y + box.height + kLabelGap + outY;
        const int above = box.y - kLabelGap - label.height - outY;
        const int right = box.x + box.width + kLabelGap + outX;
        const int left = box.x - kLabelGap - label.width - outX;
        const int flushLeft = box.x, flushRight = box.x + box.width - label.width;
        const cv::Point points[] = {{centreX, below},  {centreX, above},   {right, centreY},    {left, centreY},
                                    {flushLeft, below}, {flushRight, below}, {flushLeft, above}, {flushRight, above},
                                    {right, below},     {left, below},      {right, above},      {left, above}};
        for (const cv::Point& p : points) places.emplace_back(p, label);
    }
    return places;
}

}  // namespace

std::string listHeader(int count, const ReaderStatus* status) {
    char line[128];
    if (!status) {
        std::snprintf(line, sizeof line, "%d %s", count, count == 1 ? "symbol" : "symbols");
        return line;
    }
    const double rate = std::min(std::max(status->framesPerSecond, 0.0), kMaxShownRate);
    const double milliseconds = std::min(std::max(status->readMilliseconds, 0.0), kMaxShownMilliseconds);
    std::snprintf(line, sizeof line, "%d in view \xC2\xB7 %.0f fps \xC2\xB7 %.1f ms per read", count, rate,
                  milliseconds);
    return line;
}

int overlayFontPixels(cv::Size image) {
    return std::max(kMinFontPixels, std::min(kMaxFontPixels, image.height / kFontDivisor));
}

OverlayPlan planOverlay(cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                        const ReaderStatus* status) {
    OverlayPlan plan;
    const int fontPixels = overlayFontPixels(image);
    plan.layout.fontPixels = fontPixels;
    plan.lineHeight = textLineHeight(fontPixels);
    plan.padding = std::max(2, fontPixels / 5);
    plan.columnGap = fontPixels;
    const int count = static_cast<int>(symbols.size());
    plan.header = listHeader(count, status);

    std::vector<cv::Rect> boxes;
    for (const ShownSymbol& s : symbols) boxes.push_back(symbolBox(s));

    // The list: no taller than a quarter of the picture, no wider than it.
    picture &= cv::Rect(0, 0, image.width, image.height);
    const int maxHeight = std::max(plan.lineHeight + 2 * plan.padding, picture.height / kListHeightDivisor);
    const int rows = std::max(0, (maxHeight - 2 * plan.padding) / plan.lineHeight - 1);
    const int innerWidth = std::max(1, std::min(picture.width, image.width) - 2 * plan.padding);
    const ListEntries entries = measureEntries(plan, symbols, innerWidth);
    // The status line takes the room of its widest values.
    ReaderStatus widest;
    widest.framesPerSecond = kMaxShownRate;
    widest.readMilliseconds = kMaxShownMilliseconds;
    const std::string header = plan.header;
    if (status) plan.header = listHeader(count, &widest);
    // As many lines as cover no symbol; where even the header alone covers
    // one, the size that covers least.
    int leastCovered = -1, bestRows = rows;
    for (int tried = rows; tried >= 0; --tried) {
        planList(&plan, symbols, entries, tried);
        int covered = 0;
        const cv::Rect place = placeList(plan, image, boxes, &covered);
        if (leastCovered < 0 || covered < leastCovered) {
            leastCovered = covered;
            bestRows = tried;
            plan.layout.list = place;
        }
        if (covered == 0) break;
    }
    planList(&plan, symbols, entries, bestRows);
    plan.header = header;

    // The labels, in order, each where it covers least.
    const int maxLabelWidth =
        std::max(kMinLabelFonts * fontPixels, static_cast<int>(picture.width * kLabelWidthShare));
    std::vector<cv::Rect> placed;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        const int numberWidth = textWidth(number, fontPixels) + 2 * plan.padding;
        const int textRoom = maxLabelWidth - numberWidth - 3 * plan.padding;
        const std::string text = shortenText(symbols[i].text, fontPixels, std::max(fontPixels, textRoom));
        const cv::Size size(numberWidth + 3 * plan.padding + textWidth(text, fontPixels),
                            plan.lineHeight + 2 * plan.padding);
        cv::Rect best;
        long bestCost = -1;
        for (const cv::Rect& place : labelPlaces(boxes[i], size)) {
            const cv::Rect inside = clampInto(place, image);
            // Covering a symbol costs far more than covering a label or the list.
            const long cost = 100L * overlap(inside, boxes) + overlap(inside, placed) +
                              area(inside & plan.layout.list);
            if (bestCost < 0 || cost < bestCost) {
                best = inside;
                bestCost = cost;
                if (cost == 0) break;
            }
        }
        placed.push_back(best);
        plan.layout.labels.push_back(best);
        plan.layout.labelTexts.push_back(text);
    }
    return plan;
}

OverlayLayout layOutOverlay(cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                            bool withStatus) {
    const ReaderStatus status;
    return planOverlay(image, picture, symbols, withStatus ? &status : nullptr).layout;
}
