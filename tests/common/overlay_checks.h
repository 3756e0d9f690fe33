// Whether a person can tell, on the labelled overlay, which label is whose:
// shared by the overlay's own tests, the live window's and kelvrane-read
// --annotate's. Header only: only tests that link the overlay include it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/result_overlay.h"

// The box around a symbol's outline as drawn (2 pixels thick on its edges).
inline cv::Rect outlineBox(const ShownSymbol& s) {
    std::vector<cv::Point2f> corners(s.corners.begin(), s.corners.end());
    const cv::Rect box = cv::boundingRect(corners);
    return cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4);
}

// Pixels between two rectangles; 0 when they touch or overlap.
inline double pixelsBetween(const cv::Rect& a, const cv::Rect& b) {
    const int dx = std::max({0, a.x - b.br().x, b.x - a.br().x});
    const int dy = std::max({0, a.y - b.br().y, b.y - a.br().y});
    return std::hypot(dx, dy);
}

// Empty when every symbol shows its number at its own outline, on its label
// or on a tag, within a few pixels of it and clearly nearer to it than to
// any other outline; a label that stands off is joined to its tag by a
// leader; no label or tag overlaps another, the list or a symbol (a tag may
// sit on its own symbol's corner only where nothing else is free), and all
// lie in the image. Otherwise what is wrong.
inline std::string legibilityFault(const OverlayLayout& layout, const std::vector<ShownSymbol>& symbols,
                                   cv::Size image) {
    const double touching = 5, nearer = 3;
    std::ostringstream fault;
    const size_t count = symbols.size();
    if (layout.labels.size() != count || layout.tags.size() != count || layout.leaders.size() != count)
        return "not one label, tag and leader per symbol";
    std::vector<cv::Rect> boxes;
    for (const ShownSymbol& s : symbols) boxes.push_back(outlineBox(s));
    const cv::Rect whole(cv::Point(), image);
    std::vector<std::pair<cv::Rect, size_t>> parts;
    for (size_t i = 0; i < count; ++i) {
        const cv::Rect& label = layout.labels[i];
        const cv::Rect& tag = layout.tags[i];
        const cv::Rect& attached = tag.empty() ? label : tag;
        if (attached.empty()) {
            fault << "symbol " << i + 1 << " shows no number; ";
            continue;
        }
        const double own = pixelsBetween(attached, boxes[i]);
        if (own > touching) fault << "the number of " << i + 1 << " stands " << own << " px off its outline; ";
        for (size_t j = 0; j < count; ++j)
            if (j != i && pixelsBetween(attached, boxes[j]) < own + nearer)
                fault << "the number of " << i + 1 << " is as near to " << j + 1 << "; ";
        if (!tag.empty() && !label.empty()) {
            const std::array<cv::Point, 2>& leader = layout.leaders[i];
            const cv::Rect from(leader[0], cv::Size(1, 1)), to(leader[1], cv::Size(1, 1));
            if (pixelsBetween(from, tag) > 1 || pixelsBetween(to, label) > 1)
                fault << "the label of " << i + 1 << " is not joined to its tag; ";
            for (const cv::Rect& box : boxes) {
                cv::Point a = leader[0], b = leader[1];
                if (cv::clipLine(box, a, b)) fault << "the leader of " << i + 1 << " crosses a symbol; ";
            }
        }
        for (const cv::Rect& part : {label, tag}) {
            if (part.empty()) continue;
            if ((part & whole) != part) fault << "a part of " << i + 1 << " leaves the image; ";
            if (!(part & layout.list).empty()) fault << "a part of " << i + 1 << " is on the list; ";
            for (size_t j = 0; j < count; ++j)
                if (!(part & boxes[j]).empty() && !(j == i && part == tag))
                    fault << "a part of " << i + 1 << " covers symbol " << j + 1 << "; ";
            parts.emplace_back(part, i);
        }
    }
    for (size_t a = 0; a < parts.size(); ++a)
        for (size_t b = a + 1; b < parts.size(); ++b)
            if (!(parts[a].first & parts[b].first).empty())
                fault << "parts of " << parts[a].second + 1 << " and " << parts[b].second + 1 << " overlap; ";
    return fault.str();
}
