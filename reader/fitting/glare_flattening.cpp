// Glare flattening: a hot spot on metal adds light, and where it adds more
// than the sensor holds both colours clip to one white disc. Beside a
// symbol printed light on dark that disc is as light as the light modules
// and joins the finder bars, so the negative's dark regions hold no L; on
// a dark-on-light symbol the spot's bright skirt lifts a side of the bars
// above the thresholds about them. Division by the surface under the marks
// (background flattening) suits light that scales the scene, not light
// added to it, and a clipped disc, zero in the negative, stays as dark as
// the marks there. Here the surface (a grey closing) is subtracted
// instead: a mark keeps its own contrast whatever the spot adds beneath
// it, and a clipped disc, equal to its own closing, becomes surface, so a
// bar it cuts stands apart from it rather than joined to it. Finders are
// traced in that image and read from the image as it was, then from the
// flattened one (dmReadFindersTracedIn).
#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A pixel at least this light is taken as clipped: noise and blur added
// after the sensor's limit pull a clipped area a few levels below white.
constexpr int kClippedGray = 240;
// A glare clipped both colours where this many pixels in one piece are
// clipped: a hot spot's core several modules across, more than a few light
// modules printed on paper (white only in their middle) or light specks of
// noise make.
constexpr int kMinClippedPixels = 400;
// A crop about a region under glare is this many times the region's longer
// side across.
constexpr float kCropSidesPerRegion = 2.0f;
// At most this many crops per picture.
constexpr size_t kMostGlareCrops = 4;

}  // namespace

std::vector<cv::Rect> dmGlareCrops(const cv::Mat& gray, cv::Point origin, const std::vector<cv::Rect2f>& irregular) {
    CV_Assert(gray.type() == CV_8UC1);
    std::vector<cv::Rect> crops;
    if (irregular.empty()) return crops;
    thread_local cv::Mat clipped, labels, stats, centroids;
    cv::compare(gray, kClippedGray, clipped, cv::CMP_GE);
    if (cv::countNonZero(clipped) < kMinClippedPixels) return crops;
    // The cores: clipped areas in one piece, which the scattered light
    // specks of noise or texture do not make.
    const int count = cv::connectedComponentsWithStats(clipped, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> cores;
    for (int i = 1; i < count; ++i)
        if (stats.at<int>(i, cv::CC_STAT_AREA) >= kMinClippedPixels)
            cores.emplace_back(stats.at<int>(i, cv::CC_STAT_LEFT) + origin.x, stats.at<int>(i, cv::CC_STAT_TOP) + origin.y,
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    if (cores.empty()) return crops;
    const cv::Rect bounds(origin, gray.size());
    for (const cv::Rect2f& box : irregular) {
        const bool underGlare = std::any_of(cores.begin(), cores.end(),
                                            [&](const cv::Rect& core) { return !(cv::Rect(box) & core).empty(); });
        if (!underGlare) continue;
        // The region may be a piece of the symbol (a bar the glare cut
        // off) or the symbol with the disc: the crop reaches a region's
        // size beyond it on every side, and is never smaller than the
        // images read enlarged.
        const float longer = std::max(box.width, box.height);
        const float half = std::max(kCropSidesPerRegion * longer, static_cast<float>(kDmSmallImageSide)) * 0.5f;
        const cv::Point2f centre(box.x + 0.5f * box.width, box.y + 0.5f * box.height);
        const cv::Rect crop = cv::Rect(cvFloor(centre.x - half), cvFloor(centre.y - half), cvCeil(2 * half),
                                       cvCeil(2 * half)) & bounds;
        if (!crop.empty()) crops.push_back(crop);
    }
    dmJoinOverlappingBoxes(&crops);
    // The largest first, and only a few: on clutter many regions may
    // touch a bright patch.
    std::stable_sort(crops.begin(), crops.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    if (crops.size() > kMostGlareCrops) crops.resize(kMostGlareCrops);
    return crops;
}

void dmSubtractSurface(const cv::Mat& gray, int radius, cv::Mat* flattened) {
    CV_Assert(gray.type() == CV_8UC1 && radius > 0);
    // Per thread and reused: a reading costs no fresh pages.
    thread_local cv::Mat surface;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
    cv::morphologyEx(gray, surface, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    // level - (surface - gray), saturating: the closing is never below the
    // pixel, so the marks' depth below their surface is what is left.
    flattened->create(gray.size(), CV_8UC1);
    for (int y = 0; y < gray.rows; ++y) {
        const unsigned char* g = gray.ptr<unsigned char>(y);
        const unsigned char* s = surface.ptr<unsigned char>(y);
        unsigned char* out = flattened->ptr<unsigned char>(y);
        for (int x = 0; x < gray.cols; ++x)
            out[x] = static_cast<unsigned char>(std::max(0, kDmSubtractedSurfaceLevel - (s[x] - g[x])));
    }
}
