// The symbol reader: finds DataMatrix (ECC 200) symbols in an 8-bit gray
// image and decodes them. Two entry points: dmReadAllSymbols gives every
// symbol in the image, dmReadSymbols a table of at most ten. Neither keeps
// anything between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core/core_c.h>

// Option word bits.
constexpr int DM_GLOBAL_THRESHOLD = 1;    // one threshold: level if 0..255, else Otsu's
constexpr int DM_ADAPTIVE_THRESHOLD = 2;  // adaptive mean threshold, block size = level
constexpr int DM_ZOOM_CANDIDATES = 4;     // enlarge each candidate 2x before sampling
constexpr int DM_CHECK_CORRECTIONS = 8;   // reject symbols with more corrections than text/10
// Locate each symbol by fitting the edges of its finder pattern and sample it
// through a perspective grid, instead of the threshold/zoom/sweep way above.
// With DM_FIT_FINDER the level and the bits above are ignored. It reads in
// one call symbols at any turn and slant, from about two pixels per module
// up, under uneven light, with narrow quiet zones, close to the image edge,
// mirrored, and enlarges small images and small symbols itself. Besides the
// 30 ECC 200 sizes it reads the 18 rectangular extension sizes (DMRE,
// ISO/IEC 21471: 8 x 48 to 26 x 64); the other option words read only the
// 30. Readings with it on several threads at once are independent.
constexpr int DM_FIT_FINDER = 16;
// Decode the function codewords (FNC1/GS1, Structured Append, Reader
// Programming, the 05/06 macros, ECI) into the fields of DecodedSymbol below.
// Without it a symbol holding any of them is not reported.
constexpr int DM_FUNCTION_CODEWORDS = 32;
// The word to read camera frames, photos and scans with (level -1): the
// edge-fitting way, every function codeword decoded. The live window,
// kelvrane-read and kelvrane::read use it.
constexpr int DM_CAMERA_OPTIONS = DM_FIT_FINDER | DM_FUNCTION_CODEWORDS;

// Capacities.
constexpr int DM_MAX_CANDIDATES = 100;
constexpr int DM_MAX_RESULTS = 10;
// The longest data of any symbol and the NUL after it: a 144 x 144 symbol
// whose first codeword is a macro (header and trailer, 9 bytes) and whose
// other 1557 data codewords are digit pairs (3114 digits) holds 3123 bytes.
constexpr int DM_TEXT_BYTES = 3124;
// ECI designators kept per symbol. A symbol with more is not reported.
constexpr int DM_MAX_ECI = 32;

// One ECI designator: its number (0 .. 999999) and the byte of the text from
// which it applies (the count of text bytes before it).
struct EciDesignator {
    int32_t number;
    int32_t position;
};

// One decoded symbol: a plain record of fixed size, exchanged by value.
//
//   offset  bytes  field
//        0     32  corners: 0 = far end of the first finder side, 1 = corner
//                  opposite the finder corner, 2 = far end of the second
//                  finder side, 3 = finder corner, in pixels of the image
//                  read; joining them in order draws the outline
//       32   3124  text: textLength bytes as decoded (no character-set
//                  conversion; a 0x00 byte is data like any other), then a
//                  NUL, so that C-string callers see the text up to its
//                  first zero byte
//     3156      4  textLength: number of data bytes, 0 .. DM_TEXT_BYTES - 1
//     3160      4  symbologyIdentifier: "]d1" plain, "]d2" GS1, "]d3" AIM,
//                  "]d4" .. "]d6" the same with ECI designators; NUL-ended
//     3164      4  gs1: 1 when FNC1 stands first (GS1 data). The FNC1 itself
//                  adds no byte; later ones are the separator 0x1D
//     3168      4  aim: 1 when FNC1 stands second, after one letter or two
//                  digits that stay in the text (an AIM application)
//     3172      4  readerProgramming: 1 for a Reader Programming symbol
//     3176      4  macro: 5 or 6 when a macro codeword put its header
//                  "[)>" RS "05" GS (or "06") and trailer RS EOT into the
//                  text; 0 otherwise
//     3180      4  appendPosition: Structured Append position 1 .. 16;
//                  0 for a symbol that stands alone
//     3184      4  appendCount: Structured Append count 2 .. 16; 0 alone
//     3188      4  appendFileId: Structured Append file identification, its
//                  first codeword x 256 + its second, each 1 .. 254; 0 alone
//     3192      4  eciCount: valid entries of eci, 0 .. DM_MAX_ECI
//     3196    256  eci: the ECI designators in the order of the text
//   = 3452 bytes
//
// Without DM_FUNCTION_CODEWORDS the function fields are 0 and the identifier
// is "]d1". Numbers are in the machine's byte order.
struct DecodedSymbol {
    CvPoint corners[4];
    char text[DM_TEXT_BYTES];
    int32_t textLength;
    char symbologyIdentifier[4];
    int32_t gs1;
    int32_t aim;
    int32_t readerProgramming;
    int32_t macro;
    int32_t appendPosition;
    int32_t appendCount;
    int32_t appendFileId;
    int32_t eciCount;
    EciDesignator eci[DM_MAX_ECI];
};
static_assert(sizeof(DecodedSymbol) == 3452, "DecodedSymbol is exchanged as a plain record");
static_assert(offsetof(DecodedSymbol, textLength) == 3156 && offsetof(DecodedSymbol, eci) == 3196,
              "the layout documented above");

// textLength held within the field, for code that shows records it did not
// fill itself.
inline int dmTextLength(const DecodedSymbol& symbol) {
    if (symbol.textLength < 0) return 0;
    return symbol.textLength < DM_TEXT_BYTES ? symbol.textLength : DM_TEXT_BYTES - 1;
}

// Reads up to DM_MAX_RESULTS symbols from an 8-bit single-channel image.
// results points to a table of DM_MAX_RESULTS records and count to the number
// found; both are written only at the very end of a successful call, and only
// when both are non-null; records past the count are cleared. Returns 0 when
// the call ran to its end (found or not), -1 when an error was raised inside
// (bad image, even or too small adaptive block size, no memory); then results
// and *count are untouched. Level -1 with DM_GLOBAL_THRESHOLD uses Otsu's
// threshold. With DM_FIT_FINDER the reading stops once it holds ten symbols
// (in a frame of more, which ten depends on the order the finders are tried
// in: largest first) and gives them in reading order (see dmReadAllSymbols);
// read every symbol with dmReadAllSymbols.
int dmReadSymbols(IplImage* image, DecodedSymbol* results, int* count, int level, int options);

// Reads every symbol in the image, each once: a symbol found again (by
// another of its regions, in an enlarged crop, among the light regions, in
// a reduced copy) is reported once, and symbols side by side, however close,
// each.
//
// Reading order, as a person reads a page: the symbols form lines, read from
// top to bottom, each line from left to right. A line starts with the symbol
// whose outline (its four corners) reaches highest among those not yet
// placed, and takes in every other one whose centre (the mean of its
// corners) lies between that symbol's highest and lowest corner: symbols
// side by side whose rows overlap that far are one line, and a staggered
// layout does not run into one long line. Within a line the symbols go by
// their centres from left to right (top to bottom where two share a
// column).
//
// results points to a table of capacity records; *count receives how many
// symbols were read, which may be more than capacity: the table then holds
// the first capacity of them in reading order (the other records are left
// as they were), and a call with a larger table gives the rest. results may
// be null with capacity 0 to count only. Both are written only at the very
// end of a successful call, and only when count is non-null. Returns 0, or
// -1 as dmReadSymbols does (then nothing is written), and -1 for a negative
// capacity or a null table with a positive one. With DM_FIT_FINDER (as
// DM_CAMERA_OPTIONS) there is no limit but the image; with the
// threshold/zoom/sweep option words it reads what dmReadSymbols reads (at
// most DM_MAX_RESULTS), in reading order.
int dmReadAllSymbols(IplImage* image, DecodedSymbol* results, int capacity, int* count, int level, int options);

// GS1 element strings of a GS1 symbol (gs1 = 1) in their human-readable form.
// The application identifiers (AIs), their formats and checks come from GS1's
// Barcode Syntax Dictionary (reader/interpretation/gs1/).
enum Gs1Status : int32_t {
    GS1_SPLIT = 0,              // every element has a known AI and valid data
    GS1_UNKNOWN_AI = 1,         // no application identifier we know starts there
    GS1_BAD_DATA = 2,           // too short, too long, or a character the AI does not allow
    GS1_EMPTY = 3,              // no data at all
    GS1_NO_ROOM = 4,            // the output buffer is too small
    GS1_BAD_CHECK_DIGIT = 5,    // a check digit (or check character pair, or IBAN check) is wrong
    GS1_BAD_DATE = 6,           // a date or time that does not exist (month 13, 31 April, 25:00)
    GS1_UNKNOWN_CODE = 7,       // not a code of its list (country, currency, sex, winding, ...)
    GS1_BAD_VALUE = 8,          // a value its AI rules out (all zeros, piece 3 of 2, no company prefix, ...)
    GS1_MISSING_AI = 9,         // an AI without the AI(s) it must come with (a batch without a GTIN)
    GS1_EXCLUDED_AI = 10,       // two AIs that must not appear together
    GS1_REPEATED_AI = 11,       // one AI twice with different data
};

// Name of a Gs1Status ("split", "unknown application identifier", ...).
const char* dmGs1StatusName(int32_t status);

// Writes the human-readable form of GS1 data, each application identifier in
// parentheses before its data ("(01)09506000134352(17)201225(10)ABC123"), as
// a NUL-terminated string into out (outBytes with the NUL; 2 x length + 1
// always suffice). The data of an AI of predefined length (01, 17, ...) has
// that length, and a 0x1D separator after it is allowed; that of any other AI
// ends at a separator or at the end. Every element is checked as GS1's
// dictionary says: its format, its check digits, dates, times, country and
// currency codes and its AI's other rules; and then the elements together:
// each AI has the AIs it requires, none that it excludes, and an AI that
// appears twice has the same data both times. Returns GS1_SPLIT, or another
// status with out = "" and *errorOffset (when not null) at the byte where the
// element that failed starts (for a missing or excluded AI, the element that
// needs it or that comes second of the pair; for a repeated AI, its second
// element).
int32_t dmGs1HumanReadable(const char* data, int32_t length, char* out, int32_t outBytes, int32_t* errorOffset);
