// The reader for C++ programs: a cv::Mat in, the decoded symbols out.
//
//     cv::Mat frame = ...;  // 8-bit gray or BGR, any row step
//     for (const kelvrane::Symbol& symbol : kelvrane::read(frame))
//         std::cout << symbol.text << "\n";
//
// It reads an image as the live window reads a camera frame and as
// kelvrane-read reads a file, so all three report the same symbols. Calls on
// different threads run in parallel; nothing is kept between calls.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kelvrane {

// One ECI designator: its number and the byte of bytes from which it applies.
struct Eci {
    int number = 0;
    int position = 0;
};

// Structured Append: this symbol's place among count symbols of one message.
struct StructuredAppend {
    int position = 0;  // 1 .. 16
    int count = 0;     // 2 .. 16; 0: the symbol stands alone
    int fileId = 0;    // first file identification codeword x 256 + the second
};

// One decoded symbol.
struct Symbol {
    std::string bytes;  // the decoded bytes, exactly
    // The text people are shown (displayText): the bytes converted to UTF-8
    // from the character sets their ECI designators name, or, when they
    // cannot be, escapeText(bytes) with escaped true. kelvrane-read --json
    // prints the same text.
    std::string text;
    bool escaped = false;
    // The character sets text was converted from, one per stretch of bytes
    // in their order ("ISO-8859-1", "ISO-8859-5"); empty when escaped.
    std::vector<std::string> characterSets;
    // Why the bytes are shown escaped ("no character set known for ECI 36");
    // empty when they were converted.
    std::string characterSetError;
    // Pixels of the image read: the far end of the first finder side, the
    // corner opposite the finder corner, the far end of the second finder
    // side, the finder corner. Joining them in order draws the outline.
    std::array<cv::Point, 4> corners;
    int rows = 0;  // modules, borders included (the rectangular extension sizes too: 8 x 48 .. 26 x 64)
    int cols = 0;
    int pass = 0;  // 1: every image is read in one pass (as kelvrane-read --json says)
    bool mirrored = false;  // read from its mirror image (printed on the back of film, seen through glass)
    bool inverted = false;  // light modules on a dark ground
    // Function codewords (all symbols are read with them decoded):
    std::string symbologyIdentifier;  // "]d1" plain, "]d2" GS1, "]d3" AIM, "]d4" .. "]d6" with ECI
    bool gs1 = false;                 // FNC1 first: GS1 data, later FNC1s as 0x1D in bytes
    // GS1 data with each application identifier in parentheses; empty when
    // not GS1 or when gs1Error says why the data does not split.
    std::string gs1HumanReadable;
    std::string gs1Error;             // e.g. "unknown application identifier at byte 16"
    bool aim = false;                 // FNC1 second: an AIM application
    bool readerProgramming = false;
    int macro = 0;                    // 5 or 6: bytes hold the macro's header and trailer
    StructuredAppend structuredAppend;
    std::vector<Eci> eci;             // in the order of bytes
};

// Reads every symbol in image, each once, in reading order: lines from top
// to bottom, each left to right, where a line is the symbol whose outline
// reaches highest among those left and every other one whose centre lies
// within that symbol's height (as dmReadAllSymbols in reader/reader.h
// orders them). image: 8-bit, one channel (gray) or three (blue, green,
// red, as OpenCV loads colour), any row step; the pixels are not changed.
// Throws std::invalid_argument for an empty image or another type, and
// std::runtime_error when the reader itself fails (no memory).
std::vector<Symbol> read(const cv::Mat& image);

// The text people are shown for decoded bytes and the ECI designators that
// apply to them; *escaped (when given) tells whether it is escapeText's
// form rather than the text itself. kelvrane::read fills Symbol::text with
// it, and the live window and kelvrane-read show the same.
//
// With designators, each stretch of bytes is converted to UTF-8 as a whole
// from the character set its designator names (the C library's iconv: CP437
// for ECI 0 and 2, ISO-8859-1 to -16, Shift JIS, Windows-1250 to -1252 and
// -1256, UTF-16 and UTF-32 in both byte orders, UTF-8, ASCII for 27 and
// 170, Big5, GB 2312, EUC-KR, GBK, GB 18030); bytes before the first
// designator are ISO-8859-1. When any stretch cannot be converted (binary
// data, ECI 899; a number that names no character set known here; bytes
// that are not valid in their set, or that a set other than UTF-8, -16 and
// -32 maps only to a private-use character, as the C library's Big5 does
// with the kana and Cyrillic of its ETEN extension) the whole text is
// escapeText(bytes).
//
// Without designators the bytes are shown as they are when they are valid
// UTF-8 (ASCII included), as so much data is written without saying so;
// otherwise as ISO-8859-1, the default the symbology sets, so that Latin-1
// text (zint writes "café" as "caf" E9) reads as it was written, unless
// they hold a byte from 0x80 to 0x9F, a control code there that no text
// holds: such data is binary, or in a set it does not name, and is escaped.
// Latin-1 text that happens to be valid UTF-8 (an accented capital right
// before a sign such as ©, e.g. C3 A9) shows as UTF-8. Every byte stays in
// Symbol::bytes whatever is shown.
std::string displayText(const std::string& bytes, const std::vector<Eci>& eci, bool* escaped = nullptr);

// displayText with what it did: the text, whether it is escaped, the
// character sets it was converted from and, when escaped, why.
struct ShownText {
    std::string text;
    bool escaped = false;
    std::vector<std::string> characterSets;  // iconv's names, one per stretch of bytes
    std::string characterSetError;
};
ShownText showText(const std::string& bytes, const std::vector<Eci>& eci);

// The one line kelvrane-read prints for a symbol, and the live window's
// --print and its clipboard write: displayText with \ as \\, line feed \n,
// carriage return \r, tab \t and every other control character (U+0000 to
// U+001F, U+007F to U+009F) as \xHH, so that one symbol stays one line; a
// text shown escaped is in that form already.
std::string printableText(const std::string& bytes, const std::vector<Eci>& eci);

// Bytes in a printable form: \ as \\, LF \n, CR \r, TAB \t, 0x20..0x7E as
// they are, every other byte \xHH.
std::string escapeText(const std::string& bytes);

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(const std::string& bytes);

}  // namespace kelvrane
