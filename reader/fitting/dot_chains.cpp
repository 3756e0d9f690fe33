// Dot chains: a mark of separate dots on strong grain gives the block
// thresholds no bar to trace (its dots are as dark as the grain's specks,
// and closing them joins the specks too) and edge fitting no edge to fit
// (the side of a row of dots is as ragged as the grain about it). The dots
// themselves still show: each is a point darker at a module's scale than
// the surround by several times the grain's spread, and darkest about it.
// Here such points are followed in chains, runs of them evenly spaced along
// a line, each a light gap apart from the next (a scratch is dark between
// its points). A finder's two bars are two chains from one corner dot at
// about a right angle, no dot before either; the dots' centres lie half a
// module inside the symbol's edges, so lines fitted through them place the
// outline, and the number of dots along each bar gives the symbol's rows
// and columns.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// A dot is the darkest point (of the module-scale departure) within this
// many input pixels, ...
constexpr float kPeakRadius = 2.0f;
// ... darker than its surround by this many times the grain's spread, and
// by at least this many gray levels.
constexpr float kDotSpreads = 2.0f;
constexpr int kMinDotDeparture = 6;
// The dots of one chain lie this many input pixels apart at least and at
// most (the modules dot-peen marks carry).
constexpr float kMinPitch = 3.0f;
constexpr float kMaxPitch = 12.0f;
// The next dot lies within this share of the pitch of where the line
// fitted through the chain's dots so far puts it (grain pulls a small
// dot's centre by a pixel).
constexpr float kStepTolerance = 0.35f;
// Between two neighbouring dots the image (averaged over a pixel and its
// neighbours) is lighter than at either dot by at least this share of the
// shallower dot's depth: a gap, where a scratch or a bar stays dark.
constexpr float kGapShare = 0.3f;
// A chain may pass over this many missing dots (dots the grain hid), one
// at a time.
constexpr int kMostMissingDots = 3;
// A finder bar runs at least this many modules (the shortest symbol side).
constexpr int kMinBarDots = 8;
// The bars meet at an angle whose cosine is at most this (tilt bends a
// right angle), with pitches at most this ratio apart.
constexpr float kMostBarCosine = 0.5f;
constexpr float kMostPitchRatio = 1.4f;
// A frame of more dots than this is grain all over: nothing to follow.
constexpr size_t kMostDots = 20000;
// The longest chain followed (the longest symbol side).
constexpr int kMostChainDots = 160;
// Of the L's found, the largest this many are read, the corners of the
// first few of them placed per size.
constexpr size_t kReadFinders = 8;
constexpr size_t kPlacedFinders = 4;
// A bar's chain stops where grain hides two dots in a row, short of the
// bar's end: for the first few finders that did not read, this many of the
// sizes whose sides are at least the bars' (fewest added modules first)
// are tried on the bars carried on at their pitch, the corners placed by
// each size's timing modules (a pitch fitted over a short bar strays by
// the far end of a long one).
constexpr size_t kLongerSizes = 3;

struct Dot {
    cv::Point2f at;
    float depth = 0;  // gray levels below the surround
};

// Dots in square cells a pitch wide, for the look-ups about a point.
class DotCells {
public:
    DotCells(const std::vector<Dot>& dots, cv::Size size, float cell)
        : dots_(dots), cell_(cell),
          cols_(std::max(1, static_cast<int>(std::ceil(static_cast<float>(size.width) / cell)))),
          rows_(std::max(1, static_cast<int>(std::ceil(static_cast<float>(size.height) / cell)))),
          first_(static_cast<size_t>(cols_ * rows_) + 1, 0) {
        std::vector<int> cellOf(dots.size());
        for (size_t i = 0; i < dots.size(); ++i) {
            cellOf[i] = cellIndex(dots[i].at);
            ++first_[static_cast<size_t>(cellOf[i]) + 1];
        }
        for (size_t c = 1; c < first_.size(); ++c) first_[c] += first_[c - 1];
        order_.resize(dots.size());
        std::vector<int> next(first_.begin(), first_.end() - 1);
        for (size_t i = 0; i < dots.size(); ++i) order_[static_cast<size_t>(next[static_cast<size_t>(cellOf[i])]++)] = static_cast<int>(i);
    }
    // Calls visit(index) for each dot within `within` of p.
    template <typename Visit>
    void around(cv::Point2f p, float within, Visit visit) const {
        const int x0 = std::max(0, static_cast<int>(std::floor((p.x - within) / cell_)));
        const int x1 = std::min(cols_ - 1, static_cast<int>(std::floor((p.x + within) / cell_)));
        const int y0 = std::max(0, static_cast<int>(std::floor((p.y - within) / cell_)));
        const int y1 = std::min(rows_ - 1, static_cast<int>(std::floor((p.y + within) / cell_)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t c = static_cast<size_t>(y * cols_ + x);
                for (int k = first_[c]; k < first_[c + 1]; ++k) {
                    const int i = order_[static_cast<size_t>(k)];
                    const cv::Point2f d = dots_[static_cast<size_t>(i)].at - p;
                    if (d.dot(d) <= within * within) visit(i);
                }
            }
    }
    // The dot nearest p within `within`, or -1.
    int nearest(cv::Point2f p, float within) const {
        int best = -1;
        float bestDistance = within * within;
        around(p, within, [&](int i) {
            const cv::Point2f d = dots_[static_cast<size_t>(i)].at - p;
            if (d.dot(d) <= bestDistance) {
                bestDistance = d.dot(d);
                best = i;
            }
        });
        return best;
    }

private:
    int cellIndex(cv::Point2f p) const {
        const int x = std::clamp(static_cast<int>(p.x / cell_), 0, cols_ - 1);
        const int y = std::clamp(static_cast<int>(p.y / cell_), 0, rows_ - 1);
        return y * cols_ + x;
    }
    const std::vector<Dot>& dots_;
    float cell_;
    int cols_, rows_;
    std::vector<int> first_, order_;
};

// A chain of dots from its first: each dot's place along it (0 for the
// first), and the line fitted through them, a dot at origin + place * step.
struct Chain {
    int first = -1;
    std::vector<int> dots, places;
    cv::Point2f origin, step;
    int length() const { return places.empty() ? 0 : places.back() + 1; }
};

// Least squares of the dots' positions on their places: the chain's line
// and pitch at once.
void fitChain(const std::vector<Dot>& dots, Chain* chain) {
    const size_t n = chain->dots.size();
    double sm = 0, smm = 0;
    cv::Point2d sp(0, 0), smp(0, 0);
    for (size_t i = 0; i < n; ++i) {
        const double m = chain->places[i];
        const cv::Point2d p(dots[static_cast<size_t>(chain->dots[i])].at);
        sm += m;
        smm += m * m;
        sp += p;
        smp += m * p;
    }
    const double count = static_cast<double>(n), variance = smm - sm * sm / count;
    const cv::Point2d step = variance > 0 ? (smp - sp * (sm / count)) * (1.0 / variance) : cv::Point2d(0, 0);
    chain->step = cv::Point2f(step);
    chain->origin = cv::Point2f((sp - step * sm) * (1.0 / count));
}

float departureAt(const cv::Mat& departure, cv::Point2f p) {
    const int x = std::clamp(cvRound(p.x), 0, departure.cols - 1), y = std::clamp(cvRound(p.y), 0, departure.rows - 1);
    return departure.at<int16_t>(y, x);
}

// The gray image at p averaged over the pixel and its four neighbours
// (the pixel counted twice): its noise averaged, a dot's centre kept.
float grayAt(const cv::Mat& gray, cv::Point2f p) {
    if (gray.cols < 3 || gray.rows < 3) {
        const int x = std::clamp(cvRound(p.x), 0, gray.cols - 1), y = std::clamp(cvRound(p.y), 0, gray.rows - 1);
        return gray.at<unsigned char>(y, x);
    }
    const int x = std::clamp(cvRound(p.x), 1, gray.cols - 2), y = std::clamp(cvRound(p.y), 1, gray.rows - 2);
    const int sum = 2 * gray.at<unsigned char>(y, x) + gray.at<unsigned char>(y - 1, x) +
                    gray.at<unsigned char>(y + 1, x) + gray.at<unsigned char>(y, x - 1) +
                    gray.at<unsigned char>(y, x + 1);
    return static_cast<float>(sum) / 6.0f;
}

// Whether a light gap parts two dots: the image lighter midway than at
// either dot by a share of their depth.
bool gapBetween(const cv::Mat& gray, const Dot& a, const Dot& b) {
    const float mid = grayAt(gray, (a.at + b.at) * 0.5f);
    return mid - std::max(grayAt(gray, a.at), grayAt(gray, b.at)) >= kGapShare * std::min(a.depth, b.depth);
}

// The chain from dot a through dot b on, each next dot where the line
// fitted through the dots so far puts it; empty when it runs fewer than a
// bar's dots.
Chain followChain(const std::vector<Dot>& dots, const DotCells& cells, const cv::Mat& gray, int a, int b) {
    Chain chain;
    chain.first = a;
    chain.dots = {a, b};
    chain.places = {0, 1};
    int missing = 0;
    while (chain.places.back() + 1 < kMostChainDots) {
        fitChain(dots, &chain);
        const float pitch = std::sqrt(chain.step.dot(chain.step));
        const int last = chain.dots.back();
        int next = -1, place = chain.places.back();
        // The next dot, or, one at a time, the one after a missing dot.
        for (int skip = 1; skip <= (missing < kMostMissingDots ? 2 : 1) && next < 0; ++skip) {
            place = chain.places.back() + skip;
            next = cells.nearest(chain.origin + chain.step * static_cast<float>(place), kStepTolerance * pitch);
            // Two neighbouring dots have a light gap between them.
            if (next >= 0 && skip == 1 &&
                !gapBetween(gray, dots[static_cast<size_t>(last)], dots[static_cast<size_t>(next)]))
                next = -1;
        }
        if (next < 0) break;
        missing += place - chain.places.back() - 1;
        chain.dots.push_back(next);
        chain.places.push_back(place);
    }
    // A chain does not end on a dot beyond a missing one: past a bar's end
    // that is a speck of the quiet zone's grain.
    const size_t n = chain.places.size();
    if (n > 2 && chain.places[n - 1] - chain.places[n - 2] > 1) {
        chain.dots.pop_back();
        chain.places.pop_back();
    }
    if (chain.length() < kMinBarDots) return Chain();
    fitChain(dots, &chain);
    return chain;
}

// Where two lines a + s u and b + t v cross; false when about parallel.
bool crossing(cv::Point2f a, cv::Point2f u, cv::Point2f b, cv::Point2f v, cv::Point2f* at) {
    const float det = dmCross(u, v);
    if (std::fabs(det) < 1e-3f * std::sqrt(u.dot(u) * v.dot(v))) return false;
    *at = a + u * (dmCross(b - a, v) / det);
    return true;
}

struct DotFinder {
    FittedSymbol outline;
    ModuleCounts counts;
    int dots = 0;  // along both bars
};

// The outline of the finder whose bars are the two chains from one dot:
// the corner dot where their lines cross, each bar's far dot its length
// on, the outline half a pitch outside the dots.
bool finderOfChains(const Chain& left, const Chain& bottom, DotFinder* finder) {
    cv::Point2f corner;
    if (!crossing(left.origin, left.step, bottom.origin, bottom.step, &corner)) return false;
    const cv::Point2f up = left.step, right = bottom.step;
    const cv::Point2f top = corner + up * static_cast<float>(left.length() - 1);
    const cv::Point2f end = corner + right * static_cast<float>(bottom.length() - 1);
    FittedSymbol& outline = finder->outline;
    outline.corners[DM_BOTTOM_LEFT] = corner - (up + right) * 0.5f;
    outline.corners[DM_TOP_LEFT] = top + (up - right) * 0.5f;
    outline.corners[DM_BOTTOM_RIGHT] = end + (right - up) * 0.5f;
    outline.corners[DM_TOP_RIGHT] = outline.corners[DM_TOP_LEFT] + outline.corners[DM_BOTTOM_RIGHT] -
                                    outline.corners[DM_BOTTOM_LEFT];
    outline.finderFar = outline.corners[DM_TOP_RIGHT];
    outline.modulePixels = 0.5f * (std::sqrt(up.dot(up)) + std::sqrt(right.dot(right)));
    // The dots along the bars count the rows (the left bar) and the
    // columns (the bottom one).
    finder->counts.right.modules = left.length();
    finder->counts.top.modules = bottom.length();
    finder->dots = left.length() + bottom.length();
    return true;
}

}  // namespace

void dmFindDots(const cv::Mat& departure, int spread, float scale, std::vector<cv::Point2f>* centres) {
    thread_local cv::Mat peaks, isPeak;
    centres->clear();
    const int floor = std::max(kMinDotDeparture, static_cast<int>(std::ceil(kDotSpreads * spread)));
    const int radius = std::max(1, static_cast<int>(std::lround(kPeakRadius * scale)));
    cv::dilate(departure, peaks, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1)));
    cv::compare(departure, peaks, isPeak, cv::CMP_EQ);
    cv::Mat deep;
    cv::compare(departure, cv::Scalar(floor), deep, cv::CMP_GT);
    cv::bitwise_and(isPeak, deep, isPeak);
    std::vector<cv::Point> found;
    cv::findNonZero(isPeak, found);
    // A flat peak marks several pixels: the first of them stands for it.
    cv::Mat taken = cv::Mat::zeros(departure.size(), CV_8UC1);
    for (const cv::Point& p : found) {
        if (taken.at<unsigned char>(p) != 0) continue;
        if (centres->size() >= kMostDots) break;
        cv::rectangle(taken, cv::Rect(p.x - radius, p.y - radius, 2 * radius + 1, 2 * radius + 1), cv::Scalar(255),
                      cv::FILLED);
        // The centre: the departure's own weight over the pixels about it.
        double sw = 0;
        cv::Point2d sp(0, 0);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = p.x + dx, y = p.y + dy;
                if (x < 0 || y < 0 || x >= departure.cols || y >= departure.rows) continue;
                const double w = std::max(0, static_cast<int>(departure.at<int16_t>(y, x)) - floor / 2);
                sw += w;
                sp += w * cv::Point2d(x, y);
            }
        centres->push_back(sw > 0 ? cv::Point2f(sp * (1.0 / sw)) : cv::Point2f(p));
    }
}

void dmFindDotFinders(const cv::Mat& gray, float scale, std::vector<FittedSymbol>* outlines,
                      std::vector<ModuleCounts>* counts, const cv::Mat* givenDeparture, int givenSpread) {
    outlines->clear();
    counts->clear();
    thread_local cv::Mat ownDeparture;
    const int spread = givenDeparture != nullptr ? givenSpread : dmModuleDeparture(gray, scale, &ownDeparture);
    const cv::Mat& departure = givenDeparture != nullptr ? *givenDeparture : ownDeparture;
    std::vector<cv::Point2f> centres;
    dmFindDots(departure, spread, scale, &centres);
    if (centres.size() < 2 * kMinBarDots || centres.size() >= kMostDots) return;
    std::vector<Dot> dots(centres.size());
    for (size_t i = 0; i < centres.size(); ++i) dots[i] = Dot{centres[i], departureAt(departure, centres[i])};
    const float minPitch = kMinPitch * scale, maxPitch = kMaxPitch * scale;
    const DotCells cells(dots, gray.size(), maxPitch);
    // The chains that start at each dot: no dot a step before it.
    std::vector<std::vector<Chain>> from(dots.size());
    for (size_t a = 0; a < dots.size(); ++a) {
        const cv::Point2f at = dots[a].at;
        cells.around(at, maxPitch, [&](int b) {
            const cv::Point2f step = dots[static_cast<size_t>(b)].at - at;
            const float pitch = std::sqrt(step.dot(step));
            if (pitch < minPitch) return;
            if (cells.nearest(at - step, kStepTolerance * pitch) >= 0) return;
            if (!gapBetween(gray, dots[a], dots[static_cast<size_t>(b)])) return;
            Chain chain = followChain(dots, cells, gray, static_cast<int>(a), b);
            if (chain.length() > 0) from[a].push_back(std::move(chain));
        });
    }
    std::vector<DotFinder> finders;
    for (const std::vector<Chain>& chains : from)
        for (size_t i = 0; i < chains.size(); ++i)
            for (size_t j = i + 1; j < chains.size(); ++j) {
                const cv::Point2f u = chains[i].step, v = chains[j].step;
                const float pu = std::sqrt(u.dot(u)), pv = std::sqrt(v.dot(v));
                if (!(pu > 0) || !(pv > 0)) continue;
                if (std::fabs(u.dot(v)) > kMostBarCosine * pu * pv) continue;
                if (std::max(pu, pv) > kMostPitchRatio * std::min(pu, pv)) continue;
                // The left bar turns clockwise (on the screen) into the
                // bottom one, as an upright symbol's do.
                const bool iLeft = dmCross(v, u) < 0;
                DotFinder finder;
                if (finderOfChains(iLeft ? chains[i] : chains[j], iLeft ? chains[j] : chains[i], &finder))
                    finders.push_back(finder);
            }
    std::stable_sort(finders.begin(), finders.end(),
                     [](const DotFinder& a, const DotFinder& b) { return a.dots > b.dots; });
    if (finders.size() > kReadFinders) finders.resize(kReadFinders);
    for (const DotFinder& finder : finders) {
        outlines->push_back(finder.outline);
        counts->push_back(finder.counts);
    }
}

std::vector<std::pair<int, int>> dmLongerSizes(int rows, int cols, size_t most) {
    std::vector<std::pair<int, int>> sizes;
    if (rows <= 0 || cols <= 0) return sizes;
    for (const SymbolSizeEntry& entry : kSymbolSizes)
        if (entry.rows >= rows && entry.cols >= cols && (entry.rows > rows || entry.cols > cols))
            sizes.emplace_back(entry.rows, entry.cols);
    std::stable_sort(sizes.begin(), sizes.end(), [&](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return a.first + a.second < b.first + b.second;
    });
    if (sizes.size() > most) sizes.resize(most);
    return sizes;
}

FittedSymbol dmCarriedOutline(const FittedSymbol& outline, const ModuleCounts& counts, int rows, int cols) {
    FittedSymbol carried = outline;
    const cv::Point2f corner = outline.corners[DM_BOTTOM_LEFT];
    const cv::Point2f up = outline.corners[DM_TOP_LEFT] - corner, right = outline.corners[DM_BOTTOM_RIGHT] - corner;
    carried.corners[DM_TOP_LEFT] = corner + up * (static_cast<float>(rows) / static_cast<float>(counts.right.modules));
    carried.corners[DM_BOTTOM_RIGHT] =
        corner + right * (static_cast<float>(cols) / static_cast<float>(counts.top.modules));
    carried.corners[DM_TOP_RIGHT] = carried.corners[DM_TOP_LEFT] + carried.corners[DM_BOTTOM_RIGHT] - corner;
    carried.finderFar = carried.corners[DM_TOP_RIGHT];
    return carried;
}

void dmReadDotChains(const ScaledImage& scaled, Negative* negative, FittedReading* reading) {
    // As the other passes for finders that lost their L: a frame whose
    // regions all traced cleanly has none.
    if (dmIrregularRegionsInImage(scaled).empty()) return;
    std::vector<FittedSymbol> outlines;
    std::vector<ModuleCounts> counts;
    // The negative's departures are the image's, negated: made once.
    thread_local cv::Mat departure, negated;
    const int spread = dmModuleDeparture(scaled.gray, scaled.scale, &departure);
    for (int polarity = 0; polarity < (reading->readNegative ? 2 : 1) && reading->outlines.empty(); ++polarity) {
        const ScaledImage& source = polarity == 0 ? scaled : negative->image();
        if (polarity == 1) cv::subtract(cv::Scalar(0), departure, negated);
        dmFindDotFinders(source.gray, source.scale, &outlines, &counts, polarity == 0 ? &departure : &negated, spread);
        for (size_t i = 0; i < outlines.size() && !reading->full(); ++i)
            dmReadOutline(source, outlines[i], counts[i], reading, i < kPlacedFinders);
        const cv::Rect2f frame(0, 0, static_cast<float>(source.gray.cols), static_cast<float>(source.gray.rows));
        for (size_t i = 0; i < std::min(outlines.size(), kPlacedFinders) && reading->outlines.empty(); ++i)
            for (const auto& [rows, cols] : dmLongerSizes(counts[i].right.modules, counts[i].top.modules, kLongerSizes)) {
                const FittedSymbol carried = dmCarriedOutline(outlines[i], counts[i], rows, cols);
                // Carried past the frame's edge, the bar was not cut short.
                if (!frame.contains(carried.corners[DM_TOP_LEFT]) || !frame.contains(carried.corners[DM_BOTTOM_RIGHT]) ||
                    !frame.contains(carried.corners[DM_TOP_RIGHT]))
                    continue;
                ModuleCounts carriedCounts;
                carriedCounts.right.modules = rows;
                carriedCounts.top.modules = cols;
                if (dmReadOutline(source, carried, carriedCounts, reading, true)) break;
            }
    }
}
