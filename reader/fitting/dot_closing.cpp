// Dot closing: marks made of separate dots (dot-peen craters, a laser that
// fires once per module or hatches each module with lines) leave gaps
// between the dots of one dark area, so that no finder bar is one region
// and the local binarization sees only specks. Taking each pixel's darkest
// neighbour within a radius of about half a gap closes them: the dots of
// one module, and of neighbouring dark modules, become one dark area, while
// a light module, several times wider than the gap, shrinks by the radius
// on each side and stays light at its centre, where it is sampled.
//
// Only where the image shows dots is anything closed: the small regions of
// its bi-level image (dark dots) and its small holes (light dots on a dark
// ground), which the passes over the whole image met while tracing, are
// counted on a coarse grid, and where enough of them crowd together, a crop
// about them is closed and read, in the image and in its negative (hatching
// may be the light part of a mark). A frame without dots (a printed label,
// an empty scene) costs nothing more.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Closing radii tried, in input pixels, smallest first: one closes the
// hatching and the narrow gaps of fine marks; two and three the gaps
// between dots that cover half to four fifths of a module of four to ten
// pixels (the gap between diagonal neighbours is the widest).
constexpr int kClosingRadii[] = {1, 2, 3};
// Dots are counted per cell of this many pixels; a cell whose 3 x 3
// neighbourhood holds this many is part of a cluster. The smallest symbol,
// 10 x 10, has about fifty dark modules; text and scratches seldom break
// into so many specks in so small a space.
constexpr int kCellPixels = 32;
constexpr int kMinClusterDots = 24;
// A cluster's crop reaches this many cells beyond its dense cells: the
// finder's outer dots and the quiet zone.
constexpr int kCropMarginCells = 3;
// Crops that cover more than this share of the image together are read as
// the whole image once: overlapping crops would close and trace the same
// pixels again.
constexpr double kWholeImageShare = 0.5;
// In a picture whose symbols read have modules of at least this many
// pixels, the closed crops are traced at half their resolution (a quarter
// of the marking and tracing, the dominant cost on grainy metal) and read
// at full: their finders' modules are still a few pixels there. Not in a
// crop about an unread region, which is small, and whose symbol is one
// the picture's own passes lost: halving may join it to its clutter.
constexpr float kMinHalvedModulePixels = 5.0f;
// Closed again with thin lines opened away (dmOpenThinDarkLines, radius of
// one input pixel) only at the radii from this one up: the dots those
// close are at least three pixels across and outlast the opening, while
// the finest marks' would not.
constexpr int kMinLinesOpenedRadius = 2;

// The crops (pixels of the bi-level image) about the clusters of the given
// dots: connected groups of dense cells, each grown by the margin.
std::vector<cv::Rect> clusterCrops(const std::vector<cv::Rect>& dots, cv::Size size) {
    std::vector<cv::Rect> crops;
    if (static_cast<int>(dots.size()) < kMinClusterDots) return crops;
    const int cellsX = (size.width + kCellPixels - 1) / kCellPixels;
    const int cellsY = (size.height + kCellPixels - 1) / kCellPixels;
    cv::Mat counts(cellsY + 2, cellsX + 2, CV_32S, cv::Scalar(0));  // a border of empty cells
    for (const cv::Rect& dot : dots) {
        const int cx = (dot.x + dot.width / 2) / kCellPixels, cy = (dot.y + dot.height / 2) / kCellPixels;
        ++counts.at<int>(cy + 1, cx + 1);
    }
    cv::Mat dense(cellsY, cellsX, CV_8UC1, cv::Scalar(0));
    bool any = false;
    for (int y = 0; y < cellsY; ++y) {
        for (int x = 0; x < cellsX; ++x) {
            int around = 0;
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) around += counts.at<int>(y + dy, x + dx);
            if (around >= kMinClusterDots && counts.at<int>(y + 1, x + 1) > 0) {
                dense.at<unsigned char>(y, x) = 255;
                any = true;
            }
        }
    }
    if (!any) return crops;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(dense, labels, stats, centroids, 8, CV_32S);
    const cv::Rect image(0, 0, size.width, size.height);
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT) - kCropMarginCells;
        const int y = stats.at<int>(i, cv::CC_STAT_TOP) - kCropMarginCells;
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH) + 2 * kCropMarginCells;
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT) + 2 * kCropMarginCells;
        crops.push_back(cv::Rect(x * kCellPixels, y * kCellPixels, w * kCellPixels, h * kCellPixels) & image);
    }
    return crops;
}

// The crops with every two that overlap joined into their bounding box,
// or the whole image when they cover much of it.
std::vector<cv::Rect> joinedCrops(std::vector<cv::Rect> crops, cv::Size size) {
    dmJoinOverlappingBoxes(&crops);
    double area = 0;
    for (const cv::Rect& crop : crops) area += crop.area();
    if (area > kWholeImageShare * size.area()) return {cv::Rect(0, 0, size.width, size.height)};
    return crops;
}

// A crop of an image, mapped to input pixels as the image is.
ScaledImage cropOf(const ScaledImage& image, const cv::Rect& crop, const cv::Mat& pixels) {
    ScaledImage out = image;
    out.gray = pixels;
    out.margin = 0;
    out.offset = dmToInputPixels(image, cv::Point2f(static_cast<float>(crop.x), static_cast<float>(crop.y)));
    return out;
}

// One way of closing a crop: the image or its negative, at one radius.
struct Closing {
    bool negative;
    int inputRadius;
};

// The crop of source closed at the radius and read as dark regions; true
// when that gave a symbol.
bool readClosedCrop(const ScaledImage& source, const cv::Rect& crop, int inputRadius, FittedReading* reading,
                    bool linesOpened = false) {
    // Pixels of its own: the image's are the caller's, and the negative's
    // serve the other crops. Kept per thread, as the binarization's buffers.
    thread_local cv::Mat pixels, opened;
    const int radius = std::max(1, static_cast<int>(std::lround(inputRadius * source.scale)));
    if (linesOpened) {
        dmOpenThinDarkLines(source.gray(crop), std::max(1, static_cast<int>(std::lround(source.scale))), &opened);
        dmCloseDarkDots(opened, radius, &pixels);
    } else {
        dmCloseDarkDots(source.gray(crop), radius, &pixels);
    }
    ScaledImage closed = cropOf(source, crop, pixels);
    closed.grownPixels = static_cast<float>(radius);
    const float module = dmSmallestModuleRead(*reading) * source.scale;
    ScaledImage halved;
    if (reading->scene == nullptr && module >= kMinHalvedModulePixels) {
        thread_local cv::Mat halvedPixels;
        cv::resize(pixels, halvedPixels, cv::Size(pixels.cols / 2, pixels.rows / 2), 0, 0, cv::INTER_AREA);
        halved = closed;
        halved.gray = halvedPixels;
        halved.scale = closed.scale * 0.5f;
        // Halved pixel i averages closed pixels 2 i and 2 i + 1.
        halved.offset = dmToInputPixels(closed, cv::Point2f(0.5f, 0.5f));
    }
    // Not read zoomed: modules small enough for that have gaps that no
    // closing radius would leave them light through. Corners are placed by
    // the timing modules at the first radius alone: every radius traces
    // the crop's clutter anew, and placing corners for all of it would
    // cost more than the rest of the reading.
    const size_t before = reading->outlines.size();
    dmReadClosedCrop(closed, reading, inputRadius == kClosingRadii[0], halved.gray.empty() ? nullptr : &halved);
    return reading->outlines.size() > before;
}

}  // namespace

namespace {

// The module (input pixels) of the reading's i-th symbol, from its
// outline's area; 0 for a shape without modules.
float moduleOf(const FittedReading& reading, size_t i) {
    const auto& c = reading.outlines[i];
    // The shoelace formula over the four corners.
    float twiceArea = 0;
    for (size_t k = 0; k < 4; ++k) twiceArea += c[k].x * c[(k + 1) % 4].y - c[(k + 1) % 4].x * c[k].y;
    const SymbolShape& shape = reading.shapes[i];
    const float modules = static_cast<float>(shape.rows) * static_cast<float>(shape.cols);
    return modules > 0 ? std::sqrt(0.5f * std::abs(twiceArea) / modules) : 0.0f;
}

}  // namespace

float dmLargestModuleRead(const FittedReading& reading) {
    float largest = 0;
    for (size_t i = 0; i < reading.outlines.size(); ++i) largest = std::max(largest, moduleOf(reading, i));
    return largest;
}

float dmSmallestModuleRead(const FittedReading& reading) {
    float smallest = 0;
    for (const FittedReading* r : {&reading, reading.scene}) {
        if (r == nullptr) continue;
        for (size_t i = 0; i < r->outlines.size(); ++i) {
            const float module = moduleOf(*r, i);
            if (module > 0 && (smallest == 0 || module < smallest)) smallest = module;
        }
    }
    return smallest;
}

void dmCloseDarkDots(const cv::Mat& gray, int radius, cv::Mat* closed) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    // Pixels beyond the image's (or the crop's) edge take no part: the
    // border value of an erosion is the largest there is.
    cv::erode(gray, *closed, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
}

std::vector<cv::Rect> dmDotClusters(const std::vector<cv::Rect>& dots, cv::Size size) {
    return clusterCrops(dots, size);
}

void dmJoinOverlappingBoxes(std::vector<cv::Rect>* boxes) {
    std::vector<cv::Rect>& b = *boxes;
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < b.size() && !joined; ++i)
            for (size_t j = i + 1; j < b.size() && !joined; ++j) {
                if ((b[i] & b[j]).empty()) continue;
                b[i] |= b[j];
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
    }
}

bool dmDotCropsCoverImage(const std::vector<cv::Rect>& crops, cv::Size size) {
    if (crops.empty()) return false;
    const std::vector<cv::Rect> joined = joinedCrops(crops, size);
    return joined.size() == 1 && joined[0] == cv::Rect(0, 0, size.width, size.height);
}

void dmReadClosedDots(const ScaledImage& scaled, Negative* negative, const std::vector<cv::Rect>& crops,
                      FittedReading* reading) {
    if (crops.empty()) return;
    // The image before its negative, smallest radius first. Where symbols
    // were read already, the scene's marks show their polarity: the dots
    // are closed as those read were printed (a mark of dots light on dark
    // among dark ones, or the other way, is not looked for).
    bool polarities[2] = {reading->shapes.empty(), reading->shapes.empty()};
    for (const SymbolShape& shape : reading->shapes) polarities[shape.inverted ? 1 : 0] = true;
    polarities[1] = polarities[1] && reading->readNegative;
    // For the same reason their modules are about the size of those read:
    // a radius whose closing spans a whole module of the largest of them
    // closes its light modules away, and is not tried.
    const float module = std::max(dmLargestModuleRead(*reading), reading->sceneModule);
    std::vector<Closing> closings;
    for (const bool inNegative : {false, true})
        for (const int inputRadius : kClosingRadii)
            if (polarities[inNegative ? 1 : 0] && !(module > 0 && module <= 2.0f * static_cast<float>(inputRadius)))
                closings.push_back({inNegative, inputRadius});
    // For the same reason again their sizes: corners are placed only for
    // the sizes read (the scene's, in a crop), while these closings last.
    // And their finders' bars are not far wider than those symbols' modules.
    const std::vector<SymbolShape>* placedBefore = reading->placedShapes;
    const float ceilingBefore = reading->moduleCeiling;
    if (placedBefore == nullptr && !reading->shapes.empty()) reading->placedShapes = &reading->shapes;
    if (ceilingBefore == 0 && !reading->shapes.empty())
        reading->moduleCeiling = kDmAlikeModuleRatio * dmLargestModuleRead(*reading);
    struct Restore {
        FittedReading* reading;
        const std::vector<SymbolShape>* shapes;
        float ceiling;
        ~Restore() {
            reading->placedShapes = shapes;
            reading->moduleCeiling = ceiling;
        }
    } restore{reading, placedBefore, ceilingBefore};
    for (const cv::Rect& crop : joinedCrops(crops, scaled.gray.size())) {
        for (size_t i = 0; i < closings.size(); ++i) {
            if (reading->full()) return;
            const Closing closing = closings[i];
            const ScaledImage& source = closing.negative ? negative->image() : scaled;
            if (!readClosedCrop(source, crop, closing.inputRadius, reading)) continue;
            // The marks of one scene are made alike (one marker, one
            // setting): the closing that read one reads the others beside
            // it, so the crop is done, and the next crop tries that
            // closing first. The other closings would trace the whole
            // crop's clutter again, on a textured scene most of the image.
            std::rotate(closings.begin(), closings.begin() + static_cast<long>(i),
                        closings.begin() + static_cast<long>(i) + 1);
            break;
        }
    }
    // Scratches and the streaks of grain, thinner than a dot, join the
    // closed bars of a mark on textured metal to themselves: where no
    // closing read anything, the crops are closed again with those lines
    // opened away first, at the radii that close the gaps of dots large
    // enough to outlast the opening.
    if (!reading->outlines.empty()) return;
    for (const cv::Rect& crop : joinedCrops(crops, scaled.gray.size()))
        for (const Closing& closing : closings) {
            if (!reading->outlines.empty()) return;
            if (closing.inputRadius < kMinLinesOpenedRadius) continue;
            const ScaledImage& source = closing.negative ? negative->image() : scaled;
            readClosedCrop(source, crop, closing.inputRadius, reading, true);
        }
}
