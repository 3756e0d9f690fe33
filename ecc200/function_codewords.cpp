// What the parameters of the function codewords mean: ECI numbers, the
// Structured Append sequence and file, the macro headers, the AIM indicator
// before a second-position FNC1, and the symbology identifier that sums it up.
// Where these codewords may stand is the codeword decoder's business.
#include <cstring>

#include "ecc200/ecc200_internal.h"

namespace {

constexpr int kMacro05 = 236;
constexpr int kMacro06 = 237;

// ECI numbers take one, two or three codewords; the first says how many.
constexpr int kEciOneLast = 127;        // 1 .. 127: number + 1
constexpr int kEciTwoLast = 191;        // 128 .. 191: then one more codeword
constexpr int kEciThreeLast = 207;      // 192 .. 207: then two more
constexpr int kEciTwoFirst = 128;
constexpr int kEciThreeFirst = 192;
constexpr int kEciTwoBase = 127;        // first number written with two codewords
constexpr int kEciThreeBase = 16383;    // first number written with three
constexpr int kEciLargest = 999999;
// The later number codewords, like the file codewords of Structured Append,
// carry 1 .. 254 (254 values each).
constexpr int kParameterFirst = 1;
constexpr int kParameterLast = 254;
constexpr int kParameterValues = 254;

// Structured Append sequence codeword: position - 1 in the high nibble, 17 -
// count in the low one (so 1 .. 15 for 16 .. 2 symbols; 0 means nothing).
constexpr int kAppendCountBase = 17;
constexpr int kFileIdShift = 256;

// ASCII codewords of the letters and of the digit pairs.
constexpr int kCapitalFirst = 'A' + 1;
constexpr int kCapitalLast = 'Z' + 1;
constexpr int kSmallFirst = 'a' + 1;
constexpr int kSmallLast = 'z' + 1;
constexpr int kDigitPairFirst = 130;
constexpr int kDigitPairLast = 229;

bool isParameter(int codeword) { return codeword >= kParameterFirst && codeword <= kParameterLast; }

}  // namespace

const char kMacroTrailer[] = "\x1e\x04";

const char* dmMacroHeader(int codeword) {
    if (codeword == kMacro05) return "[)>\x1e" "05\x1d";
    if (codeword == kMacro06) return "[)>\x1e" "06\x1d";
    return "";
}

int dmReadEciNumber(const unsigned char* codewords, int available, int32_t* number) {
    if (available < 1) return 0;
    const int c1 = codewords[0];
    if (c1 >= 1 && c1 <= kEciOneLast) {
        *number = c1 - 1;
        return 1;
    }
    if (c1 >= kEciTwoFirst && c1 <= kEciTwoLast) {
        if (available < 2 || !isParameter(codewords[1])) return 0;
        *number = (c1 - kEciTwoFirst) * kParameterValues + (codewords[1] - 1) + kEciTwoBase;
        return 2;
    }
    if (c1 >= kEciThreeFirst && c1 <= kEciThreeLast) {
        if (available < 3 || !isParameter(codewords[1]) || !isParameter(codewords[2])) return 0;
        const int value = (c1 - kEciThreeFirst) * kParameterValues * kParameterValues +
                          (codewords[1] - 1) * kParameterValues + (codewords[2] - 1) + kEciThreeBase;
        if (value > kEciLargest) return 0;
        *number = value;
        return 3;
    }
    return 0;
}

bool dmReadStructuredAppend(const unsigned char* codewords, int available, Ecc200Message* message) {
    if (available < 3) return false;
    const int sequence = codewords[0];
    const int countCode = sequence & 15;
    if (countCode == 0) return false;
    const int position = (sequence >> 4) + 1;
    const int count = kAppendCountBase - countCode;
    if (position > count || !isParameter(codewords[1]) || !isParameter(codewords[2])) return false;
    message->appendPosition = position;
    message->appendCount = count;
    message->appendFileId = codewords[1] * kFileIdShift + codewords[2];
    return true;
}

bool dmIsAimIndicator(int codeword) {
    return (codeword >= kCapitalFirst && codeword <= kCapitalLast) ||
           (codeword >= kSmallFirst && codeword <= kSmallLast) ||
           (codeword >= kDigitPairFirst && codeword <= kDigitPairLast);
}

void dmSetSymbologyIdentifier(Ecc200Message* message) {
    // ]d1 .. ]d3 by the FNC1's place, three more with ECI.
    int modifier = message->gs1 ? 2 : message->aim ? 3 : 1;
    if (message->eciCount > 0) modifier += 3;
    const char identifier[4] = {']', 'd', static_cast<char>('0' + modifier), '\0'};
    std::memcpy(message->symbologyIdentifier, identifier, sizeof identifier);
}
