/*
 * Test wrapper around dmReadEverySymbol. readWithOptions hands an 8-bit gray Mat to the reader as
 * an IplImage and keeps the decoded symbols together with a failure flag. readWithWay fixes the
 * level and option words for each way: Fit is one call, and Sweep is a global-threshold pass
 * followed by an adaptive-threshold pass only when the first found nothing. textsOf and
 * readTextsOf turn the decoded symbols into byte strings, cut by dmTextLength so that zero bytes
 * stay in. readTextsOf also copies each symbol's ECI designators.
 */
#include "reading_ways.h"

#include <algorithm>

#include "reader/reader_internal.h"

namespace {

// Both ways decode function codewords, as the frame loop does.
constexpr int kFirstLevel = -1;
// First Sweep pass: one global threshold with zoomed candidates and checked corrections.
constexpr int kFirstOptions = DM_GLOBAL_THRESHOLD | DM_ZOOM_CANDIDATES | DM_CHECK_CORRECTIONS | DM_FUNCTION_CODEWORDS;
constexpr int kSecondLevel = 15;
// Second Sweep pass: an adaptive threshold at level 15. It runs only when the first pass returned
// no symbol.
constexpr int kSecondOptions = DM_ADAPTIVE_THRESHOLD | DM_ZOOM_CANDIDATES | DM_CHECK_CORRECTIONS | DM_FUNCTION_CODEWORDS;
constexpr int kFitLevel = -1;
// The Fit way's single call uses the finder fit instead of the threshold options.
constexpr int kFitOptions = DM_FIT_FINDER | DM_FUNCTION_CODEWORDS;

}  // namespace

// Any value other than Sweep is named "fit".
const char* readingWayName(ReadingWay way) { return way == ReadingWay::Sweep ? "sweep" : "fit"; }

// On an unknown word *ways is left as it was.
bool parseReadingWays(const std::string& word, std::vector<ReadingWay>* ways) {
    if (word == "sweep") *ways = {ReadingWay::Sweep};
    else if (word == "fit") *ways = {ReadingWay::Fit};
    else if (word == "both") *ways = {ReadingWay::Sweep, ReadingWay::Fit};
    else return false;
    return true;
}

Reading readWithOptions(const cv::Mat& gray, int level, int options) {
    // Any other Mat type throws, so a colour or 16-bit frame never reaches the reader.
    CV_Assert(gray.type() == CV_8UC1);
    IplImage image = cvIplImage(gray);
    Reading reading;
    std::vector<SymbolShape> shapes;
    // The shapes are gathered only because the call takes them, and they are not returned. Any
    // nonzero return marks the reading as failed.
    reading.failed = dmReadEverySymbol(&image, level, options, &reading.symbols, &shapes) != 0;
    return reading;
}

Reading readWithWay(const cv::Mat& gray, ReadingWay way) {
    if (way == ReadingWay::Fit) return readWithOptions(gray, kFitLevel, kFitOptions);
    const Reading first = readWithOptions(gray, kFirstLevel, kFirstOptions);
    if (!first.symbols.empty()) return first;
    Reading second = readWithOptions(gray, kSecondLevel, kSecondOptions);
    // Sweep counts as failed only when both passes failed, so a first pass that ran but found
    // nothing does not count as a failure.
    second.failed = second.failed && first.failed;
    return second;
}

std::vector<std::string> textsOf(const Reading& reading) {
    std::vector<std::string> texts;
    // The length comes from dmTextLength rather than the first NUL, so a text like "A\0B" keeps
    // all three bytes.
    for (const DecodedSymbol& s : reading.symbols) texts.emplace_back(s.text, static_cast<size_t>(dmTextLength(s)));
    return texts;
}

std::vector<ReadText> readTextsOf(const Reading& reading) {
    std::vector<ReadText> texts;
    for (const DecodedSymbol& s : reading.symbols) {
        ReadText text{std::string(s.text, static_cast<size_t>(dmTextLength(s))), {}};
        // The count is clamped to 0..DM_MAX_ECI, so a negative or oversized eciCount never reads
        // outside the eci array.
        text.eci.assign(s.eci, s.eci + std::clamp(s.eciCount, 0, DM_MAX_ECI));
        texts.push_back(text);
    }
    return texts;
}
