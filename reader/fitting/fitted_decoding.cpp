// Fitted decoding: the fitted symbol is sampled and decoded in several ways
// and Reed-Solomon chooses: each symbol size worth trying (the rectangular
// extension sizes among them), the grid placed
// by the timing patterns' own module centres and an even one, each
// thresholded three ways; then, for the grids whose outer modules agree
// best with the finder and the timing patterns, with the modules that
// cannot be told (burnt out by glare, or too near their level) as erasures,
// then once more with contrast judged against the symbol's noise (beside a
// glare's clipped core) and that way's own erasures, the core's edge and
// then its halo among them last; a symbol that reads
// only mirrored is tried with its
// finder sides exchanged (the transposed matrix). A decode counts only when
// no block needed more corrections than can be trusted: a random word is
// within reach of some code word more often the more corrections are
// allowed, and small blocks have few check codewords to spare.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "ecc200/ecc200.h"
#include "reader/fitting/fitting_internal.h"

namespace {

// A decode is trusted when the chance that a random word of the block lies
// within the corrections it needed of some code word stays below this.
constexpr double kMaxMiscorrectionLog10 = -8.0;
// Sizes tried per reading: the nearest to the counts, then its neighbours
// when they are within this share of the counts.
constexpr int kMaxSizesToTry = 3;
constexpr float kMaxSizeShare = 0.25f;
// Sizes whose corners are placed by their timing modules, per reading
// direction, when nothing else decoded.
constexpr int kMaxPlacedSizes = 3;
// A decode there is trusted when a random word lies as near a code word with
// a chance below this (a hundredth of the usual bound: the placement and the
// sizes are that many more tries).
constexpr double kMaxPlacedMiscorrectionLog10 = -10.0;
// ... and the sizes are tried only where the side lengths over the bars'
// width are at least this share of the size's modules (and at most its
// inverse): the bars of a symbol on grain measure narrow, but not a third
// of a module.
constexpr float kMinPlacedModuleShare = 0.4f;
constexpr double kLog10FieldSize = 2.40654018043395;  // log10(255)
constexpr double kLog10Two = 0.301029995663981;
// A sampled matrix is decoded only when at most this share of its outer
// modules (finder and timing patterns) differ from what they must be.
constexpr float kMaxBorderMismatchShare = 0.15f;
// ... and, where modules that cannot be told are left out, at least this
// share of the outer modules can be told.
constexpr float kMinReadableBorderShare = 0.6f;
// A sampled matrix is decoded only when its inner modules are neither
// almost all light nor almost all dark. A symbol's check codewords spread
// its dark modules over about half of them whatever it says, while a
// data region burned out by glare (or sampled off the symbol) is nearly
// uniform, and with the all-zero code word a few corrections away it would
// decode to codewords that say nothing.
constexpr float kMinInnerDarkShare = 0.12f;
// This way reads the rectangular extension sizes besides the ECC 200 ones.
constexpr int32_t kSizeOptions = ECC200_RECTANGULAR_EXTENSION;

// log10 of the number of words within e errors of a code word of length n.
// The binomials grow term by term (lgamma would write a process-wide sign).
double log10Ball(int n, int e) {
    double total = 0;     // log10 of the running sum; the first term is 1
    double binomial = 0;  // log10 C(n, i)
    for (int i = 1; i <= e; ++i) {
        binomial += std::log10(static_cast<double>(n - i + 1)) - std::log10(static_cast<double>(i));
        const double term = binomial + i * kLog10FieldSize;
        const double high = std::max(total, term), low = std::min(total, term);
        total = high + std::log10(1.0 + std::pow(10.0, low - high));
    }
    return total;
}

// How far (in counted modules) a size lies from the counts: the larger
// share of the two sides.
float sizeDistance(const SymbolSizeEntry& s, float rows, float cols) {
    return std::max(std::fabs(static_cast<float>(s.rows) - rows) / rows,
                    std::fabs(static_cast<float>(s.cols) - cols) / cols);
}

// The most corrections a block may need for a decode to be trusted when a
// random word lies that near a code word with a chance below 10^log10Chance.
int correctionsWithin(int blockLength, int checkCodewords, double log10Chance) {
    int allowed = 0;
    for (int e = 1; e <= checkCodewords / 2; ++e) {
        if (log10Ball(blockLength, e) - checkCodewords * kLog10FieldSize > log10Chance) break;
        allowed = e;
    }
    return allowed;
}

// Whether a block with `erasures` erased codewords, `bitsRead` of their
// modules read (and agreeing with the values found) and `errors` wrong
// codewords found besides can be trusted: a random word lies within
// `errors` of a code word on the codewords not erased (length - erasures,
// with check - erasures checks left; counted over the whole length, which
// also covers the erasures that disagreed), and agrees with each erased
// codeword's modules read one time in two per module, by a chance below
// 10^log10Chance.
bool erasuresTrusted(int length, int check, int errors, int erasures, int bitsRead, double log10Chance) {
    if (2 * errors + erasures > check) return false;
    const double ball = errors > 0 ? log10Ball(length, errors) : 0.0;
    return ball - (check - erasures) * kLog10FieldSize - bitsRead * kLog10Two <= log10Chance;
}

// Whether every block's corrections (and erasures) are within what can be
// trusted.
bool trusted(const SymbolSizeEntry& entry, const Ecc200Message& decoded,
             double log10Chance = kMaxMiscorrectionLog10) {
    const int check = entry.eccCodewords / entry.blocks;
    const int length = (entry.dataCodewords + entry.eccCodewords + entry.blocks - 1) / entry.blocks;
    const int allowed = correctionsWithin(length, check, log10Chance);
    if (decoded.blockCount != entry.blocks) return false;
    for (int b = 0; b < entry.blocks; ++b) {
        if (decoded.blockErasures[b] > 0) {
            if (!erasuresTrusted(length, check, decoded.blockCorrections[b], decoded.blockErasures[b],
                                 decoded.blockErasedBitsRead[b], log10Chance))
                return false;
        } else if (decoded.blockCorrections[b] > allowed) {
            return false;
        }
    }
    return true;
}

bool correctedAny(const Ecc200Message& decoded) {
    for (int b = 0; b < decoded.blockCount; ++b)
        if (decoded.blockCorrections[b] > 0 || decoded.blockErasures[b] > 0) return true;
    return false;
}

struct Attempt {
    int status = DM_FIT_UNDECODABLE;
    Ecc200Message decoded;
};

// Ways of thresholding a sampled grid, in the order they are tried.
constexpr int kThresholdMethods = 3;
// Where none decodes: modules within these shares of the symbol's contrast
// of their level are taken as unreadable, one decode each.
// ... and only where at most this share of the outer modules, thresholded
// locally, differ from the finder and timing patterns (glare burns some of
// them out too).
constexpr float kMaxErasureBorderMismatchShare = 0.35f;
constexpr float kDoubtShares[] = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.3f};
// Of an outline's grids that the plain thresholds did not decode, at most
// this many (those whose outer modules agree best with the finder and the
// timing patterns) are retried with erasures and the glare threshold: the
// true size and way round is nearly always among the best, and a grid
// mirrored, a size off or a timing the other way can come close to it.
constexpr size_t kMaxRetriedGrids = 3;

// What the plain thresholds of one grid leave for its retries: the sampled
// values, the local threshold's outputs (which the erasure and glare stages
// start from) and how many outer modules that threshold got wrong.
struct SampledGrid {
    std::vector<float> values;
    LocalThresholding local;
    int borderMismatches = 0;
};

// Samples one grid, thresholds it each way in turn and decodes; true on a
// trusted decode (or a text the text stage refused), with the outcome in
// attempt. *sampled keeps what the retries need.
bool tryPlainThresholds(const cv::Mat& gray, const SymbolGrid& grid, int32_t eccOptions, Attempt* attempt,
                        SampledGrid* sampled, bool quick = false) {
    std::vector<float>& values = sampled->values;
    dmSampleModules(gray, grid, &values, quick);
    std::vector<unsigned char> matrix;
    LocalThresholding& local = sampled->local;
    for (int method = 0; method < kThresholdMethods; ++method) {
        if (method == 0) dmThresholdByBorder(grid, values, &matrix);
        else if (method == 1) dmThresholdByClusters(grid, values, &matrix);
        else {
            dmThresholdLocally(grid, values, &local.matrix, &local.shown, &local.contrast);
            matrix = local.matrix;
        }
        int status = dmDecodeMatrix(grid.rows, grid.cols, matrix.data(), eccOptions, &attempt->decoded);
        // A quick reading counts only where no codeword needed correcting:
        // an outline a module off still decodes, with corrections, and
        // the full fit places it better.
        if (quick && (status == DM_FIT_DECODED || status == DM_FIT_TEXT_FAILED) && correctedAny(attempt->decoded))
            status = DM_FIT_TOO_MANY_CORRECTIONS;
        // A corrected symbol whose text the text stage refuses was read
        // right: no other way of sampling it would give another text.
        if (status == DM_FIT_DECODED || status == DM_FIT_TEXT_FAILED) {
            attempt->status = status;
            return true;
        }
        if (status == DM_FIT_TOO_MANY_CORRECTIONS) attempt->status = status;
    }
    sampled->borderMismatches = dmBorderMismatches(grid.rows, grid.cols, local.matrix.data());
    return false;
}

// Whether the local threshold showed the finder and the timing patterns at
// least roughly: a grid off any symbol, in clutter, is spared the retries.
bool worthRetrying(const SymbolGrid& grid, const SampledGrid& sampled) {
    return sampled.borderMismatches <= kMaxErasureBorderMismatchShare * static_cast<float>(2 * (grid.rows + grid.cols));
}

// Decodes the matrix with the modules each share of the doubts leaves
// unreadable as erasures, the fewest first; true once one decodes (or its
// text is refused), with the outcome in attempt.
bool decodeThroughShares(const SymbolGrid& grid, const std::vector<unsigned char>& matrix,
                         const std::vector<float>& doubts, int32_t eccOptions, Attempt* attempt) {
    std::vector<unsigned char> unreadable;
    for (float doubtShare : kDoubtShares) {
        dmUnreadableAt(doubts, doubtShare, &unreadable);
        const int status = dmDecodeMatrix(grid.rows, grid.cols, matrix.data(), eccOptions, &attempt->decoded,
                                          unreadable.data());
        if (status == DM_FIT_DECODED || status == DM_FIT_TEXT_FAILED) {
            attempt->status = status;
            return true;
        }
        if (status == DM_FIT_TOO_MANY_CORRECTIONS) attempt->status = status;
    }
    return false;
}

// The retries of a grid the plain thresholds did not decode: burnt-out or
// flattened modules as erasures, then the glare threshold (last with the
// clipped zone's halo erased, where halo says so); DM_FIT_DECODED with the
// text in attempt->decoded on a trusted decode.
void tryRetries(const SymbolGrid& grid, const SampledGrid& sampled, int32_t eccOptions, Attempt* attempt,
                bool halo = true) {
    const std::vector<float>& values = sampled.values;
    const LocalThresholding& local = sampled.local;
    std::vector<unsigned char> matrix;
    // Burnt-out or flattened modules as erasures: first only the plainly
    // unreadable ones, then those near their level too.
    std::vector<float> doubts;
    dmModuleDoubts(grid, values, &matrix, &doubts, &local);
    if (decodeThroughShares(grid, matrix, doubts, eccOptions, attempt)) return;
    // Last, thresholded for a glare that clips the light modules about its
    // core: contrast judged against the symbol's noise rather than its
    // spread, each module against its colours' levels where it lies; as it
    // is, then with its doubtful modules as erasures.
    std::vector<float> edgeDoubts, haloDoubts;
    dmThresholdUnderGlare(grid, values, &matrix, &doubts, &local, &edgeDoubts, halo ? &haloDoubts : nullptr);
    const int status = dmDecodeMatrix(grid.rows, grid.cols, matrix.data(), eccOptions, &attempt->decoded);
    if (status == DM_FIT_DECODED || status == DM_FIT_TEXT_FAILED) {
        attempt->status = status;
        return;
    }
    if (status == DM_FIT_TOO_MANY_CORRECTIONS) attempt->status = status;
    if (decodeThroughShares(grid, matrix, doubts, eccOptions, attempt)) return;
    // Then with the clipped zone's edge erased as well: modules there that
    // read as clipped may be of either colour, whatever the contrast
    // farther out says. Only where the zone's edge adds any.
    if (edgeDoubts != doubts && decodeThroughShares(grid, matrix, edgeDoubts, eccOptions, attempt)) return;
    // Last with the halo beside the zone erased too: modules there at the
    // sensor's limit, which the glare may have lifted from the other
    // colour. Only where the halo adds any.
    if (halo && haloDoubts != edgeDoubts) decodeThroughShares(grid, matrix, haloDoubts, eccOptions, attempt);
}

// Samples one grid, thresholds it each way in turn and decodes (then, unless
// quick or told otherwise, with the retries where worth it);
// DM_FIT_DECODED with the text in attempt->decoded on a trusted decode.
void tryGrid(const cv::Mat& gray, const SymbolGrid& grid, int32_t eccOptions, Attempt* attempt, bool quick = false,
             bool erasures = true) {
    SampledGrid sampled;
    if (tryPlainThresholds(gray, grid, eccOptions, attempt, &sampled, quick)) return;
    if (quick || !erasures || !worthRetrying(grid, sampled)) return;
    tryRetries(grid, sampled, eccOptions, attempt);
}

// Module centres from a timing pattern when it counted this many modules.
bool centresFrom(const TimingPattern& pattern, int modules, std::vector<float>* centres, bool reversed) {
    if (pattern.modules != modules || static_cast<int>(pattern.centres.size()) != modules) return false;
    for (int k = 0; k < modules; ++k) {
        const float t = pattern.centres[static_cast<size_t>(reversed ? modules - 1 - k : k)];
        (*centres)[static_cast<size_t>(k)] = reversed ? 1.0f - t : t;
    }
    return true;
}

}  // namespace

const char* dmFitStatusName(int32_t status) {
    switch (status) {
        case DM_FIT_DECODED: return "decoded";
        case DM_FIT_NO_SIZE: return "no size";
        case DM_FIT_UNDECODABLE: return "undecodable";
        case DM_FIT_TOO_MANY_CORRECTIONS: return "too many corrections";
        case DM_FIT_TEXT_FAILED: return "text not decodable";
    }
    return "unknown fit status";
}

int dmBorderMismatches(int rows, int cols, const unsigned char* matrix) {
    int mismatches = 0;
    for (int c = 0; c < cols; ++c) {
        mismatches += matrix[(rows - 1) * cols + c] != 1;  // bottom row: the finder, dark
        mismatches += matrix[c] != (c % 2 == 0 ? 1 : 0);    // top row: dark first, alternating
    }
    for (int r = 0; r < rows; ++r) {
        mismatches += matrix[r * cols] != 1;  // left column: the finder, dark
        mismatches += matrix[r * cols + cols - 1] != ((rows - 1 - r) % 2 == 0 ? 1 : 0);  // right: dark at the bottom
    }
    return mismatches;
}

namespace {

// Whether the outer modules that can be told show the finder and the timing
// patterns as dmDecodeMatrix requires of all of them, and at least
// kMinReadableBorderShare of them can be told at all.
bool readableBorderShown(int rows, int cols, const unsigned char* matrix, const unsigned char* unreadable) {
    int read = 0, mismatches = 0;
    const auto check = [&](int r, int c, int want) {
        const int i = r * cols + c;
        if (unreadable[i]) return;
        ++read;
        mismatches += matrix[i] != want;
    };
    for (int c = 0; c < cols; ++c) {
        check(rows - 1, c, 1);
        check(0, c, c % 2 == 0 ? 1 : 0);
    }
    for (int r = 0; r < rows; ++r) {
        check(r, 0, 1);
        check(r, cols - 1, (rows - 1 - r) % 2 == 0 ? 1 : 0);
    }
    const float outer = static_cast<float>(2 * (rows + cols));
    return static_cast<float>(read) >= kMinReadableBorderShare * outer &&
           static_cast<float>(mismatches) <= kMaxBorderMismatchShare * static_cast<float>(read);
}

}  // namespace

int dmDecodeMatrix(int rows, int cols, const unsigned char* matrix, int32_t eccOptions, Ecc200Message* decoded,
                   const unsigned char* unreadable) {
    eccOptions |= kSizeOptions;
    const SymbolSizeEntry* entry = dmSymbolSizeEntry(rows, cols, eccOptions);
    if (!entry) return DM_FIT_NO_SIZE;
    // A grid off the symbol, or over a flat area, does not show the finder
    // and the timing patterns; a flat one would even decode (no dark module
    // is the all-zero code word).
    if (unreadable) {
        if (!readableBorderShown(rows, cols, matrix, unreadable)) return DM_FIT_UNDECODABLE;
    } else if (dmBorderMismatches(rows, cols, matrix) > kMaxBorderMismatchShare * static_cast<float>(2 * (rows + cols))) {
        return DM_FIT_UNDECODABLE;
    }
    int innerDark = 0, innerRead = 0;
    for (int r = 1; r + 1 < rows; ++r)
        for (int c = 1; c + 1 < cols; ++c) {
            if (unreadable && unreadable[r * cols + c]) continue;
            innerDark += matrix[r * cols + c];
            ++innerRead;
        }
    const float innerModules = static_cast<float>(innerRead);
    if (static_cast<float>(innerDark) < kMinInnerDarkShare * innerModules ||
        static_cast<float>(innerDark) > (1.0f - kMinInnerDarkShare) * innerModules)
        return DM_FIT_UNDECODABLE;
    *decoded = unreadable ? dmDecodeEcc200Erasures(rows, cols, matrix, unreadable, eccOptions, nullptr)
                          : dmDecodeEcc200Message(rows, cols, matrix, eccOptions, nullptr);
    // The text stage's refusals come after every block was corrected.
    const bool textFailed = decoded->status == ECC200_TEXT_FAILED || decoded->status == ECC200_FUNCTION_MALFORMED ||
                            decoded->status == ECC200_TOO_MANY_ECI;
    if (decoded->status != ECC200_DECODED && !textFailed) return DM_FIT_UNDECODABLE;
    if (!trusted(*entry, *decoded)) return DM_FIT_TOO_MANY_CORRECTIONS;
    // Every block was corrected, but the codewords hold what the text stage
    // does not decode (function codewords without the option, or malformed).
    if (textFailed) return DM_FIT_TEXT_FAILED;
    return DM_FIT_DECODED;
}

int dmTrustedCorrections(int blockLength, int checkCodewords) {
    return correctionsWithin(blockLength, checkCodewords, kMaxMiscorrectionLog10);
}

std::vector<const SymbolSizeEntry*> dmSizesToTry(int rows, int cols, float rowsEstimate, float colsEstimate) {
    const float r = rows > 0 ? static_cast<float>(rows) : rowsEstimate;
    const float c = cols > 0 ? static_cast<float>(cols) : colsEstimate;
    std::vector<const SymbolSizeEntry*> order;
    if (!(r > 0) || !(c > 0)) return order;
    for (const SymbolSizeEntry& entry : kSymbolSizes)
        if (sizeDistance(entry, r, c) <= kMaxSizeShare) order.push_back(&entry);
    for (const SymbolSizeEntry& entry : kRectangularExtensionSizes)
        if (sizeDistance(entry, r, c) <= kMaxSizeShare) order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [&](const SymbolSizeEntry* a, const SymbolSizeEntry* b) {
        return sizeDistance(*a, r, c) < sizeDistance(*b, r, c);
    });
    if (static_cast<int>(order.size()) > kMaxSizesToTry) order.resize(kMaxSizesToTry);
    return order;
}

namespace {

// The outline one way round: as fitted, or mirrored, where the finder sides
// change roles and so do the timing sides; with the rows and columns its
// side lengths give at the fitted module size.
struct WayRound {
    cv::Point2f corners[4];
    const TimingPattern* top;
    const TimingPattern* right;
    float module, rowsEstimate, colsEstimate;
};

WayRound wayRound(const FittedSymbol& fitted, const ModuleCounts& counts, bool mirrored) {
    WayRound way;
    std::copy(fitted.corners, fitted.corners + 4, way.corners);
    if (mirrored) std::swap(way.corners[DM_TOP_LEFT], way.corners[DM_BOTTOM_RIGHT]);
    way.top = mirrored ? &counts.right : &counts.top;
    way.right = mirrored ? &counts.top : &counts.right;
    way.module = std::max(1.0f, fitted.modulePixels);
    const cv::Point2f* c = way.corners;
    way.colsEstimate = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) / way.module;
    way.rowsEstimate = std::hypot(c[1].x - c[2].x, c[1].y - c[2].y) / way.module;
    return way;
}

// One size's attempt at corners: true where it ends the search, a decode
// (symbol, shape and reported filled in) or a text the text stage refused,
// with *status what to return; otherwise *status keeps the most telling
// failure so far.
bool settled(const Attempt& attempt, const SymbolSizeEntry& size, int mirrored, const cv::Point2f corners[4],
             DecodedSymbol* symbol, SymbolShape* shape, cv::Point2f reported[4], int* status) {
    if (attempt.status == DM_FIT_DECODED) {
        dmCopyMessage(attempt.decoded, symbol);
        *shape = SymbolShape{size.rows, size.cols, mirrored, 0};
        std::copy(corners, corners + 4, reported);
    }
    if (attempt.status == DM_FIT_DECODED || attempt.status == DM_FIT_TEXT_FAILED) {
        *status = attempt.status;
        return true;
    }
    if (attempt.status == DM_FIT_TOO_MANY_CORRECTIONS || *status == DM_FIT_NO_SIZE) *status = attempt.status;
    return false;
}

}  // namespace

int dmDecodeFitted(const cv::Mat& gray, const FittedSymbol& fitted, const ModuleCounts& counts, int32_t eccOptions,
                   DecodedSymbol* symbol, SymbolShape* shape, cv::Point2f reported[4], bool quick, bool halo) {
    int status = DM_FIT_NO_SIZE;
    // The grids the plain thresholds did not decode, kept for the retries.
    struct Pending {
        SymbolGrid grid;
        SampledGrid sampled;
        const SymbolSizeEntry* size;
        int mirrored;
    };
    std::vector<Pending> pending;
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        const WayRound way = wayRound(fitted, counts, mirrored != 0);
        const cv::Point2f* corners = way.corners;
        const TimingPattern& top = *way.top;
        const TimingPattern& right = *way.right;
        const float rowsEstimate = way.rowsEstimate, colsEstimate = way.colsEstimate;
        std::vector<const SymbolSizeEntry*> sizes = dmSizesToTry(right.modules, top.modules, rowsEstimate, colsEstimate);
        if (right.alternative > 0 || top.alternative > 0) {
            for (const SymbolSizeEntry* size : dmSizesToTry(right.alternative > 0 ? right.alternative : right.modules,
                                                            top.alternative > 0 ? top.alternative : top.modules,
                                                            rowsEstimate, colsEstimate))
                if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
        }
        for (const SymbolSizeEntry* size : sizes) {
            const SymbolSizeEntry& entry = *size;
            SymbolGrid even = dmEvenGrid(corners, entry.rows, entry.cols);
            SymbolGrid timed = even;
            // The right pattern runs up from the finder's row: rows count from the top.
            const bool hasCols = centresFrom(top, entry.cols, &timed.colCentres, false);
            const bool hasRows = centresFrom(right, entry.rows, &timed.rowCentres, true);
            Attempt attempt;
            for (int timing = (hasCols || hasRows) ? 1 : 0; timing >= 0; --timing) {
                const SymbolGrid& grid = timing ? timed : even;
                SampledGrid sampled;
                if (tryPlainThresholds(gray, grid, eccOptions, &attempt, &sampled, quick)) break;
                if (!quick && worthRetrying(grid, sampled))
                    pending.push_back(Pending{grid, std::move(sampled), size, mirrored});
            }
            if (settled(attempt, entry, mirrored, corners, symbol, shape, reported, &status)) return status;
        }
    }
    // The retries cost many times the plain thresholds, and a grid of the
    // wrong size or way round shows the timing patterns shifted against
    // its modules: only the grids whose outer modules agree best with the
    // finder and the timing patterns are retried.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return a.sampled.borderMismatches * (b.grid.rows + b.grid.cols) <
               b.sampled.borderMismatches * (a.grid.rows + a.grid.cols);
    });
    if (pending.size() > kMaxRetriedGrids) pending.resize(kMaxRetriedGrids);
    for (const Pending& p : pending) {
        Attempt attempt;
        tryRetries(p.grid, p.sampled, eccOptions, &attempt, halo);
        const WayRound way = wayRound(fitted, counts, p.mirrored != 0);
        if (settled(attempt, *p.size, p.mirrored, way.corners, symbol, shape, reported, &status)) return status;
    }
    return status;
}

int dmDecodePlaced(const cv::Mat& gray, const FittedSymbol& fitted, const ModuleCounts& counts, int32_t eccOptions,
                   DecodedSymbol* symbol, SymbolShape* shape, cv::Point2f reported[4],
                   const std::vector<SymbolShape>* onlyShapes) {
    int status = DM_FIT_NO_SIZE;
    // Corners placed so far, as modules along the top and the right side
    // as fitted: a size read one way round and its transpose read the other
    // have their timing modules in the same places, and are placed once.
    struct Placed {
        int top, right;
        bool shown;  // whether the timing sides showed any alternation
        cv::Point2f corners[4];
    };
    std::vector<Placed> placed;
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        const WayRound way = wayRound(fitted, counts, mirrored != 0);
        const cv::Point2f* start = way.corners;
        const TimingPattern& top = *way.top;
        const TimingPattern& right = *way.right;
        const float module = way.module, rowsEstimate = way.rowsEstimate, colsEstimate = way.colsEstimate;
        // The sizes the counts and the side lengths allow, nearest first: a
        // count the timing side got wrong by a module pair is among them.
        std::vector<const SymbolSizeEntry*> sizes = dmSizesToTry(right.modules, top.modules, rowsEstimate, colsEstimate);
        for (const SymbolSizeEntry* size : dmSizesToTry(0, 0, rowsEstimate, colsEstimate))
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
        if (static_cast<int>(sizes.size()) > kMaxPlacedSizes) sizes.resize(kMaxPlacedSizes);
        for (const SymbolSizeEntry* size : sizes) {
            if (onlyShapes != nullptr && std::none_of(onlyShapes->begin(), onlyShapes->end(), [&](const SymbolShape& s) {
                    return s.rows == size->rows && s.cols == size->cols && (s.mirrored != 0) == (mirrored != 0);
                }))
                continue;
            // The bars' width must be about the module the size gives.
            const float colShare = colsEstimate / static_cast<float>(size->cols);
            const float rowShare = rowsEstimate / static_cast<float>(size->rows);
            if (std::min(colShare, rowShare) < kMinPlacedModuleShare ||
                std::max(colShare, rowShare) > 1.0f / kMinPlacedModuleShare)
                continue;
            const int top = mirrored ? size->rows : size->cols, right = mirrored ? size->cols : size->rows;
            const auto done = std::find_if(placed.begin(), placed.end(),
                                           [&](const Placed& p) { return p.top == top && p.right == right; });
            cv::Point2f corners[4];
            if (done != placed.end()) {
                if (!done->shown) continue;
                std::copy(done->corners, done->corners + 4, corners);
                if (mirrored) std::swap(corners[DM_TOP_LEFT], corners[DM_BOTTOM_RIGHT]);
            } else {
                std::copy(start, start + 4, corners);
                const bool shown = dmPlaceCorners(gray, size->rows, size->cols, module, corners, true);
                Placed p{top, right, shown, {}};
                std::copy(corners, corners + 4, p.corners);
                if (mirrored) std::swap(p.corners[DM_TOP_LEFT], p.corners[DM_BOTTOM_RIGHT]);
                placed.push_back(p);
                // No timing pattern of this size: nothing there to decode.
                if (!shown) continue;
            }
            Attempt attempt;
            // Without erasures: corners placed to show the finder and the
            // timing patterns show them on clutter too, and the erasures'
            // work there would be spent on every grid placed.
            tryGrid(gray, dmEvenGrid(corners, size->rows, size->cols), eccOptions, &attempt, false, false);
            // Corners placed to show the finder and timing patterns best
            // pass the border check whatever lies inside, and every size
            // and way round is one more word that might decode by chance:
            // such a decode is held to a stricter bound.
            if (attempt.status == DM_FIT_DECODED && !trusted(*size, attempt.decoded, kMaxPlacedMiscorrectionLog10))
                attempt.status = DM_FIT_TOO_MANY_CORRECTIONS;
            if (settled(attempt, *size, mirrored, corners, symbol, shape, reported, &status)) return status;
        }
    }
    return status;
}
