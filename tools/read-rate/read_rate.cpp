// Read-rate harness: renders real symbols into camera-like frames and reads
// them the reader's ways, and prints the share of frames read per set of
// frames and per module size, symbol size, rotation and tilt within it,
// together with every wrong text, so that what limits reading shows.
//
// The sets (tests/common/frame_sets.h): today's grid of 640 x 480 frames (12
// symbols 10 x 10 to 72 x 72, 3-8 px/module, 6 rotations, 4 tilts to 25
// degrees, blur 0.8, noise 5); the grid with one condition changed at a time
// (2 px/module, low contrast, light gradient, hot spot, JPEG, motion blur,
// 1-module quiet zone, ink and paper swapped); large sizes at 4 px/module in
// 1280 x 720; close-ups at 10-60 px/module in 1280 x 720 and 1920 x 1080;
// all 30 sizes in every rotation; randomised camera-like and hard frames;
// crowded frames of 11 to 60 symbols; the 18 rectangular extension sizes
// (DMRE) in the grid's conditions and in camera-like frames, in 1280 x 720
// (the sweep way reads none of them); frames without a symbol.
//
// A frame counts as read when the symbol's text comes back and every
// reported corner lies within one module of the true one; in the crowded
// set each symbol counts so, and a symbol reported twice is counted apart. A wrong text is a
// reported symbol whose text does not match the truth (reading_ways.h), or
// any symbol reported on a frame without one.
//
//   kelvrane_read_rate [--sets grid,2px,...|all] [--way sweep|fit|both]
//                      [--symbols name,name,...] [--modules 3,4,...]
//                      [--blur sigma] [--noise sigma] [--options first,second]
//                      [--fit-options WORD] [--no-symbol-frames N] [--ideal]
//                      [--list] [--save DIR]
//
// The sweep way (threshold, zoom, timing-side sweep) runs its two passes
// (options 45 with level -1, then 46 with level 15 only when the first
// found nothing: 13 and 14 with DM_FUNCTION_CODEWORDS) stage by stage, and
// also prints what stopped the candidates (crowded frames: one call each
// pass); the fit way is one reading of every symbol with DM_CAMERA_OPTIONS
// (DM_FIT_FINDER and DM_FUNCTION_CODEWORDS, 48) and level -1, as the live
// window reads, or with the option word that
// --fit-options gives (16 leaves the function codewords undecoded; other
// bits try what the reader offers besides). --symbols, --blur
// and --noise change the grid and the axes built on it; the randomised sets
// take their symbols from it, and large, sizes and hard its blur and noise.
// --modules changes the grid's module sizes (not 2px's). --options replaces
// the sweep passes' option words (37,38 drop the correction-count check);
// --ideal hands the sweep analysis one candidate built from the
// symbol's true corners instead of the finder's, so that the sampler's own
// losses show apart from the locator's. --list prints one line per frame
// not read and per wrong text, with its seed; --save writes those frames
// into DIR as SET-SEED.png. Without --sets and --way, the output starts with
// the grid's report in the sweep way, as it has always been printed.
// Every run ends with a summary table, one row per set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "frame_sets.h"
#include "read_rate.h"
#include "ecc200/ecc200.h"
#include "reader/reader.h"
#include "reading_ways.h"

namespace {

// The sweep way's two passes.
constexpr int kFirstOptions = 45;
constexpr int kFirstLevel = -1;
constexpr int kSecondOptions = 46;
constexpr int kSecondLevel = 15;
// The fit way's call, as the live window's frame loop makes it.
constexpr int kFitOptions = DM_FIT_FINDER | DM_FUNCTION_CODEWORDS;
constexpr int kFitLevel = -1;

constexpr int kDefaultNoSymbolFrames = 2000;
// Rotation and tilt tables of randomised sets would list every frame; past
// this many keys they are left out.
constexpr size_t kMostTableKeys = 12;
const char kThreePixelKey[] = "03 px";

const char kUsage[] =
    "usage: kelvrane_read_rate [--sets name,...|all] [--way sweep|fit|both] [--symbols name,...]\n"
    "                          [--modules 3,4,...] [--blur s] [--noise s] [--options first,second]\n"
    "                          [--fit-options WORD] [--no-symbol-frames N] [--ideal] [--list] [--stages]\n"
    "                          [--save DIR]\n";

const char kHelp[] =
    "Renders real symbols (tests/data/ecc200/symbols.txt, from zint and dmtxwrite)\n"
    "into camera-like frames, reads them, and prints per set of frames the share\n"
    "read, by module size, symbol size, rotation and tilt, every wrong text, the\n"
    "median time per frame, and a summary table with one row per set. A frame is\n"
    "read when the symbol's text comes back (its bytes, or the text the reader\n"
    "shows for them) with every corner within one module of the true one; in a\n"
    "set of crowded frames each symbol counts so. A text that is not the\n"
    "symbol's, a symbol reported twice, or anything reported on a frame\n"
    "without a symbol is a wrong text.\n"
    "\n"
    "  --sets LIST         the sets to read, or all (default: grid); see below\n"
    "  --way WAY           sweep (default), fit or both:\n"
    "                      sweep: the threshold/zoom/sweep way of option words 13\n"
    "                      and 14, in its two passes (45 with level -1, then 46 with\n"
    "                      level 15 only when the first found nothing), run stage\n"
    "                      by stage, with what stopped each candidate;\n"
    "                      fit: the edge-fitting way, one call with\n"
    "                      DM_CAMERA_OPTIONS (48) and level -1, as the live window,\n"
    "                      kelvrane-read and kelvrane::read read\n"
    "  --symbols LIST      the grid's symbols, by fixture name\n"
    "  --modules LIST      the grid's pixels per module (not 2px's)\n"
    "  --blur S, --noise S the grid's blur and noise (sigma); the randomised sets\n"
    "                      take their symbols from the grid, large, sizes and hard\n"
    "                      its blur and noise\n"
    "  --options A,B       the sweep passes' option words instead of 45,46\n"
    "                      (37,38 drop the check of the corrections' count)\n"
    "  --fit-options WORD  the fit way's option word instead of 48; it must hold\n"
    "                      DM_FIT_FINDER (16); 16 leaves function codewords\n"
    "                      undecoded\n"
    "  --no-symbol-frames N  frames in the no-symbol set (default 2000)\n"
    "  --ideal             the sweep way's analysis gets one candidate built from\n"
    "                      the symbol's true corners, so that the sampler's own\n"
    "                      losses show apart from the locator's\n"
    "  --list              one line per frame not read and per wrong text, with\n"
    "                      its seed\n"
    "  --stages            the fit way: where each frame not read was lost (no\n"
    "                      finder on the symbol, edge fit failed or off, modules\n"
    "                      miscounted, or not decoded though counted right), and\n"
    "                      whether the true corners decode; and per set, their\n"
    "                      symbols sampled on the true corners: modules wrong\n"
    "                      by each threshold, how many of them lie where glare\n"
    "                      clipped both colours, and whether erasing those\n"
    "                      would decode\n"
    "  --save DIR          writes those frames into DIR as SET-SEED.png\n"
    "  -h, --help          prints this text\n"
    "\n"
    "Without --sets and --way the output starts with the grid's report in the\n"
    "sweep way, as it has always been printed. The sets:\n";

struct Tally {
    int frames = 0;
    int read = 0;
};

double percent(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

// What one way made of one set.
struct WayReport {
    ReadingWay way = ReadingWay::Sweep;
    Tally all;
    std::map<std::string, Tally> byModule, bySize, byRotation, byTilt, byVariant;
    int wrong = 0;
    int framesWithReports = 0;  // frames without a symbol on which something was reported
    // Frames of many symbols, which count symbol by symbol in the tallies:
    Tally wholeFrames;          // frames of which every symbol was read
    int repeats = 0;            // symbols reported more than once
    std::vector<double> milliseconds;
    StageDiagnostics diagnostics;  // the sweep way only
    std::map<std::string, int> fitLosses;  // the fit way with --stages: unread frames by the stage that lost them
    // ... and their symbols sampled on the true corners: modules, wrong
    // ones under the best threshold, those of them clipped in the frame.
    int trueGridFrames = 0, trueGridModules = 0, trueGridWrongBefore = 0, trueGridWrong = 0, trueGridClipped = 0;
    int clippedRecoverable = 0, bestRecoverable = 0, unclippedWrong = 0, besideClipped = 0, barClipped = 0;
};

struct Options {
    std::vector<std::string> sets = {"grid"};
    std::vector<ReadingWay> ways = {ReadingWay::Sweep};
    GridSettings grid = defaultGrid();
    int firstOptions = kFirstOptions;
    int secondOptions = kSecondOptions;
    int fitOptions = kFitOptions;
    int noSymbolFrames = kDefaultNoSymbolFrames;
    bool ideal = false;
    bool list = false;
    bool stages = false;
    std::string saveDir;
};

std::vector<std::string> splitList(const char* s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) if (!item.empty()) out.push_back(item);
    return out;
}

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string padded(int v, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, v);
    return buffer;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// parseArguments' word for "the help was asked for and printed".
constexpr int kHelpShown = -1;

// Returns 0 when the arguments are sound, kHelpShown after --help, else the
// exit status.
int parseArguments(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            for (const FrameSetInfo& info : frameSetInfos())
                std::printf("  %-10s %s\n", info.name.c_str(), info.description.c_str());
            return kHelpShown;
        }
        if (arg == "--sets" && hasValue) {
            o->sets = splitList(argv[++i]);
            if (o->sets == std::vector<std::string>{"all"}) {
                o->sets.clear();
                for (const FrameSetInfo& info : frameSetInfos()) o->sets.push_back(info.name);
            }
        } else if (arg == "--way" && hasValue) {
            if (!parseReadingWays(argv[++i], &o->ways)) {
                std::fprintf(stderr, "--way takes sweep, fit or both\n");
                return 2;
            }
        } else if (arg == "--symbols" && hasValue) {
            o->grid.symbols = splitList(argv[++i]);
        } else if (arg == "--modules" && hasValue) {
            o->grid.modules.clear();
            for (const std::string& m : splitList(argv[++i])) o->grid.modules.push_back(std::atof(m.c_str()));
        } else if (arg == "--blur" && hasValue) {
            o->grid.blurSigma = std::atof(argv[++i]);
        } else if (arg == "--noise" && hasValue) {
            o->grid.noiseSigma = std::atof(argv[++i]);
        } else if (arg == "--options" && hasValue) {
            const std::vector<std::string> words = splitList(argv[++i]);
            if (words.size() != 2) {
                std::fprintf(stderr, "--options takes two option words\n");
                return 2;
            }
            o->firstOptions = std::atoi(words[0].c_str());
            o->secondOptions = std::atoi(words[1].c_str());
        } else if (arg == "--fit-options" && hasValue) {
            o->fitOptions = std::atoi(argv[++i]);
            if (!(o->fitOptions & DM_FIT_FINDER)) {
                std::fprintf(stderr, "--fit-options takes an option word with DM_FIT_FINDER (%d)\n", DM_FIT_FINDER);
                return 2;
            }
        } else if (arg == "--no-symbol-frames" && hasValue) {
            o->noSymbolFrames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--save" && hasValue) {
            o->saveDir = argv[++i];
        } else if (arg == "--ideal") {
            o->ideal = true;
        } else if (arg == "--list") {
            o->list = true;
        } else if (arg == "--stages") {
            o->stages = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    for (const std::string& name : o->sets) {
        const auto& infos = frameSetInfos();
        if (std::none_of(infos.begin(), infos.end(), [&](const FrameSetInfo& i) { return i.name == name; })) {
            std::fprintf(stderr, "unknown set %s; the sets are:\n", name.c_str());
            for (const FrameSetInfo& info : infos)
                std::fprintf(stderr, "  %-10s %s\n", info.name.c_str(), info.description.c_str());
            return 2;
        }
    }
    for (const std::string& name : o->grid.symbols) {
        const auto& all = symbolFixtures();
        if (std::none_of(all.begin(), all.end(), [&](const SymbolFixture& f) { return f.name == name; })) {
            std::fprintf(stderr, "no symbol fixture named %s\n", name.c_str());
            return 2;
        }
    }
    return 0;
}

// The result of reading one frame one way.
struct FrameResult {
    bool read = false;
    std::vector<std::string> wrongTexts;
    std::string cause;  // why not read: the sweep way's stage, or the fit way's right text at wrong corners; else empty
    int candidates[2] = {0, 0};
    std::string countErrors;
    double milliseconds = 0;
    std::vector<bool> symbolsRead;  // a frame of many symbols: which of them were read
    int repeats = 0;                // ... and how many reports repeated a symbol read already
};

FrameResult readSweep(const cv::Mat& gray, const FrameTruth& truth, const Options& o, WayReport* report) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    IplImage image = cvIplImage(gray);
    const PassOutcome first = runSweepPass(&image, o.firstOptions, kFirstLevel, truth, o.ideal);
    PassOutcome second;
    const bool firstFoundAny = std::any_of(first.statuses.begin(), first.statuses.end(), [](int st) { return st == 0; });
    if (!firstFoundAny) second = runSweepPass(&image, o.secondOptions, kSecondLevel, truth, o.ideal);
    FrameResult r;
    r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.read = first.read || second.read;
    if (!first.read && second.read) ++report->diagnostics.secondPassReads;
    addPasses(first, second, &report->diagnostics);
    const std::vector<std::string>& reported = firstFoundAny ? first.texts : second.texts;
    for (const std::string& text : reported)
        if (!truth.fixture || text != truth.fixture->text) r.wrongTexts.push_back(text);
    if (!r.read && truth.fixture) {
        r.cause = failureCause(first, second);
        ++report->diagnostics.frameFailures[r.cause];
    }
    r.candidates[0] = first.candidates;
    r.candidates[1] = second.candidates;
    if (!first.countErrors.empty()) r.countErrors += "; first pass " + first.countErrors[0];
    if (!second.countErrors.empty()) r.countErrors += "; second pass " + second.countErrors[0];
    return r;
}

FrameResult readFit(const cv::Mat& gray, const FrameTruth& truth, const Options& o) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Reading reading = readWithOptions(gray, kFitLevel, o.fitOptions);
    FrameResult r;
    r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::vector<ReadText> texts = readTextsOf(reading);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (truth.fixture && textMatches(texts[i], truth.fixture->text)) {
            if (matchesCorners(truth.corners, reading.symbols[i].corners, truth.modulePixels)) {
                r.read = true;
            } else {
                r.cause = "right text, corners off by more than a module";
            }
        } else {
            r.wrongTexts.push_back(texts[i].bytes);
        }
    }
    if (o.stages && truth.fixture && !r.read && r.cause.empty())
        r.cause = fitLossStage(gray, truth, (o.fitOptions & DM_FUNCTION_CODEWORDS) ? ECC200_FUNCTION_CODEWORDS : 0);
    return r;
}

bool crowded(const FrameCase& c) { return c.symbols.size() > 1; }

// A frame of many symbols, read either way and scored symbol by symbol: a
// symbol is read when a reported one has its text and corners within one
// of its modules; a report that matches a symbol read already is a repeat,
// one whose text is no symbol's is wrong.
FrameResult readCrowded(const cv::Mat& gray, const FrameCase& c, const RenderedFrame& frame, ReadingWay way,
                        const Options& o) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Reading reading =
        way == ReadingWay::Fit ? readWithOptions(gray, kFitLevel, o.fitOptions) : readWithWay(gray, way);
    FrameResult r;
    r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.symbolsRead.assign(c.symbols.size(), false);
    const std::vector<ReadText> texts = readTextsOf(reading);
    for (size_t i = 0; i < texts.size(); ++i) {
        bool known = false;
        for (size_t k = 0; k < c.symbols.size(); ++k) {
            if (!textMatches(texts[i], c.fixtures[k]->text)) continue;
            known = true;
            if (!matchesCorners(frame.corners[k], reading.symbols[i].corners, c.symbols[k].modulePixels)) continue;
            if (r.symbolsRead[k]) ++r.repeats;
            r.symbolsRead[k] = true;
        }
        if (!known) r.wrongTexts.push_back(texts[i].bytes);
    }
    return r;
}

std::string frameLabel(const FrameCase& c, const FrameSet& set) {
    if (c.noSymbol) return set.info.name + " " + c.variant + " scale " + number(c.noSymbolFrame.scale);
    const SymbolPlacement& s = c.symbols[0];
    std::string label = c.fixtures[0]->name + " module " + number(s.modulePixels) + " rotation " +
                        number(s.rotationDegrees) + " tilt " + number(s.tiltXDegrees) + "/" + number(s.tiltYDegrees);
    if (!c.variant.empty()) label += " " + c.variant;
    return label;
}

void tallyFrame(const FrameCase& c, const FrameResult& r, WayReport* report) {
    report->milliseconds.push_back(r.milliseconds);
    report->wrong += static_cast<int>(r.wrongTexts.size());
    if (c.noSymbol) {
        Tally& t = report->byVariant[c.variant];
        ++t.frames;
        ++report->all.frames;
        if (!r.wrongTexts.empty()) {
            ++t.read;  // here: frames with a false read
            ++report->framesWithReports;
        }
        return;
    }
    if (crowded(c)) {
        report->repeats += r.repeats;
        ++report->wholeFrames.frames;
        if (std::count(r.symbolsRead.begin(), r.symbolsRead.end(), true) == static_cast<long>(c.symbols.size()))
            ++report->wholeFrames.read;
        for (size_t k = 0; k < c.symbols.size(); ++k) {
            const SymbolFixture& f = *c.fixtures[k];
            for (Tally* t : {&report->all, &report->byModule[padded(static_cast<int>(c.symbols[k].modulePixels), 2) + " px"],
                             &report->bySize[padded(f.rows, 3) + "x" + std::to_string(f.cols)],
                             &report->byVariant[c.variant]}) {
                ++t->frames;
                if (r.symbolsRead[k]) ++t->read;
            }
        }
        return;
    }
    const SymbolPlacement& s = c.symbols[0];
    const SymbolFixture& f = *c.fixtures[0];
    std::vector<Tally*> tallies = {&report->all,
                                   &report->byModule[padded(static_cast<int>(s.modulePixels), 2) + " px"],
                                   &report->bySize[padded(f.rows, 3) + "x" + std::to_string(f.cols)],
                                   &report->byRotation[padded(static_cast<int>(s.rotationDegrees), 3)],
                                   &report->byTilt[number(s.tiltXDegrees) + "/" + number(s.tiltYDegrees)]};
    if (!c.variant.empty()) tallies.push_back(&report->byVariant[c.variant]);
    for (Tally* t : tallies) {
        ++t->frames;
        if (r.read) ++t->read;
    }
}

void printTable(const char* title, const std::map<std::string, Tally>& table) {
    std::printf("\n%s\n", title);
    for (const auto& [key, t] : table)
        std::printf("  %-18s %5d / %5d  %5.1f%%\n", key.c_str(), t.read, t.frames, percent(t.read, t.frames));
}

void printReport(const FrameSet& set, const WayReport& r, bool legacy) {
    if (!legacy) {
        std::printf("\n== %s, %s way: %s\n", set.info.name.c_str(), readingWayName(r.way), set.info.description.c_str());
    }
    if (set.info.name == "no-symbol") {
        std::printf("frames with a symbol reported: %d / %d; wrong texts: %d; median %.2f ms per frame\n",
                    r.framesWithReports, r.all.frames, r.wrong, median(r.milliseconds));
        printTable("frames with a symbol reported, by kind", r.byVariant);
        return;
    }
    if (r.wholeFrames.frames > 0) {
        std::printf("symbols read: %d / %d  %.1f%%; frames read whole: %d / %d; symbols reported twice: %d\n",
                    r.all.read, r.all.frames, percent(r.all.read, r.all.frames), r.wholeFrames.read,
                    r.wholeFrames.frames, r.repeats);
        std::printf("wrong texts: %d; median %.2f ms per frame\n", r.wrong, median(r.milliseconds));
        if (r.byModule.size() > 1) printTable("symbols by module size", r.byModule);
        if (r.bySize.size() > 1) printTable("symbols by symbol size (rows x cols)", r.bySize);
        printTable("symbols by symbols per frame", r.byVariant);
        return;
    }
    std::printf("frames read: %d / %d  %.1f%%", r.all.read, r.all.frames, percent(r.all.read, r.all.frames));
    if (r.way == ReadingWay::Sweep) std::printf(" (second pass read %d)", r.diagnostics.secondPassReads);
    std::printf("\n");
    if (!legacy) std::printf("wrong texts: %d; median %.2f ms per frame\n", r.wrong, median(r.milliseconds));
    if (r.byModule.size() > 1) printTable("by module size", r.byModule);
    if (r.bySize.size() > 1) printTable("by symbol size (rows x cols)", r.bySize);
    if (r.byRotation.size() > 1 && r.byRotation.size() <= kMostTableKeys) printTable("by rotation (degrees)", r.byRotation);
    if (r.byTilt.size() > 1 && r.byTilt.size() <= kMostTableKeys) printTable("by tilt (x/y degrees)", r.byTilt);
    if (!r.byVariant.empty()) printTable("by variant", r.byVariant);
    if (r.way == ReadingWay::Sweep) printDiagnostics(r.diagnostics);
    if (!r.fitLosses.empty()) {
        std::printf("\nunread frames by the stage that lost them (--stages)\n");
        for (const auto& [stage, count] : r.fitLosses) std::printf("  %5d  %s\n", count, stage.c_str());
        std::printf("their symbols on the true corners: of %d modules, %d wrong by the first three thresholds "
                    "(%.1f per frame), %d by all four, %d of those clipped (%.1f %%)\n",
                    r.trueGridModules, r.trueGridWrongBefore, r.trueGridFrames ? 1.0 * r.trueGridWrongBefore / r.trueGridFrames : 0.0,
                    r.trueGridWrong, r.trueGridClipped, percent(r.trueGridClipped, r.trueGridWrong));
        std::printf("with the clipped modules erased, the trusted decoding reads the true modules in %d of %d frames "
                    "(the rest are beyond recovery), the best threshold's in %d\n",
                    r.clippedRecoverable, r.trueGridFrames, r.bestRecoverable);
        std::printf("of the %d the best threshold gets wrong where the glare left contrast, %d lie beside a clipped "
                    "module; in %d frames a true finder bar, or the quiet zone beside it, lies a quarter or more on "
                    "clipped pixels\n",
                    r.unclippedWrong, r.besideClipped, r.barClipped);
    }
}

std::string rateCell(const Tally& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f %% (%d)", percent(t.read, t.frames), t.read);
    return buffer;
}

std::string lowestSize(const WayReport& r) {
    const auto lowest = std::min_element(r.bySize.begin(), r.bySize.end(), [](const auto& a, const auto& b) {
        return percent(a.second.read, a.second.frames) < percent(b.second.read, b.second.frames);
    });
    if (lowest == r.bySize.end()) return "-";
    std::string key = lowest->first;
    key.erase(0, key.find_first_not_of('0'));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %.1f %%", key.c_str(), percent(lowest->second.read, lowest->second.frames));
    return buffer;
}

struct SetResult {
    FrameSet set;
    std::vector<WayReport> reports;
};

void printSummary(const std::vector<SetResult>& results, const std::vector<ReadingWay>& ways) {
    std::printf("\nsummary: frames read (right text, corners within a module; in a set of crowded frames\n"
                "symbols read, and the frames column counts symbols); wrong texts (a symbol reported twice\n"
                "counts here too); the size read least\n\n");
    std::printf("| set | frames |");
    for (ReadingWay w : ways) std::printf(" %s | wrong | lowest size |", readingWayName(w));
    std::printf("\n|---|---:|");
    for (size_t i = 0; i < ways.size(); ++i) std::printf("---:|---:|---|");
    std::printf("\n");
    for (const SetResult& s : results) {
        const bool noSymbol = s.set.info.name == "no-symbol";
        std::printf("| %s | %d |", s.set.info.name.c_str(), s.reports[0].all.frames);
        for (const WayReport& r : s.reports) {
            if (noSymbol) {
                std::printf(" %d with a report | %d | - |", r.framesWithReports, r.wrong);
            } else {
                // A symbol reported twice counts with the wrong texts here.
                std::printf(" %s | %d | %s |", rateCell(r.all).c_str(), r.wrong + r.repeats, lowestSize(r).c_str());
            }
        }
        std::printf("\n");
        if (s.set.info.name == "grid" && s.reports[0].byModule.count(kThreePixelKey)) {
            std::printf("| grid at 3 px/module | %d |", s.reports[0].byModule.at(kThreePixelKey).frames);
            for (const WayReport& r : s.reports) std::printf(" %s | | |", rateCell(r.byModule.at(kThreePixelKey)).c_str());
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parseArguments(argc, argv, &o)) return status == kHelpShown ? 0 : status;
    const bool legacy = o.sets == std::vector<std::string>{"grid"} && o.ways.size() == 1 &&
                        o.ways[0] == ReadingWay::Sweep;

    std::vector<SetResult> results;
    for (const std::string& name : o.sets) {
        SetResult result;
        buildFrameSet(name, o.grid, o.noSymbolFrames, &result.set);
        for (ReadingWay way : o.ways) {
            result.reports.emplace_back();
            result.reports.back().way = way;
        }
        for (const FrameCase& c : result.set.cases) {
            const RenderedFrame frame = renderCase(c);
            if (crowded(c)) {
                for (WayReport& report : result.reports) {
                    const FrameResult r = readCrowded(frame.image, c, frame, report.way, o);
                    tallyFrame(c, r, &report);
                    if (o.list) {
                        for (size_t k = 0; k < c.symbols.size(); ++k)
                            if (!r.symbolsRead[k])
                                std::printf("unread (%s) %s in a frame of %zu seed %u\n", readingWayName(report.way),
                                            c.fixtures[k]->name.c_str(), c.symbols.size(), c.style.seed);
                        for (const std::string& text : r.wrongTexts)
                            std::printf("wrong text (%s) frame of %zu seed %u: %s\n", readingWayName(report.way),
                                        c.symbols.size(), c.style.seed, hexOf(text).c_str());
                    }
                    const bool whole = std::count(r.symbolsRead.begin(), r.symbolsRead.end(), true) ==
                                       static_cast<long>(c.symbols.size());
                    if (!o.saveDir.empty() && (!whole || !r.wrongTexts.empty() || r.repeats > 0))
                        cv::imwrite(o.saveDir + "/" + name + "-" + std::to_string(c.style.seed) + ".png", frame.image);
                }
                continue;
            }
            FrameTruth truth;
            if (!c.noSymbol) {
                truth.fixture = c.fixtures[0];
                truth.corners = frame.corners[0];
                truth.modulePixels = c.symbols[0].modulePixels;
            }
            bool keep = false;
            for (WayReport& report : result.reports) {
                const FrameResult r = report.way == ReadingWay::Sweep ? readSweep(frame.image, truth, o, &report)
                                                                      : readFit(frame.image, truth, o);
                tallyFrame(c, r, &report);
                if (o.stages && !r.read && !r.cause.empty() && report.way == ReadingWay::Fit) ++report.fitLosses[r.cause];
                const bool unread = truth.fixture && !r.read;
                std::string trueGrid;
                if (o.stages && unread && report.way == ReadingWay::Fit) {
                    const TrueGridModules m = trueGridModules(frame.image, truth);
                    ++report.trueGridFrames;
                    report.trueGridModules += m.modules;
                    report.trueGridWrongBefore += m.bestBefore;
                    report.trueGridWrong += m.best;
                    report.clippedRecoverable += m.clippedRecoverable;
                    report.bestRecoverable += m.bestRecoverable;
                    report.trueGridClipped += m.clippedWrong;
                    report.unclippedWrong += m.unclippedWrong;
                    report.besideClipped += m.besideClipped;
                    report.barClipped += std::max({m.barClippedPercent[0], m.barClippedPercent[1],
                                                   m.besideBarClippedPercent[0], m.besideBarClippedPercent[1]}) >= 25;
                    trueGrid = "; true grid wrong " + std::to_string(m.wrong[0]) + "/" + std::to_string(m.wrong[1]) +
                               "/" + std::to_string(m.wrong[2]) + "/" + std::to_string(m.wrong[3]) + " of " + std::to_string(m.modules) + ", clipped " +
                               std::to_string(m.clippedWrong) +
                               (m.clippedRecoverable ? ", clipped recoverable" : ", clipped beyond recovery") +
                               (m.bestRecoverable ? ", best with clipped erased decodes" : "") + ", bars clipped " +
                               std::to_string(m.barClippedPercent[0]) + "/" + std::to_string(m.barClippedPercent[1]) +
                               " %, beside them " + std::to_string(m.besideBarClippedPercent[0]) + "/" +
                               std::to_string(m.besideBarClippedPercent[1]) + " %";
                }
                keep = keep || unread || !r.wrongTexts.empty();
                if (o.list && unread && report.way == ReadingWay::Sweep) {
                    std::printf("unread %-18s module %g rotation %g tilt %s/%s seed %u: %s (candidates %d/%d)%s\n",
                                truth.fixture->name.c_str(), c.symbols[0].modulePixels, c.symbols[0].rotationDegrees,
                                number(c.symbols[0].tiltXDegrees).c_str(), number(c.symbols[0].tiltYDegrees).c_str(),
                                c.style.seed, r.cause.c_str(), r.candidates[0], r.candidates[1], r.countErrors.c_str());
                } else if (o.list && unread) {
                    std::printf("unread (%s) %s seed %u%s%s%s\n", readingWayName(report.way),
                                frameLabel(c, result.set).c_str(), c.style.seed, r.cause.empty() ? "" : ": ",
                                r.cause.c_str(), trueGrid.c_str());
                }
                if (o.list)
                    for (const std::string& text : r.wrongTexts)
                        std::printf("wrong text (%s) %s seed %u: %s\n", readingWayName(report.way),
                                    frameLabel(c, result.set).c_str(), c.style.seed, hexOf(text).c_str());
            }
            if (keep && !o.saveDir.empty())
                cv::imwrite(o.saveDir + "/" + name + "-" + std::to_string(c.style.seed) + ".png", frame.image);
        }
        for (const WayReport& report : result.reports) printReport(result.set, report, legacy);
        results.push_back(std::move(result));
    }
    printSummary(results, o.ways);
    return 0;
}
