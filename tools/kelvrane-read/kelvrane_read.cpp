// kelvrane-read: reads DataMatrix symbols from image files, as the live window
// reads camera frames.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <opencv2/core/utility.hpp>

#include "app/result_overlay.h"
#include "read_tool.h"

namespace {

const char kToolName[] = "kelvrane-read";
const int kExitRead = 0;       // every file was read, symbols found or not
const int kExitUnreadable = 1; // some file could not be read (or annotated)
const int kExitUsage = 2;

const char kUsage[] =
    "usage: kelvrane-read [--json] [--annotate DIR] [--time] [-j N] [-r] FILE...\n"
    "Try 'kelvrane-read --help' for more information.\n";

const char kHelp[] =
    "NAME\n"
    "    kelvrane-read - read DataMatrix (ECC 200) symbols from image files\n"
    "\n"
    "SYNOPSIS\n"
    "    kelvrane-read [--json] [--annotate DIR] [--time] [-j N] [-r] [--] FILE...\n"
    "\n"
    "DESCRIPTION\n"
    "    Loads each FILE (PNG, JPEG, BMP, PNM, TIFF, WebP and the other formats\n"
    "    OpenCV reads, with the pixels OpenCV's imread gives; - stands for one\n"
    "    image on standard input), converts it to 8-bit gray and reads it as\n"
    "    the live window reads a camera frame: in one pass of the edge-fitting\n"
    "    way (DM_CAMERA_OPTIONS in reader/reader.h). It binarizes the image\n"
    "    locally, finds the dark regions and, when they hold no symbol, the\n"
    "    light ones (light modules on a dark ground), looks for the L-shaped\n"
    "    finder on each, fits its sides to edge points, counts the modules\n"
    "    from the timing patterns, samples every module through a perspective\n"
    "    grid and decodes; symbols at any turn and slant, from about two pixels\n"
    "    per module up, under uneven light and with narrow quiet zones.\n"
    "    Every symbol in the image is reported, each once, in reading order:\n"
    "    lines from top to bottom, each from left to right (symbols side by\n"
    "    side count as one line when their centres lie within the height of\n"
    "    the line's highest symbol).\n"
    "    Symbols with function codewords are read too: GS1 (FNC1 first), AIM\n"
    "    (FNC1 second), ECI, Structured Append, Reader Programming and the\n"
    "    05/06 macros.\n"
    "\n"
    "    For every decoded symbol one line is printed on standard output:\n"
    "\n"
    "        FILE<TAB>TEXT\n"
    "\n"
    "    FILE exactly as given. TEXT is the symbol's text in UTF-8: with ECI\n"
    "    designators, each stretch of bytes converted from the character set\n"
    "    its designator names (ISO-8859-1 to -16, Shift JIS, Windows-1250 to\n"
    "    -1252 and -1256, UTF-8, UTF-16, UTF-32, ASCII, Big5, GB 2312, GBK,\n"
    "    GB 18030, EUC-KR, code page 437), the bytes before the first one as\n"
    "    ISO-8859-1; without designators, the bytes as UTF-8 when they are\n"
    "    valid UTF-8, else as ISO-8859-1. In it \\ is written as \\\\, line feed\n"
    "    as \\n, carriage return as \\r, tab as \\t and every other control\n"
    "    character (0x00 to 0x1F, 0x7F to 0x9F) as \\xHH, so that FNC1\n"
    "    separators of GS1 data appear as \\x1D and a macro's header\n"
    "    \"[)>\\x1E05\\x1D\" (or 06) and trailer \"\\x1E\\x04\" are part of the\n"
    "    text. When the bytes are no text in any set (binary data, ECI 899; a\n"
    "    number that names no character set known; bytes not valid in their\n"
    "    set; without designators, bytes 0x80 to 0x9F that are not UTF-8),\n"
    "    TEXT is every byte escaped instead: printable ASCII (0x20 to 0x7E)\n"
    "    as it is, \\ as \\\\, \\n, \\r, \\t, and every other byte as \\xHH,\n"
    "    zero bytes included; --json says why. An image without a symbol\n"
    "    prints nothing.\n"
    "\n"
    "OPTIONS\n"
    "    --json\n"
    "        Print one JSON object per line and symbol instead:\n"
    "        {\"file\":..., \"text\":..., \"escaped\":..., \"characterSets\":...,\n"
    "        \"hex\":..., \"corners\":..., \"pass\":...}. text is the symbol's\n"
    "        text in UTF-8, converted as described above but with no character\n"
    "        escaped (JSON's own escapes aside); when the bytes are no text, it\n"
    "        is their escaped form described above and escaped is true.\n"
    "        characterSets lists the character sets text was converted from,\n"
    "        one per stretch of bytes in their order, e.g.\n"
    "        [\"ISO-8859-1\",\"ISO-8859-5\"] ([] when escaped); when escaped,\n"
    "        characterSetError says why, e.g. \"no character set known for\n"
    "        ECI 36\" or \"byte 3 (0xA5) is not valid ISO-8859-3\". hex holds\n"
    "        the exact bytes, as decoded. corners are four [x, y]\n"
    "        pixel points: the far end of the first finder side, the corner\n"
    "        opposite the finder corner, the far end of the second finder side,\n"
    "        and the finder corner. pass is 1: each image is read in one pass\n"
    "        (the field stays for scripts that read it). Then:\n"
    "          symbologyIdentifier  ]d1 plain, ]d2 GS1, ]d3 AIM, ]d4 to ]d6\n"
    "                               the same with ECI designators\n"
    "          gs1                  true when FNC1 stands first (GS1 data)\n"
    "        and only when they apply:\n"
    "          gs1HumanReadable     GS1 data with each application identifier\n"
    "                               in parentheses, (01)09506000134352(17)201225;\n"
    "                               the escaped text when it does not split\n"
    "          gs1Split             false in that case, with gs1Error saying\n"
    "                               what is wrong (an unknown AI, a wrong check\n"
    "                               digit, a bad date, a missing AI, ...) and\n"
    "                               at which byte its element starts\n"
    "          eci                  [{\"number\":N,\"position\":BYTE},...]: each\n"
    "                               ECI designator and the byte of hex from\n"
    "                               which it applies\n"
    "          structuredAppend     {\"position\":P,\"count\":C,\"fileId\":[A,B]}\n"
    "          readerProgramming    true for a Reader Programming symbol\n"
    "          macro                \"05\" or \"06\": the text holds its header\n"
    "                               and trailer\n"
    "          mirrored             true for a symbol read from its mirror\n"
    "                               image (printed on the back of film, seen\n"
    "                               through glass)\n"
    "\n"
    "    --annotate DIR, --annotate=DIR\n"
    "        Also write each image, with the outline and text of every symbol\n"
    "        drawn as the live window draws them, as a PNG into DIR (created\n"
    "        when missing). The name is the input's file name with the\n"
    "        extension .png; an input file itself, or a file already written by\n"
    "        this run, is never overwritten: such names get -2, -3, ... added.\n"
    "        GS1 symbols are drawn in their human-readable form, and a zero\n"
    "        byte as \\x00.\n"
    "        The copy of an image from standard input is named stdin.png.\n"
    "\n"
    "    --time\n"
    "        Print per file the reader's own time in milliseconds (loading\n"
    "        excluded) on standard error: FILE<TAB>MS ms.\n"
    "\n"
    "    -j N, --jobs N\n"
    "        Read N files at a time on N threads (default: one per processor).\n"
    "        The output is the same whatever N: in the order of the FILEs.\n"
    "\n"
    "    -r, --recursive\n"
    "        A FILE that is a directory stands for the image files below it\n"
    "        (by extension: .png, .jpg, .jpeg, .bmp, .pgm, .ppm, .pnm, .tif,\n"
    "        .tiff, .webp and the like), sorted by name at every level.\n"
    "        Without -r a directory cannot be read.\n"
    "\n"
    "    -h, --help\n"
    "        Print this text and exit.\n"
    "\n"
    "    --\n"
    "        End of options; every later argument is a FILE.\n"
    "\n"
    "DIAGNOSTICS\n"
    "    A file that is missing or not a readable image prints\n"
    "        kelvrane-read: cannot read FILE: REASON\n"
    "    on standard error, and the remaining files are still read. Images\n"
    "    larger than 67108864 pixels are refused before they are decoded. An\n"
    "    image on which the reader fails is reported the same way,\n"
    "    with the reason \"the reader failed on this image\".\n"
    "\n"
    "    When standard error is a terminal and there are more than 20 files,\n"
    "    a progress line there shows the files done, the symbols found and the\n"
    "    files read per second.\n"
    "\n"
    "EXIT STATUS\n"
    "    0  every file was read (whether or not it held a symbol)\n"
    "    1  at least one file could not be read, or an annotated copy or the\n"
    "       output could not be written\n"
    "    2  usage error\n"
    "\n"
    "EXAMPLES\n"
    "    kelvrane-read samples/*.png\n"
    "    kelvrane-read --json --annotate out/annotated photo.jpg\n"
    "    kelvrane-read -r -j 8 scans/ > codes.txt\n"
    "    convert photo.heic png:- | kelvrane-read -\n";

// More threads than this help no machine we know of, and a typo such as
// -j 80000 must not start them.
const int kMaxJobs = 1024;

struct Arguments {
    bool json = false;
    bool time = false;
    bool help = false;
    bool recursive = false;
    int jobs = 0;  // 0: one per processor
    std::string annotateDir;  // empty: no annotation
    std::vector<std::string> files;
};

// Prints the message and the short usage on standard error, then returns kExitUsage, so a parser
// can hand its result straight back as the exit status.
int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", kToolName, message.c_str(), kUsage);
    return kExitUsage;
}

bool parseJobs(const std::string& value, int* jobs) {
    // At most four digits, so std::stoi can neither throw nor overflow; "10000" is refused here,
    // while "0012" passes and becomes 12.
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *jobs = std::stoi(value);
    // The range is checked after conversion, so "0" and "2000" are well formed but rejected,
    // leaving *jobs set to the refused value.
    return *jobs >= 1 && *jobs <= kMaxJobs;
}

// Returns -1 when the arguments are sound, else the exit status.
int parseArguments(int argc, char** argv, Arguments* args) {
    // Once "--" is seen, every later argument is taken as a file, even one that starts with '-'.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" has fewer than two characters and so becomes a file name, the standard-input
        // path, rather than an option.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            args->files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            args->json = true;
        } else if (arg == "--time") {
            args->time = true;
        } else if (arg == "--help" || arg == "-h") {
            args->help = true;
        } else if (arg == "-r" || arg == "--recursive") {
            args->recursive = true;
        } else if (arg == "--jobs" || arg.rfind("--jobs=", 0) == 0 || arg.rfind("-j", 0) == 0) {
            std::string value;
            if (arg == "-j" || arg == "--jobs") {
                if (i + 1 >= argc) return usageError("option '" + arg + "' needs a number of threads");
                value = argv[++i];
            } else {
                // For "-j8" the value starts after the two characters "-j"; for "--jobs=8" it
                // starts after the seven characters of "--jobs=".
                value = arg.substr(arg[1] == 'j' ? 2 : std::strlen("--jobs="));
            }
            if (!parseJobs(value, &args->jobs)) {
                return usageError("option '-j' needs a number of threads from 1 to " +
                                  std::to_string(kMaxJobs) + ", not '" + value + "'");
            }
        } else if (arg == "--annotate" || arg.rfind("--annotate=", 0) == 0) {
            std::string dir;
            if (arg == "--annotate") {
                if (i + 1 >= argc) return usageError("option '--annotate' needs a directory");
                dir = argv[++i];
            } else {
                dir = arg.substr(std::strlen("--annotate="));
            }
            // Also catches "--annotate=" with nothing after it, and an empty next argument; an
            // empty annotateDir would otherwise mean no annotation at all.
            if (dir.empty()) return usageError("option '--annotate' needs a directory");
            // When the option is given more than once, the last directory wins.
            args->annotateDir = dir;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    // Help is checked only after the whole loop, so "--help" with no files succeeds, but an
    // unknown option anywhere still makes it a usage error.
    if (args->help) return -1;
    if (args->files.empty()) return usageError("no image file given");
    // Standard input can only be consumed once, so two "-" arguments are refused before any file
    // is read.
    if (std::count(args->files.begin(), args->files.end(), kPathStandardInput) > 1) {
        return usageError("standard input (-) can be read only once");
    }
    return -1;
}

// Where the annotated copy of one input goes; never an input file and never
// a file this run has written already.
class AnnotationNames {
public:
    // Each input is stored under its weakly canonical path, so an annotated copy can never land on
    // an input, whichever way the path was spelled; inputs whose path cannot be resolved are not
    // recorded.
    AnnotationNames(const std::string& dir, const std::vector<std::string>& inputs) : dir_(dir) {
        for (const std::string& input : inputs) {
            std::error_code error;
            const std::filesystem::path canonical = std::filesystem::weakly_canonical(input, error);
            if (!error) taken_.insert(canonical.string());
        }
    }

    // Names are taken in the order next is called, and every call takes one name. For inputs
    // a/x.jpg and b/x.png this gives x.png and then x-2.png, and with -2 already taken it goes on
    // to x-3.png.
    std::string next(const std::string& input) {
        std::string stem = std::filesystem::path(input).stem().string();
        if (input == kPathStandardInput) stem = "stdin";
        // A path such as "dir/." or "" has no usable stem, so such inputs fall back to "image".
        if (stem.empty() || stem == "." || stem == "..") stem = "image";
        for (int n = 1;; ++n) {
            const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
            const std::filesystem::path candidate = std::filesystem::path(dir_) / (name + ".png");
            std::error_code error;
            const std::filesystem::path canonical =
                std::filesystem::weakly_canonical(candidate, error);
            // When the candidate cannot be resolved, the plain joined path is used as the key, so
            // duplicates among such names are still caught.
            const std::string key = error ? candidate.string() : canonical.string();
            if (taken_.insert(key).second) return candidate.string();
        }
    }

private:
    std::string dir_;
    std::set<std::string> taken_;
};

// Everything the printing needs of one file, made on a worker thread.
struct FileOutcome {
    // False means problem says why the file could not be read, and every field below it is left at
    // its default.
    bool loaded = false;
    std::string problem;            // why it could not be read; empty when it was
    bool readerFailed = false;
    // Already formatted as either a plain or a JSON line, so the emitting side only writes them
    // out.
    std::vector<std::string> lines; // one per symbol, plain or JSON
    double milliseconds = 0;
    // False together with a non-empty annotateProblem means drawing or encoding failed; false with
    // an empty problem means no copy was asked for.
    bool annotated = false;         // png holds the annotated copy
    std::string png;
    std::string annotateProblem;    // why the copy could not be made
};

// Draws onto the colour copy, which exists only because loadImage was called with withColour set
// to annotate. Exceptions are caught here, so a failed drawing costs only the copy and the texts
// already in outcome->lines are still printed.
void drawAndEncode(LoadedImage* image, const FrameReading& reading, FileOutcome* outcome) {
    try {
        drawLabelledResults(image->colour, reading.symbols.data(), static_cast<int>(reading.symbols.size()));
        outcome->annotated = encodePng(image->colour, &outcome->png, &outcome->annotateProblem);
    } catch (const cv::Exception& e) {
        outcome->annotateProblem = "OpenCV could not draw the results (" + e.err + ")";
    } catch (const std::bad_alloc&) {
        outcome->annotateProblem = "out of memory";
    }
}

// Runs on a worker thread and touches only its own outcome slot and the read-only file and args,
// apart from what loadImage and readFrame do.
void readOneFile(const ListedFile& file, const Arguments& args, bool annotate, FileOutcome* outcome) {
    *outcome = FileOutcome();
    // The problem was set by the listing, for instance a directory that could not be walked; such
    // an entry has no image to load.
    if (!file.problem.empty()) {
        outcome->problem = file.problem;
        return;
    }
    LoadedImage image;
    // Asks for a colour copy only when annotating. On failure loadImage has already released what
    // it made and filled in the reason.
    if (!loadImage(file.path, &image, &outcome->problem, annotate)) return;
    outcome->loaded = true;
    try {
        FrameReading reading;
        readFrame(image.gray, &reading);
        outcome->readerFailed = reading.failed;
        outcome->milliseconds = reading.milliseconds;
        for (size_t i = 0; i < reading.symbols.size(); ++i) {
            const DecodedSymbol& symbol = reading.symbols[i];
            // The mirrored flag is false whenever the reading has fewer mirrored entries than
            // symbols.
            outcome->lines.push_back(args.json ? jsonLine(file.path, symbol, reading.pass,
                                                          i < reading.mirrored.size() && reading.mirrored[i])
                                               : plainLine(file.path, symbol));
        }
        if (annotate) drawAndEncode(&image, reading, outcome);
    } catch (const std::bad_alloc&) {
        // Running out of memory while reading or formatting is reported as a reader failure, and
        // any lines made so far stay in the outcome.
        outcome->readerFailed = true;
    }
    // Reached on every path after a successful load, including the bad_alloc one, so both images
    // are freed before the slot is handed back.
    releaseLoadedImage(&image);
}

// Prints one line on standard error, the progress line out of the way.
void printMessage(ProgressLine* progress, const std::string& line) {
    // Flushing standard output first keeps earlier texts ahead of this message when both streams
    // go to the same place.
    std::fflush(stdout);
    progress->clear();
    // The line is written while standardErrorMutex is held.
    std::lock_guard<std::mutex> lock(standardErrorMutex());
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string problemLine(const char* verb, const std::string& file, const std::string& reason) {
    return std::string(kToolName) + ": cannot " + verb + " " + file + ": " + reason;
}

}  // namespace

// Parses the arguments, prepares the annotation directory, lists the inputs, then reads them on
// jobs threads through runInOrder. Each emit call prints one file's texts and messages, writes its
// annotated copy and updates the progress line. The exit status is the worst outcome seen, and
// output errors are checked at the very end.
int main(int argc, char** argv) {
    // Files are read in parallel, each on one thread: OpenCV's own thread
    // pool would only compete with them, and starting it costs every run.
    cv::setNumThreads(0);
    Arguments args;
    const int status = parseArguments(argc, argv, &args);
    // parseArguments returns -1 to go on, or the status to exit with.
    if (status >= 0) return status;
    if (args.help) {
        std::fputs(kHelp, stdout);
        return kExitRead;
    }
    int exitStatus = kExitRead;
    bool annotate = !args.annotateDir.empty();
    if (annotate) {
        std::error_code error;
        std::filesystem::create_directories(args.annotateDir, error);
        // The is_directory test catches a path that exists but is no directory; with no error code
        // set, ENOTDIR supplies the reason.
        if (error || !std::filesystem::is_directory(args.annotateDir)) {
            const std::string reason = error ? error.message() : std::strerror(ENOTDIR);
            std::fprintf(stderr, "%s: cannot write %s: %s\n", kToolName, args.annotateDir.c_str(),
                         reason.c_str());
            exitStatus = kExitUnreadable;
            annotate = false;  // the texts are still worth printing
        }
    }
    // Recursive walking has already happened here, so files is the final list, in output order.
    const std::vector<ListedFile> files = listInputs(args.files, args.recursive);
    std::vector<std::string> inputs;
    for (const ListedFile& file : files) inputs.push_back(file.path);
    // Every listed path is passed, including entries that will fail to load, so none of them can
    // be overwritten.
    AnnotationNames names(annotate ? args.annotateDir : std::string(), inputs);

    const int jobs = args.jobs > 0 ? args.jobs : processorCount();
    // File i uses slot i % ring.size(), so a slot is reused for file i + ring.size() and must have
    // been emitted by then.
    std::vector<FileOutcome> ring(orderWindow(jobs));
    ProgressLine progress(files.size(), wantProgressLine(files.size(), STDERR_FILENO));
    // Texts printed on the terminal that shows the progress line would
    // continue that line: it is taken away first and drawn again after them.
    const bool outputOnTerminal = isatty(STDOUT_FILENO) == 1;
    size_t done = 0;
    size_t symbols = 0;
    int outputError = 0;  // errno of the first failed write of the texts

    // Runs on a worker thread and writes only into the slot of file i.
    auto work = [&](size_t i) { readOneFile(files[i], args, annotate, &ring[i % ring.size()]); };
    // Prints results in file order and owns all shared output state: exitStatus, names, the
    // progress line and the counters.
    auto emit = [&](size_t i) {
        FileOutcome& outcome = ring[i % ring.size()];
        const std::string& file = files[i].path;
        if (!outcome.loaded) {
            printMessage(&progress, problemLine("read", file, outcome.problem));
            exitStatus = kExitUnreadable;
        } else {
            if (outcome.readerFailed) {
                printMessage(&progress, problemLine("read", file, "the reader failed on this image"));
                exitStatus = kExitUnreadable;
            }
            // Clearing the progress line before texts on the same terminal stops them from being
            // written onto its end.
            if (outputOnTerminal && !outcome.lines.empty()) progress.clear();
            for (const std::string& line : outcome.lines) {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
            }
            // Only the first failure is kept, because later writes may overwrite errno.
            if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
            if (args.time) {
                char milliseconds[32];
                std::snprintf(milliseconds, sizeof milliseconds, "\t%.3f ms", outcome.milliseconds);
                printMessage(&progress, file + milliseconds);
            }
            if (annotate) {
                // The name is taken even when the copy could not be made, so the names of later
                // files do not depend on whether earlier ones failed.
                const std::string outPath = names.next(file);
                std::string reason = outcome.annotateProblem;
                // When encoding failed, reason already holds annotateProblem; otherwise
                // writeWholeFile fills it in if the write fails.
                if (!outcome.annotated || !writeWholeFile(outPath, outcome.png, &reason)) {
                    printMessage(&progress, problemLine("write", outPath, reason));
                    exitStatus = kExitUnreadable;
                }
            }
        }
        // Files that did not load have no lines and add nothing.
        symbols += outcome.lines.size();
        progress.update(++done, symbols);
        // Resetting frees the slot's lines and PNG bytes now, rather than only when a later file
        // reuses the slot.
        outcome = FileOutcome();  // the slot's memory goes back before it is used again
    };
    // runInOrder is given how many files there are, how many threads to use, a job that reads one
    // file, and a step that prints one file.
    runInOrder(files.size(), jobs, work, emit);
    progress.finish(done, symbols);

    // Texts that never reached their reader (a full disk, a closed pipe) must
    // not end in success.
    if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
    // ferror catches a write that failed without the flush returning an error, and the message
    // then falls back to "write error".
    if (outputError != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", kToolName,
                     outputError != 0 ? std::strerror(outputError) : "write error");
        exitStatus = kExitUnreadable;
    }
    return exitStatus;
}
