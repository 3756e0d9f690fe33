// Unread regions: in a picture of many symbols, where some read and others
// did not, crops about the regions left unread are read as pictures of
// their own. The passes for hard marks (marks kept apart, the flattened
// image, closed dots, gradient finders) run over the whole image only when
// it read nothing, since a frame that read its symbol has no use for them;
// but a holder of many marked caps reads its clean ones and stops there,
// while the caps whose marks ran into printed digits, glare or the rim
// left only regions without an L. The symbols of one picture are made
// alike, so the ones read say how large the unread ones are: an irregular
// region about that size that no symbol covers is a symbol whose L was
// lost, or a symbol joined to something beside it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// An irregular region is a candidate when its longer side lies between
// these shares of the side of the symbols read: a symbol joined to a digit
// or a scratch beside it is larger than the symbol, but a region several
// times a symbol's side is the holder, the cloth or a label, not one
// symbol.
constexpr float kMinRegionShare = 0.8f;
constexpr float kMaxRegionShare = 2.5f;
// ... and its shorter side at least this share: a bar or a rim is narrow.
constexpr float kMinShortSideShare = 0.5f;
// A crop takes in this many symbol sides beyond the region, half on each
// side: the quiet zone and whatever the region lost of the symbol.
constexpr float kCropMarginSides = 1.0f;
// A candidate's texture, against the median of the symbols read: its two
// gray classes at least this share as far apart (a faint patch of grain
// or cloth is no mark the others' light shows)...
constexpr float kMinContrastShare = 0.5f;
// ... and its changes between them per pixel within these shares: a mark
// of the same modules changes about as often, an empty slot or a solid
// blob far less, and grain or weave far more.
constexpr float kMinChangesShare = 0.5f;
constexpr float kMaxChangesShare = 1.6f;

// Points per side of the grid over a region's box that tells whether it
// reaches onto symbols read.
constexpr int kCoverageSamples = 6;

float sideOf(const std::array<cv::Point2f, 4>& outline) {
    float total = 0;
    for (size_t i = 0; i < 4; ++i) total += static_cast<float>(cv::norm(outline[i] - outline[(i + 1) % 4]));
    return total / 4;
}

// Whether a region's box reaches onto a symbol read. A region is one
// connected set of marked pixels, so such a region is that symbol's
// modules joined to what lies beside it: its printed text, the rim of its
// cap, a scratch. Its crop would hold the symbol read and that clutter,
// whose pieces every pass would trace and fit, passing over the symbol,
// to read nothing at the cost of a picture of its own.
bool reachesSymbolRead(const cv::Rect2f& box, const FittedReading& reading) {
    for (int i = 0; i < kCoverageSamples; ++i)
        for (int k = 0; k < kCoverageSamples; ++k) {
            const float u = (static_cast<float>(i) + 0.5f) / kCoverageSamples;
            const float v = (static_cast<float>(k) + 0.5f) / kCoverageSamples;
            if (reading.covers(cv::Point2f(box.x + u * box.width, box.y + v * box.height))) return true;
        }
    return false;
}

float medianOf(std::vector<float> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

}  // namespace

RegionTexture dmRegionTexture(const cv::Mat& gray, cv::Rect box) {
    RegionTexture texture;
    box &= cv::Rect(0, 0, gray.cols, gray.rows);
    if (box.width < 2 || box.height < 2) return texture;
    const cv::Mat part = gray(box);
    cv::Mat light;
    cv::threshold(part, light, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const int lightCount = cv::countNonZero(light);
    if (lightCount == 0 || lightCount == box.area()) return texture;
    // Both classes' sums in one pass (a light pixel's mask is all ones): a
    // masked mean per class cost most of the measurement. The means as
    // cv::mean gives them (the sum times the inverse of the count).
    int64_t lightSum = 0, sum = 0;
    for (int y = 0; y < part.rows; ++y) {
        const unsigned char* gray = part.ptr<unsigned char>(y);
        const unsigned char* isLight = light.ptr<unsigned char>(y);
        uint32_t rowLight = 0, row = 0;  // a row of 255s fits many times over
        for (int x = 0; x < part.cols; ++x) {
            rowLight += static_cast<uint32_t>(gray[x] & isLight[x]);
            row += gray[x];
        }
        lightSum += rowLight;
        sum += row;
    }
    const double lightMean = static_cast<double>(lightSum) * (1.0 / lightCount);
    const double darkMean = static_cast<double>(sum - lightSum) * (1.0 / (box.area() - lightCount));
    texture.contrast = static_cast<float>(lightMean - darkMean);
    // Changes between neighbours across and down, counted by whole-image
    // operations: every irregular region of a photo is measured, and a
    // loop per pixel cost more than reading some of the crops.
    cv::Mat across, down;
    cv::compare(light.colRange(0, light.cols - 1), light.colRange(1, light.cols), across, cv::CMP_NE);
    cv::compare(light.rowRange(0, light.rows - 1), light.rowRange(1, light.rows), down, cv::CMP_NE);
    const int changes = cv::countNonZero(across) + cv::countNonZero(down);
    texture.changes = static_cast<float>(changes) / static_cast<float>(box.area());
    return texture;
}

float dmTypicalSymbolSide(const FittedReading& reading) {
    std::vector<float> sides;
    sides.reserve(reading.outlines.size());
    for (const auto& outline : reading.outlines) sides.push_back(sideOf(outline));
    if (sides.empty()) return 0;
    std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
    return sides[sides.size() / 2];
}

std::vector<cv::Rect> dmUnreadRegionCrops(const cv::Mat& gray, cv::Point origin,
                                          const std::vector<cv::Rect2f>& irregular, const FittedReading& reading) {
    const cv::Rect bounds(origin, gray.size());
    std::vector<cv::Rect> crops;
    const float side = dmTypicalSymbolSide(reading);
    if (!(side > 0)) return crops;
    std::vector<cv::Rect2f> candidates;
    std::vector<float> contrasts, changes;
    for (const cv::Rect2f& box : reading.bounds) {
        const RegionTexture texture = dmRegionTexture(gray, cv::Rect(box) - origin);
        contrasts.push_back(texture.contrast);
        changes.push_back(texture.changes);
    }
    const float contrast = medianOf(contrasts), change = medianOf(changes);
    for (const cv::Rect2f& box : irregular) {
        const float longer = std::max(box.width, box.height), shorter = std::min(box.width, box.height);
        if (longer < kMinRegionShare * side || longer > kMaxRegionShare * side) continue;
        if (shorter < kMinShortSideShare * side) continue;
        const cv::Point2f centre(box.x + 0.5f * box.width, box.y + 0.5f * box.height);
        if (reading.covers(centre) || reachesSymbolRead(box, reading)) continue;
        const RegionTexture texture = dmRegionTexture(gray, cv::Rect(box) - origin);
        if (texture.contrast < kMinContrastShare * contrast || texture.changes < kMinChangesShare * change ||
            texture.changes > kMaxChangesShare * change)
            continue;
        candidates.push_back(box);
    }
    // The largest first: the region of a whole symbol and what it joined
    // comes before the pieces inside it, which its crop takes in.
    std::stable_sort(candidates.begin(), candidates.end(), [](const cv::Rect2f& a, const cv::Rect2f& b) {
        return a.area() > b.area();
    });
    for (const cv::Rect2f& box : candidates) {
        const cv::Point2f centre(box.x + 0.5f * box.width, box.y + 0.5f * box.height);
        const bool taken = std::any_of(crops.begin(), crops.end(), [&](const cv::Rect& crop) {
            return cv::Rect2f(crop).contains(box.tl()) && cv::Rect2f(crop).contains(box.br());
        });
        if (taken) continue;
        const float half = 0.5f * std::max(std::max(box.width, box.height) + kCropMarginSides * side,
                                           static_cast<float>(kDmSmallImageSide));
        const cv::Rect crop = cv::Rect(cvFloor(centre.x - half), cvFloor(centre.y - half), cvCeil(2 * half),
                                       cvCeil(2 * half)) & bounds;
        if (crop.width > 0 && crop.height > 0) crops.push_back(crop);
    }
    return crops;
}
