// Placing the labelled overlay: the list first, at the image edge where it
// covers the fewest symbols, then the labels (label_placement.cpp).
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
// The outline is drawn over the symbol's edge this thick; its box grows by it.
const int kOutlineReach = 2;
// The list is at most this share of the picture's height.
const int kListHeightDivisor = 4;
// A list entry wraps over at most this many lines.
const int kMaxEntryLines = 3;
// An entry on the header's line is at most this share of the list's width.
const int kInlineCellDivisor = 5;
// Where the list covers a symbol, its font shrinks by steps to this share.
const int kListShrinkPercent = 80;
// The header's status line takes the room of its widest values, so that the
// layout does not move as the figures change.
const double kMaxShownRate = 999;
const double kMaxShownMilliseconds = 999.9;
// From this rate on, frames per second are shown whole.
const double kWholeRate = 10;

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
    std::vector<std::string> cells;      // each text cut to a cell on the header's line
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
    for (const ShownSymbol& s : symbols)
        entries.cells.push_back(shortenText(s.text, fontPixels, std::max(fontPixels, innerWidth / kInlineCellDivisor)));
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

// A crowd that leaves no room under the header: the first shown entries
// follow it on its line, each shortened to a cell, then how many more.
void planInlineList(OverlayPlan* plan, const std::vector<ShownSymbol>& symbols, const ListEntries& entries,
                    int shown) {
    const int fontPixels = plan->layout.fontPixels;
    const int count = static_cast<int>(symbols.size());
    plan->lines.clear();
    plan->numberWidth = entries.numberWidth;
    plan->columnWidth = 0;
    int x = textWidth(plan->header, fontPixels) + plan->columnGap;
    for (int i = 0; i < shown; ++i) {
        const std::string& text = entries.cells[static_cast<size_t>(i)];
        ListLine line{std::to_string(i + 1), text, 0, -1, symbols[i].held, false};
        line.offset = x;
        plan->lines.push_back(line);
        x += entries.numberWidth + textWidth(text, fontPixels) + plan->columnGap;
    }
    if (shown < count) {
        ListLine more{"", moreLine(count - shown), 0, -1, false, true};
        more.offset = x;
        plan->lines.push_back(more);
    }
    plan->layout.listed = shown;
}

// How many entries fit on the header's line of a list innerWidth wide.
int inlineCapacity(const OverlayPlan& plan, const std::vector<ShownSymbol>& symbols, const ListEntries& entries,
                   int innerWidth) {
    const int fontPixels = plan.layout.fontPixels;
    const int count = static_cast<int>(symbols.size());
    int x = textWidth(plan.header, fontPixels) + plan.columnGap;
    for (int i = 0; i < count; ++i) {
        x += entries.numberWidth + textWidth(entries.cells[static_cast<size_t>(i)], fontPixels);
        const bool last = i == count - 1;
        const int more = last ? 0 : plan.columnGap + textWidth(moreLine(count - i - 1), fontPixels);
        if (x + more > innerWidth) return i;
        x += plan.columnGap;
    }
    return count;
}

// The width of the list's lines, header included.
int listContentWidth(const OverlayPlan& plan) {
    const int fontPixels = plan.layout.fontPixels;
    int width = textWidth(plan.header, fontPixels);
    for (const ListLine& line : plan.lines) {
        const int left = line.column * (plan.columnWidth + plan.columnGap) + line.offset;
        const int own = line.more ? textWidth(line.text, fontPixels)
                                  : (line.row < 0 ? plan.numberWidth + textWidth(line.text, fontPixels)
                                                  : plan.columnWidth);
        width = std::max(width, left + own);
    }
    return width;
}

// Where the list goes, and how much of the symbols it covers there.
cv::Rect placeList(const OverlayPlan& plan, cv::Size image, const std::vector<cv::Rect>& boxes, int* covered) {
    int rowsUsed = 0;
    for (const ListLine& line : plan.lines) rowsUsed = std::max(rowsUsed, line.row + 1);
    const int width = std::min(image.width, 2 * plan.padding + listContentWidth(plan));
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

}  // namespace

std::string listHeader(int count, const ReaderStatus* status) {
    char line[128];
    if (!status) {
        std::snprintf(line, sizeof line, "%d %s", count, count == 1 ? "symbol" : "symbols");
        return line;
    }
    const double rate = std::min(status->framesPerSecond, kMaxShownRate);
    const double milliseconds = std::min(std::max(status->readMilliseconds, 0.0), kMaxShownMilliseconds);
    // Until two frames have come the rate is not known: it is left out
    // rather than shown as 0. A slow rate keeps two digits, so that it does
    // not round to 0 either.
    if (rate > 0) {
        std::snprintf(line, sizeof line,
                      rate < kWholeRate ? "%d in view \xC2\xB7 %.2g fps \xC2\xB7 %.1f ms per read"
                                        : "%d in view \xC2\xB7 %.0f fps \xC2\xB7 %.1f ms per read",
                      count, rate, milliseconds);
    } else {
        std::snprintf(line, sizeof line, "%d in view \xC2\xB7 %.1f ms per read", count, milliseconds);
    }
    return line;
}

int overlayFontPixels(cv::Size image) {
    return std::max(kMinFontPixels, std::min(kMaxFontPixels, image.height / kFontDivisor));
}

namespace {

// The list in one font size: the plan's list part, where it covers least;
// returns how much of the symbols it covers there.
int layOutList(OverlayPlan* plan, int fontPixels, cv::Size image, cv::Rect picture,
               const std::vector<ShownSymbol>& symbols, const std::vector<cv::Rect>& boxes,
               const ReaderStatus* status) {
    plan->layout.fontPixels = fontPixels;
    plan->lineHeight = textLineHeight(fontPixels);
    plan->padding = std::max(2, fontPixels / 5);
    plan->columnGap = fontPixels;
    const int count = static_cast<int>(symbols.size());
    const std::string header = listHeader(count, status);
    // No taller than a quarter of the picture, no wider than it.
    const int maxHeight = std::max(plan->lineHeight + 2 * plan->padding, picture.height / kListHeightDivisor);
    const int rows = std::max(0, (maxHeight - 2 * plan->padding) / plan->lineHeight - 1);
    const int innerWidth = std::max(1, std::min(picture.width, image.width) - 2 * plan->padding);
    const ListEntries entries = measureEntries(*plan, symbols, innerWidth);
    // The status line takes the room of its widest values.
    ReaderStatus widest;
    widest.framesPerSecond = kMaxShownRate;
    widest.readMilliseconds = kMaxShownMilliseconds;
    plan->header = status ? listHeader(count, &widest) : header;
    // As many lines as cover no symbol; where even the header alone covers
    // one, the size that covers least.
    int leastCovered = -1, bestRows = rows, bestInline = 0;
    for (int tried = rows; tried >= 0 && leastCovered != 0; --tried) {
        // With no row under the header, the entries that fit go on its line.
        const int inlineMost = tried == 0 ? inlineCapacity(*plan, symbols, entries, innerWidth) : 0;
        for (int shown = inlineMost; shown >= 0 && leastCovered != 0; --shown) {
            if (tried > 0) {
                planList(plan, symbols, entries, tried);
            } else {
                planInlineList(plan, symbols, entries, shown);
            }
            int covered = 0;
            const cv::Rect place = placeList(*plan, image, boxes, &covered);
            if (leastCovered < 0 || covered < leastCovered) {
                leastCovered = covered;
                bestRows = tried;
                bestInline = shown;
                plan->layout.list = place;
            }
        }
    }
    if (bestRows > 0) {
        planList(plan, symbols, entries, bestRows);
    } else {
        planInlineList(plan, symbols, entries, bestInline);
    }
    plan->header = header;
    return leastCovered;
}

}  // namespace

OverlayPlan planOverlay(cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                        const ReaderStatus* status) {
    std::vector<cv::Rect> boxes;
    for (const ShownSymbol& s : symbols) boxes.push_back(symbolBox(s));
    picture &= cv::Rect(0, 0, image.width, image.height);

    // The list in the overlay's font; where that covers a symbol, in a
    // smaller one down to the smallest legible, whichever covers least.
    const int fontPixels = overlayFontPixels(image);
    OverlayPlan list, plan;
    int leastCovered = -1;
    for (int listFont = fontPixels; leastCovered != 0; listFont = listFont * kListShrinkPercent / 100) {
        listFont = std::max(listFont, kMinFontPixels);
        const int covered = layOutList(&list, listFont, image, picture, symbols, boxes, status);
        if (leastCovered < 0 || covered < leastCovered) {
            leastCovered = covered;
            plan = list;
        }
        if (listFont == kMinFontPixels) break;
    }
    plan.listFontPixels = plan.layout.fontPixels;
    plan.listLineHeight = plan.lineHeight;
    plan.listPadding = plan.padding;

    plan.layout.fontPixels = fontPixels;
    plan.lineHeight = textLineHeight(fontPixels);
    plan.padding = std::max(2, fontPixels / 5);
    placeLabels(&plan, image, picture, symbols, boxes);
    return plan;
}

OverlayLayout layOutOverlay(cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                            bool withStatus) {
    const ReaderStatus status;
    return planOverlay(image, picture, symbols, withStatus ? &status : nullptr).layout;
}
