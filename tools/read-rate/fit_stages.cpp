// Where the edge-fitting way loses a frame it did not read: the finders of
// the frame (dark ones in the image, light ones in its negative) are traced
// as the reader traces them, those on the true symbol are followed through
// edge fitting, module counting and decoding, and the first stage whose
// result is off from the truth is named (for the finder that got farthest).
// Where no finder was traced on the symbol, the regions about the true
// finder bars say why (finderRegionLoss), and one made from the true
// corners is followed instead, so that the later stages' losses show even where
// tracing loses first. Decoding is also tried at the true size and on the
// true corners, so that a miscount and a poor fit show apart from sampling
// that fails on a good grid. The reader's extra passes (enlarged crops,
// closed dots, the reduced copy) are left out: a frame they would save
// still shows where the first pass lost it.
// Each missed symbol is also sampled on its true corners and its modules
// compared with the fixture's, threshold by threshold, with those where the
// glare clipped both colours counted apart (only erasures help there), and
// the others by whether they lie beside such a module; and the share of
// each true finder bar on clipped pixels says how much of the L the glare
// took.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ecc200/ecc200.h"
#include "read_rate.h"
#include "reader/fitting/fitting_internal.h"

namespace {

double distance(cv::Point2f a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from p to the segment a-b.
double segmentDistance(cv::Point2f p, cv::Point2d a, cv::Point2d b) {
    const cv::Point2d ab = b - a, ap = cv::Point2d(p) - a;
    const double t = std::clamp(ap.dot(ab) / std::max(1e-9, ab.dot(ab)), 0.0, 1.0);
    return cv::norm(cv::Point2d(p) - (a + ab * t));
}

// The true corners in the order of the found ones: the reader may have the
// finder's two far ends exchanged (a mirrored reading).
SymbolCorners alignedTruth(const SymbolCorners& truth, const cv::Point2f found[4]) {
    SymbolCorners swapped = truth;
    std::swap(swapped[DM_TOP_LEFT], swapped[DM_BOTTOM_RIGHT]);
    const double straight = distance(found[DM_TOP_LEFT], truth[DM_TOP_LEFT]);
    const double crossed = distance(found[DM_TOP_LEFT], swapped[DM_TOP_LEFT]);
    return crossed < straight ? swapped : truth;
}

double worstCorner(const SymbolCorners& truth, const cv::Point2f found[4]) {
    const SymbolCorners t = alignedTruth(truth, found);
    double worst = 0;
    for (int i = 0; i < 4; ++i) worst = std::max(worst, distance(found[i], t[static_cast<size_t>(i)]));
    return worst;
}

// Whether the traced finder is the true symbol's: its finder corner within
// two modules of the truth and its far ends on the true finder sides (a
// finder traced short is walked to its ends by the fit).
bool finderOnSymbol(const FinderCandidate& finder, const FrameTruth& truth) {
    const SymbolCorners t = alignedTruth(truth.corners, finder.corners);
    const double reach = 2 * truth.modulePixels;
    return distance(finder.corners[DM_BOTTOM_LEFT], t[3]) <= reach &&
           segmentDistance(finder.corners[DM_TOP_LEFT], t[3], t[0]) <= reach &&
           segmentDistance(finder.corners[DM_BOTTOM_RIGHT], t[3], t[2]) <= reach;
}

// The finders of the image's dark regions, then of its negative's.
void traceAll(const cv::Mat& gray, const cv::Mat& inverse, std::vector<FinderCandidate>* finders,
              std::vector<bool>* negative) {
    LocalBinarization binarization;
    std::vector<FinderCandidate> found;
    dmBinarizeLocally(gray, &binarization);
    dmTraceFinders(binarization, &found);
    finders->assign(found.begin(), found.end());
    negative->assign(found.size(), false);
    dmBinarizeLocally(inverse, &binarization);
    dmTraceFinders(binarization, &found);
    finders->insert(finders->end(), found.begin(), found.end());
    negative->resize(finders->size(), true);
}

bool decodesAt(const cv::Mat& gray, const FittedSymbol& fitted, int rows, int cols, int32_t eccOptions) {
    ModuleCounts counts;
    counts.top.modules = cols;
    counts.right.modules = rows;
    DecodedSymbol symbol;
    SymbolShape shape;
    cv::Point2f corners[4];
    return dmDecodeFitted(gray, fitted, counts, eccOptions, &symbol, &shape, corners) == DM_FIT_DECODED;
}

// How far one finder got, and the stage that lost it.
struct FinderOutcome {
    int rank = -1;  // 0 fit failed, 1 fit off, 2 miscount, 3 counted right, 4 decoded
    std::string stage;
};

FinderOutcome followFinder(const cv::Mat& gray, const FinderCandidate& finder, const FrameTruth& truth,
                           int32_t eccOptions) {
    const int rows = truth.fixture->rows, cols = truth.fixture->cols;
    // The true corners in the finder's order, for sampling on a perfect fit.
    FittedSymbol ideal;
    const SymbolCorners t = alignedTruth(truth.corners, finder.corners);
    for (int i = 0; i < 4; ++i) ideal.corners[i] = cv::Point2f(t[static_cast<size_t>(i)]);
    ideal.modulePixels = static_cast<float>(truth.modulePixels);
    const bool swapped = distance(ideal.corners[DM_TOP_LEFT], truth.corners[DM_TOP_LEFT]) > 1e-3;
    const std::string onTruth = decodesAt(gray, ideal, swapped ? cols : rows, swapped ? rows : cols, eccOptions)
                                    ? "; true corners decode"
                                    : "; true corners do not decode";
    FinderOutcome outcome;
    FittedSymbol fitted;
    if (dmFitEdges(gray, finder, &fitted) != 0) {
        outcome.rank = 0;
        outcome.stage = "edge fit failed" + onTruth;
        return outcome;
    }
    const bool fitOff = worstCorner(truth.corners, fitted.corners) > truth.modulePixels;
    ModuleCounts counts;
    dmCountModules(gray, fitted, &counts);
    const bool mirrored = distance(fitted.corners[DM_TOP_LEFT], truth.corners[DM_TOP_LEFT]) >
                          distance(fitted.corners[DM_TOP_LEFT], truth.corners[DM_BOTTOM_RIGHT]);
    const int wantRows = mirrored ? cols : rows, wantCols = mirrored ? rows : cols;
    const bool countsRight = counts.top.modules == wantCols && counts.right.modules == wantRows;
    DecodedSymbol symbol;
    SymbolShape shape;
    cv::Point2f corners[4];
    const int status = dmDecodeFitted(gray, fitted, counts, eccOptions, &symbol, &shape, corners);
    if (status == DM_FIT_DECODED) {
        outcome.rank = 4;
        outcome.stage = "decodes alone (lost to another finder or pass)";
    } else if (fitOff) {
        outcome.rank = 1;
        outcome.stage = "fit off by more than a module";
    } else if (!countsRight) {
        outcome.rank = 2;
        outcome.stage = decodesAt(gray, fitted, wantRows, wantCols, eccOptions) ? "miscount (true size decodes)"
                                                                               : "miscount (true size does not decode)";
    } else {
        outcome.rank = 3;
        outcome.stage = std::string("counted right, ") + dmFitStatusName(status);
    }
    outcome.stage += onTruth;
    return outcome;
}

// Whether the symbol's dark modules are the darker ones in the frame (a
// symbol printed dark on light), on the true grid.
bool printedDark(const cv::Mat& frame, const FrameTruth& truth) {
    cv::Point2f corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = cv::Point2f(truth.corners[static_cast<size_t>(i)]);
    const SymbolGrid grid = dmEvenGrid(corners, truth.fixture->rows, truth.fixture->cols);
    std::vector<float> values;
    dmSampleModules(frame, grid, &values);
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (size_t k = 0; k < values.size(); ++k) {
        sum[truth.fixture->modules[k] ? 1 : 0] += values[k];
        ++count[truth.fixture->modules[k] ? 1 : 0];
    }
    return sum[1] / std::max(1, count[1]) < sum[0] / std::max(1, count[0]);
}

// Why no finder was traced on the symbol: the bi-level image (the reader's
// local thresholds, plain and with the marks kept apart) along the true
// finder bars, half a module inside the outline. The bars may be mostly
// unmarked (lost to the threshold), split into several regions (grain or
// a scratch across them), joined to clutter reaching far beyond the symbol,
// or whole and alone, yet without an L the tracing accepts.
std::string finderRegionLoss(const cv::Mat& dark, const FrameTruth& truth) {
    const cv::Point2d corner = truth.corners[3], top = truth.corners[0], right = truth.corners[2];
    const cv::Point2d far = top + right - corner;
    const cv::Point2d centre = (corner + top + right + far) * 0.25;
    const double m = truth.modulePixels;
    cv::Rect2d symbolBox(corner, corner);
    for (const cv::Point2d& p : {top, right, far}) symbolBox |= cv::Rect2d(p, p);
    std::string out;
    for (const bool apart : {false, true}) {
        LocalBinarization b;
        dmBinarizeLocally(dark, &b, apart);
        cv::Mat labels, stats, centroids;
        cv::connectedComponentsWithStats(b.bilevel, labels, stats, centroids, 8, CV_32S);
        int samples = 0, marked = 0;
        std::vector<int> seen;
        for (const cv::Point2d& end : {top, right}) {
            for (double t = 0.05; t <= 0.95; t += 0.02) {
                cv::Point2d p = corner + (end - corner) * t;
                const cv::Point2d in = centre - p;
                p += in * (0.5 * m / std::max(1e-6, cv::norm(in)));
                const cv::Point q(cvRound(p.x), cvRound(p.y));
                if (q.x < 0 || q.y < 0 || q.x >= dark.cols || q.y >= dark.rows) continue;
                ++samples;
                const int label = labels.at<int>(q);
                if (label == 0) continue;
                ++marked;
                if (std::find(seen.begin(), seen.end(), label) == seen.end()) seen.push_back(label);
            }
        }
        double widest = 0;
        for (const int label : seen)
            widest = std::max(widest, std::max(stats.at<int>(label, cv::CC_STAT_WIDTH) / symbolBox.width,
                                               stats.at<int>(label, cv::CC_STAT_HEIGHT) / symbolBox.height));
        std::string why;
        if (marked < 0.8 * samples) why = "bars unmarked";
        else if (seen.size() > 2) why = "bars split";
        else if (widest > 1.5) why = "bars joined to clutter";
        else why = "bars whole, no L";
        out += (apart ? ", apart: " : "; plain: ") + why;
    }
    return out;
}

}  // namespace

std::string fitLossStage(const cv::Mat& frame, const FrameTruth& truth, int32_t eccOptions) {
    if (!truth.fixture) return "";
    cv::Mat inverse;
    cv::bitwise_not(frame, inverse);
    std::vector<FinderCandidate> finders;
    std::vector<bool> negative;
    traceAll(frame, inverse, &finders, &negative);
    FinderOutcome best;
    for (size_t i = 0; i < finders.size(); ++i) {
        if (!finderOnSymbol(finders[i], truth)) continue;
        const FinderOutcome o = followFinder(negative[i] ? inverse : frame, finders[i], truth, eccOptions);
        if (o.rank > best.rank) best = o;
    }
    if (best.rank >= 0) return best.stage;
    // No finder traced on the symbol: the true one, in the image where the
    // symbol's dark modules are darker than its light ones.
    FinderCandidate trueFinder;
    for (int i = 0; i < 4; ++i) trueFinder.corners[i] = cv::Point2f(truth.corners[static_cast<size_t>(i)]);
    trueFinder.modulePixels = static_cast<float>(truth.modulePixels);
    const cv::Mat& dark = printedDark(frame, truth) ? frame : inverse;
    best = followFinder(dark, trueFinder, truth, eccOptions);
    return "no finder" + finderRegionLoss(dark, truth) + "; true finder: " + best.stage;
}

// A module's colour counts as lost where its true dark and light
// neighbours read less than this many gray levels apart.
constexpr double kMinTrueContrast = 10;
// A pixel of the frame at least this light is at the sensor's limit (the
// glare flattening's measure: noise and blur pull it a few levels below).
constexpr int kClippedGray = 240;

TrueGridModules trueGridModules(const cv::Mat& frame, const FrameTruth& truth) {
    TrueGridModules m;
    if (!truth.fixture) return m;
    cv::Mat inverse;
    cv::bitwise_not(frame, inverse);
    const bool dark = printedDark(frame, truth);
    const cv::Mat& gray = dark ? frame : inverse;
    cv::Point2f corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = cv::Point2f(truth.corners[static_cast<size_t>(i)]);
    const SymbolGrid grid = dmEvenGrid(corners, truth.fixture->rows, truth.fixture->cols);
    std::vector<float> values;
    dmSampleModules(gray, grid, &values);
    std::vector<unsigned char> ways[4];
    dmThresholdByBorder(grid, values, &ways[0]);
    dmThresholdByClusters(grid, values, &ways[1]);
    dmThresholdLocally(grid, values, &ways[2]);
    dmThresholdUnderGlare(grid, values, &ways[3]);
    m.modules = static_cast<int>(values.size());
    const auto wrongIn = [&](const std::vector<unsigned char>& matrix) {
        int wrong = 0;
        for (size_t k = 0; k < values.size(); ++k) wrong += matrix[k] != (truth.fixture->modules[k] ? 1 : 0);
        return wrong;
    };
    int best = 0;
    for (int w = 0; w < 4; ++w) {
        m.wrong[w] = wrongIn(ways[w]);
        if (m.wrong[w] < m.wrong[best]) best = w;
        if (w == 2) m.bestBefore = m.wrong[best];
    }
    m.best = m.wrong[best];
    // A module's colour is lost where the glare clipped both colours about
    // it (the reflections and the noise added after the clipping may leave
    // them below the sensor's limit): the true dark and light modules about
    // it read within a few gray levels of each other.
    const int reach = 2;
    std::vector<unsigned char> clipped(values.size(), 0), truthMatrix(values.size(), 0);
    for (size_t k = 0; k < values.size(); ++k) truthMatrix[k] = truth.fixture->modules[k] ? 1 : 0;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            double sum[2] = {0, 0};
            int count[2] = {0, 0};
            for (int rr = std::max(0, r - reach); rr <= std::min(grid.rows - 1, r + reach); ++rr)
                for (int cc = std::max(0, c - reach); cc <= std::min(grid.cols - 1, c + reach); ++cc) {
                    const size_t j = static_cast<size_t>(rr * grid.cols + cc);
                    sum[truthMatrix[j]] += values[j];
                    ++count[truthMatrix[j]];
                }
            const size_t k = static_cast<size_t>(r * grid.cols + c);
            if (count[0] > 0 && count[1] > 0 && sum[0] / count[0] - sum[1] / count[1] < kMinTrueContrast) clipped[k] = 1;
            if (clipped[k] && ways[best][k] != truthMatrix[k]) ++m.clippedWrong;
        }
    // Whether the reader's decoding, with the clipped modules' codewords as
    // erasures and its trust guard, decodes the true modules elsewhere (else
    // the clipping alone puts the symbol beyond recovery), and the best
    // threshold's.
    const auto correctable = [&](const std::vector<unsigned char>& matrix) {
        Ecc200Message decoded;
        const int status =
            dmDecodeMatrix(grid.rows, grid.cols, matrix.data(), ECC200_FUNCTION_CODEWORDS, &decoded, clipped.data());
        return status == DM_FIT_DECODED || status == DM_FIT_TEXT_FAILED;
    };
    // Where the unclipped wrong modules lie: beside a clipped one, the
    // glare's edge, or apart from it.
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const size_t k = static_cast<size_t>(r * grid.cols + c);
            if (clipped[k] || ways[best][k] == truthMatrix[k]) continue;
            ++m.unclippedWrong;
            bool beside = false;
            for (int rr = std::max(0, r - 1); rr <= std::min(grid.rows - 1, r + 1); ++rr)
                for (int cc = std::max(0, c - 1); cc <= std::min(grid.cols - 1, c + 1); ++cc)
                    beside = beside || clipped[static_cast<size_t>(rr * grid.cols + cc)] != 0;
            m.besideClipped += beside;
        }
    // How much of each true finder bar the glare clipped, and of the quiet
    // zone beside it (where a light bar joins the clipped disc): pixels of
    // the frame at the sensor's limit half a module inside the outline and
    // half a module outside.
    const cv::Point2d corner = truth.corners[3];
    const cv::Point2d centre = (truth.corners[0] + truth.corners[1] + truth.corners[2] + truth.corners[3]) * 0.25;
    for (int bar = 0; bar < 2; ++bar) {
        const cv::Point2d end = truth.corners[bar == 0 ? 0 : 2];
        for (const int side : {1, -1}) {
            int samples = 0, onClipped = 0;
            for (double t = 0.05; t <= 0.95; t += 0.02) {
                cv::Point2d p = corner + (end - corner) * t;
                const cv::Point2d in = centre - p;
                p += in * (side * 0.5 * truth.modulePixels / std::max(1e-6, cv::norm(in)));
                const cv::Point q(cvRound(p.x), cvRound(p.y));
                if (q.x < 0 || q.y < 0 || q.x >= frame.cols || q.y >= frame.rows) continue;
                ++samples;
                onClipped += frame.at<unsigned char>(q) >= kClippedGray;
            }
            (side > 0 ? m.barClippedPercent : m.besideBarClippedPercent)[bar] = samples ? 100 * onClipped / samples : 0;
        }
    }
    m.clippedRecoverable = correctable(truthMatrix);
    m.bestRecoverable = correctable(ways[best]);
    return m;
}
