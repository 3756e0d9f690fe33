// Internal pieces of kelvrane-read, shared by the tool and its tests:
//   image_loading    file -> colour and gray images, with a reason on failure
//   png_decoding, jpeg_decoding, bmp_decoding, pnm_decoding, webp_decoding
//                    the formats read without OpenCV's image codecs
//   opencv_decoding  every other format, through OpenCV's codecs loaded late
//   png_writing      the annotated copies
//   batch_reading    files on several threads, results in argument order
//   file_listing     arguments and directories (-r) -> the files to read
//   progress_line    files done, symbols and files per second on a terminal
//   text_escaping    JSON strings and hex of decoded bytes
//   frame_reading    the live window's reading of one gray image
//   result_output    one output line per symbol, plain or JSON
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "reader/kelvrane.h"
#include "reader/reader.h"

// ----------------------------------------------------------- image loading

// A loaded image: its gray copy, and the colour one (blue, green, red) when
// it was asked for; both owned.
struct LoadedImage {
    IplImage* colour = nullptr;
    IplImage* gray = nullptr;
};

// Loads one image file, or standard input for kPathStandardInput. On success
// returns true and fills *image (release it with releaseLoadedImage); the
// colour copy only when withColour. On failure returns false and *reason
// says why in a few words ("No such file or directory", "empty file",
// "truncated or damaged PNG data", ...). Never throws. Safe to call on
// several threads at once.
bool loadImage(const std::string& path, LoadedImage* image, std::string* reason,
               bool withColour = true);
void releaseLoadedImage(LoadedImage* image);

// The file name that stands for standard input.
extern const char kPathStandardInput[];

// The format named by a file's first bytes ("PNG", "JPEG", ...) or "" when
// none of the formats we know. Reads only the file's head.
std::string sniffImageFormat(const std::string& path);

// Largest image, in pixels, that the tool decodes; bigger ones are refused
// before their pixels are allocated.
constexpr long long kMaxImagePixels = 1LL << 26;
// True when rows x cols pixels are within kMaxImagePixels. The loader checks
// each header before decoding; every decoder checks again before it
// allocates, so that none depends on having been called by the loader.
inline bool withinPixelLimit(unsigned long long rows, unsigned long long cols) {
    return rows <= static_cast<unsigned long long>(kMaxImagePixels) &&
           cols <= static_cast<unsigned long long>(kMaxImagePixels) &&
           rows * cols <= static_cast<unsigned long long>(kMaxImagePixels);
}

// ---------------------------------------------------------- image decoders

// Each decoder turns a whole file in memory into 8-bit pixels exactly as
// OpenCV's imread with IMREAD_COLOR followed by a BGR-to-gray conversion
// would: gray sources as CV_8UC1, the others as CV_8UC3 (blue, green, red).
// Variants a decoder does not cover come back Unsupported and go to OpenCV's
// own codecs, which are loaded only then.
enum class Decoded { Image, Damaged, Unsupported };

Decoded decodePng(const std::string& data, cv::Mat* image);
Decoded decodeJpeg(const std::string& data, cv::Mat* image);  // EXIF orientation applied
Decoded decodeBmp(const std::string& data, cv::Mat* image);
Decoded decodePnm(const std::string& data, cv::Mat* image);
Decoded decodeWebp(const std::string& data, cv::Mat* image);

// OpenCV's imread (path) or imdecode (path empty: data) with IMREAD_COLOR,
// through its image codecs library, loaded on first use. Image, or Damaged
// with *reason set when OpenCV could not read it.
Decoded decodeWithOpenCv(const std::string& path, const std::string& data, cv::Mat* image,
                         std::string* reason);

// A BGR image as the bytes of a PNG file; false with *reason on failure.
bool encodePng(const IplImage* bgr, std::string* png, std::string* reason);
// Writes bytes to a new file (replacing one of that name); false with
// *reason on failure, and no partial file left.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* reason);

// Standard error is shared by the tool's messages and by decoders in OpenCV
// that print on their own; whoever writes to it, or silences it, holds this.
std::mutex& standardErrorMutex();

// ----------------------------------------------------------- batch reading

// Runs work(i) for every i below count on jobs threads (on the calling
// thread alone when jobs or count is 1), and emit(i) on the calling thread
// in the order of i, each once work(i) and every emit before it are done.
// No work(i) starts before emit(i - orderWindow(jobs)) has returned, so
// results can live in a ring of orderWindow(jobs) slots. Neither may throw.
void runInOrder(size_t count, int jobs, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& emit);
size_t orderWindow(int jobs);
// The processors this process may run on.
int processorCount();

// ---------------------------------------------------------- file listing

struct ListedFile {
    std::string path;
    std::string problem;  // not empty: the directory could not be listed, and why
};

// The arguments in order; with recursive, each directory is replaced by
// the image files below it (by extension), sorted by name at every level.
std::vector<ListedFile> listInputs(const std::vector<std::string>& arguments, bool recursive);
bool isImageFileName(const std::string& name);

// ---------------------------------------------------------- progress line

// True when a run over this many files draws the progress line on this
// descriptor: more than 20 files and a terminal.
bool wantProgressLine(size_t files, int standardErrorFd);

// "D of T files, S symbols, R files/s" on standard error, redrawn in place
// at most ten times a second. Does nothing when not enabled.
class ProgressLine {
public:
    ProgressLine(size_t total, bool enabled);
    void update(size_t done, size_t symbols);
    // Takes the line away (before another message on standard error).
    void clear();
    // Draws the final figures and ends the line.
    void finish(size_t done, size_t symbols);

private:
    using Clock = std::chrono::steady_clock;
    size_t total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

// ----------------------------------------------------------- text escaping

// escapeText and isValidUtf8 come with the reader's C++ API.
using kelvrane::escapeText;
using kelvrane::isValidUtf8;
// A JSON string literal, quotes included, of text that is valid UTF-8.
std::string jsonString(const std::string& utf8);
// Lower-case hex of every byte, no separators.
std::string hexBytes(const std::string& bytes);

// ----------------------------------------------------------- frame reading

// What the reader found in one image.
struct FrameReading {
    std::vector<DecodedSymbol> symbols;  // every symbol read, in reading order
    std::vector<bool> mirrored;          // of each symbol: read from its mirror image
    int pass = 0;         // 1: the one pass an image is read in
    bool failed = false;  // the reader returned -1
    double milliseconds = 0;  // the reader's own time
};

// Reads every symbol in gray as kelvrane::read does: the edge-fitting way
// with every function codeword decoded (DM_CAMERA_OPTIONS, level -1).
void readFrame(IplImage* gray, FrameReading* reading);

// Every byte of a decoded symbol's text (textLength of them, zero bytes
// included; a length outside the field is taken as far as the field goes).
std::string symbolText(const DecodedSymbol& symbol);
// Its ECI designators, as kelvrane::displayText takes them.
std::vector<kelvrane::Eci> symbolEci(const DecodedSymbol& symbol);

// ----------------------------------------------------------- result output

// FILE<TAB>TEXT
std::string plainLine(const std::string& file, const DecodedSymbol& symbol);
// {"file":...,"text":...,"escaped":...,"hex":...,"corners":[[x,y],...],"pass":N,
//  "symbologyIdentifier":...,"gs1":...} and, when the symbol has them, the GS1
// human-readable form, ECI designators, Structured Append, Reader Programming
// and macro, and "mirrored":true for a symbol read from its mirror image
// (kelvrane-read --help describes each field).
std::string jsonLine(const std::string& file, const DecodedSymbol& symbol, int pass, bool mirrored = false);
