// The reader's ways of reading a frame, as the instruments call them, and
// how reported texts are scored against the truth.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "reader/reader.h"

// Specified: the frame loop's two passes, options 45 with level -1 and, only
// when that found nothing, options 46 with level 15 (the specified words 13
// and 14 with DM_FUNCTION_CODEWORDS). Fit: one call with DM_FIT_FINDER and
// DM_FUNCTION_CODEWORDS (48) and level -1. Both decode function codewords,
// so that a symbol that holds them counts alike in both ways.
enum class ReadingWay { Specified, Fit };

// "specified" or "fit".
const char* readingWayName(ReadingWay way);
// Parses "specified", "fit" or "both" into the ways named; false for anything else.
bool parseReadingWays(const std::string& word, std::vector<ReadingWay>* ways);

// What one way reported for one 8-bit gray frame. failed: every call of the
// way returned -1.
struct Reading {
    std::vector<DecodedSymbol> symbols;
    bool failed = false;
};
Reading readWithWay(const cv::Mat& gray, ReadingWay way);
// One dmReadSymbols call with this level and option word.
Reading readWithOptions(const cv::Mat& gray, int level, int options);

// The symbols' texts, every byte (a zero byte is data).
std::vector<std::string> textsOf(const Reading& reading);

// Reported texts against the expected ones: each expected text is matched
// once; every text that matches none is wrong (so is any text where nothing
// was expected). A symbol reported twice with its right text is not wrong.
struct TextScore {
    int expected = 0;
    int correct = 0;
    int wrong = 0;
};
TextScore scoreTexts(const std::vector<std::string>& found, const std::vector<std::string>& expected);
