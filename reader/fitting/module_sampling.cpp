// Module sampling: the gray value at each module centre of the grid, and
// thresholds taken from the symbol's own modules rather than the frame's.
// The finder and the timing patterns are known modules: the dark ones and
// the light ones each give a level that may change across the symbol
// (uneven light), fitted as a plane; the threshold is midway between the
// planes. Another threshold splits all module values into two groups. The
// last follows light that changes faster than a plane (a glare on the
// symbol): each module against the darkest and lightest of its neighbours.
#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Each module is read at its centre and at four points this share of a
// module away, so that one noisy pixel does not decide it.
constexpr float kSpreadModules = 0.2f;
// Rounds of the two-means split.
constexpr int kClusterRounds = 6;
// The neighbourhoods of the local threshold, in modules on each side of
// the module: the nearest first, a wider one where the nearest show too
// little contrast (all of one colour), and the symbol's own split where
// that one does too.
constexpr int kLocalReach = 1, kWideLocalReach = 2;
// A neighbourhood shows contrast when its darkest and lightest modules lie
// at least this share of the symbol's spread of values apart: glare
// flattens the modules under it, sensor noise spreads a patch of one
// colour much less.
constexpr float kMinLocalContrastShare = 0.2f;
// The symbol's spread: between these quantiles of its module values.
constexpr float kSpreadLowQuantile = 0.05f, kSpreadHighQuantile = 0.95f;

// Least-squares plane a + b u + c v through (u, v, value) samples.
// The normal equations' sums are kept one by one (a symbol's border adds
// hundreds of samples, and a 3 x 3 product per sample costs more than the
// solve).
struct PlaneFit {
    double n = 0, su = 0, sv = 0, suu = 0, suv = 0, svv = 0;
    cv::Vec3d right = cv::Vec3d(0, 0, 0);
    int count = 0;
    void add(double u, double v, double value) {
        n += 1;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
        svv += v * v;
        right[0] += value;
        right[1] += u * value;
        right[2] += v * value;
        ++count;
    }
    // Falls back to the mean level when the samples do not span a plane.
    cv::Vec3d solve() const {
        cv::Vec3d plane(0, 0, 0);
        if (count == 0) return plane;
        const cv::Matx33d normal(n, su, sv, su, suu, suv, sv, suv, svv);
        if (!cv::solve(normal, right, plane, cv::DECOMP_SVD) || !std::isfinite(plane[0])) {
            plane = cv::Vec3d(right[0] / count, 0, 0);
        }
        return plane;
    }
};

// The level that splits values into two groups best (two-means), starting
// from `level`.
float clusterLevel(const std::vector<float>& values, float level) {
    for (int round = 0; round < kClusterRounds; ++round) {
        double low = 0, high = 0;
        int lowCount = 0, highCount = 0;
        for (float value : values) {
            if (value < level) {
                low += value;
                ++lowCount;
            } else {
                high += value;
                ++highCount;
            }
        }
        if (lowCount == 0 || highCount == 0) break;
        level = static_cast<float>(0.5 * (low / lowCount + high / highCount));
    }
    return level;
}

// Whether the module at (r, c) is part of the finder or the timing
// patterns, and if so whether it is dark.
bool knownModule(int r, int c, int rows, int cols, bool* dark) {
    if (c == 0 || r == rows - 1) {
        *dark = true;
        return true;
    }
    if (r == 0) {
        *dark = c % 2 == 0;
        return true;
    }
    if (c == cols - 1) {
        *dark = (rows - 1 - r) % 2 == 0;
        return true;
    }
    return false;
}

}  // namespace

cv::Matx33d dmUnitSquareMap(const cv::Point2f corners[4]) {
    // The unit square's corners go to the outline's in order; solved in
    // closed form rather than as a general eight-unknown system, since
    // placing corners scores hundreds of outlines per symbol.
    const double x0 = corners[0].x, y0 = corners[0].y, x1 = corners[1].x, y1 = corners[1].y;
    const double x2 = corners[2].x, y2 = corners[2].y, x3 = corners[3].x, y3 = corners[3].y;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (!(std::abs(den) > 0) || !std::isfinite(den)) {
        // Three corners in a line: no map, and the general solver says so
        // its own way (as it always did here).
        const cv::Point2f unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        return cv::Matx33d(cv::getPerspectiveTransform(unit, corners));
    }
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    return cv::Matx33d(x1 - x0 + g * x1, x3 - x0 + h * x3, x0,  //
                       y1 - y0 + g * y1, y3 - y0 + h * y3, y0,  //
                       g, h, 1.0);
}

SymbolGrid dmEvenGrid(const cv::Point2f corners[4], int rows, int cols) {
    SymbolGrid grid;
    grid.homography = dmUnitSquareMap(corners);
    grid.rows = rows;
    grid.cols = cols;
    grid.colCentres.resize(static_cast<size_t>(cols));
    grid.rowCentres.resize(static_cast<size_t>(rows));
    for (int c = 0; c < cols; ++c) grid.colCentres[static_cast<size_t>(c)] = (static_cast<float>(c) + 0.5f) / static_cast<float>(cols);
    for (int r = 0; r < rows; ++r) grid.rowCentres[static_cast<size_t>(r)] = (static_cast<float>(r) + 0.5f) / static_cast<float>(rows);
    return grid;
}

cv::Point2f dmGridPoint(const SymbolGrid& grid, float u, float v) { return dmUnitSquarePoint(grid.homography, u, v); }

cv::Point2f dmUnitSquarePoint(const cv::Matx33d& h, float u, float v) {
    const double w = h(2, 0) * u + h(2, 1) * v + h(2, 2);
    const double x = (h(0, 0) * u + h(0, 1) * v + h(0, 2)) / w;
    const double y = (h(1, 0) * u + h(1, 1) * v + h(1, 2)) / w;
    return cv::Point2f(static_cast<float>(x), static_cast<float>(y));
}

bool dmGridPartInside(const SymbolGrid& grid, const cv::Point2f* points, int count, cv::Size image) {
    // w is affine in (u, v): positive at the points, it is positive over
    // their hull, whose image is then the hull of theirs.
    const cv::Matx33d& h = grid.homography;
    const double maxX = image.width - 2.0, maxY = image.height - 2.0;
    for (int i = 0; i < count; ++i) {
        const double u = points[i].x, v = points[i].y;
        const double w = h(2, 0) * u + h(2, 1) * v + h(2, 2);
        if (!(w > 0)) return false;
        const double x = (h(0, 0) * u + h(0, 1) * v + h(0, 2)) / w;
        const double y = (h(1, 0) * u + h(1, 1) * v + h(1, 2)) / w;
        if (!(x >= 1.0 && y >= 1.0 && x <= maxX && y <= maxY)) return false;
    }
    return true;
}

void dmSampleModules(const cv::Mat& gray, const SymbolGrid& grid, std::vector<float>* values, bool quick) {
    values->resize(static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.cols));
    const float du = kSpreadModules / static_cast<float>(grid.cols);
    const float dv = kSpreadModules / static_cast<float>(grid.rows);
    // The map's terms in u and in v, once per column and row for each of
    // the three positions read across it (the centre and either side): each
    // point is then the same sums and quotients that dmGridPoint forms, at
    // a fraction of the products.
    const cv::Matx33d& h = grid.homography;
    struct Terms {
        double x, y, w;
    };
    auto termsOf = [&](int column, float t) {
        return column == 0 ? Terms{h(0, 0) * t, h(1, 0) * t, h(2, 0) * t} : Terms{h(0, 1) * t, h(1, 1) * t, h(2, 1) * t};
    };
    thread_local std::vector<std::array<Terms, 3>> colTerms, rowTerms;
    colTerms.resize(static_cast<size_t>(grid.cols));
    rowTerms.resize(static_cast<size_t>(grid.rows));
    for (int c = 0; c < grid.cols; ++c) {
        const float u = grid.colCentres[static_cast<size_t>(c)];
        colTerms[static_cast<size_t>(c)] = {termsOf(0, u), termsOf(0, u + -du), termsOf(0, u + du)};
    }
    for (int r = 0; r < grid.rows; ++r) {
        const float v = grid.rowCentres[static_cast<size_t>(r)];
        rowTerms[static_cast<size_t>(r)] = {termsOf(1, v), termsOf(1, v + -dv), termsOf(1, v + dv)};
    }
    // The five points of a module: (column position, row position).
    constexpr int kPoints[5][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}};
    // Where every point read lies a pixel or more inside the image, its
    // four pixels are read without the clamping at the borders: the
    // positions read span a rectangle of the unit square.
    bool inside = false;
    if (grid.cols > 0 && grid.rows > 0) {
        const auto [firstU, lastU] = std::minmax_element(grid.colCentres.begin(), grid.colCentres.end());
        const auto [firstV, lastV] = std::minmax_element(grid.rowCentres.begin(), grid.rowCentres.end());
        const float u0 = *firstU + -du, u1 = *lastU + du, v0 = *firstV + -dv, v1 = *lastV + dv;
        const cv::Point2f span[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        inside = dmGridPartInside(grid, span, 4, gray.size());
    }
    for (int r = 0; r < grid.rows; ++r) {
        const std::array<Terms, 3>& vt = rowTerms[static_cast<size_t>(r)];
        for (int c = 0; c < grid.cols; ++c) {
            const std::array<Terms, 3>& ut = colTerms[static_cast<size_t>(c)];
            float sum = 0;
            const int points = quick ? 1 : 5;
            for (int p = 0; p < points; ++p) {
                const int* k = kPoints[p];
                const Terms& a = ut[static_cast<size_t>(k[0])];
                const Terms& b = vt[static_cast<size_t>(k[1])];
                const double w = a.w + b.w + h(2, 2);
                const double x = (a.x + b.x + h(0, 2)) / w;
                const double y = (a.y + b.y + h(1, 2)) / w;
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                sum += inside ? dmGrayInside(gray, fx, fy) : dmGrayAt(gray, fx, fy);
            }
            (*values)[static_cast<size_t>(r * grid.cols + c)] = sum / static_cast<float>(points);
        }
    }
}

void dmThresholdByBorder(const SymbolGrid& grid, const std::vector<float>& values,
                         std::vector<unsigned char>* matrix) {
    PlaneFit dark, light;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            bool isDark = false;
            if (!knownModule(r, c, grid.rows, grid.cols, &isDark)) continue;
            const double u = grid.colCentres[static_cast<size_t>(c)], v = grid.rowCentres[static_cast<size_t>(r)];
            (isDark ? dark : light).add(u, v, values[static_cast<size_t>(r * grid.cols + c)]);
        }
    const cv::Vec3d d = dark.solve(), l = light.solve();
    matrix->resize(values.size());
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const double u = grid.colCentres[static_cast<size_t>(c)], v = grid.rowCentres[static_cast<size_t>(r)];
            const double level = 0.5 * (d[0] + l[0] + (d[1] + l[1]) * u + (d[2] + l[2]) * v);
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            (*matrix)[i] = values[i] < level ? 1 : 0;
        }
}

void dmThresholdByClusters(const SymbolGrid& grid, const std::vector<float>& values,
                           std::vector<unsigned char>* matrix) {
    double darkSum = 0, lightSum = 0;
    int darkCount = 0, lightCount = 0;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            bool isDark = false;
            if (!knownModule(r, c, grid.rows, grid.cols, &isDark)) continue;
            const float value = values[static_cast<size_t>(r * grid.cols + c)];
            (isDark ? darkSum : lightSum) += value;
            ++(isDark ? darkCount : lightCount);
        }
    const float start = static_cast<float>(0.5 * (darkSum / std::max(1, darkCount) + lightSum / std::max(1, lightCount)));
    const float level = clusterLevel(values, start);
    matrix->resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) (*matrix)[i] = values[i] < level ? 1 : 0;
}

void dmNeighbourhoodRange(const cv::Mat& values, int reach, cv::Mat* low, cv::Mat* high) {
    // A row pass then a column pass over the window clipped to the grid:
    // the same as eroding and dilating with a replicated border, without
    // the filter set-up that dominates on a grid of a few hundred modules.
    const int rows = values.rows, cols = values.cols;
    cv::Mat rowLow(rows, cols, CV_32F), rowHigh(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r) {
        const float* in = values.ptr<float>(r);
        float* lo = rowLow.ptr<float>(r);
        float* hi = rowHigh.ptr<float>(r);
        for (int c = 0; c < cols; ++c) {
            float a = in[c], b = in[c];
            for (int k = std::max(0, c - reach); k <= std::min(cols - 1, c + reach); ++k) {
                a = std::min(a, in[k]);
                b = std::max(b, in[k]);
            }
            lo[c] = a;
            hi[c] = b;
        }
    }
    low->create(rows, cols, CV_32F);
    high->create(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r) {
        float* lo = low->ptr<float>(r);
        float* hi = high->ptr<float>(r);
        for (int c = 0; c < cols; ++c) {
            lo[c] = rowLow.at<float>(r, c);
            hi[c] = rowHigh.at<float>(r, c);
        }
        for (int k = std::max(0, r - reach); k <= std::min(rows - 1, r + reach); ++k) {
            const float* kl = rowLow.ptr<float>(k);
            const float* kh = rowHigh.ptr<float>(k);
            for (int c = 0; c < cols; ++c) {
                lo[c] = std::min(lo[c], kl[c]);
                hi[c] = std::max(hi[c], kh[c]);
            }
        }
    }
}

void dmThresholdLocally(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                        std::vector<unsigned char>* shown, float* contrast) {
    const size_t n = values.size();
    matrix->resize(n);
    if (shown) shown->assign(n, 0);
    if (contrast) *contrast = 0;
    if (n == 0) return;
    std::vector<float> sorted(values);
    const auto quantile = [&](float q) {
        auto at = sorted.begin() + static_cast<std::ptrdiff_t>(q * static_cast<float>(n - 1));
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    };
    const float spreadLow = quantile(kSpreadLowQuantile), spreadHigh = quantile(kSpreadHighQuantile);
    if (contrast) *contrast = spreadHigh - spreadLow;
    const float minContrast = kMinLocalContrastShare * (spreadHigh - spreadLow);
    const float symbolLevel = clusterLevel(values, 0.5f * (spreadLow + spreadHigh));
    const cv::Mat grid2d(grid.rows, grid.cols, CV_32F, const_cast<float*>(values.data()));
    cv::Mat low, high, wideLow, wideHigh;
    dmNeighbourhoodRange(grid2d, kLocalReach, &low, &high);
    dmNeighbourhoodRange(grid2d, kWideLocalReach, &wideLow, &wideHigh);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            float level = symbolLevel;
            bool contrasted = true;
            if (high.at<float>(r, c) - low.at<float>(r, c) >= minContrast)
                level = 0.5f * (low.at<float>(r, c) + high.at<float>(r, c));
            else if (wideHigh.at<float>(r, c) - wideLow.at<float>(r, c) >= minContrast)
                level = 0.5f * (wideLow.at<float>(r, c) + wideHigh.at<float>(r, c));
            else
                contrasted = false;
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            (*matrix)[i] = values[i] < level ? 1 : 0;
            if (shown) (*shown)[i] = contrasted ? 1 : 0;
        }
}
