// Thresholding under glare: a hot spot adds light that clips the light
// modules at the sensor's limit first, so about its saturated core the dark
// modules still show, but only a few tens of gray levels below their clipped
// neighbours: far less than the symbol's contrast elsewhere, which the local
// threshold asks of a neighbourhood. Here a neighbourhood shows contrast when
// its colours lie apart by several times the symbol's noise (from second
// differences of neighbouring modules of one colour, which leave a glare's
// slope out), and each module is then judged against the dark and the light
// level at its own place, each a plane through its colour's modules about
// it, refined over a few rounds; the level lies nearer the colour whose
// modules vary less about their plane (a clipped colour hardly varies).
// Modules whose nearest neighbours show no contrast (both colours clipped)
// are unreadable; those where only wider ones do are doubtful, and so are
// those near their level, as a share of the contrast there. Beside the
// unreadable ones, the clipped zone's edge and halo may be taken as
// unreadable too.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A neighbourhood shows contrast where its colours lie this many times the
// noise apart: module values are means over a few pixels, and among 25
// samples of one colour the extremes stay within about four noise spreads.
constexpr float kMinContrastNoises = 5.0f;
// ... and never less than this many gray levels (a symbol rendered without
// noise still has rounding).
constexpr float kMinContrastGray = 6.0f;
// The median absolute second difference of three samples is this many
// times their spread (0.6745 sqrt 6, for normal noise).
constexpr float kMedianSecondDifferencePerSpread = 1.652f;
// Neighbourhoods, in modules on each side: the wider one first, then the
// nearest, whose call stands where it shows contrast.
constexpr int kNearReach = 1, kWideReach = 2;
// Rounds of judging each module against its colours' local planes.
constexpr int kPlaneRounds = 3;

// The spread of module values within one colour: from the second
// differences along rows and columns of three neighbouring modules the
// first thresholding calls alike, which a glare's slope leaves out.
float moduleNoise(const SymbolGrid& grid, const std::vector<float>& values, const std::vector<unsigned char>& matrix) {
    std::vector<float> differences;
    differences.reserve(values.size() * 2);
    const size_t across = 1, down = static_cast<size_t>(grid.cols);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            if (c > 0 && c + 1 < grid.cols && matrix[i - across] == matrix[i] && matrix[i + across] == matrix[i])
                differences.push_back(std::fabs(values[i - across] - 2 * values[i] + values[i + across]));
            if (r > 0 && r + 1 < grid.rows && matrix[i - down] == matrix[i] && matrix[i + down] == matrix[i])
                differences.push_back(std::fabs(values[i - down] - 2 * values[i] + values[i + down]));
        }
    if (differences.empty()) return 0;
    auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
    std::nth_element(differences.begin(), middle, differences.end());
    return *middle / kMedianSecondDifferencePerSpread;
}

// The doubts with the clipped zone's edge taken in: a module beside one
// that shows no contrast (both colours clipped there), whose value lies
// within the contrast a neighbourhood needs of that module's, cannot be
// told from it. The glare fades over a module or two, so a dark module at
// the zone's edge may be clipped with the light ones about it while its
// neighbours farther out still show the contrast that judged it.
void clippedEdgeDoubts(const SymbolGrid& grid, const std::vector<float>& values, const std::vector<float>& doubts,
                       float minContrast, std::vector<float>* edgeDoubts) {
    *edgeDoubts = doubts;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            if (doubts[i] < 0) continue;
            bool beside = false;
            for (int rr = std::max(0, r - 1); rr <= std::min(grid.rows - 1, r + 1) && !beside; ++rr)
                for (int cc = std::max(0, c - 1); cc <= std::min(grid.cols - 1, c + 1) && !beside; ++cc) {
                    const size_t k = static_cast<size_t>(rr * grid.cols + cc);
                    beside = doubts[k] < 0 && std::fabs(values[k] - values[i]) < minContrast;
                }
            if (beside) (*edgeDoubts)[i] = -1.0f;
        }
}

// The doubts with the clipped zone's halo taken in too: beside the zone the
// glare still lifts the dark colour to the sensor's limit where the light
// one was clipped long before, so a module there at the limit may be of
// either colour, whatever the planes about it say. The limit is the
// extreme value of the grid on the side the zone's modules lie on (light
// for dark marks; dark in the negative of light ones); modules of the
// other colour there were left below it and stand. The outer modules are
// left read: the finder and timing patterns there are what tells a grid
// on the symbol from one off it.
void clippedHaloDoubts(const SymbolGrid& grid, const std::vector<float>& values, const std::vector<float>& edgeDoubts,
                       float minContrast, std::vector<float>* haloDoubts) {
    *haloDoubts = edgeDoubts;
    double zoneSum = 0, sum = 0;
    int zone = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        sum += values[i];
        if (edgeDoubts[i] < 0) {
            zoneSum += values[i];
            ++zone;
        }
    }
    if (zone == 0 || static_cast<size_t>(zone) == values.size()) return;
    const bool lightZone = zoneSum / zone > sum / static_cast<double>(values.size());
    const float limit = lightZone ? *std::max_element(values.begin(), values.end())
                                  : *std::min_element(values.begin(), values.end());
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            if (edgeDoubts[i] < 0 || std::fabs(values[i] - limit) >= minContrast) continue;
            if (r == 0 || c == 0 || r + 1 == grid.rows || c + 1 == grid.cols) continue;
            bool beside = false;
            for (int rr = std::max(0, r - 1); rr <= std::min(grid.rows - 1, r + 1) && !beside; ++rr)
                for (int cc = std::max(0, c - 1); cc <= std::min(grid.cols - 1, c + 1) && !beside; ++cc)
                    beside = edgeDoubts[static_cast<size_t>(rr * grid.cols + cc)] < 0;
            if (beside) (*haloDoubts)[i] = -1.0f;
        }
}

}  // namespace

void dmThresholdUnderGlare(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                           std::vector<float>* doubts, const LocalThresholding* local, std::vector<float>* edgeDoubts,
                           std::vector<float>* haloDoubts) {
    const size_t n = values.size();
    matrix->assign(n, 0);
    if (doubts) doubts->assign(n, -1.0f);
    if (edgeDoubts) edgeDoubts->assign(n, -1.0f);
    if (haloDoubts) haloDoubts->assign(n, -1.0f);
    if (n == 0 || static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.cols) != n) return;
    std::vector<unsigned char> first;
    float spread = 0;
    if (local) {
        first = local->matrix;
        spread = local->contrast;
    } else {
        dmThresholdLocally(grid, values, &first, nullptr, &spread);
    }
    if (!(spread > 0)) return;
    const float noise = moduleNoise(grid, values, first);
    const float minContrast = std::max(kMinContrastGray, kMinContrastNoises * noise);
    // First each module midway between the darkest and lightest about it,
    // where they show contrast; the others keep the local threshold's call.
    const cv::Mat grid2d(grid.rows, grid.cols, CV_32F, const_cast<float*>(values.data()));
    // 2 where the nearest modules show contrast, 1 where only wider ones do.
    std::vector<unsigned char> shown(n, 0);
    *matrix = first;
    for (int reach : {kWideReach, kNearReach}) {
        cv::Mat low, high;
        dmNeighbourhoodRange(grid2d, reach, &low, &high);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.cols; ++c) {
                const float lo = low.at<float>(r, c), hi = high.at<float>(r, c);
                if (hi - lo < minContrast) continue;
                const size_t i = static_cast<size_t>(r * grid.cols + c);
                shown[i] = reach == kNearReach ? 2 : 1;
                (*matrix)[i] = values[i] < 0.5f * (lo + hi) ? 1 : 0;
            }
    }
    // Then against each colour's plane about the module, over a few rounds:
    // a glare's slope lifts a dark module on its bright side above the
    // midpoint of the extremes about it, but not above its own colour's
    // level there.
    // After the first round a module is judged again only where some module
    // about it changed colour: otherwise its planes, and its call, are as
    // they were.
    std::vector<float> distance(n, -1.0f);
    std::vector<unsigned char> stale(n, 1);
    for (int round = 0; round < kPlaneRounds; ++round) {
        const std::vector<unsigned char> previous(*matrix);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.cols; ++c) {
                const size_t i = static_cast<size_t>(r * grid.cols + c);
                if (!shown[i] || !stale[i]) continue;
                LocalPlane planes[2];
                for (int dr = -kWideReach; dr <= kWideReach; ++dr)
                    for (int dc = -kWideReach; dc <= kWideReach; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        if (rr < 0 || cc < 0 || rr >= grid.rows || cc >= grid.cols || (dr == 0 && dc == 0)) continue;
                        const size_t k = static_cast<size_t>(rr * grid.cols + cc);
                        planes[previous[k]].add(static_cast<float>(dc), static_cast<float>(dr), values[k]);
                    }
                float dark = 0, light = 0, darkSpread = 0, lightSpread = 0;
                if (!planes[1].levelAtCentre(&dark, &darkSpread) || !planes[0].levelAtCentre(&light, &lightSpread))
                    continue;
                if (light - dark < minContrast) continue;
                // Where one colour is clipped its modules hardly vary, and
                // the level lies nearer to it: as many of each colour's
                // spreads from either level.
                darkSpread = std::max(darkSpread, noise);
                lightSpread = std::max(lightSpread, noise);
                const float level = (dark * lightSpread + light * darkSpread) / (darkSpread + lightSpread);
                (*matrix)[i] = values[i] < level ? 1 : 0;
                // Where only the wider neighbourhood shows contrast the
                // module may lie in a clipped patch whose edge the planes
                // reach: doubtful, though not unreadable.
                distance[i] = shown[i] == 2 ? std::fabs(values[i] - level) / (light - dark) : 0.0f;
            }
        if (*matrix == previous) break;
        std::fill(stale.begin(), stale.end(), 0);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.cols; ++c) {
                if ((*matrix)[static_cast<size_t>(r * grid.cols + c)] ==
                    previous[static_cast<size_t>(r * grid.cols + c)])
                    continue;
                for (int rr = std::max(0, r - kWideReach); rr <= std::min(grid.rows - 1, r + kWideReach); ++rr)
                    for (int cc = std::max(0, c - kWideReach); cc <= std::min(grid.cols - 1, c + kWideReach); ++cc)
                        if (rr != r || cc != c) stale[static_cast<size_t>(rr * grid.cols + cc)] = 1;
            }
    }
    std::vector<float> edge;
    if (edgeDoubts || haloDoubts) clippedEdgeDoubts(grid, values, distance, minContrast, &edge);
    if (haloDoubts) clippedHaloDoubts(grid, values, edge, minContrast, haloDoubts);
    if (edgeDoubts) *edgeDoubts = std::move(edge);
    if (doubts) *doubts = distance;
}
