// peer-bench: reads the same frames with our reader's two ways and with the
// readers a user would pick instead, and prints per frame set and reader the
// symbols decoded correctly, wrong texts, median and 90th-percentile
// milliseconds per frame and each reader's time relative to ours, then the
// median time of each stage of our two ways. The readers take turns on
// every frame, so that the machine's load falls on all of them alike. A
// text is right when its bytes, or the text Kelvrane shows for them
// (converted per ECI), are the expected ones (reading_ways.h), for every
// reader alike.
//
//   peer-bench [MANIFEST] [--clean-symbols FILE] [--images DIR]...
//              [--sets name,...] [--runs N] [--warmup N]
//
// Frame sets:
//   from MANIFEST (written by make_bench_frames.py; one line per frame:
//   SET<TAB>FILE[<TAB>HEX TEXT]..., one hex text per symbol): live, empty,
//   ten, samples;
//   camera, hard, bigmodules, inverted and crowded, rendered here
//   (tests/common/frame_sets.h): 240 camera-like frames each (any rotation,
//   tilt to 20 degrees, 3-8 px/module, blur, noise, JPEG), hard ones (2-4
//   px/module, low contrast, strong uneven light, tilt 20-35 degrees),
//   close-ups at 10-60 px/module in 1280 x 720 and 1920 x 1080, and the
//   read-rate grid with ink and paper swapped (light modules on dark), and
//   30 crowded frames of 11 to 60 symbols (12 x 12 to 18 x 18 at 3-6
//   px/module in a loose grid); sixty: the sheet of 60 labels (1920 x 1080)
//   that reader-bench times, alone;
//   clean: the symbols of FILE (written by make_clean_symbols.py: all 30
//   sizes in 6 encodations) upright at 5-10 px/module; clean-dmre: its 18
//   rectangular extension sizes in 6 encodations the same way;
//   one set per --images folder of pictures with known texts (NAME.png with
//   NAME.txt or NAME.bin), named after the folder; a folder of such folders
//   gives one set per folder inside it.
// --sets keeps only the sets named. Every frame is read once to score it,
// then --warmup times untimed and up to --runs times timed (fewer in large
// sets, so that each set takes about the same number of timed reads).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ecc200/ecc200.h"
#include "fit_stage_profile.h"
#include "frame_sets.h"
#include "image_folders.h"
#include "peer_readers.h"
#include "read_tool.h"
#include "reading_ways.h"
#include "symbol_fixtures.h"

namespace {

const int kDefaultRuns = 31;
const int kDefaultWarmup = 3;
// Timed reads per reader and set at most, spread over its frames.
const int kTimedReadsPerSet = 300;
const char* const kRenderedSets[] = {"camera", "hard", "bigmodules", "inverted", "crowded"};
// The sheet of 60 labels that reader-bench and the tests read, as a set of its own.
const char kSixtySet[] = "sixty";
constexpr int kSixtySymbols = 60;

const char kUsage[] =
    "usage: peer-bench [MANIFEST] [--clean-symbols FILE] [--images DIR]... [--sets name,...]\n"
    "                  [--runs N] [--warmup N]\n";

const char kHelp[] =
    "Reads the same frames with Kelvrane's two ways (kelvrane sweep: the\n"
    "threshold/zoom/sweep way of option words 13 and 14; kelvrane fit: the\n"
    "edge-fitting way the live window and kelvrane-read use) and with the peer\n"
    "readers zxing-cpp (default and fastest settings) and libdmtx (100 ms per\n"
    "frame), taking turns on every frame, and prints per frame set and reader\n"
    "the symbols decoded correctly, wrong texts, median and 90th-percentile\n"
    "milliseconds per frame and the time relative to ours, then the median time\n"
    "of each stage of our two ways. A text is right when its bytes, or the text\n"
    "Kelvrane shows for them (converted per ECI), are the expected ones, for\n"
    "every reader alike. scripts/bench.sh installs the peers, makes the frames\n"
    "and runs this.\n"
    "\n"
    "  MANIFEST             frames listed by make_bench_frames.py (sets live,\n"
    "                       empty, ten, samples)\n"
    "  --clean-symbols FILE the symbols make_clean_symbols.py wrote (set clean:\n"
    "                       all 30 sizes in 6 encodations, upright)\n"
    "  --images DIR         a folder of pictures with known texts (NAME.png with\n"
    "                       NAME.txt or NAME.bin), or a folder of such folders:\n"
    "                       one set per folder\n"
    "  --sets LIST          only the sets named; camera, hard, bigmodules and\n"
    "                       inverted are rendered here\n"
    "  --runs N             timed reads per frame at most (default 31; fewer in\n"
    "                       large sets)\n"
    "  --warmup N           untimed reads per frame first (default 3)\n"
    "  -h, --help           prints this text\n";

struct Frame {
    std::string label;
    cv::Mat gray;
    std::vector<std::string> expected;  // raw bytes of each symbol's text
};

struct BenchSet {
    std::string name;
    std::vector<Frame> frames;
};

struct Outcome {
    TextScore score;
    std::vector<double> times;
};

struct Arguments {
    std::string manifest;
    std::string cleanSymbols;
    std::vector<std::string> imageDirs;
    std::vector<std::string> only;  // empty: every set
    int runs = kDefaultRuns;
    int warmup = kDefaultWarmup;
};

bool wanted(const Arguments& a, const std::string& set) {
    return a.only.empty() || std::find(a.only.begin(), a.only.end(), set) != a.only.end();
}

BenchSet& setNamed(std::vector<BenchSet>* sets, const std::string& name) {
    auto set = std::find_if(sets->begin(), sets->end(), [&](const BenchSet& s) { return s.name == name; });
    if (set != sets->end()) return *set;
    sets->push_back(BenchSet{name, {}});
    return sets->back();
}

bool loadManifest(const Arguments& a, std::vector<BenchSet>* sets) {
    std::ifstream in(a.manifest);
    if (!in) {
        std::fprintf(stderr, "peer-bench: cannot read %s\n", a.manifest.c_str());
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
        if (fields.size() < 2 || !wanted(a, fields[0])) continue;
        Frame frame;
        frame.label = fields[1];
        frame.gray = cv::imread(frame.label, cv::IMREAD_GRAYSCALE);
        if (frame.gray.empty()) {
            std::fprintf(stderr, "peer-bench: cannot read frame %s\n", frame.label.c_str());
            return false;
        }
        for (size_t i = 2; i < fields.size(); ++i) frame.expected.push_back(bytesOfHex(fields[i]));
        setNamed(sets, fields[0]).frames.push_back(frame);
    }
    return true;
}

void addRendered(const FrameSet& from, std::vector<BenchSet>* sets) {
    BenchSet& set = setNamed(sets, from.info.name);
    for (const FrameCase& c : from.cases) {
        Frame frame;
        frame.label = c.fixtures[0]->name + " seed " + std::to_string(c.style.seed);
        frame.gray = renderCase(c).image;
        for (const SymbolFixture* f : c.fixtures) frame.expected.push_back(f->text);
        set.frames.push_back(frame);
    }
}

bool addClean(const Arguments& a, const std::string& path, std::vector<BenchSet>* sets) {
    std::vector<SymbolFixture> symbols;
    std::string reason;
    if (!readSymbolFixtures(path, &symbols, &reason)) {
        std::fprintf(stderr, "peer-bench: %s\n", reason.c_str());
        return false;
    }
    // The rectangular extension sizes make a set of their own, so that the
    // 30 ECC 200 sizes stay comparable with earlier runs.
    std::vector<const SymbolFixture*> ecc200, extension;
    for (const SymbolFixture& s : symbols)
        (dmFindSymbolSize(s.rows, s.cols) >= 0 ? ecc200 : extension).push_back(&s);
    if (wanted(a, "clean")) addRendered(cleanSet(ecc200), sets);
    if (wanted(a, "clean-dmre")) {
        FrameSet set = cleanSet(extension);
        set.info.name = "clean-dmre";
        addRendered(set, sets);
    }
    return true;
}

// A folder's set is named after the folder ("datamatrix-5" for ".../datamatrix-5/").
std::string folderName(const std::string& dir) {
    std::filesystem::path path = std::filesystem::path(dir).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    return path.filename().string();
}

// Pictures are loaded as kelvrane-read loads them; a folder of folders of
// pictures gives one set per folder inside it.
bool addImages(const Arguments& a, const std::string& path, std::vector<BenchSet>* sets) {
    std::vector<std::string> folders;
    std::string reason;
    if (!pictureFolders(path, &folders, &reason)) {
        std::fprintf(stderr, "peer-bench: cannot read %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    if (folders.empty()) {
        std::fprintf(stderr, "peer-bench: %s holds no pictures\n", path.c_str());
        return false;
    }
    for (const std::string& dir : folders) {
        if (!wanted(a, folderName(dir))) continue;
        std::vector<ImageCase> cases;
        std::vector<std::string> unlabelled;
        if (!listImageFolder(dir, &cases, &unlabelled, &reason)) {
            std::fprintf(stderr, "peer-bench: cannot read %s: %s\n", dir.c_str(), reason.c_str());
            return false;
        }
        BenchSet& set = setNamed(sets, folderName(dir));
        for (const ImageCase& c : cases) {
            LoadedImage image;
            if (!loadImage(c.imagePath, &image, &reason)) {
                std::fprintf(stderr, "peer-bench: cannot read %s: %s\n", c.imagePath.c_str(), reason.c_str());
                return false;
            }
            set.frames.push_back(Frame{c.name, cv::cvarrToMat(image.gray).clone(), {c.expected}});
            releaseLoadedImage(&image);
        }
    }
    return true;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double position = fraction * (values.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(position));
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (position - low);
}

// Every reader reads every frame in turn: once scored, then warmup and runs
// times, the readers taking turns within each round.
std::vector<Outcome> measure(const std::vector<BenchReader>& readers, const BenchSet& set, int runs, int warmup) {
    using Clock = std::chrono::steady_clock;
    std::vector<Outcome> outcomes(readers.size());
    for (const Frame& frame : set.frames) {
        const int symbols = static_cast<int>(frame.expected.size());
        for (size_t r = 0; r < readers.size(); ++r) {
            const TextScore s = scoreTexts(readers[r].read(frame.gray, symbols), frame.expected);
            outcomes[r].score.expected += s.expected;
            outcomes[r].score.correct += s.correct;
            outcomes[r].score.wrong += s.wrong;
        }
        for (int i = 0; i < warmup; ++i)
            for (const BenchReader& reader : readers) reader.read(frame.gray, symbols);
        for (int i = 0; i < runs; ++i) {
            for (size_t r = 0; r < readers.size(); ++r) {
                const Clock::time_point start = Clock::now();
                readers[r].read(frame.gray, symbols);
                outcomes[r].times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    return outcomes;
}

void printStageProfile(const BenchSet& set, int runs) {
    // Per pass of the sweep way: binarization, candidates, analysis times and candidate counts.
    std::vector<double> times[2][3];
    int candidates[2] = {0, 0};
    int passRuns[2] = {0, 0};
    // The fit way: binarization, tracing, fitting, counting, decoding, zooming.
    constexpr int kFitStages = 6;
    std::vector<double> fit[kFitStages];
    int finders = 0;
    for (const Frame& frame : set.frames) {
        for (int i = 0; i < runs; ++i) {
            SweepStageTimes t;
            profileSweepStages(frame.gray, &t);
            for (int pass = 0; pass < t.passes; ++pass) {
                times[pass][0].push_back(t.binarize[pass]);
                times[pass][1].push_back(t.candidates[pass]);
                times[pass][2].push_back(t.analysis[pass]);
                candidates[pass] += t.candidateCount[pass];
                ++passRuns[pass];
            }
            FitStageTimes f;
            profileFitStages(frame.gray, ECC200_FUNCTION_CODEWORDS, FIT_THROUGH_DECODING, &f);
            const double stages[kFitStages] = {f.binarization, f.tracing,  f.fitting,
                                               f.counting,     f.decoding, f.zooming};
            for (int s = 0; s < kFitStages; ++s) fit[s].push_back(stages[s]);
            finders += f.finders;
        }
    }
    const int frameRuns = static_cast<int>(set.frames.size()) * runs;
    for (int pass = 0; pass < 2; ++pass) {
        if (passRuns[pass] == 0) continue;
        std::printf("  kelvrane sweep pass %d (run on %d%% of frames), median ms: binarization %.3f, "
                    "candidates %.3f, analysis+sampling+decoding %.3f; %.1f candidates per frame\n",
                    pass + 1, 100 * passRuns[pass] / frameRuns, percentile(times[pass][0], 0.5),
                    percentile(times[pass][1], 0.5), percentile(times[pass][2], 0.5),
                    static_cast<double>(candidates[pass]) / passRuns[pass]);
    }
    std::printf("  kelvrane fit, median ms: binarization %.3f, finder tracing %.3f, edge fitting %.3f, "
                "module counting %.3f, sampling+decoding %.3f, zoomed re-reads %.3f; %.1f finders per frame\n",
                percentile(fit[0], 0.5), percentile(fit[1], 0.5), percentile(fit[2], 0.5), percentile(fit[3], 0.5),
                percentile(fit[4], 0.5), percentile(fit[5], 0.5), static_cast<double>(finders) / frameRuns);
}

std::string frameSizes(const BenchSet& set) {
    const cv::Size first = set.frames[0].gray.size();
    for (const Frame& f : set.frames)
        if (f.gray.size() != first) return "various sizes";
    return std::to_string(first.width) + "x" + std::to_string(first.height);
}

std::string ratio(double theirs, double ours) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fx", ours > 0 ? theirs / ours : 0.0);
    return buffer;
}

// parseArguments' word for "the help was asked for and printed".
constexpr int kHelpShown = -1;

// Returns 0 when the arguments are sound, kHelpShown after --help, else the
// exit status.
int parseArguments(int argc, char** argv, Arguments* a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return kHelpShown;
        }
        if ((arg == "--runs" || arg == "--warmup") && hasValue) {
            (arg == "--runs" ? a->runs : a->warmup) = std::max(arg == "--runs" ? 1 : 0, std::atoi(argv[++i]));
        } else if (arg == "--clean-symbols" && hasValue) {
            a->cleanSymbols = argv[++i];
        } else if (arg == "--images" && hasValue) {
            a->imageDirs.push_back(argv[++i]);
        } else if (arg == "--sets" && hasValue) {
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) a->only.push_back(name);
        } else if (a->manifest.empty() && !arg.empty() && arg[0] != '-') {
            a->manifest = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const int status = parseArguments(argc, argv, &args)) return status == kHelpShown ? 0 : status;

    std::vector<BenchSet> sets;
    if (!args.manifest.empty() && !loadManifest(args, &sets)) return 1;
    for (const char* name : kRenderedSets) {
        if (!wanted(args, name)) continue;
        FrameSet set;
        buildFrameSet(name, defaultGrid(), 0, &set);
        addRendered(set, &sets);
    }
    if (wanted(args, kSixtySet)) {
        FrameSet sixty{{kSixtySet, ""}, {sheetOfSymbols(kSixtySymbols)}};
        addRendered(sixty, &sets);
    }
    if (!args.cleanSymbols.empty() && !addClean(args, args.cleanSymbols, &sets)) return 1;
    for (const std::string& path : args.imageDirs)
        if (!addImages(args, path, &sets)) return 1;
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](const BenchSet& s) { return s.frames.empty(); }),
               sets.end());
    if (sets.empty()) {
        std::fprintf(stderr, "peer-bench: no frames to read\n");
        return 1;
    }

    const std::vector<BenchReader> readers = {
        {"kelvrane sweep", readWithKelvraneSweep},
        {"kelvrane fit", readWithKelvraneFit},
        {"zxing-cpp default", readWithZxingDefault},
        {"zxing-cpp fastest", readWithZxingFastest},
        {"libdmtx, " + std::to_string(kDmtxTimeLimitMs) + " ms", readWithDmtx},
    };
    std::printf("zxing-cpp %s, libdmtx %s; times in ms per frame; the readers take turns on every frame\n",
                KELVRANE_ZXING_VERSION, KELVRANE_DMTX_VERSION);

    std::map<std::string, std::vector<Outcome>> all;
    for (const BenchSet& set : sets) {
        const int frames = static_cast<int>(set.frames.size());
        const int runs = std::clamp(kTimedReadsPerSet / frames, 1, args.runs);
        const int warmup = runs > 1 ? args.warmup : 0;
        int symbols = 0;
        for (const Frame& frame : set.frames) symbols += static_cast<int>(frame.expected.size());
        std::printf("\n%s: %d frame(s) of %s, %d symbol(s); %d timed run(s) per frame after %d warm-up run(s)\n",
                    set.name.c_str(), frames, frameSizes(set).c_str(), symbols, runs, warmup);
        std::printf("  %-24s %9s %6s %10s %9s %12s %12s\n", "reader", "correct", "wrong", "median", "p90",
                    "/ sweep", "/ fit");
        const std::vector<Outcome> outcomes = measure(readers, set, runs, warmup);
        const double sweep = percentile(outcomes[0].times, 0.5);
        const double fit = percentile(outcomes[1].times, 0.5);
        for (size_t r = 0; r < readers.size(); ++r) {
            const Outcome& o = outcomes[r];
            const double median = percentile(o.times, 0.5);
            const std::string correct = std::to_string(o.score.correct) + "/" + std::to_string(o.score.expected);
            std::printf("  %-24s %9s %6d %10.3f %9.3f %12s %12s\n", readers[r].name.c_str(), correct.c_str(),
                        o.score.wrong, median, percentile(o.times, 0.9), ratio(median, sweep).c_str(),
                        ratio(median, fit).c_str());
        }
        printStageProfile(set, runs);
        all[set.name] = outcomes;
    }

    std::printf("\nsummary: correct/symbols, wrong texts, median ms per frame\n\n| set |");
    for (const BenchReader& r : readers) std::printf(" %s |", r.name.c_str());
    std::printf("\n|---|");
    for (size_t r = 0; r < readers.size(); ++r) std::printf("---|");
    std::printf("\n");
    for (const BenchSet& set : sets) {
        std::printf("| %s |", set.name.c_str());
        for (const Outcome& o : all[set.name])
            std::printf(" %d/%d, %d wrong, %.2f ms |", o.score.correct, o.score.expected, o.score.wrong,
                        percentile(o.times, 0.5));
        std::printf("\n");
    }
    std::printf("\nzxing-cpp default's median time over ours (above 1: ours is faster), and symbols read, ours vs its\n\n");
    std::printf("| set | sweep | fit |\n|---|---|---|\n");
    for (const BenchSet& set : sets) {
        const std::vector<Outcome>& o = all[set.name];
        const double zxing = percentile(o[2].times, 0.5);
        std::printf("| %s | %s, %d vs %d | %s, %d vs %d |\n", set.name.c_str(),
                    ratio(zxing, percentile(o[0].times, 0.5)).c_str(), o[0].score.correct, o[2].score.correct,
                    ratio(zxing, percentile(o[1].times, 0.5)).c_str(), o[1].score.correct, o[2].score.correct);
    }
    return 0;
}
