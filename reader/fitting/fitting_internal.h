// Internal records and stage functions of the edge-fitting way of reading
// (option DM_FIT_FINDER), shared by its stages, its tests and the tools.
// Callers of the library use reader/reader.h only.
//
// Stages of one reading, in the order reader_entry runs them:
//   image_scaling       small images are read enlarged, large ones also reduced
//   local_binarization  gray -> bi-level by block thresholds with a contrast floor
//   marked_regions      bi-level -> 8-connected regions of marked pixels, as row ends
//   finder_tracing      hulls of dark regions -> hull corners -> L-shaped finders;
//                       where those read nothing, the same on the outlines
//                       of their holes against the light pixels, for
//                       symbols printed light on dark, which the later
//                       stages read from the image's negative
//   outline_tracing     where hulls gave nothing: the corners of the regions'
//                       outlines, for finders that touch something else
//   edge_fitting        subpixel edge points per side -> fitted lines -> corners
//   module_counting     the two timing patterns -> module counts and module centres
//   module_sampling     perspective grid -> module values -> thresholded matrix
//   fitted_decoding     sizes, grids and thresholds through ECC 200, guarded by
//                       how much of each block's correction capacity a decode used
//   finder_reading      each finder through the four stages above, and the
//                       passes that hand finders to them (dark regions,
//                       enlarged crops, light regions, the reduced copy)
//   dot_closing         marks of separate dots or hatching closed into
//                       solid areas, then read as the dark regions are
//   dot_chains          where nothing read: finders of separate dots on grain,
//                       their bars followed as chains of evenly spaced dots
//                       and the outline placed from the dots' centres
//   unread_regions      in a picture that read some symbols, crops about the
//                       irregular regions that look like them, each read
//                       as a picture of its own
//   clipped_bars        where a glare's clipped core met irregular regions
//                       and nothing read: finder bars followed across the
//                       core to their ends
// Geometry (lines, their intersections, a gray value between pixels) is
// shared with the threshold/zoom/sweep way (reader/reader_internal.h).
//
// Every record lives on the calling thread's stack or heap, and the entry
// keeps its binarization buffers per thread: readings on several threads at
// once share nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "ecc200/ecc200.h"
#include "reader/reader.h"
#include "reader/reader_internal.h"

// ------------------------------------------------------------ image scaling

struct ScaledImage {
    cv::Mat gray;        // what the later stages read (a view of the input, or an enlarged copy)
    float scale = 1.0f;  // gray pixels per input pixel
    cv::Point2f offset;  // input pixel of gray's (0, 0), in input pixels
    int margin = 0;      // pixels of light margin around the input's part of gray (enlarged small images)
    bool negative = false;  // gray is the input's negative: symbols read from it are light on dark
    // gray's dark areas were grown by this many pixels (dot closing): an
    // outline fitted in it lies that far outside the marks.
    float grownPixels = 0;
};

// Images whose longer side is below this are read enlarged.
constexpr int kDmSmallImageSide = 200;

// The region of interest of an 8-bit single-channel image as a view, or, when
// it is small enough that a symbol in it may have one or two pixels per
// module, an enlarged copy with a light margin. Throws cv::Exception for any
// other kind of image.
void dmScaleSmallImage(const IplImage* image, ScaledImage* out);
// A point of the scaled image in pixels of the input image.
cv::Point2f dmToInputPixels(const ScaledImage& scaled, cv::Point2f p);
// A point of one scaled image of an input image in pixels of another.
cv::Point2f dmBetweenScales(const ScaledImage& from, const ScaledImage& to, cv::Point2f p);
// When the image is large enough that a symbol in it may have modules of
// many pixels: true with *reduced a copy of it reduced by a whole factor
// (averaging), mapped to input pixels through scaled.
bool dmReduceLargeImage(const ScaledImage& scaled, ScaledImage* reduced);
struct FittedSymbol;
// When the fitted symbol's modules are small enough that an enlarged copy
// reads better: true with *zoomed an enlarged crop of scaled about it (its
// quiet zone included), mapped to input pixels through scaled.
bool dmZoomFinder(const ScaledImage& scaled, const FittedSymbol& fitted, ScaledImage* zoomed);

// ------------------------------------------------------- local binarization

struct LocalBinarization {
    int blockSize = 0;      // pixels per side of a statistics block
    cv::Mat bilevel;        // CV_8UC1, marked pixels (dark, or light after dmMarkLightRegions) 255, others 0
    cv::Mat thresholds;     // CV_8UC1, one per block: gray values below it are dark; 0 in flat surroundings
};

// Thresholds each block of the image against the mid-range of the blocks
// around it that show enough contrast; blocks with no such neighbour (flat
// or faint areas) stay light, so they give no region to look at. Reuses
// out's buffers when they have the size already (a reading keeps one per
// thread: fresh pages for every frame cost more than the thresholding).
// With keepMarksApart, for the frames the plain thresholds read nothing
// in: a block whose contrast (over its brightness) is a small share of the
// strongest about it offers nothing, so that the grain of metal beside a
// mark stays light and the mark apart in a quiet zone; and a block with
// contrast takes only the offers within its own range where there are any,
// so that beside a hard shadow's edge the shadowed marks keep their own
// threshold.
void dmBinarizeLocally(const cv::Mat& gray, LocalBinarization* out, bool keepMarksApart = false);
// Marks the light pixels instead (those above their block's threshold;
// flat areas still unmarked) in out->bilevel, from the thresholds that
// dmBinarizeLocally left in out for the same image: the light regions of a
// symbol printed light on dark (laser-etched metal, dark labels) are traced
// as the dark ones of a printed one.
void dmMarkLightRegions(const cv::Mat& gray, LocalBinarization* out);

// ----------------------------------------------------------- marked regions

struct MarkedRegion {
    cv::Rect box;                     // pixels of the bi-level image
    std::vector<cv::Point> rowEnds;   // first and last pixel of each of its rows: its convex hull's points
};

// The 8-connected regions of non-zero pixels of the bi-level image whose box
// is at least minSide pixels on both sides, in raster order of their first
// pixel. The image is only read. When dots is given, it receives the boxes
// of the smaller regions that may be dots of a mark made of dots (a few
// pixels on each side): the scan finds them anyway.
void dmFindMarkedRegions(const cv::Mat& bilevel, int minSide, std::vector<MarkedRegion>* regions,
                         std::vector<cv::Rect>* dots = nullptr);
// The holes of the marked regions: 4-connected regions of unmarked pixels
// that do not reach the image's edge, each as a MarkedRegion of the marked
// pixels right about it (its box and row ends take in that ring), whose box
// is at least minSide pixels on both sides. A symbol printed light on a dark
// ground is such a hole, its L-shaped finder on the hole's outline. dots,
// when given, receives the boxes of the smaller holes that may be light
// dots, as dmFindMarkedRegions gives dark ones.
void dmFindHoles(const cv::Mat& bilevel, int minSide, std::vector<MarkedRegion>* holes,
                 std::vector<cv::Rect>* dots = nullptr);

// ----------------------------------------------------------- finder tracing

// The z component of the cross product: positive when b turns from a
// clockwise on the screen (y down).
inline float dmCross(cv::Point2f a, cv::Point2f b) { return a.x * b.y - a.y * b.x; }

// Corner order of every located symbol, for the unmirrored reading of it:
// the upright symbol's top-left (far end of the left finder side), top-right
// (far corner), bottom-right (far end of the bottom finder side) and
// bottom-left (finder corner). A mirrored symbol reads with 0 and 2 exchanged.
enum SymbolCorner : int32_t { DM_TOP_LEFT = 0, DM_TOP_RIGHT = 1, DM_BOTTOM_RIGHT = 2, DM_BOTTOM_LEFT = 3 };

struct FinderCandidate {
    cv::Point2f corners[4];   // SymbolCorner order; the far corner completes the parallelogram
    float modulePixels = 0;   // rough module size: the finder bars' thickness
};

// What became of one hull corner in the finder search, in the order of the tests.
enum FinderCheck : int32_t {
    DM_FINDER_FOUND = 0,
    DM_FINDER_SMALL = 1,       // a side shorter than the smallest symbol's
    DM_FINDER_MISSHAPEN = 2,   // the sides too unequal, or at an angle no right angle is seen at
    DM_FINDER_NO_L = 3,        // the sides not solid, or the other two not alternating
};
const char* dmFinderCheckName(int32_t check);

// The corners of a hull (in its order) where its outline turns: hull
// points on a straight stretch are dropped.
void dmHullSides(const std::vector<cv::Point>& hull, std::vector<cv::Point2f>* corners);
// Runs the finder tests on the hull corner `corner` with its neighbours,
// probing the bi-level image, with the timing sides running to the guessed
// far corner that shows them best; on DM_FINDER_FOUND *candidate holds the
// oriented corners and *score (when given) how many runs of one module the
// timing sides show.
int dmCheckCorner(const cv::Mat& bilevel, cv::Point2f before, cv::Point2f corner, cv::Point2f after,
                  const cv::Point2f* farGuesses, int guessCount, FinderCandidate* candidate, float* score);
// Keeps the L-shaped finders of the marked regions of the bi-level image
// (at most one per region, the one whose timing sides alternate best),
// largest first, at most as many as symbols fit in the image (one per 32 x 32
// pixels, and at least DM_MAX_CANDIDATES). The image is only read. dots,
// when given, receives the boxes of the regions that may be dots
// (dmFindMarkedRegions); irregular, when given, the boxes of the regions
// that show no L but are no plain box or blob either, whose outlines
// dmTraceOutlineFinders may find one on. Regions whose box's longer side
// is below minRegionSide pixels are passed over (neither traced nor
// counted as irregular).
void dmTraceFinders(const LocalBinarization& binarization, std::vector<FinderCandidate>* finders,
                    std::vector<cv::Rect>* dots = nullptr, std::vector<cv::Rect>* irregular = nullptr,
                    int minRegionSide = 0);
// As dmTraceFinders, but each finder is handed to take as soon as its
// region shows it, the regions taken largest box first (a symbol's L
// region spans the symbol, so its finder comes before those that data
// inside it may show), and a region whose box skip says true for is not
// traced: in a crowded frame most regions lie inside symbols read by then.
void dmTraceFindersInTurn(const LocalBinarization& binarization, const std::function<bool(const cv::Rect&)>& skip,
                          const std::function<void(const FinderCandidate&)>& take, std::vector<cv::Rect>* dots = nullptr,
                          std::vector<cv::Rect>* irregular = nullptr);
// The holes of the marked regions of the bi-level image large enough to
// hold a symbol (dmFindHoles), and in dots (when given) the boxes of those
// that may be light dots.
void dmTraceHoles(const cv::Mat& bilevel, std::vector<MarkedRegion>* holes, std::vector<cv::Rect>* dots = nullptr);
// The L-shaped finders (as dmTraceFinders keeps them) among the marked
// regions of the bi-level image about the given holes: where a light
// region can be a symbol, the search for light finders needs to trace
// nothing else (a cluttered frame costs no second tracing of the whole).
// The bi-level image is left as it is. irregular, when given, receives
// the boxes of the regions without an L as dmTraceFinders gives them.
void dmTraceFindersInHoles(const cv::Mat& bilevel, const std::vector<MarkedRegion>& holes,
                           std::vector<FinderCandidate>* finders, std::vector<cv::Rect>* irregular = nullptr);

// ---------------------------------------------------------- outline tracing

// The L-shaped finders at the corners of the outlines (marked regions'
// and their holes') within the given boxes of the bi-level image,
// simplified to polygons, each side followed along its bar for as long as
// the bar stays marked: where a finder bar touches something else, the
// hull's corners miss the L but the outline still runs along it. At most
// one per outline, largest first. The image is only read.
void dmTraceOutlineFinders(const cv::Mat& bilevel, const std::vector<cv::Rect>& boxes,
                           std::vector<FinderCandidate>* finders);
// The finders of the bi-level image's regions (dmTraceFinders), then
// those on the outlines of its irregular ones (dmTraceOutlineFinders):
// the late passes' tracing of marks that something may touch.
void dmTraceHullAndOutlineFinders(const LocalBinarization& binarization, std::vector<FinderCandidate>* finders);

// ------------------------------------------------------------- edge fitting

struct FittedSymbol {
    cv::Point2f corners[4];  // on the symbol's outer edge, SymbolCorner order
    float modulePixels = 0;  // module size: the finder bars' width in the gray image
    // The far corner that the fitted finder alone gives (its parallelogram):
    // where texture or glare leads the timing sides astray, the one to try
    // next.
    cv::Point2f finderFar;
};

// One module's width from widths measured across the finder bars: a bar
// measures one module where the module beside it is light and two or more
// where it is dark, so the narrowest width that a fair share of the
// measurements agree on (rather than a fixed quantile, which a symbol with
// mostly dark modules along its bars pushes to two modules). 0 when there
// are no widths.
float dmOneModuleWidth(std::vector<float> widths);
// What dmFitEdges made of a candidate.
enum FitEdgesStatus : int32_t {
    DM_EDGES_FITTED = 0,
    DM_EDGES_TOO_FEW_POINTS = 1,  // a finder side has too few edge points
    DM_EDGES_MISSHAPEN = 2,       // the finder sides do not meet in a corner near the candidate
    DM_EDGES_FINDER_ONLY = 3,       // the finder fitted, the timing sides did not: the corners are the
                                  // finder's parallelogram
};
// Fits the candidate's four sides to the gray image's edges (a
// FitEdgesStatus). On DM_EDGES_FITTED and DM_EDGES_FINDER_ONLY *symbol holds
// the outline and the module size. A quick fit measures half as many edge
// points along the finder sides: enough for a clean symbol, which a
// reading tries first.
int dmFitEdges(const cv::Mat& gray, const FinderCandidate& candidate, FittedSymbol* symbol, bool quick = false);
// Moves the corners of an outline (SymbolCorner order) but the finder's to
// where its timing sides show the alternation of a symbol of rows x cols
// best, each within two modules of where it was: the far ends of the finder
// along its sides, the far corner anywhere. An outline whose timing sides
// gave no line, or whose lines or bar ends grain or glare drew off, placed
// by the timing modules themselves once the size is known. With
// giveUpUnshown, false (corners left part-way) when after the first coarse
// round the timing sides show no alternation at all, light modules no
// lighter than dark ones: no symbol of that size lies there.
bool dmPlaceCorners(const cv::Mat& gray, int rows, int cols, float modulePixels, cv::Point2f corners[4],
                    bool giveUpUnshown = false);
// Least-squares line (total, both coordinates) through the points, refitted
// without the points farther than tolerance from it. With outerEdge (a
// timing side, seen only at its dark modules) the first fit takes only the
// points within tolerance of the outer quartile of their offsets along
// outward. False with fewer than two points left.
bool dmFitSideLine(const std::vector<cv::Point2f>& points, cv::Point2f outward, float tolerance,
                   bool outerEdge, LineEquation* line);

// ---------------------------------------------------------- module counting

// The dark and light modules along one timing side, from the finder corner's
// side (0) to the far corner (1).
struct TimingPattern {
    int modules = 0;             // counted modules, even; 0 when the side shows no clean alternation
    std::vector<float> centres;  // each module's centre along the side, in [0, 1]; empty unless every edge was found
    int alternative = 0;         // another count the side's profile follows better, or 0
};

struct ModuleCounts {
    TimingPattern top;    // along the top side: columns
    TimingPattern right;  // along the right side: rows, counted from the top
};

// Counts modules along the two timing sides of the fitted symbol; a quick
// count reads half as many points along them.
void dmCountModules(const cv::Mat& gray, const FittedSymbol& symbol, ModuleCounts* counts, bool quick = false);
// Module boundaries between dark and light along a profile (values of the
// side sampled evenly from 0 to 1, first module dark, about samplesPerModule
// samples a module): the crossing positions in [0, 1], found with
// hysteresis about the mid level of the darkest and lightest values around
// each sample.
std::vector<float> dmTimingEdges(const std::vector<float>& profile, float samplesPerModule);

// ---------------------------------------------------------- module sampling

// Where each module centre lies: a perspective map of the unit square onto
// the symbol (u along the top side, v down the left side) and the centres of
// the columns along u and of the rows along v.
struct SymbolGrid {
    cv::Matx33d homography;
    int rows = 0;
    int cols = 0;
    std::vector<float> colCentres;
    std::vector<float> rowCentres;
};

// The perspective map of the unit square ((0,0), (1,0), (1,1), (0,1)) onto
// the four corners in that order.
cv::Matx33d dmUnitSquareMap(const cv::Point2f corners[4]);
// The image point of (u, v) in the unit square under such a map.
cv::Point2f dmUnitSquarePoint(const cv::Matx33d& map, float u, float v);
// An evenly spaced grid of rows x cols on the fitted corners.
SymbolGrid dmEvenGrid(const cv::Point2f corners[4], int rows, int cols);
// The image point of a grid position.
cv::Point2f dmGridPoint(const SymbolGrid& grid, float u, float v);
// Whether the points of the unit square (and all within their hull) map a
// pixel or more inside an image of this size: there gray values need no
// clamping at the borders (dmGrayInside).
bool dmGridPartInside(const SymbolGrid& grid, const cv::Point2f* points, int count, cv::Size image);
// The gray value of each module (row-major), averaged over a few points
// about its centre (quick: at its centre alone).
void dmSampleModules(const cv::Mat& gray, const SymbolGrid& grid, std::vector<float>* values, bool quick = false);
// Thresholds every module against a level that varies over the symbol as a
// plane fitted through the symbol's own known modules (the finder, dark;
// the timing patterns, alternating): 1 dark, 0 light, row-major.
void dmThresholdByBorder(const SymbolGrid& grid, const std::vector<float>& values,
                         std::vector<unsigned char>* matrix);
// Thresholds every module at the level that splits all module values into
// two groups best (two-means), starting from the border's mean level.
void dmThresholdByClusters(const SymbolGrid& grid, const std::vector<float>& values,
                           std::vector<unsigned char>* matrix);
// Thresholds every module midway between the darkest and the lightest
// module about it (light that changes faster than a plane: glare), where
// those differ enough; elsewhere as the split into two groups does. When
// given, *shown marks (1) the modules whose neighbourhood showed enough
// contrast, and *contrast is the symbol's spread of module values.
void dmThresholdLocally(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                        std::vector<unsigned char>* shown = nullptr, float* contrast = nullptr);
// The lowest and highest value (CV_32F) of each module's square
// neighbourhood of `reach` modules on each side, clipped to the grid.
void dmNeighbourhoodRange(const cv::Mat& values, int reach, cv::Mat* low, cv::Mat* high);
// One grid's dmThresholdLocally outputs, kept so the later stages on that
// grid (doubts, glare) reuse them rather than threshold it again.
struct LocalThresholding {
    std::vector<unsigned char> matrix, shown;
    float contrast = 0;
};
// Thresholds every module as dmThresholdLocally does and marks (1 in
// *unreadable) those that cannot be told: no neighbourhood about them shows
// the symbol's contrast (burnt out, or flattened), or their value lies
// within doubtShare of the symbol's contrast of their level.
void dmMarkUnreadable(const SymbolGrid& grid, const std::vector<float>& values, float doubtShare,
                      std::vector<unsigned char>* matrix, std::vector<unsigned char>* unreadable);
// The two halves of dmMarkUnreadable, for trying several shares on one
// thresholding: the matrix and each module's distance from its level as a
// share of the symbol's contrast (-1 where no neighbourhood shows
// contrast), then the modules nearer than doubtShare.
// When given, local is dmThresholdLocally's outputs for these values.
void dmModuleDoubts(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                    std::vector<float>* doubts, const LocalThresholding* local = nullptr);
void dmUnreadableAt(const std::vector<float>& doubts, float doubtShare, std::vector<unsigned char>* unreadable);
// A plane a + b du + c dv through one colour's modules about a module
// (offsets du, dv in modules), for that colour's level at the module
// (du = dv = 0): it follows a glare's slope where one level for the
// neighbourhood would not. The sums are kept one by one; the solve is the
// normal equations' adjugate, cheap enough to run per module.
struct LocalPlane {
    // Fewer modules than this, or modules in a line (the determinant, per
    // module cubed, at most the other), leave the plane loose: the level is
    // then their mean.
    static constexpr double kMinModules = 6;
    static constexpr double kMinDeterminant = 0.5;
    double n = 0, su = 0, sv = 0, suu = 0, suv = 0, svv = 0, sz = 0, suz = 0, svz = 0, szz = 0;
    void add(float u, float v, float z) {
        n += 1;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
        svv += v * v;
        sz += z;
        suz += u * z;
        svz += v * z;
        szz += static_cast<double>(z) * z;
    }
    // The level at the centre and, when asked, the spread of the modules
    // about the plane (about their mean where the plane is loose); false
    // without modules.
    bool levelAtCentre(float* level, float* spread = nullptr) const {
        if (n < 1) return false;
        const double mean = sz / n;
        *level = static_cast<float>(mean);
        if (spread) *spread = static_cast<float>(std::sqrt(std::max(0.0, szz / n - mean * mean)));
        if (n < kMinModules) return true;
        const double a00 = suu * svv - suv * suv, a01 = sv * suv - su * svv, a02 = su * suv - suu * sv;
        const double det = n * a00 + su * a01 + sv * a02;
        if (!(std::fabs(det) > kMinDeterminant * n * n * n)) return true;
        const double a = (a00 * sz + a01 * suz + a02 * svz) / det;
        *level = static_cast<float>(a);
        if (spread) {
            const double a11 = n * svv - sv * sv, a12 = su * sv - n * suv, a22 = n * suu - su * su;
            const double b = (a01 * sz + a11 * suz + a12 * svz) / det, c = (a02 * sz + a12 * suz + a22 * svz) / det;
            const double residual = szz - (a * sz + b * suz + c * svz);
            *spread = static_cast<float>(std::sqrt(std::max(0.0, residual / (n - 3))));
        }
        return true;
    }
};
// Thresholds every module for a symbol under glare, whose contrast shrinks
// about the clipped core: a neighbourhood shows contrast where its colours lie
// several times the symbol's noise apart, and each module is judged against
// its colours' local planes. When given, *doubts holds each module's distance
// from its level as a share of the contrast there (-1 where nothing about it
// shows contrast), for dmUnreadableAt. When given, local is
// dmThresholdLocally's outputs for these values. When given, *edgeDoubts
// holds the doubts with the clipped zone's edge unreadable too: modules
// beside one that shows no contrast whose values cannot be told from its.
// When given, *haloDoubts holds the edge doubts with the zone's halo
// unreadable too: modules beside the zone at the grid's extreme value on
// the zone's side (where the glare lifted the other colour to the sensor's
// limit as well).
void dmThresholdUnderGlare(const SymbolGrid& grid, const std::vector<float>& values, std::vector<unsigned char>* matrix,
                           std::vector<float>* doubts = nullptr, const LocalThresholding* local = nullptr,
                           std::vector<float>* edgeDoubts = nullptr, std::vector<float>* haloDoubts = nullptr);

// ---------------------------------------------------------- fitted decoding

enum FitStatus : int32_t {
    DM_FIT_DECODED = 0,
    DM_FIT_NO_SIZE = 2,          // the counts match no symbol size
    DM_FIT_UNDECODABLE = 3,      // no alternative decoded
    DM_FIT_TOO_MANY_CORRECTIONS = 4,  // a decode used more of a block's capacity than is safe
    DM_FIT_TEXT_FAILED = 5,      // corrected, but the codewords give no text (function codewords)
};
const char* dmFitStatusName(int32_t status);

// Decodes one sampled matrix (1 dark, row-major, upright) with the guards
// against false reads: its outer modules show the finder and the timing
// patterns, and no block needed more corrections than can be trusted.
// eccOptions are the ECC 200 stage's; the rectangular extension sizes are
// read whatever they say. DM_FIT_DECODED with the message in
// *decoded; DM_FIT_TEXT_FAILED when the blocks were corrected but the text
// stage refused the codewords; DM_FIT_TOO_MANY_CORRECTIONS,
// DM_FIT_UNDECODABLE, or DM_FIT_NO_SIZE for rows x cols that are no symbol
// size.
// With `unreadable` (1 where a module cannot be told) those modules'
// codewords are erasures, the outer modules are judged by those that can be
// told, and a block is trusted on its erasures and corrections together.
int dmDecodeMatrix(int rows, int cols, const unsigned char* matrix, int32_t eccOptions, Ecc200Message* decoded,
                   const unsigned char* unreadable = nullptr);
// How many of the outer modules of a sampled matrix (1 dark, row-major,
// upright) differ from the finder and timing patterns; corner modules count
// once per side they belong to.
int dmBorderMismatches(int rows, int cols, const unsigned char* matrix);
// The most Reed-Solomon corrections a block of blockLength codewords, of
// which checkCodewords are check codewords, may need for the decode to be
// trusted: the largest count whose chance of turning a random word into a
// valid one stays negligible, at most half the check codewords.
int dmTrustedCorrections(int blockLength, int checkCodewords);
// Symbol sizes worth trying for these counts (rows, cols), nearest first:
// the exact size, then the neighbouring ones, among the ECC 200 and the
// rectangular extension sizes. Counts of 0 are unknown.
std::vector<const SymbolSizeEntry*> dmSizesToTry(int rows, int cols, float rowsEstimate, float colsEstimate);
// Decodes the fitted symbol: every size to try, with the timing patterns'
// module centres and with even ones, each thresholded three ways, then the
// same mirrored; the first trusted decode wins. On DM_FIT_DECODED *symbol
// holds the message (all but its corners), *shape its rows x cols and
// whether it read mirrored, and
// corners the symbol's corners in the order of DecodedSymbol (pixels of
// gray). Quick: each module sampled at its centre alone, and a decode
// counts only where no codeword needed correcting. Halo: the glare
// threshold's last retry, with the clipped zone's halo erased, is tried too
// (an outline off the symbol's corners within the zone decodes that way
// as well; a caller with better corners to try leaves it out).
int dmDecodeFitted(const cv::Mat& gray, const FittedSymbol& fitted, const ModuleCounts& counts, int32_t eccOptions,
                   DecodedSymbol* symbol, SymbolShape* shape, cv::Point2f corners[4], bool quick = false,
                   bool halo = true);

// Decodes a fitted symbol that dmDecodeFitted did not: for the few sizes
// that the counts and the side lengths over the module size allow (nearest
// first, each way round), the corners placed by that size's timing modules
// (dmPlaceCorners), then sampled on an even grid and decoded under the same
// guards. The results as dmDecodeFitted gives them, the corners those the
// decode was read at. With onlyShapes, of those sizes and ways round only
// the ones some shape of the list shows (its size, mirrored or not).
int dmDecodePlaced(const cv::Mat& gray, const FittedSymbol& fitted, const ModuleCounts& counts, int32_t eccOptions,
                   DecodedSymbol* symbol, SymbolShape* shape, cv::Point2f corners[4],
                   const std::vector<SymbolShape>* onlyShapes = nullptr);

// ----------------------------------------------------------- finder reading

// Bars at most this many times as wide as the largest module a picture
// read are read as finders of symbols like its others (FittedReading's
// moduleCeiling): blur widens bars, but not twice over.
constexpr float kDmAlikeModuleRatio = 2.0f;

// Symbols read so far in one call, in the order found: each one's record,
// shape and outline in input pixels (with the outline's bounding box, which
// most tests of a point against the symbols read need alone).
struct FittedReading {
    int32_t eccOptions = 0;
    size_t limit = SIZE_MAX;  // the reading stops once it holds this many (dmReadSymbols' table)
    // Whether the passes read the image's negative (symbols printed light on
    // dark) too: not in a crop of a picture whose symbols read all dark,
    // since the marks of one picture are made alike.
    bool readNegative = true;
    // The largest module (input pixels) of the symbols read elsewhere in
    // the picture, when this reading is of a crop of it; 0 otherwise.
    // Corners are placed per size only for finders whose bars measure
    // about that module, and dots are closed only at radii that leave such
    // a module's light centre light.
    float sceneModule = 0;
    // The reading of the whole picture, when this reading is of a crop of
    // it: finders on its symbols are not read again, since a crop that
    // decoded a neighbour read elsewhere would stop before the symbol it
    // was cut for.
    const FittedReading* scene = nullptr;
    // When given, corners are placed per size (dmDecodePlaced) only for the
    // sizes of these symbols, each the way round it was read: the shapes of
    // the symbols read elsewhere in the picture, for a crop of it, and the
    // reading's own while dots are closed in a picture that read some. The
    // marks of one picture are made alike, and placing corners for every
    // size near the counts on each finder of its clutter costs most of
    // those passes.
    const std::vector<SymbolShape>* placedShapes = nullptr;
    // When not 0, finders whose bars are wider than this (input pixels)
    // are not read: twice the largest module of the symbols read elsewhere
    // in the picture, for a crop of it, and of the reading's own while dots
    // are closed in a picture that read some. The marks of one picture are
    // made alike, and bars that much coarser are the edges of its clutter
    // (a cap's rim, the digits beside a mark, a shadow), whose fits cost
    // the most of those passes.
    float moduleCeiling = 0;
    std::vector<DecodedSymbol> table;
    std::vector<SymbolShape> shapes;
    std::vector<std::array<cv::Point2f, 4>> outlines;
    std::vector<cv::Rect2f> bounds;
    bool full() const { return outlines.size() >= limit; }
    // Whether the point (input pixels) lies on a symbol already read.
    bool covers(cv::Point2f point) const;
};

struct FrameFlattening;

// The negative of an image, made when a light finder first needs it: the
// later stages read a symbol printed light on dark from it as a printed one
// (dark modules in the code's sense are dark there), corners in the same
// pixels.
class Negative {
public:
    explicit Negative(const ScaledImage& scaled) : scaled_(scaled) {}
    // The negative, made on the first call.
    const ScaledImage& image();

private:
    const ScaledImage& scaled_;
    ScaledImage negative_;
};

// The passes over the finders of an image (scaled), each adding the symbols
// it decodes to the reading; a finder on a symbol already read is skipped.
// The finders of the image's dark regions; those fitted but not decoded are
// appended to missed. The boxes of its small regions are kept for
// dmDotsInImage.
void dmReadDarkFinders(const ScaledImage& scaled, FittedReading* reading, std::vector<FittedSymbol>* missed);
// The finders of a closed crop's dark regions (dot_closing), binarized with
// the marks kept apart (dmBinarizeLocally's keepMarksApart) while the
// reading holds no symbol; placeCorners: whether outlines that did not
// decode are tried with corners placed by the timing modules of each size
// (dmDecodePlaced), which costs. traced, when given, is the crop reduced
// (the same input pixels at a smaller scale): the finders are traced there
// and fitted, counted and sampled in crop.
void dmReadClosedCrop(const ScaledImage& crop, FittedReading* reading, bool placeCorners,
                      const ScaledImage* traced = nullptr);
// The finders of the image's light regions (symbols printed light on dark,
// about the holes of the dark regions dmReadDarkFinders marked), read from
// the negative; those not decoded are appended to missed. The boxes of the
// small holes are kept for dmDotsInImage.
void dmReadLightFinders(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                        std::vector<FittedSymbol>* missed);
// The crops about the clusters of dots (dmDotClusters) that the last passes
// over the whole image met: small dark regions in dmReadDarkFinders, small
// holes in dmReadLightFinders (none when it did not run).
std::vector<cv::Rect> dmDotsInImage(const ScaledImage& scaled);
// Where the passes over the whole image met irregular regions without an
// L (dmTraceFinders) and read nothing: the image binarized again with the
// marks kept apart from grain and shadow edges (dmBinarizeLocally's
// keepMarksApart), its finders traced on
// the regions' hulls and then on their outlines (dmTraceOutlineFinders),
// dark regions first, then light ones, read from the negative.
void dmReadMarksApart(const ScaledImage& scaled, Negative* negative, FittedReading* reading);
// Enlarged crops about the missed finders whose modules are small
// (binarized with keepMarksApart, as dmBinarizeLocally's).
void dmReadZoomed(const ScaledImage& scaled, const std::vector<FittedSymbol>& missed, FittedReading* reading,
                  bool keepMarksApart = false);
// Finders traced in a reduced copy of a large image (modules of many
// pixels), fitted and decoded at full resolution.
void dmReadLargeModules(const ScaledImage& scaled, Negative* negative, FittedReading* reading);

// -------------------------------------------------------------- dot closing

// Each pixel's darkest neighbour within radius (a disc): the gaps between
// the dots of a dot-peen or hatched mark close, light modules shrink by the
// radius.
void dmCloseDarkDots(const cv::Mat& gray, int radius, cv::Mat* closed);

// --------------------------------------------------------------- line opening

// Each pixel's lightest neighbour within radius (a disc), then the darkest
// of those: dark lines narrower than the disc (scratches, the streaks of
// grain) are gone, dark dots and areas wider than it keep their size.
void dmOpenThinDarkLines(const cv::Mat& gray, int radius, cv::Mat* opened);
// Crops (pixels of an image of this size) about the clusters of the dots
// (the boxes of small regions or holes of its bi-level image); none where
// there are none.
std::vector<cv::Rect> dmDotClusters(const std::vector<cv::Rect>& dots, cv::Size size);
// Whether the crops are read as the whole image (dmReadClosedDots reads
// crops that cover much of it together as the whole image once): more
// crops would change nothing.
bool dmDotCropsCoverImage(const std::vector<cv::Rect>& crops, cv::Size size);
// Joins every two boxes that overlap into their bounding box, until none
// overlap: areas searched once each, however the boxes crowd.
void dmJoinOverlappingBoxes(std::vector<cv::Rect>* boxes);
// The crops about the dot clusters, of the image and of its negative (the
// marks' polarity is not known: hatching may be the light part), each
// closed at a few radii and read as dark regions; symbols already read are
// skipped.
void dmReadClosedDots(const ScaledImage& scaled, Negative* negative, const std::vector<cv::Rect>& crops,
                      FittedReading* reading);

// ------------------------------------------------------ background flattening

// The image divided by an estimate of the surface under its marks (a grey
// closing over a square of 2 radius + 1 pixels, which fills dark marks
// narrower than that and keeps steps in the light): a shadow's edge or
// uneven light is gone, marks keep their contrast.
void dmFlattenBackground(const cv::Mat& gray, int radius, cv::Mat* flattened);
// Where nothing else was read and the passes met irregular regions: the
// image flattened (dmFlattenBackground) and its finders read from it as
// dmReadDarkFinders reads them, then those of its negative flattened the
// same way; then both again smoothed by a blur of about a pixel, binarized
// with the marks kept apart.
void dmReadFlattened(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                     FrameFlattening* frame = nullptr);

// ---------------------------------------------------------- gradient finders

// The L-shaped finders that the image's straight edges make: two long edge
// segments meeting at a corner at a plausible angle, the inside of the
// angle darker on both (into dark, a finder printed dark on light) or
// lighter on both (into light, one printed light on dark, for the
// negative), the module read from the bars' thickness; at most a few
// dozen, longest first. modulePixels: the module of the symbols looked for
// where the picture's other symbols tell it (the edges are then looked for
// at a scale that suits it), else 0.
void dmFindGradientFinders(const cv::Mat& gray, std::vector<FinderCandidate>* dark,
                           std::vector<FinderCandidate>* light, float modulePixels = 0);
// Where nothing else was read and the passes met irregular regions: the
// gradient finders of the image read as dmReadDarkFinders reads its
// finders, the light ones from the negative.
void dmReadGradientFinders(const ScaledImage& scaled, Negative* negative, FittedReading* reading);
// The finders read from image as dmReadDarkFinders reads its own, the
// corners of the first placed of them placed per size when their fit does
// not decode.
void dmReadFinders(const ScaledImage& image, const std::vector<FinderCandidate>& finders, FittedReading* reading,
                   size_t placed);
// An outline found otherwise than by edge fitting (its corners and module
// known, counts given) decoded as it is, then, where place says so, with
// its corners placed per size (dmDecodePlaced); a decoded symbol joins the
// reading unless it lies on one read already. True when it joined.
bool dmReadOutline(const ScaledImage& scaled, const FittedSymbol& outline, const ModuleCounts& counts,
                   FittedReading* reading, bool place);

// ---------------------------------------------------------- module smoothing

// The finders traced in one smoothed image (dmReadFindersTracedIn), in the
// order they were read (the largest few had their corners placed per size).
struct TracedFinders {
    std::vector<FinderCandidate> finders;
};
// What the last passes over one whole frame share, so that none repeats
// another's work: the image and its negative flattened (dmReadFlattened;
// empty until made), and the finders the smoothed pass traced and read, per
// polarity and blur (dmReadSmoothed), which the scratch pass, tracing
// mostly the same image, need not read again.
struct FrameFlattening {
    cv::Mat flattened[2];
    std::vector<TracedFinders> smoothed;
    // The scratches dmReadUnscratched found about the irregular regions
    // (empty where it found none), once it has looked.
    bool scratchesSearched = false;
    cv::Mat scratchBand;
    // The image divided by its light (dmReadLightDivided), once made.
    cv::Mat dividedByLight;
};
// A smoothed image traced again after a few of its pixels changed
// (dmReadUnscratched): the finders traced before the change, and the
// integral (cv::integral) of the changed pixels' mask, with how far
// (pixels) a change reaches in the smoothed image.
struct RetracedImage {
    const TracedFinders* before = nullptr;
    cv::Mat changedSums;
    int reach = 0;
};

// The finders of traced's dark regions (an image filtered from image, in
// the same pixels; binarized with the marks kept apart) read from image
// through all the stages (corners placed per size for the largest few),
// and where none decoded, from traced (as fitted).
// tried, when given, receives the finders traced. With retraced, a finder
// the same as one traced before is not read from image again (the same
// image gives the same result), nor from traced unless a changed pixel
// lies within its reach.
void dmReadFindersTracedIn(const ScaledImage& traced, const ScaledImage& image, FittedReading* reading,
                           TracedFinders* tried = nullptr, const RetracedImage* retraced = nullptr);
// Where nothing else was read and the passes met irregular regions: the
// image flattened (dmFlattenBackground) and blurred at a few fractions of
// a module, grain, noise and thin scratches averaged away, its finders
// traced there and read (dmReadFindersTracedIn); then its negative's.
// With prepared (two images, for the image and its negative; an empty one
// is passed over), those are flattened and smoothed in place of the image
// and its negative, and the finders read from the image and its negative.
// frame, when given, supplies the flattened images dmReadFlattened made
// and keeps the finders tried (without prepared), or passes over those
// tried before (with prepared).
void dmReadSmoothed(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                    const cv::Mat* prepared = nullptr, FrameFlattening* frame = nullptr);

// ----------------------------------------------------------- scratch removal

// The band (CV_8UC1, 255 inside) along the image's long straight edge
// segments, where scratches lie (lengths and widths in input pixels, scale
// the image's pixels per input pixel); false where it has none.
bool dmFindScratches(const cv::Mat& gray, float scale, cv::Mat* band);
// The image with its grey closing inside the band: dark lines narrower
// than a few pixels there are filled with the surface beside them, wider
// dark areas kept. The negative's closing fills its light lines.
void dmFillScratches(const cv::Mat& gray, const cv::Mat& band, float scale, cv::Mat* cleaned);
// Where nothing else was read and the passes met irregular regions: the
// image with its scratches filled (dmFindScratches, dmFillScratches, about
// the irregular regions), read as dmReadSmoothed reads it. Nothing where no
// scratch was found.
// frame: as dmReadSmoothed's, after dmReadSmoothed ran with it.
void dmReadUnscratched(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                       FrameFlattening* frame = nullptr);

// ---------------------------------------------------- illumination division

// The sigma (input pixels) of the light the division passes estimate:
// about a module of the largest modules etched marks carry (three to seven
// pixels), so that it follows a glare disc a symbol wide while a finder
// bar, a module wide, and the quiet zone beside it both fall under it.
constexpr double kDmLightSigma = 5.0;
// The image divided by the light about each pixel (a Gaussian of sigma
// pixels), the light's own level mapped to mid-gray: the surface's
// reflectance, even across a glare or a fall-off of the light.
void dmDivideByLight(const cv::Mat& gray, double sigma, cv::Mat* divided);
// Where nothing else was read and the passes met irregular regions: the
// image divided by its light (dmDivideByLight), finders traced in it
// smoothed (dmReadFindersTracedIn), dark ones then light ones (from its
// negative), and then its gradient finders (dmReadGradientFinders). The
// divided image is left in frame, when given, for the passes after it.
void dmReadLightDivided(const ScaledImage& scaled, FittedReading* reading, FrameFlattening* frame = nullptr);

// ----------------------------------------------------------- clutter opening

// Where nothing else was read and the passes met irregular regions: the
// image divided by its light (dmDivideByLight) and smoothed, its marked
// pixels opened by a square under the smallest module (cutting the thin
// links that join finder bars to clutter), and the finders traced there
// read from the divided image, dark ones then light ones. The divided
// image is taken from frame where dmReadLightDivided left it there.
void dmReadOpened(const ScaledImage& scaled, FittedReading* reading, const FrameFlattening* frame = nullptr);
// ----------------------------------------------------------- module contrast

// Marks (255) the pixels of gray (scale: its pixels per input pixel) whose
// average over a fraction of a module lies darker than the mean of a few
// modules about them by several times the image's median departure of
// the two (the grain's spread), and by a few gray levels at least.
void dmMarkModuleContrast(const cv::Mat& gray, float scale, cv::Mat* marked);
// How far each pixel's average over a fraction of a module lies below the
// mean of a few modules about it (CV_16S, gray levels; positive where
// darker), as dmMarkModuleContrast judges it; returns the grain's spread,
// the median of the departures' absolute values.
int dmModuleDeparture(const cv::Mat& gray, float scale, cv::Mat* departure);
// Where nothing else was read and the passes met irregular regions: the
// image with its scratches filled (dmFindScratches, dmFillScratches), its
// pixels marked by their contrast at a module's scale
// (dmMarkModuleContrast) and closed over the gaps between dots, and the
// finders traced there (on the regions' hulls, then on their outlines)
// read from the image; then the same for its negative. Where frame holds
// the scratches dmReadUnscratched found, they are filled rather than
// looked for again over the whole image.
void dmReadModuleContrast(const ScaledImage& scaled, Negative* negative, FittedReading* reading,
                          const FrameFlattening* frame = nullptr);
// --------------------------------------------------------------- dot chains

// The centres of the dots in an image's module-scale departures
// (dmModuleDeparture, with the grain's spread; scale: the image's pixels
// per input pixel): points that depart by a few times the spread, the
// deepest within a couple of pixels about them; none beyond a bound
// (grain all over).
void dmFindDots(const cv::Mat& departure, int spread, float scale, std::vector<cv::Point2f>* centres);
// The finders made of dots (dmFindDots): two chains of evenly spaced dots,
// a light gap between each two, from one corner dot at about a right
// angle, no dot before either; each as the outline half a pitch outside
// the dots (the far corner completing the parallelogram) with the dots
// along its bars as the counts of rows (right) and columns (top). The
// largest few, most dots first. departure and spread, when given, are
// gray's (dmModuleDeparture), made already.
void dmFindDotFinders(const cv::Mat& gray, float scale, std::vector<FittedSymbol>* outlines,
                      std::vector<ModuleCounts>* counts, const cv::Mat* departure = nullptr, int spread = 0);
// The symbol sizes, rows x cols, whose sides are each at least rows and
// cols and not both equal to them, fewest modules added first; at most
// `most` of them.
std::vector<std::pair<int, int>> dmLongerSizes(int rows, int cols, size_t most);
// The outline of a finder whose bars run counts' rows and columns (the
// modules along the left and bottom sides) carried on at the same pitch to
// rows and cols, from the same corner.
FittedSymbol dmCarriedOutline(const FittedSymbol& outline, const ModuleCounts& counts, int rows, int cols);
// Where nothing else was read and the passes met irregular regions: the
// finders made of dots (dmFindDotFinders) read from the image
// (dmReadOutline), then those of its negative.
void dmReadDotChains(const ScaledImage& scaled, Negative* negative, FittedReading* reading);

// ---------------------------------------------------------- glare flattening

// Crops (pixels of the image, whose region gray is at origin) about the
// irregular regions (as dmIrregularRegionsInImage gives them) whose boxes
// hold a glare's clipped core, a few hundred pixels at or near white:
// each twice the region across, overlapping ones joined, the largest few.
std::vector<cv::Rect> dmGlareCrops(const cv::Mat& gray, cv::Point origin, const std::vector<cv::Rect2f>& irregular);
// The image less an estimate of the surface under its marks (a grey closing
// over a square of 2 radius + 1 pixels), on a fixed level: light added to
// the scene (a hot spot) is gone, marks keep their contrast, and a clipped
// area, equal to its surface, shows as surface.
void dmSubtractSurface(const cv::Mat& gray, int radius, cv::Mat* flattened);
// The level dmSubtractSurface puts the surface on: below white, so that
// noise on a brighter-than-estimated pixel has room.
constexpr int kDmSubtractedSurfaceLevel = 224;

// ------------------------------------------------------------- clipped bars

// Marks (255) in the bi-level image of a negative the pixels that a glare
// clipped (white in the image, black in the negative): a light bar under
// the glare's core is bar or core there, and stays whole.
void dmMarkClipped(const cv::Mat& negative, cv::Mat* bilevel);
// The finder of the fitted symbol with each bar followed on along its
// fitted line, half a module inside its outer edge, to the last of the
// bi-level image's marked pixels before a gap of more than a module; the
// clipped pixels (255 in clipped, which may be empty) bridge gaps but do
// not reach on their own. True when a bar grew by a few modules, with
// *grown the finder to the bars' new ends.
bool dmFollowClippedBars(const cv::Mat& bilevel, const cv::Mat& clipped, const FittedSymbol& fitted,
                         FinderCandidate* grown);
// Where nothing else was read and a glare's clipped core lies on irregular
// regions: the image binarized with the marks kept apart, then its negative
// so with its clipped pixels marked (dmMarkClipped); the finders traced on
// the regions' hulls and outlines fitted, and those whose bars grew when
// followed across the clipped pixels (dmFollowClippedBars) read.
void dmReadClippedBars(const ScaledImage& scaled, FittedReading* reading);

// ----------------------------------------------------------- unread regions

// The boxes (input pixels) of the irregular regions, dark and light, that
// the passes over the whole image (scaled) met without tracing an L.
std::vector<cv::Rect2f> dmIrregularRegionsInImage(const ScaledImage& scaled);
// The module size (input pixels) of the largest-moduled symbol the reading
// holds, from its outline's area; 0 when it holds none.
float dmLargestModuleRead(const FittedReading& reading);
// The module size (input pixels) of the smallest-moduled symbol the reading
// and its scene (the picture a crop was cut from) hold; 0 when they hold
// none.
float dmSmallestModuleRead(const FittedReading& reading);
// The median side (input pixels) of the symbols the reading holds; 0 when
// it holds none.
float dmTypicalSymbolSide(const FittedReading& reading);
// Crops (input pixels, within bounds) about the irregular regions that may
// be symbols the reading missed: about as large as the symbols it holds
// (dmTypicalSymbolSide), not on one of them, largest first, each left out
// when an earlier crop takes it in whole. None when the reading is empty.
std::vector<cv::Rect> dmUnreadRegionCrops(const cv::Mat& gray, cv::Point origin,
                                          const std::vector<cv::Rect2f>& irregular, const FittedReading& reading);
// How a part of the image looks marked: the gray levels of its two Otsu
// classes apart, and the changes between them per pixel along rows and
// columns (about 1 / module on a symbol).
struct RegionTexture {
    float contrast = 0;
    float changes = 0;
};
RegionTexture dmRegionTexture(const cv::Mat& gray, cv::Rect box);

// -------------------------------------------------------------------- entry

// The edge-fitting way's body of dmReadSymbols and dmReadAllSymbols: reads
// the image into *reading (cleared first), in the order found, until it holds
// limit symbols, decoding function codewords when options hold
// DM_FUNCTION_CODEWORDS; throws on errors.
void dmReadByFitting(const IplImage* image, int options, size_t limit, FittedReading* reading);
