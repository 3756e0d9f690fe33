// Scratch removal: a scratch across a mark on metal is a thin dark line,
// long and straight, as dark as the marks. Where it crosses a finder it
// joins the finder's region to itself, and to the scratches and grain it
// meets, so that the region's hull has no L; a mark of separate dots, whose
// bars are closed from dots, loses its L to it the same way. Scratches are
// found as long straight edges (the line segment detector): a dotted or
// grainy area has none so long, and a scratch gives one on either side.
// Along them the image takes its grey closing, which fills dark lines
// narrower than the closing's disc with the surface beside them and keeps
// wider dark areas, a solid finder bar among them, as they are.
#include <cmath>
#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Edge segments at least this many input pixels long are taken for
// scratches: longer than the dotted or textured areas give (a dot's edge
// is a few pixels, grain's streaks a dozen or two), shorter than most
// scratches.
constexpr double kMinScratchPixels = 30.0;
// The band about each segment that is filled, in pixels across: the edge
// lies on one side of the line, which is one to three pixels wide.
constexpr int kScratchBandPixels = 4;
// The closing's disc radius, in input pixels: it fills dark lines up to
// four pixels wide and keeps a bar of a module of five or more.
constexpr int kClosingRadius = 2;
// The edges are detected on the image reduced to this scale.
constexpr double kDetectionScale = 0.8;
// Up to this many irregular regions, the scratches are looked for about
// each; more are looked for in one box about them all (joining many boxes
// costs more than it spares).
constexpr size_t kMostScratchAreas = 64;

}  // namespace

bool dmFindScratches(const cv::Mat& gray, float scale, cv::Mat* band) {
    // Per thread and reused, as the binarization's buffers. Detected on the
    // image reduced a little: a scratch stays a long straight edge there,
    // and the work falls with the area.
    thread_local cv::Ptr<cv::LineSegmentDetector> detector =
        cv::createLineSegmentDetector(cv::LSD_REFINE_NONE, kDetectionScale);
    thread_local std::vector<cv::Vec4f> segments;
    segments.clear();
    detector->detect(gray, segments);
    band->create(gray.size(), CV_8UC1);
    band->setTo(cv::Scalar(0));
    bool any = false;
    const double minLength = kMinScratchPixels * scale;
    for (const cv::Vec4f& s : segments) {
        if (std::hypot(s[2] - s[0], s[3] - s[1]) < minLength) continue;
        cv::line(*band, cv::Point2f(s[0], s[1]), cv::Point2f(s[2], s[3]), cv::Scalar(255),
                 std::max(1, static_cast<int>(std::lround(kScratchBandPixels * scale))));
        any = true;
    }
    return any;
}

void dmFillScratches(const cv::Mat& gray, const cv::Mat& band, float scale, cv::Mat* cleaned) {
    thread_local cv::Mat closed;
    const int radius = std::max(1, static_cast<int>(std::lround(kClosingRadius * scale)));
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    cv::morphologyEx(gray, closed, cv::MORPH_CLOSE, disc, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    gray.copyTo(*cleaned);
    closed.copyTo(*cleaned, band);
}

void dmReadUnscratched(const ScaledImage& scaled, Negative* negative, FittedReading* reading, FrameFlattening* frame) {
    const std::vector<cv::Rect2f> irregular = dmIrregularRegionsInImage(scaled);
    if (irregular.empty()) return;
    // Filled in the image, dark scratches go, and its dark finders are
    // traced. The negative's fill (light scratches across marks printed
    // light on dark) is left out: it read no frame of the marks on metal
    // the image's fill did not, for about a tenth of the pass's work.
    thread_local cv::Mat band, cleaned[2];
    // A scratch that took a finder's L joined the finder's region to
    // itself, and the region is among the irregular ones: the edges are
    // looked for about those only (a scratch's length beyond them, for the
    // detector's view of a scratch leaving the box), which spares most of a
    // frame of clutter or a few stray marks.
    const cv::Rect whole(0, 0, scaled.gray.cols, scaled.gray.rows);
    const float margin = static_cast<float>(kMinScratchPixels);
    const auto widened = [&](const cv::Rect2f& box) {
        return cv::Rect(cv::Point(static_cast<int>(std::floor((box.x - margin) * scaled.scale)),
                                  static_cast<int>(std::floor((box.y - margin) * scaled.scale))),
                        cv::Point(static_cast<int>(std::ceil((box.br().x + margin) * scaled.scale)),
                                  static_cast<int>(std::ceil((box.br().y + margin) * scaled.scale)))) &
               whole;
    };
    // The widened boxes joined where they meet, so that no pixel is
    // searched twice; past a few dozen boxes, their one bounding box.
    std::vector<cv::Rect> areas;
    if (irregular.size() <= kMostScratchAreas) {
        for (const cv::Rect2f& box : irregular) areas.push_back(widened(box));
        dmJoinOverlappingBoxes(&areas);
    } else {
        cv::Rect2f around = irregular.front();
        for (const cv::Rect2f& box : irregular) around |= box;
        areas.push_back(widened(around));
    }
    band.create(scaled.gray.size(), CV_8UC1);
    band.setTo(cv::Scalar(0));
    bool any = false;
    for (const cv::Rect& area : areas) {
        if (area.empty()) continue;
        thread_local cv::Mat bandWithin;
        if (!dmFindScratches(scaled.gray(area), scaled.scale, &bandWithin)) continue;
        cv::Mat target = band(area);
        cv::bitwise_or(target, bandWithin, target);
        any = true;
    }
    if (frame != nullptr) {
        frame->scratchesSearched = true;
        frame->scratchBand = any ? band : cv::Mat();
    }
    if (!any) return;
    dmFillScratches(scaled.gray, band, scaled.scale, &cleaned[0]);
    cleaned[1].release();
    dmReadSmoothed(scaled, negative, reading, cleaned, frame);
}
