// Unreadable modules: where glare burns a symbol out, or its light falls off
// within a module or two, some modules cannot be told dark or light. Each
// module is first thresholded against the darkest and lightest modules
// about it, then against the dark and the light level at the module itself
// (each a plane through its colour's modules about it, which follows the
// slope of a glare). It is doubtful where no neighbourhood about it shows
// the symbol's contrast (both colours saturated, or flattened to one level),
// and the more doubtful the nearer its value lies to its level. The decoder
// takes the codewords holding the doubtful modules as erasures, which cost
// one check codeword each where a wrong guess costs two.
#include <cmath>
#include <vector>

#include "reader/fitting/fitting_internal.h"

namespace {

// A module's colour planes are fitted through the modules this many on
// each side of it.
constexpr int kWideReach = 2;
// The dark and the light plane tell a module only where they lie at least
// this share of the symbol's contrast apart (the share the local threshold
// asks of a neighbourhood).
constexpr float kMinContrastShare = 0.2f;

}  // namespace

void dmModuleDoubts(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                    std::vector<float>* doubts, const LocalThresholding* local) {
    const size_t n = values.size();
    matrix->assign(n, 0);
    doubts->assign(n, -1.0f);
    if (n == 0 || static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.cols) != n) return;
    // First each module against the darkest and lightest about it.
    std::vector<unsigned char> shown;
    float contrast = 0;
    if (local) {
        *matrix = local->matrix;
        shown = local->shown;
        contrast = local->contrast;
    } else {
        dmThresholdLocally(grid, values, matrix, &shown, &contrast);
    }
    if (!(contrast > 0)) {
        matrix->assign(n, 0);
        return;
    }
    const float minContrast = kMinContrastShare * contrast;
    // Then against the dark and the light level at the module itself, each
    // a plane through its colour's modules about it: a glare's slope lifts
    // a dark module on its bright side above the midpoint of the darkest
    // and lightest modules around, but not above the dark plane's level
    // there plus half the contrast.
    const std::vector<unsigned char> first(*matrix);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t i = static_cast<size_t>(r * grid.cols + c);
            if (!shown[i]) continue;
            LocalPlane planes[2];
            for (int dr = -kWideReach; dr <= kWideReach; ++dr)
                for (int dc = -kWideReach; dc <= kWideReach; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= grid.rows || cc >= grid.cols) continue;
                    const size_t k = static_cast<size_t>(rr * grid.cols + cc);
                    if (!shown[k]) continue;
                    planes[first[k]].add(static_cast<float>(dc), static_cast<float>(dr), values[k]);
                }
            float darkLevel = 0, lightLevel = 0;
            if (!planes[1].levelAtCentre(&darkLevel) || !planes[0].levelAtCentre(&lightLevel)) continue;
            if (lightLevel - darkLevel < minContrast) continue;
            const float level = 0.5f * (darkLevel + lightLevel);
            (*matrix)[i] = values[i] < level ? 1 : 0;
            (*doubts)[i] = std::fabs(values[i] - level) / contrast;
        }
}

void dmUnreadableAt(const std::vector<float>& doubts, float doubtShare, std::vector<unsigned char>* unreadable) {
    unreadable->resize(doubts.size());
    for (size_t i = 0; i < doubts.size(); ++i) (*unreadable)[i] = doubts[i] < doubtShare ? 1 : 0;
}

void dmMarkUnreadable(const SymbolGrid& grid, const std::vector<float>& values, float doubtShare,
                      std::vector<unsigned char>* matrix, std::vector<unsigned char>* unreadable) {
    std::vector<float> doubts;
    dmModuleDoubts(grid, values, matrix, &doubts);
    dmUnreadableAt(doubts, doubtShare, unreadable);
}
