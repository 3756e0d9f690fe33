// Where the edge-fitting way loses a frame it did not read: the finders of
// the frame (dark ones in the image, light ones in its negative) are traced
// as the reader traces them, those on the true symbol are followed through
// edge fitting, module counting and decoding, and the first stage whose
// result is off from the truth is named (for the finder that got farthest).
// Where no finder was traced on the symbol, one made from the true corners
// is followed instead, so that the later stages' losses show even where
// tracing loses first. Decoding is also tried at the true size and on the
// true corners, so that a miscount and a poor fit show apart from sampling
// that fails on a good grid. The reader's extra passes (enlarged crops,
// closed dots, the reduced copy) are left out: a frame they would save
// still shows where the first pass lost it.
// Each missed symbol is also sampled on its true corners and its modules
// compared with the fixture's, threshold by threshold, with those where the
// glare clipped both colours counted apart (only erasures help there).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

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
    best = followFinder(printedDark(frame, truth) ? frame : inverse, trueFinder, truth, eccOptions);
    return "no finder; true finder: " + best.stage;
}

// A module's colour counts as lost where its true dark and light
// neighbours read less than this many gray levels apart.
constexpr double kMinTrueContrast = 10;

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
    m.clippedRecoverable = correctable(truthMatrix);
    m.bestRecoverable = correctable(ways[best]);
    return m;
}
