// The reader's ways of reading a frame, as the instruments call them, and
// how reported texts are scored against the truth.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "reader/reader.h"

// Sweep: the threshold/zoom/sweep way's two passes, options 45 with
// level -1 and, only when that found nothing, options 46 with level 15 (the
// option words 13 and 14 with DM_FUNCTION_CODEWORDS). Fit: one call with
// DM_FIT_FINDER and DM_FUNCTION_CODEWORDS (48) and level -1. Both decode
// function codewords, so that a symbol that holds them counts alike in both
// ways.
enum class ReadingWay { Sweep, Fit };

// "sweep" or "fit".
const char* readingWayName(ReadingWay way);
// Parses "sweep", "fit" or "both" into the ways named; false for anything else.
bool parseReadingWays(const std::string& word, std::vector<ReadingWay>* ways);

// What one way reported for one 8-bit gray frame. failed: every call of the
// way returned -1.
struct Reading {
    std::vector<DecodedSymbol> symbols;
    bool failed = false;
};
Reading readWithWay(const cv::Mat& gray, ReadingWay way);
// Every symbol one reading with this level and option word gives, in
// reading order, as dmReadAllSymbols gives them (with DM_FIT_FINDER every
// symbol in the frame; the threshold/zoom/sweep way at most its ten).
Reading readWithOptions(const cv::Mat& gray, int level, int options);

// One reported symbol's data: its bytes as encoded, and from which byte each
// ECI designator applies (none for a reader that reports no designators).
struct ReadText {
    std::string bytes;
    std::vector<EciDesignator> eci;
};

// The symbols' texts, every byte (a zero byte is data).
std::vector<std::string> textsOf(const Reading& reading);
// The same with each symbol's ECI designators.
std::vector<ReadText> readTextsOf(const Reading& reading);
// Texts without designators, as readers that report none give them.
std::vector<ReadText> plainTexts(const std::vector<std::string>& texts);

// The text the product shows people for it: kelvrane::displayText, each
// stretch of bytes converted from the character set its ECI designator
// names. *escaped tells whether that is the escaped form of the bytes
// (binary data, a set not known, bytes not valid in their set).
std::string shownText(const ReadText& text, bool* escaped = nullptr);

// A read is right when its bytes are the expected bytes, or when the text it
// shows people is and is not the escaped form: pictures from outside often
// state their text in UTF-8 whatever character sets the symbol uses.
bool textMatches(const ReadText& text, const std::string& expected);

// Reported texts against the expected ones: each expected text is matched
// once; every text that matches none is wrong (so is any text where nothing
// was expected). A symbol reported twice with its right text is not wrong.
struct TextScore {
    int expected = 0;
    int correct = 0;
    int wrong = 0;
};
TextScore scoreTexts(const std::vector<ReadText>& found, const std::vector<std::string>& expected);
