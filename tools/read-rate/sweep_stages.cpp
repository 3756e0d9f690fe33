/*
 * Runs one frame's reading pass stage by stage through the sweep reader's internals and tallies
 * how far each candidate got. runSweepPass binarizes, takes candidates from the finder search or,
 * in ideal mode, one built from the true corners, analyses each and measures the far corner it
 * left against the truth. Its PassOutcome feeds failureCause, which names the farthest stage over
 * both passes, and addPasses, which sums both passes into StageDiagnostics for printDiagnostics;
 * the order set in rank decides which failure a frame is filed under.
 */
#include <cmath>
#include <cstdio>

#include "candidate_from_corners.h"
#include "read_rate.h"
#include "reader/sweep/sweep_internal.h"

namespace {

// Status of a candidate whose analysis threw (the reader call would fail).
constexpr int kThrew = -1;

// Progress of a candidate through the stages: a higher rank got farther.
int rank(int status) {
    // Unlisted statuses, kThrew among them, rank 0, below status 2; a decoded candidate (0) ranks
    // above every failure.
    switch (status) {
        case 0: return 100;
        case 113: return 90;
        case 112: return 80;
        case 111: return 70;
        case 105: return 60;
        case 104: return 50;
        case 103: return 40;
        case 6: return 30;
        case 5: return 20;
        case 2: return 10;
        default: return 0;
    }
}

std::string statusName(int status) {
    switch (status) {
        case 0: return "0 decoded";
        case 2: return "2 not convex";
        case 5: return "5 no timing A";
        case 6: return "6 no timing B";
        case 103: return "103 counts/size";
        case 104: return "104 no inner edge";
        case 105: return "105 cells";
        case 111: return "111 uncorrectable";
        case 112: return "112 decode failed";
        case 113: return "113 corrections";
        case kThrew: return "threw";
        default: return std::to_string(status);
    }
}

// Says which way a count missed: 22 counted against 20 modules gives "high", 18 gives "low".
std::string direction(int counted, int modules) {
    if (counted == modules) return "ok";
    return counted > modules ? "high" : "low";
}

// A candidate that failed on its module counts is still in hand-over form:
// counts the two timing sides again and says which one is wrong, and how.
std::string countError(ReaderContext* context, int index, const SymbolFixture& f) {
    const SymbolCandidate& c = context->candidates[index];
    // Each side's module count is its inner-run count plus one, counted on the sampled image along
    // timing line B from the finder corner to end A (columns), and along timing line A from end B
    // to end A (rows).
    const int cols = dmCountInnerRuns(context->sampled, c.timingLineB, c.finderCorner.x, c.finderCorner.y,
                                      c.finderEndA.x, c.finderEndA.y) + 1;
    const int rows = dmCountInnerRuns(context->sampled, c.timingLineA, c.finderEndB.x, c.finderEndB.y,
                                      c.finderEndA.x, c.finderEndA.y) + 1;
    // A square symbol may be read with its sides exchanged; rectangles only upright.
    return "top " + direction(cols, f.cols) + ", right " + direction(rows, f.rows);
}

void printErrors(const char* title, const std::vector<double>& errors) {
    // An empty set prints nothing, which also keeps n from being zero in the divisions below.
    if (errors.empty()) return;
    int within1 = 0, within2 = 0;
    for (double e : errors) {
        // Buckets are up to 1 module, over 1 up to 2, and the rest; errors {0.5, 1.5, 3} print
        // 33.3% in each.
        if (e <= 1) ++within1;
        else if (e <= 2) ++within2;
    }
    const int n = static_cast<int>(errors.size());
    std::printf("\n%s (%d)\n", title, n);
    std::printf("  within 1 module %5.1f%%, 1 to 2 modules %5.1f%%, farther %5.1f%%\n", 100.0 * within1 / n,
                100.0 * within2 / n, 100.0 * (n - within1 - within2) / n);
}

}  // namespace

PassOutcome runSweepPass(IplImage* gray, int options, int level, const FrameTruth& truth, bool ideal) {
    PassOutcome out;
    ReaderContext* context = dmCreateContext();
    context->options = options;
    try {
        dmBinarize(gray, level, options, context);
        if (ideal && truth.fixture) {
            candidateFromCorners(context->bilevel, truth.corners, true, &context->candidates[0]);
            context->candidateCount = 1;
        } else {
            dmFindCandidates(gray, context);
        }
    } catch (...) {
        // A throw in binarization or the candidate search ends the pass with one kThrew status and
        // zero candidates, so failureCause reports "no candidate" if the other pass also has none.
        out.statuses.push_back(kThrew);
        dmDestroyContext(context);
        return out;
    }
    out.candidates = context->candidateCount;
    const SymbolCorners& t = truth.corners;
    // Analysis stops once the result table is full; candidates past that point get no status.
    for (int i = 0; i < context->candidateCount && context->resultCount < DM_MAX_RESULTS; ++i) {
        int status;
        try {
            status = dmAnalyzeCandidate(context, i);
        } catch (...) {
            status = kThrew;
        }
        out.statuses.push_back(status);
        // Only decodes and failures past status 100 left an outline to measure; errors are in
        // modules, so 7.5 px off at 5 px per module is 1.5.
        if (truth.fixture && (status == 0 || status > 100)) {
            // The outline was written before sampling; its corner 1 is the far corner.
            const CvPoint& p = context->results[context->resultCount - (status == 0 ? 1 : 0)].corners[1];
            out.farErrors.push_back(std::hypot(p.x - t[1].x, p.y - t[1].y) / truth.modulePixels);
            if (out.farErrors.back() > 1) {
                // Corner 3 serves as the finder corner: comparing the reported and true distances
                // from it tells outward from inward.
                const double reported = std::hypot(p.x - t[3].x, p.y - t[3].y);
                const double expected = std::hypot(t[1].x - t[3].x, t[1].y - t[3].y);
                ++(reported > expected ? out.farOutward : out.farInward);
            }
        }
        if (truth.fixture && status == 103) {
            out.countErrors.push_back(countError(context, i, *truth.fixture));
            // Status 103 is above 100, so a far error was just pushed for this candidate and
            // back() pairs with it.
            out.countFarErrors.push_back(out.farErrors.back());
        }
        // A zoomed image left by this candidate is released before the next one is analysed.
        if (context->zoomMode == 1 && context->zoomed != nullptr) cvReleaseImage(&context->zoomed);
    }
    for (int i = 0; i < context->resultCount; ++i) {
        const DecodedSymbol& r = context->results[i];
        out.texts.emplace_back(r.text, static_cast<size_t>(dmTextLength(r)));
        if (!truth.fixture || truth.fixture->text != out.texts.back()) continue;
        out.decodedRight = true;
        // The frame is read only with the right text and corners within matchesCorners' tolerance
        // of the module size.
        if (matchesCorners(t, r.corners, truth.modulePixels)) out.read = true;
    }
    dmDestroyContext(context);
    return out;
}

std::string failureCause(const PassOutcome& first, const PassOutcome& second) {
    if (first.decodedRight || second.decodedRight) return "decoded, corners off";
    if (first.candidates == 0 && second.candidates == 0) return "no candidate";
    // best starts at kThrew and the first status seen replaces it even at equal rank, so ties keep
    // the earliest, first pass before second; statuses {5, 103} give "103 counts/size".
    int best = kThrew;
    for (const PassOutcome* p : {&first, &second})
        for (int st : p->statuses)
            if (rank(st) > rank(best) || best == kThrew) best = st;
    return statusName(best);
}

// Sums both passes' per-candidate tallies; frameFailures and secondPassReads are left untouched.
void addPasses(const PassOutcome& first, const PassOutcome& second, StageDiagnostics* d) {
    for (const PassOutcome* p : {&first, &second}) {
        for (int st : p->statuses) ++d->candidateStatuses[st];
        d->farErrors.insert(d->farErrors.end(), p->farErrors.begin(), p->farErrors.end());
        for (const std::string& e : p->countErrors) ++d->countErrors[e];
        d->farOutward += p->farOutward;
        d->farInward += p->farInward;
        d->countFarErrors.insert(d->countFarErrors.end(), p->countFarErrors.begin(), p->countFarErrors.end());
    }
}

void printDiagnostics(const StageDiagnostics& d) {
    std::printf("\nunread frames by the farthest any candidate got\n");
    for (const auto& [cause, n] : d.frameFailures) std::printf("  %-22s %5d\n", cause.c_str(), n);
    std::printf("\nall analysed candidates by status\n");
    for (const auto& [st, n] : d.candidateStatuses) std::printf("  %-22s %5d\n", statusName(st).c_str(), n);
    std::printf("\ncandidates with status 103: module counts along the corrected sides\n");
    for (const auto& [e, n] : d.countErrors) std::printf("  %-22s %5d\n", e.c_str(), n);
    printErrors("far corner after the sweep, candidates that reached sampling", d.farErrors);
    printErrors("far corner after the sweep, candidates that failed on their counts", d.countFarErrors);
    std::printf("  far corners more than a module off: %d farther from the finder corner than the truth, %d nearer\n",
                d.farOutward, d.farInward);
}
