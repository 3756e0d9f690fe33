// Placing the labels once the list has its place. A label must read as its
// own symbol's at a glance, so it goes right beside its outline and clearly
// nearer to it than to any other outline, covering no symbol, no other
// label or tag and not the list. Where a crowd leaves no such place, the
// symbol's number goes on a small tag at its outline (a tag fits where a
// label does not), and the label, when there is room for it further off,
// is joined to that tag by a leader line; the list holds the text anyway.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "overlay_layout.h"
#include "text_drawing.h"

namespace {

// Labels are at most this share of the picture's width, and never narrower
// than this many font sizes.
const double kLabelWidthShare = 0.3;
const int kMinLabelFonts = 8;
// Gap between a symbol's box and its label, and between the box and a tag,
// which sits at the outline itself.
const int kLabelGap = 4;
const int kTagGap = 1;
// How far from every other symbol a label or tag must be, in font sizes,
// beyond its gap to its own: a label halfway between two outlines reads as
// either's.
const double kClearanceFonts = 0.25;
// How far off a label joined to its tag may stand: this many label heights
// above or below its symbol, this many label widths beside it, tried in
// steps of this share of the label's size.
const int kLeaderReachHeights = 4;
const int kLeaderReachWidths = 1;
const int kLeaderSteps = 2;
// A tag that finds no free place costs this much per pixel of what it
// covers: another symbol most, then other labels and the list, its own
// symbol's corner least.
const long kOtherSymbolCost = 1000;
const long kTakenCost = 100;
const long kListCost = 10;
const long kOwnSymbolCost = 1;
// Covering a corner of any outline hides what shows the symbol was read.
const long kCornerCost = 100000000;
const int kCornerReach = 3;

// Whether the two share a pixel; called for every place tried against every part.
bool meets(const cv::Rect& a, const cv::Rect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
           b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Pixels between two rectangles; 0 when they touch or overlap.
double gapBetween(const cv::Rect& a, const cv::Rect& b) {
    const int dx = std::max({0, a.x - b.br().x, b.x - a.br().x});
    const int dy = std::max({0, a.y - b.br().y, b.y - a.br().y});
    return std::hypot(dx, dy);
}

// The places beside box for something of size, best first: below, above,
// right and left of the symbol, centred and then flush with either end of
// that side (never off a corner, which may be far from a turned symbol's
// outline), gap pixels from the box.
std::vector<cv::Rect> placesBeside(const cv::Rect& box, cv::Size size, int gap) {
    const int centreX = box.x + (box.width - size.width) / 2;
    const int centreY = box.y + (box.height - size.height) / 2;
    const int below = box.y + box.height + gap;
    const int above = box.y - gap - size.height;
    const int right = box.x + box.width + gap;
    const int left = box.x - gap - size.width;
    const int flushLeft = box.x, flushRight = box.x + box.width - size.width;
    const int flushTop = box.y, flushBottom = box.y + box.height - size.height;
    const cv::Point points[] = {{centreX, below},   {centreX, above},    {right, centreY},     {left, centreY},
                                {flushLeft, below},  {flushRight, below}, {flushLeft, above},   {flushRight, above},
                                {right, flushTop},   {right, flushBottom}, {left, flushTop},   {left, flushBottom}};
    std::vector<cv::Rect> places;
    for (const cv::Point& p : points) places.emplace_back(p, size);
    return places;
}

// What is already on the image, and the tests every new part must pass.
class Occupancy {
public:
    Occupancy(cv::Size image, const std::vector<cv::Rect>& boxes, const std::vector<ShownSymbol>& symbols,
              cv::Rect list, double clearance)
        : image_(image), boxes_(boxes), list_(list), clearance_(clearance) {
        for (const ShownSymbol& s : symbols) corners_.push_back(s.corners);
    }

    // Inside the image, over no symbol, not on the list, on nothing placed.
    bool isFree(const cv::Rect& r, bool countTaken = true) const {
        if ((r & cv::Rect(cv::Point(), image_)) != r || meets(r, list_)) return false;
        for (const cv::Rect& box : boxes_)
            if (meets(r, box)) return false;
        if (countTaken)
            for (const cv::Rect& t : taken_)
                if (meets(r, t)) return false;
        return true;
    }

    // Clearly apart from every symbol but own.
    bool clearOfOthers(const cv::Rect& r, size_t own) const {
        for (size_t j = 0; j < boxes_.size(); ++j)
            if (j != own && gapBetween(r, boxes_[j]) < clearance_) return false;
        return true;
    }

    // The segment crosses no symbol, no placed part but except, and not the list.
    bool clearPath(cv::Point a, cv::Point b, const cv::Rect& except) const {
        auto crosses = [&](const cv::Rect& r) {
            cv::Point p = a, q = b;
            return area(r) > 0 && cv::clipLine(r, p, q);
        };
        if (crosses(list_)) return false;
        for (const cv::Rect& box : boxes_)
            if (crosses(box)) return false;
        for (const cv::Rect& t : taken_)
            if (t != except && crosses(t)) return false;
        return true;
    }

    // Where nothing free was found: the place that covers least, weighing
    // another symbol far above the rest.
    long cost(const cv::Rect& r, size_t own) const {
        long sum = kListCost * area(r & list_);
        const cv::Rect grown(r.x - kCornerReach, r.y - kCornerReach, r.width + 2 * kCornerReach,
                             r.height + 2 * kCornerReach);
        for (const std::array<cv::Point2f, 4>& outline : corners_)
            for (const cv::Point2f& corner : outline)
                if (grown.contains(cv::Point(cvRound(corner.x), cvRound(corner.y)))) sum += kCornerCost;
        for (size_t j = 0; j < boxes_.size(); ++j)
            sum += (j == own ? kOwnSymbolCost : kOtherSymbolCost) * area(r & boxes_[j]);
        for (const cv::Rect& t : taken_) sum += kTakenCost * area(r & t);
        return sum;
    }

    void take(const cv::Rect& r) { taken_.push_back(r); }

    cv::Size image() const { return image_; }

private:
    cv::Size image_;
    const std::vector<cv::Rect>& boxes_;
    cv::Rect list_;
    double clearance_;
    std::vector<cv::Rect> taken_;
    std::vector<std::array<cv::Point2f, 4>> corners_;
};

// Inside the image when it fits at all.
cv::Rect clampInto(cv::Rect r, cv::Size image) {
    r.width = std::min(r.width, image.width);
    r.height = std::min(r.height, image.height);
    r.x = std::max(0, std::min(r.x, image.width - r.width));
    r.y = std::max(0, std::min(r.y, image.height - r.height));
    return r;
}

// The first place beside box that is free and clearly its symbol's; empty when none is.
cv::Rect besideOwn(const Occupancy& occupancy, const cv::Rect& box, size_t own, cv::Size size, int gap,
                   bool countTaken = true) {
    for (const cv::Rect& beside : placesBeside(box, size, gap)) {
        // Slid along its side into the image, as at a symbol in a corner.
        const cv::Rect place = clampInto(beside, occupancy.image());
        if (occupancy.isFree(place, countTaken) && occupancy.clearOfOthers(place, own)) return place;
    }
    return cv::Rect();
}

// A tag where nothing is free: the least covering place at the outline,
// astride it, or just inside the corners of its own symbol's box.
cv::Rect leastCoveringTag(const Occupancy& occupancy, const cv::Rect& box, size_t own, cv::Size size) {
    std::vector<cv::Rect> places = placesBeside(box, size, kTagGap);
    // Astride the outline, two thirds on the symbol's own edge.
    for (const cv::Rect& astride : placesBeside(box, size, -2 * std::min(size.width, size.height) / 3))
        places.push_back(astride);
    places.emplace_back(box.tl(), size);
    places.emplace_back(cv::Point(box.br().x - size.width, box.y), size);
    places.emplace_back(cv::Point(box.x, box.br().y - size.height), size);
    places.emplace_back(box.br() - cv::Point(size.width, size.height), size);
    cv::Rect best;
    long bestCost = -1;
    for (const cv::Rect& place : places) {
        const cv::Rect inside = clampInto(place, occupancy.image());
        const long cost = occupancy.cost(inside, own);
        if (bestCost < 0 || cost < bestCost) {
            best = inside;
            bestCost = cost;
        }
    }
    return best;
}

cv::Point clampPoint(cv::Point p, const cv::Rect& r) {
    return cv::Point(std::max(r.x, std::min(p.x, r.br().x - 1)), std::max(r.y, std::min(p.y, r.br().y - 1)));
}

// The shortest way between two rectangles that do not overlap, edge to edge.
std::array<cv::Point, 2> joining(const cv::Rect& from, const cv::Rect& to) {
    const cv::Point centre = (to.tl() + to.br()) / 2;
    const cv::Point a = clampPoint(centre, from);
    return {a, clampPoint(a, to)};
}

// A label further off, joined to its tag by a leader that crosses nothing:
// the free place nearest the tag within reach. Empty when there is none.
cv::Rect joinedLabel(const Occupancy& occupancy, const cv::Rect& box, size_t own, cv::Size size, const cv::Rect& tag,
                     std::array<cv::Point, 2>* leader) {
    const cv::Point tagCentre = (tag.tl() + tag.br()) / 2;
    const int stepX = std::max(1, size.width / kLeaderSteps), stepY = std::max(1, size.height / kLeaderSteps);
    const int reachX = kLeaderReachWidths * size.width + kLabelGap, reachY = kLeaderReachHeights * size.height;
    std::vector<std::pair<double, cv::Rect>> places;
    for (int y = box.y - reachY - size.height; y <= box.br().y + reachY; y += stepY)
        for (int x = box.x - reachX - size.width; x <= box.br().x + reachX; x += stepX) {
            const cv::Rect place(x, y, size.width, size.height);
            const cv::Point centre = (place.tl() + place.br()) / 2;
            places.emplace_back(cv::norm(centre - tagCentre), place);
        }
    std::sort(places.begin(), places.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, place] : places) {
        if (meets(place, tag) || !occupancy.isFree(place) || !occupancy.clearOfOthers(place, own)) continue;
        const std::array<cv::Point, 2> line = joining(tag, place);
        if (!occupancy.clearPath(line[0], line[1], tag)) continue;
        *leader = line;
        return place;
    }
    return cv::Rect();
}

}  // namespace

void placeLabels(OverlayPlan* plan, cv::Size image, cv::Rect picture, const std::vector<ShownSymbol>& symbols,
                 const std::vector<cv::Rect>& boxes) {
    const int fontPixels = plan->layout.fontPixels;
    const size_t count = symbols.size();
    const int height = plan->lineHeight + 2 * plan->padding;
    const int maxLabelWidth =
        std::max(kMinLabelFonts * fontPixels, static_cast<int>(picture.width * kLabelWidthShare));
    std::vector<cv::Size> labelSize(count), tagSize(count);
    OverlayLayout& layout = plan->layout;
    layout.labels.assign(count, cv::Rect());
    layout.labelTexts.assign(count, std::string());
    layout.tags.assign(count, cv::Rect());
    layout.leaders.assign(count, std::array<cv::Point, 2>{});
    for (size_t i = 0; i < count; ++i) {
        const int numberWidth = textWidth(std::to_string(i + 1), fontPixels) + 2 * plan->padding;
        const int textRoom = maxLabelWidth - numberWidth - 3 * plan->padding;
        layout.labelTexts[i] = shortenText(symbols[i].text, fontPixels, std::max(fontPixels, textRoom));
        labelSize[i] = cv::Size(numberWidth + 3 * plan->padding + textWidth(layout.labelTexts[i], fontPixels), height);
        tagSize[i] = cv::Size(numberWidth, height);
    }

    Occupancy occupancy(image, boxes, symbols, layout.list, kClearanceFonts * fontPixels + kLabelGap);
    auto placeTag = [&](size_t i) {
        layout.tags[i] = besideOwn(occupancy, boxes[i], i, tagSize[i], kTagGap);
        if (!layout.tags[i].empty()) occupancy.take(layout.tags[i]);
    };
    // Symbols with no place for a label even among the bare symbols take
    // their tags first, so that their neighbours' labels leave room for them.
    std::vector<bool> crowded(count);
    for (size_t i = 0; i < count; ++i) {
        crowded[i] = besideOwn(occupancy, boxes[i], i, labelSize[i], kLabelGap, false).empty();
        if (crowded[i]) placeTag(i);
    }
    for (size_t i = 0; i < count; ++i) {
        if (crowded[i]) continue;
        layout.labels[i] = besideOwn(occupancy, boxes[i], i, labelSize[i], kLabelGap);
        if (!layout.labels[i].empty()) occupancy.take(layout.labels[i]);
    }
    for (size_t i = 0; i < count; ++i)
        if (layout.labels[i].empty() && layout.tags[i].empty()) placeTag(i);
    // Every symbol shows its number somewhere at its outline.
    for (size_t i = 0; i < count; ++i) {
        if (!layout.labels[i].empty() || !layout.tags[i].empty()) continue;
        layout.tags[i] = leastCoveringTag(occupancy, boxes[i], i, tagSize[i]);
        occupancy.take(layout.tags[i]);
    }
    for (size_t i = 0; i < count; ++i) {
        if (layout.tags[i].empty()) continue;
        layout.labels[i] = joinedLabel(occupancy, boxes[i], i, labelSize[i], layout.tags[i], &layout.leaders[i]);
        if (!layout.labels[i].empty()) occupancy.take(layout.labels[i]);
    }
}
