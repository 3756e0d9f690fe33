// Pieces of the read-rate harness shared by its files:
//   sweep_stages  the frame loop's two passes run stage by stage, with
//                     what stopped each candidate
//   fit_stages        where the edge-fitting way lost a frame it did not read
//   read_rate         sets, ways, tallies and the report
#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "frame_renderer.h"
#include "symbol_fixtures.h"

// The symbol a frame holds, or none (fixture null).
struct FrameTruth {
    const SymbolFixture* fixture = nullptr;
    SymbolCorners corners;
    double modulePixels = 0;
};

// One pass of the sweep way, stage by stage.
struct PassOutcome {
    int candidates = 0;
    std::vector<int> statuses;          // one per analysed candidate
    std::vector<double> farErrors;      // far-corner error in modules, per candidate that reached sampling
    int farOutward = 0;                 // of those more than a module off: farther from the finder corner than the truth
    int farInward = 0;                  // ... nearer to it
    std::vector<std::string> countErrors;  // per candidate with status 103: which count went which way
    std::vector<double> countFarErrors;    // their far-corner errors, in modules
    std::vector<std::string> texts;     // every decoded text, in table order
    bool decodedRight = false;          // the right text came back
    bool read = false;                  // ... with corners within one module
};

// Runs dmReadSymbols' stages for one pass on gray. ideal: the analysis gets
// one candidate built from the true corners instead of the finder's.
PassOutcome runSweepPass(IplImage* gray, int options, int level, const FrameTruth& truth, bool ideal);

// Why a frame was not read, from its two passes: the farthest stage any
// candidate reached, "no candidate" or "decoded, corners off".
std::string failureCause(const PassOutcome& first, const PassOutcome& second);

// What the candidates of many frames ran into, both passes together.
struct StageDiagnostics {
    std::map<std::string, int> frameFailures;  // most advanced status of each unread frame
    std::map<int, int> candidateStatuses;      // every analysed candidate
    std::map<std::string, int> countErrors;    // candidates with status 103
    int secondPassReads = 0;
    std::vector<double> farErrors;       // candidates that reached sampling
    std::vector<double> countFarErrors;  // those of them that failed on their counts
    int farOutward = 0, farInward = 0;
};
void addPasses(const PassOutcome& first, const PassOutcome& second, StageDiagnostics* diagnostics);
void printDiagnostics(const StageDiagnostics& diagnostics);

// Where the edge-fitting way lost the frame's symbol: no finder traced on
// it, the edge fit failed or is off, the modules miscounted, or the stage at
// which a well-counted symbol failed to decode; with whether the true
// corners decode. Empty for a frame without a symbol.
std::string fitLossStage(const cv::Mat& frame, const FrameTruth& truth, int32_t eccOptions);

// The symbol sampled on its true corners as the reader samples it, each of
// its thresholds against the fixture's modules: how many modules are wrong,
// and of the best threshold's wrong ones, how many lie where the true dark
// and light modules about them read a few gray levels apart at most
// (clipped: the colour is lost there; only erasures can help), and whether
// erasing exactly the clipped modules would let the reader's decoding (its
// trust guard included) decode.
struct TrueGridModules {
    int modules = 0;
    int wrong[4] = {0, 0, 0, 0};  // by the border planes, the two-means split, locally, under glare
    int bestBefore = 0;  // the fewest wrong of the first three (the thresholds tried first)
    int best = 0;        // ... of all four
    int clippedWrong = 0;
    bool clippedRecoverable = false;  // the true modules with the clipped ones erased decode
    bool bestRecoverable = false;     // the best threshold's, with the clipped ones erased, decode
    int unclippedWrong = 0;           // wrong by the best threshold where the glare left contrast
    int besideClipped = 0;            // ... of those, beside a clipped module
    int barClippedPercent[2] = {0, 0};  // of each true finder bar (to the top, to the right), on clipped pixels
    int besideBarClippedPercent[2] = {0, 0};  // ... of the quiet zone beside it
};
TrueGridModules trueGridModules(const cv::Mat& frame, const FrameTruth& truth);
