// Marked regions: marked pixels that touch, also diagonally, make one
// region, whatever the order in which their runs join (a region that forks
// and closes again, a staircase); the row ends span the region's hull; the
// holes are the unmarked parts closed off side by side (a diagonal step of
// marked pixels closes them), not those that reach the image's edge or leak
// out through a gap; runs of either kind end wherever they fall within a
// word of 64 pixels, the row's last included.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A bi-level image drawn from rows of text: '#' marked (255), '.' not.
cv::Mat drawn(const std::vector<std::string>& rows) {
    cv::Mat image(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#') image.at<unsigned char>(y, x) = 255;
    return image;
}

std::vector<cv::Rect> boxesOf(const std::vector<MarkedRegion>& regions) {
    std::vector<cv::Rect> boxes;
    for (const MarkedRegion& r : regions) boxes.push_back(r.box);
    return boxes;
}

TEST(MarkedRegions, PixelsThatTouchMakeOneRegionInRasterOrder) {
    const struct {
        const char* name;
        std::vector<std::string> rows;
        std::vector<cv::Rect> boxes;
    } cases[] = {
        {"diagonal steps join", {"#....", ".#...", "..#..", "...##"}, {{0, 0, 5, 4}}},
        {"a fork that closes below", {"#...#", "#...#", "#####"}, {{0, 0, 5, 3}}},
        {"a staircase joined last", {"...#.#", "..#..#", ".#...#", "#....#", "######"}, {{0, 0, 6, 5}}},
        {"apart by one column", {"#.#", "#.#"}, {{0, 0, 1, 2}, {2, 0, 1, 2}}},
        {"nested in a ring", {"#####", "#...#", "#.#.#", "#...#", "#####"}, {{0, 0, 5, 5}, {2, 2, 1, 1}}},
        {"first pixel decides the order", {"....#", "#...#", "#...."}, {{4, 0, 1, 2}, {0, 1, 1, 2}}},
        {"nothing marked", {"...", "..."}, {}},
    };
    for (const auto& c : cases) {
        std::vector<MarkedRegion> regions;
        dmFindMarkedRegions(drawn(c.rows), 1, &regions);
        EXPECT_EQ(boxesOf(regions), c.boxes) << c.name;
    }
}

TEST(MarkedRegions, RowEndsSpanTheHullAndSmallRegionsAreLeftOut) {
    // A rotated square with a notch, among specks smaller than the limit.
    cv::Mat image(120, 160, CV_8UC1, cv::Scalar(0));
    const cv::RotatedRect square({80, 60}, {60, 60}, 30);
    cv::Point2f corners[4];
    square.points(corners);
    std::vector<cv::Point> polygon(corners, corners + 4);
    cv::fillConvexPoly(image, polygon, cv::Scalar(255));
    cv::circle(image, {80, 60}, 12, cv::Scalar(0), cv::FILLED);
    std::vector<cv::Point> all, fromEnds, hullOfAll;
    cv::findNonZero(image, all);
    cv::convexHull(all, hullOfAll);
    cv::rectangle(image, cv::Rect(5, 5, 4, 4), cv::Scalar(255), cv::FILLED);
    cv::rectangle(image, cv::Rect(150, 100, 3, 15), cv::Scalar(255), cv::FILLED);

    std::vector<MarkedRegion> regions;
    dmFindMarkedRegions(image, 10, &regions);
    ASSERT_EQ(regions.size(), 1u);
    cv::convexHull(regions[0].rowEnds, fromEnds);
    std::sort(hullOfAll.begin(), hullOfAll.end(), [](auto a, auto b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::sort(fromEnds.begin(), fromEnds.end(), [](auto a, auto b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    EXPECT_EQ(fromEnds, hullOfAll);
    EXPECT_EQ(regions[0].box, cv::boundingRect(all));
    // Two ends per row but on a lone pixel's row.
    EXPECT_LE(regions[0].rowEnds.size(), 2u * static_cast<size_t>(regions[0].box.height));
}

TEST(MarkedRegions, HolesAreClosedSideBySideAndAwayFromTheEdge) {
    const struct {
        const char* name;
        std::vector<std::string> rows;
        std::vector<cv::Rect> boxes;  // with the ring of marked pixels about the hole
    } cases[] = {
        {"a ring", {"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"}, {{1, 1, 4, 4}}},
        {"closed by a diagonal step", {"......", ".###..", ".#..#.", ".#..#.", ".####.", "......"}, {{1, 1, 4, 4}}},
        {"a gap at the side leaks", {"......", ".##.#.", ".#..#.", ".#..#.", ".####.", "......"}, {}},
        {"open to the edge", {"####", "#..#", "#..#", "#..."}, {}},
        {"two in one region", {"#######", "#.#...#", "#.#...#", "#######"}, {{0, 0, 3, 4}, {2, 0, 5, 4}}},
        {"a region in a hole has none", {"#####", "#...#", "#.#.#", "#...#", "#####"}, {{0, 0, 5, 5}}},
    };
    for (const auto& c : cases) {
        std::vector<MarkedRegion> holes;
        dmFindHoles(drawn(c.rows), 1, &holes);
        EXPECT_EQ(boxesOf(holes), c.boxes) << c.name;
        // The outline's corners are marked pixels about the hole.
        const cv::Mat image = drawn(c.rows);
        for (const MarkedRegion& hole : holes) {
            std::vector<cv::Point> hull;
            cv::convexHull(hole.rowEnds, hull);
            for (const cv::Point& p : hull) EXPECT_EQ(image.at<unsigned char>(p), 255) << c.name << " " << p;
        }
    }
}

TEST(MarkedRegions, RunsEndWhereverTheyFallWithinAWord) {
    // Long runs of each kind, their ends at every offset of an 8-byte word,
    // across 64-pixel words and up to the last column of a row whose width
    // is no multiple of 64: each run is its own region.
    for (int width : {128, 100}) {
        for (int start = 0; start < 40; ++start) {
            for (int wanted : {1, 7, 8, 9, 31, 33, 64, width}) {
                const int length = std::min(wanted, width - start);
                cv::Mat image(3, width, CV_8UC1, cv::Scalar(0));
                image(cv::Rect(start, 1, length, 1)).setTo(255);
                std::vector<MarkedRegion> regions;
                dmFindMarkedRegions(image, 1, &regions);
                ASSERT_EQ(regions.size(), 1u) << width << ": " << start << "+" << length;
                EXPECT_EQ(regions[0].box, cv::Rect(start, 1, length, 1)) << width << ": " << start << "+" << length;
            }
        }
    }
}

}  // namespace
