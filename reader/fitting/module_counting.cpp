// Module counting: the two timing sides are read in the gray image along
// the middle of their outer row (or column) of modules, through the
// perspective map of the fitted corners. The dark and light modules
// alternate there, starting dark at the finder and ending light at the far
// corner, so the count of edges gives the count of modules; where every
// edge was found, the edges also say where each module's centre lies, which
// follows labels that bend away (module spacing that shrinks towards the
// sides) and lenses that bulge.
#include <algorithm>
#include <cstdint>
#include <cmath>

#include "reader/fitting/fitting_internal.h"

namespace {

// Profile samples per pixel of side length, and their bounds (half as
// many in a quick count).
constexpr float kSamplesPerPixel = 1.5f;
constexpr int kMinSamples = 64, kMaxSamples = 2048;
constexpr int kQuickShare = 2;
// Across the timing row, the profile averages lines at these shares of a
// module from the outer edge.
constexpr float kRowDepths[] = {0.35f, 0.5f, 0.65f};
// The profile's dark and light levels are these quantiles of its values.
constexpr float kDarkQuantile = 0.1f, kLightQuantile = 0.9f;
// Each edge is judged against the darkest and lightest values within this
// many expected modules on either side of it: glare or a shadow across the
// side moves both levels, so that one mid level for the whole profile
// would miss every edge where the light is far from average.
constexpr float kEnvelopeModules = 1.5f;
// A change of state needs the level to pass the middle by this share of
// the contrast.
constexpr float kHysteresisShare = 0.15f;
// A profile whose levels differ by less than this many gray levels shows
// no pattern.
constexpr float kMinProfileContrast = 10.0f;
// Rounds of counting until the counts agree with the rows they were read at:
// a count this share above the one that placed the row still read it
// within a fifth of a module of the middle.
constexpr int kMaxCountRounds = 4;
constexpr float kSettledShare = 1.2f;
// Modules along a side of each of the 30 sizes.
constexpr int kSideCounts[] = {8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 32,  36,  40,
                               44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
// Counts tried against the profile: this share of the count the module
// size expects, up to the other.
constexpr float kMinExpectedShare = 0.6f, kMaxExpectedShare = 1.6f;
// The best pattern needs at least this correlation.
constexpr float kMinAlternation = 0.3f;
// Edges whose modules are all within this share of their mean width are a
// timing pattern whatever the expected count: the finder bars look twice
// as wide as a module where the data beside them is dark along most of
// their length, and a row of data never alternates that evenly.
constexpr float kEvenWidthShare = 0.35f;

float quantile(std::vector<float> values, float q) {
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<float>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
    return values[k];
}

// Samples the side from `from` to `to` of the unit square, each sample
// averaged across the row at depths along `inwardPerModule`.
std::vector<float> sampleProfile(const cv::Mat& gray, const SymbolGrid& map, cv::Point2f from, cv::Point2f to,
                                 cv::Point2f inwardPerModule, int samples) {
    std::vector<float> profile(static_cast<size_t>(samples));
    // The points read span a parallelogram of the unit square: the first
    // and the last sample at the shallowest and the deepest row.
    cv::Point2f span[4];
    for (int end = 0; end < 2; ++end) {
        const float t = (static_cast<float>(end * (samples - 1)) + 0.5f) / static_cast<float>(samples);
        const cv::Point2f base = from + (to - from) * t;
        span[2 * end] = base + inwardPerModule * (kRowDepths[0] - 0.5f);
        span[2 * end + 1] = base + inwardPerModule * (std::end(kRowDepths)[-1] - 0.5f);
    }
    const bool inside = dmGridPartInside(map, span, 4, gray.size());
    for (int i = 0; i < samples; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(samples);
        const cv::Point2f base = from + (to - from) * t;
        float sum = 0;
        for (float depth : kRowDepths) {
            const cv::Point2f q = base + inwardPerModule * (depth - 0.5f);
            const cv::Point2f p = dmGridPoint(map, q.x, q.y);
            sum += inside ? dmGrayInside(gray, p.x, p.y) : dmGrayAt(gray, p.x, p.y);
        }
        profile[static_cast<size_t>(i)] = sum / static_cast<float>(std::size(kRowDepths));
    }
    return profile;
}

// The middle of the outer row of `modules` along a side: where the other
// side's timing pattern put that module's centre, when it counted that many
// (modules shrink towards the edges of a label on a cylinder), else half a
// module in.
float outerCentre(const TimingPattern& other, float modules) {
    if (other.modules == static_cast<int>(modules) && !other.centres.empty()) return 1.0f - other.centres.back();
    return 0.5f / modules;
}

// The least and the greatest value within reach samples of each sample.
void runningExtremes(const std::vector<float>& values, int reach, std::vector<float>* low, std::vector<float>* high) {
    const int n = static_cast<int>(values.size());
    low->resize(values.size());
    high->resize(values.size());
    // Monotonic queues of indices: the front is the window's extreme.
    std::vector<int> lows, highs;
    lows.reserve(values.size());
    highs.reserve(values.size());
    size_t lowFront = 0, highFront = 0;
    auto at = [&](int i) { return values[static_cast<size_t>(i)]; };
    for (int i = 0, next = 0; i < n; ++i) {
        for (; next < n && next <= i + reach; ++next) {
            while (lows.size() > lowFront && at(lows.back()) >= at(next)) lows.pop_back();
            lows.push_back(next);
            while (highs.size() > highFront && at(highs.back()) <= at(next)) highs.pop_back();
            highs.push_back(next);
        }
        while (lows[lowFront] < i - reach) ++lowFront;
        while (highs[highFront] < i - reach) ++highFront;
        (*low)[static_cast<size_t>(i)] = at(lows[lowFront]);
        (*high)[static_cast<size_t>(i)] = at(highs[highFront]);
    }
}

// The profile about its mean, and its energy there: what every count's
// correlation below divides by.
struct CentredProfile {
    std::vector<float> values;
    float energy = 0;
};

void centre(const std::vector<float>& profile, CentredProfile* centred) {
    const size_t count = profile.size();
    float mean = 0;
    for (float v : profile) mean += v;
    mean /= static_cast<float>(count);
    centred->values.resize(count);
    centred->energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const float value = profile[i] - mean;
        centred->values[i] = value;
        centred->energy += value * value;
    }
}

// How well the profile follows a timing pattern of n modules on [0, 1],
// dark first: its correlation with that square wave.
float alternation(const CentredProfile& profile, int n) {
    const size_t count = profile.values.size();
    // Sample i lies in module (i + 1/2) n / count, rounded down: the module
    // steps on as (2 i + 1) n passes each multiple of 2 count, counted in
    // integers without a division per sample. (Profiles have at most
    // kMaxSamples samples and counts are below 150, so no quotient that is
    // not whole comes near enough to a whole one for the division in floats
    // to round it across: both ways give the same modules.)
    const int64_t perModule = 2 * static_cast<int64_t>(count);
    int64_t position = n, nextModule = perModule;
    int module = 0;
    float score = 0;
    for (size_t i = 0; i < count; ++i, position += 2 * n) {
        while (position >= nextModule) {
            ++module;
            nextModule += perModule;
        }
        const float value = profile.values[i];
        score += module % 2 == 0 ? -value : value;
    }
    const float energy = profile.energy;
    return energy > 0 ? score / std::sqrt(energy * static_cast<float>(count)) : 0.0f;
}

// Whether the modules between the edges (and the side's ends) are all of
// about the same width.
bool evenlySpaced(const std::vector<float>& edges) {
    const int modules = static_cast<int>(edges.size()) + 1;
    const float mean = 1.0f / static_cast<float>(modules);
    for (int k = 0; k < modules; ++k) {
        const float begin = k == 0 ? 0.0f : edges[static_cast<size_t>(k - 1)];
        const float end = k == modules - 1 ? 1.0f : edges[static_cast<size_t>(k)];
        if (std::fabs(end - begin - mean) > kEvenWidthShare * mean) return false;
    }
    return true;
}

// The side's modules from its profile. The edges give the count and each
// module's centre, which follow uneven spacing. Where blur or noise hid an
// edge or made one, the edges' count is no side count near the expected
// one, and the count of the timing pattern that the profile follows best
// (among the sizes' side counts near the expected one) takes its place;
// when the edges' count stands, that one is kept as an alternative.
TimingPattern patternOf(const std::vector<float>& profile, float expected) {
    TimingPattern pattern;
    const std::vector<float> edges =
        dmTimingEdges(profile, static_cast<float>(profile.size()) / std::max(1.0f, expected));
    // The side ends on a light module: an even count. An odd number of edges
    // means the far end was missed or the last module read dark.
    const int counted = edges.empty() ? 0 : static_cast<int>(edges.size()) + 1;
    int best = 0;
    float bestScore = 0;
    thread_local CentredProfile centred;
    centre(profile, &centred);
    for (int n : kSideCounts) {
        const float share = static_cast<float>(n) / expected;
        if ((share < kMinExpectedShare || share > kMaxExpectedShare) && n != counted) continue;
        const float score = alternation(centred, n);
        if (score > bestScore) {
            bestScore = score;
            best = n;
        }
    }
    const float countShare = static_cast<float>(counted) / expected;
    const bool sideCount = std::find(std::begin(kSideCounts), std::end(kSideCounts), counted) != std::end(kSideCounts);
    const bool plausible = sideCount && ((countShare >= kMinExpectedShare && countShare <= kMaxExpectedShare) ||
                                         evenlySpaced(edges));
    if (plausible) {
        pattern.modules = counted;
        pattern.centres.resize(static_cast<size_t>(counted));
        for (int k = 0; k < counted; ++k) {
            const float begin = k == 0 ? 0.0f : edges[static_cast<size_t>(k - 1)];
            const float end = k == counted - 1 ? 1.0f : edges[static_cast<size_t>(k)];
            pattern.centres[static_cast<size_t>(k)] = 0.5f * (begin + end);
        }
        if (bestScore >= kMinAlternation && best != counted) pattern.alternative = best;
    } else if (bestScore >= kMinAlternation) {
        pattern.modules = best;
    } else if (counted > 0) {
        pattern.modules = counted + counted % 2;
    }
    return pattern;
}

float sideLength(cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

int samplesFor(float pixels, bool quick) {
    const int samples = std::clamp(static_cast<int>(pixels * kSamplesPerPixel), kMinSamples, kMaxSamples);
    return quick ? samples / kQuickShare : samples;
}

}  // namespace

std::vector<float> dmTimingEdges(const std::vector<float>& profile, float samplesPerModule) {
    std::vector<float> edges;
    if (profile.size() < 2) return edges;
    if (quantile(profile, kLightQuantile) - quantile(profile, kDarkQuantile) < kMinProfileContrast) return edges;
    const int n = static_cast<int>(profile.size());
    const int reach = std::max(1, static_cast<int>(std::ceil(kEnvelopeModules * samplesPerModule)));
    std::vector<float> low, high;
    runningExtremes(profile, reach, &low, &high);
    bool isDark = true;  // the first module belongs to the finder
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const float contrast = high[k] - low[k];
        if (contrast < kMinProfileContrast) continue;
        const float mid = 0.5f * (high[k] + low[k]);
        const float band = kHysteresisShare * contrast;
        const float v = profile[k];
        const bool flips = isDark ? v > mid + band : v < mid - band;
        if (!flips) continue;
        // The crossing of the middle level nearest before the flip.
        int j = i;
        while (j > 0 && (isDark ? profile[static_cast<size_t>(j - 1)] > mid : profile[static_cast<size_t>(j - 1)] < mid)) --j;
        float position = static_cast<float>(j);
        if (j > 0) {
            const float a = profile[static_cast<size_t>(j - 1)], b = profile[static_cast<size_t>(j)];
            position = static_cast<float>(j - 1) + (b != a ? (mid - a) / (b - a) : 0.5f);
        }
        // Samples sit at the middle of n equal steps of [0, 1].
        edges.push_back((position + 0.5f) / static_cast<float>(n));
        isDark = !isDark;
    }
    return edges;
}

void dmCountModules(const cv::Mat& gray, const FittedSymbol& symbol, ModuleCounts* counts, bool quick) {
    const cv::Point2f* c = symbol.corners;
    const SymbolGrid map = dmEvenGrid(c, 1, 1);
    const float topPixels = sideLength(c[DM_TOP_LEFT], c[DM_TOP_RIGHT]);
    const float rightPixels = sideLength(c[DM_BOTTOM_RIGHT], c[DM_TOP_RIGHT]);
    float cols = std::max(2.0f, topPixels / symbol.modulePixels);
    float rows = std::max(2.0f, rightPixels / symbol.modulePixels);
    *counts = ModuleCounts();
    // Each side is read at the middle of its outer row, which the other
    // side's count places. A row placed too shallow still lies in the
    // timing pattern, one placed too deep reads the data beside it: the
    // larger of the counts so far places the row, and the counts are redone
    // until they no longer change it.
    for (int round = 0; round < kMaxCountRounds; ++round) {
        // Top row from the finder's column to the far corner; right column
        // from the finder's row up to the far corner.
        const float topRow = outerCentre(counts->right, rows);
        const float rightColumn = 1.0f - outerCentre(counts->top, cols);
        const TimingPattern top = patternOf(
            sampleProfile(gray, map, {0, topRow}, {1, topRow}, {0, 1.0f / rows}, samplesFor(topPixels, quick)),
            topPixels / symbol.modulePixels);
        const TimingPattern right = patternOf(
            sampleProfile(gray, map, {rightColumn, 1}, {rightColumn, 0}, {-1.0f / cols, 0}, samplesFor(rightPixels, quick)),
            rightPixels / symbol.modulePixels);
        counts->top = top;
        counts->right = right;
        const float countedCols = static_cast<float>(counts->top.modules);
        const float countedRows = static_cast<float>(counts->right.modules);
        if (countedCols < 2 || countedRows < 2) return;
        // Read at the row the count places, give or take a fifth of a module,
        // and every edge found: the counts stand.
        if (countedCols <= cols * kSettledShare && countedRows <= rows * kSettledShare && !top.centres.empty() &&
            !right.centres.empty())
            return;
        if (countedCols <= cols && countedRows <= rows && round > 0) return;
        cols = std::max(cols, countedCols);
        rows = std::max(rows, countedRows);
    }
}
