// Data codewords to text, one table of cases per encodation, and the
// function codewords with and without the option that decodes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecc200/ecc200_internal.h"
#include "symbol_builder.h"
#include "symbol_fixtures.h"

namespace {

// One decoding case: the codewords fed in, the bytes and status expected, and the function summary
// expected after the symbology identifier is set.
struct Case {
    const char* what;
    std::vector<int> codewords;
    std::string text;  // every decoded byte, NULs included
    Ecc200Status status = ECC200_DECODED;
    // With function codewords: the symbology identifier and what they said,
    // as describeFunctions writes it.
    std::string functions = "]d1";
};

using namespace std::string_literals;
using V = std::vector<int>;

// The Shift 2 value that stands for FNC1 in C40 and Text.
constexpr int kShift2Fnc1Value = 27;

// Two codewords of a C40, Text or X12 pair holding the values a, b, c.
std::vector<int> pair(int a, int b, int c) {
    // The three values are packed base 40 plus one into 16 bits. For example, pair(14, 15, 16)
    // gives v = 23017, which is codewords {89, 233}.
    const int v = 1600 * a + 40 * b + c + 1;
    return {v / 256, v % 256};
}

// Concatenation lets tables build codeword lists from latches and pairs, such as V{230} +
// pair(...).
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case decodes a fresh buffer with the given options. Length and status start at values no
// decode should leave, so an output that is never written shows up. Statuses are compared by name
// so that a failure prints readable names. A decoded text must be NUL-terminated just past its
// length, and a failed decode must return null.
void check(const std::vector<Case>& cases, int32_t options = 0) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodewordBuffer* data = dmCreateCodewordBuffer(static_cast<int>(c.codewords.size()));
        for (int cw : c.codewords) data->codewords[data->length++] = static_cast<unsigned char>(cw);
        int length = -1;
        Ecc200Status status = ECC200_UNKNOWN_SIZE;
        Ecc200Message message;
        std::memset(&message, 0, sizeof message);
        char* text = dmDecodeCodewords(*data, options, &message, &length, &status);
        EXPECT_STREQ(dmEcc200StatusName(status), dmEcc200StatusName(c.status));
        if (c.status == ECC200_DECODED) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, length), c.text);
            EXPECT_EQ(text[length], '\0');
            // The identifier is set before describeFunctions, because the "]dN" prefix is part of
            // every expected functions string.
            dmSetSymbologyIdentifier(&message);
            EXPECT_EQ(describeFunctions(message), c.functions);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        dmRelease(text);
        dmReleaseCodewordBuffer(data);
    }
}

// An ASCII codeword c stands for byte c - 1, and 130 + n stands for the digit pair n. Codeword 129
// ends the data as a pad, and 235 adds 128 to the next byte.
TEST(CodewordDecoding, Ascii) {
    check({
        {"characters, digit pair, pad", {66, 67, 142, 129, 66}, "AB12"},
        {"digit pairs 00 and 99", {130, 229}, "0099"},
        {"codeword 0 is the byte 255", {0}, "\xff"},
        {"codeword 1 is NUL", {66, 1, 67}, "A\0B"s},
        {"upper shift", {235, 66}, "\xc1"},
        {"upper shift as the last codeword", {66, 235}, "A"},
        {"254 then a non-latch ends at once", {254, 66}, ""},
        {"254 then a latch selects it", V{254, 230} + pair(14, 15, 16), "ABC"},
        {"end of data without pad", {66, 67}, "AB"},
        {"no codewords", {}, ""},
    });
}

// Without ECC200_FUNCTION_CODEWORDS, each listed codeword fails the whole decode, whether it comes
// first or between characters.
TEST(CodewordDecoding, FunctionCodewordsFailWithoutTheOption) {
    for (int cw : {232, 233, 234, 236, 237, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 255}) {
        SCOPED_TRACE(cw);
        check({{"function codeword", {66, cw, 66}, "", ECC200_TEXT_FAILED}});
        check({{"first codeword", {cw, 1, 1, 1, 66}, "", ECC200_TEXT_FAILED}});
    }
    // FNC1 inside C40 and Text too, rather than a text without its separator.
    check({{"C40 FNC1", V{230} + pair(14, 1, kShift2Fnc1Value) + pair(15, 3, 3), "", ECC200_TEXT_FAILED},
           {"Text FNC1", V{239} + pair(14, 1, kShift2Fnc1Value), "", ECC200_TEXT_FAILED}});
    // Codewords that are no ASCII at all fail with the option too.
    for (int cw : {242, 245, 248, 252, 253, 255}) {
        // These codewords stay unassigned even when function codewords are decoded.
        SCOPED_TRACE(cw);
        check({{"unassigned codeword", {66, cw, 66}, "", ECC200_TEXT_FAILED}}, ECC200_FUNCTION_CODEWORDS);
    }
}

// The alias keeps the malformed rows short.
const Ecc200Status kMalformed = ECC200_FUNCTION_MALFORMED;

// The meaning of 232 depends on where it stands. First, it means GS1 (]d2) and adds no byte.
// Second, after a letter or a digit pair, it means AIM (]d3). Anywhere else it becomes the byte
// 0x1D. After a four-codeword Structured Append header, these places shift to fifth and sixth.
TEST(CodewordDecoding, Fnc1ByItsPlace) {
    check({
              {"first: GS1, no byte; later: GS", {232, 131, 139, 232, 'B' + 1}, "0109\x1d" "B", ECC200_DECODED,
               "]d2 gs1"},
              {"second after a capital: AIM", {'A' + 1, 232, 'B' + 1}, "AB", ECC200_DECODED, "]d3 aim"},
              {"second after a small letter: AIM", {'z' + 1, 232}, "z", ECC200_DECODED, "]d3 aim"},
              {"second after a digit pair: AIM", {142, 232, 'B' + 1}, "12B", ECC200_DECODED, "]d3 aim"},
              {"second after anything else: GS", {'!' + 1, 232}, "!\x1d", ECC200_DECODED},
              {"second after FNC1 first: GS", {232, 232, 'B' + 1}, "\x1d" "B", ECC200_DECODED, "]d2 gs1"},
              {"third: GS", {'A' + 1, 'B' + 1, 232, 'C' + 1}, "AB\x1d" "C", ECC200_DECODED},
              {"upper shift makes 232 a character", {235, 232}, "g", ECC200_DECODED},
              {"C40 FNC1: GS, the upper shift waits for the next character",
               V{230} + pair(14, 1, 30) + pair(1, kShift2Fnc1Value, 14), "A\x1d\xc1", ECC200_DECODED},
              {"fifth after Structured Append: GS1", {233, 0x0F, 1, 254, 232, 'A' + 1}, "A", ECC200_DECODED,
               "]d2 gs1 append 1/2 file 1,254"},
              {"sixth after Structured Append: AIM", {233, 0x0F, 1, 254, 142, 232}, "12", ECC200_DECODED,
               "]d3 aim append 1/2 file 1,254"},
          },
          ECC200_FUNCTION_CODEWORDS);
}

// After 233, the high nibble of the next codeword is position minus one and the low nibble is 17
// minus the count. So 0x0F reads 1 of 2 and 0xF1 reads 16 of 16, while a low nibble of 0 would
// mean 17 and is malformed. The two file codewords must lie in 1..254.
TEST(CodewordDecoding, StructuredAppendAndReaderProgramming) {
    check({
              {"extremes: 16 of 16, file 254,254", {233, 0xF1, 254, 254, 'A' + 1}, "A", ECC200_DECODED,
               "]d1 append 16/16 file 254,254"},
              {"smallest: 1 of 2, file 1,1", {233, 0x0F, 1, 1}, "", ECC200_DECODED, "]d1 append 1/2 file 1,1"},
              {"count code 0", {233, 0x00, 1, 1, 'A' + 1}, "", kMalformed},
              {"position beyond the count", {233, 0x2F, 1, 1, 'A' + 1}, "", kMalformed},
              {"file codeword 0", {233, 0x0F, 0, 1, 'A' + 1}, "", kMalformed},
              {"file codeword 255", {233, 0x0F, 1, 255, 'A' + 1}, "", kMalformed},
              {"cut short by the end", {233, 0x0F, 1}, "", kMalformed},
              {"not the first codeword", {'A' + 1, 233, 0x0F, 1, 1}, "", kMalformed},
              {"twice", {233, 0x0F, 1, 1, 233, 0x0F, 1, 1}, "", kMalformed},
              {"Reader Programming first", {234, 'A' + 1}, "A", ECC200_DECODED, "]d1 programming"},
              {"Reader Programming later", {'A' + 1, 234}, "", kMalformed},
              {"Reader Programming after Structured Append", {233, 0x0F, 1, 1, 234}, "", kMalformed},
          },
          ECC200_FUNCTION_CODEWORDS);
}

// The macro header "[)>\x1e05\x1d" is seven bytes long and comes before the data, and "\x1e\x04"
// closes it. That is why an ECI placed right after 236 starts at byte 7.
TEST(CodewordDecoding, Macros) {
    check({
              {"05: header and trailer", {236, 'A' + 1}, "[)>\x1e" "05\x1d" "A\x1e\x04", ECC200_DECODED,
               "]d1 macro05"},
              {"06 before a pad", {237, 129, 'A' + 1}, "[)>\x1e" "06\x1d\x1e\x04", ECC200_DECODED, "]d1 macro06"},
              {"after Structured Append", {233, 0x0F, 1, 1, 236}, "[)>\x1e" "05\x1d\x1e\x04", ECC200_DECODED,
               "]d1 macro05 append 1/2 file 1,1"},
              {"an ECI after it applies after the header", {236, 241, 4, 'A' + 1},
               "[)>\x1e" "05\x1d" "A\x1e\x04", ECC200_DECODED, "]d4 macro05 eci 3@7"},
              {"not first", {'A' + 1, 236}, "", kMalformed},
              {"twice", {237, 237}, "", kMalformed},
          },
          ECC200_FUNCTION_CODEWORDS);
}

// After 241, a first codeword of 1..127 gives ECI c - 1, and 128..191 or 192..207 starts a two- or
// three-codeword number. For example, {128, 1} is 127. The number after "@" is the byte count
// already decoded, so {..., 142, 241, 4, ...} puts ECI 3 at byte 3, after "A12". With an ECI, the
// identifier becomes ]d4, ]d5 or ]d6.
TEST(CodewordDecoding, EciDesignators) {
    check({
              {"one codeword, at the start", {241, 27, 'A' + 1}, "A", ECC200_DECODED, "]d4 eci 26@0"},
              {"at its byte in the text", {'A' + 1, 142, 241, 4, 'C' + 1}, "A12C", ECC200_DECODED, "]d4 eci 3@3"},
              {"bytes stay as encoded", {241, 10, 235, 0xe9 - 127, 'A' + 1}, "\xe9" "A", ECC200_DECODED,
               "]d4 eci 9@0"},
              {"smallest of each length", V{241, 1} + V{241, 128, 1} + V{241, 192, 1, 1}, "", ECC200_DECODED,
               "]d4 eci 0@0 eci 127@0 eci 16383@0"},
              {"largest of each length", V{241, 127} + V{241, 191, 254} + V{241, 207, 63, 129}, "",
               ECC200_DECODED, "]d4 eci 126@0 eci 16382@0 eci 999999@0"},
              {"with GS1", {232, 241, 27, 142}, "12", ECC200_DECODED, "]d5 gs1 eci 26@0"},
              {"with AIM", {'A' + 1, 232, 241, 27}, "A", ECC200_DECODED, "]d6 aim eci 26@1"},
              {"first codeword 0", {241, 0, 'A' + 1}, "", kMalformed},
              {"first codeword 208", {241, 208, 1, 1}, "", kMalformed},
              {"beyond 999999", {241, 207, 254, 254}, "", kMalformed},
              {"second codeword 0", {241, 128, 0}, "", kMalformed},
              {"second codeword 255", {241, 130, 255}, "", kMalformed},
              {"third codeword 0", {241, 192, 1, 0}, "", kMalformed},
              {"no number", {'A' + 1, 241}, "", kMalformed},
              {"three-codeword number cut short", {241, 192, 1}, "", kMalformed},
          },
          ECC200_FUNCTION_CODEWORDS);
}

// Each loop step adds one designator, ECI i at byte i, followed by an 'A'. The record is filled
// exactly, and a single extra 241 then gives ECC200_TOO_MANY_ECI.
TEST(CodewordDecoding, EciDesignatorsUpToTheLimit) {
    std::vector<int> full;
    std::string expected = "]d4";
    for (int i = 0; i < ECC200_MAX_ECI; ++i) {
        full = full + V{241, 1 + i, 'A' + 1};
        expected += " eci " + std::to_string(i) + "@" + std::to_string(i);
    }
    check({{"as many as the record holds", full, std::string(ECC200_MAX_ECI, 'A'), ECC200_DECODED, expected},
           {"one more", full + V{241, 1}, "", ECC200_TOO_MANY_ECI}},
          ECC200_FUNCTION_CODEWORDS);
}

// Codeword 230 latches C40, 239 latches Text, and 254 at the start of a pair unlatches to ASCII.
// The pair {89, 233} is pair(14, 15, 16), which reads "ABC" in C40 and "abc" in Text. A shift
// waits across pair boundaries, but an ASCII latch clears it.
TEST(CodewordDecoding, C40AndText) {
    check({
        {"C40 pair, unlatch, ASCII", {230, 89, 233, 254, 66}, "ABCA"},
        {"Text pair, unlatch, ASCII", {239, 89, 233, 254, 66}, "abcA"},
        {"C40 digits and space", V{230} + pair(3, 4, 13), " 09"},
        {"shift 2 then upper shift", {230, 10, 255, 254}, "\xc1"},
        {"shift carries into the next pair", V{230} + pair(14, 15, 1) + pair(0, 3, 3), "AB!  "},
        {"shift 1 control character", V{230} + pair(0, 13, 3), "\x0d "},
        {"shift 2 punctuation ranges", V{230} + pair(1, 14, 1) + pair(15, 1, 22), "/:["},
        {"C40 shift 3", V{230} + pair(2, 1, 3), "a "},
        {"Text shift 3", V{239} + pair(2, 0, 2) + pair(1, 2, 27), "`A{"},
        {"ASCII latch clears a pending shift", V{230} + pair(14, 15, 1) + V{254, 230} + pair(0, 3, 3),
         "AB\x03 "},
        {"pair at the last codeword is ASCII", V{230} + pair(14, 15, 16) + V{66}, "ABCA"},
        {"the lone last codeword may be a pad", {230, 129}, ""},
        {"0, 0 holds no values", {230, 0, 0, 254, 66}, "A"},
        {"254 opening a pair is no unlatch", {230, 254, 66}, "N5"},
    });
}

// Codeword 238 latches X12. For example, {0, 55} packs v = 55, which gives the values 0, 1 and 14
// and so "\r*A". A single codeword left at the end is read as ASCII.
TEST(CodewordDecoding, X12) {
    check({
        {"CR, asterisk, letter, unlatch", {238, 0, 55, 254, 66}, "\r*AA"},
        {"greater-than, space, digit", V{238} + pair(2, 3, 4), "> 0"},
        {"Z, 9 and a value of 40", V{238} + pair(39, 13, 3) + pair(40, 0, 0), "Z9 [\r\r"},
        {"pair at the last codeword is ASCII", {238, 67}, "B"},
    });
}

// After 240, each three codewords carry four 6-bit values. Values below 32 gain 64 and 31
// unlatches. For example, {4, 32, 196} splits into 1, 2, 3, 4, giving "ABCD". {0x80, 0x08, 0x3f}
// splits into 32, 0, 32, 63, giving " @ ?". Fewer than three codewords left are read as ASCII.
TEST(CodewordDecoding, Edifact) {
    check({
        {"group ending in unlatch", {240, 4, 32, 223, 66}, "ABCA"},
        {"full groups then ASCII at the end", {240, 4, 32, 196, 4, 32, 196, 66}, "ABCDABCDA"},
        {"punctuation range kept as it is", {240, 0x80, 0x08, 0x3f}, " @ ?"},
        {"unlatch as the first value", {240, 126, 66, 67}, "AB"},
        {"unlatch as the second value", {240, 5, 0xF3, 66}, "AA"},
        {"unlatch as the third value", {240, 4, 0x27, 0xC5, 66}, "ABA"},
        {"two codewords left are ASCII", {240, 66, 67}, "AB"},
        {"one codeword left is ASCII", {240, 4, 32, 196, 66}, "ABCDA"},
    });
}

// Each byte is randomized by its 1-based codeword position. With 231 at position 1, the length
// byte sits at position 2.
std::vector<int> base256(const std::vector<int>& plain, int firstPosition) {
    std::vector<int> out;
    for (size_t i = 0; i < plain.size(); ++i) {
        out.push_back(randomize255(static_cast<unsigned char>(plain[i]), firstPosition + static_cast<int>(i)));
    }
    return out;
}

// A length codeword of 250 or more takes a second codeword: {250, 50} gives (250 - 249) * 250 + 50
// = 300 bytes. A length of 0 runs to the end of the data, and a length past the end stops there.
TEST(CodewordDecoding, Base256) {
    std::vector<int> long300(300);
    for (int i = 0; i < 300; ++i) long300[i] = i & 255;
    std::string long300Text;
    for (int b : long300) long300Text += static_cast<char>(b);
    check({
        {"length, three bytes, ASCII", {231, 47, 57, 208, 102, 66}, "xyzA"},
        {"length 0 runs to the end", V{231} + base256({0, 'a', 0, 'b'}, 2), "a\0b"s},
        {"segment longer than the data", V{231} + base256({10, 'a', 'b'}, 2), "ab"},
        {"latch as the last codeword", {66, 231}, "A"},
        {"two-codeword length, 300 bytes", V{231} + base256({250, 50}, 2) + base256(long300, 4) + V{66},
         long300Text + "A"},
        {"two-codeword length cut by the end", V{231} + base256({250}, 2), ""},
        {"latched after 254", V{254, 231} + base256({1, 'q'}, 3) + V{66}, "qA"},
    });
}

TEST(CodewordDecoding, Unrandomize255) {
    // Fixed points anchor the mapping, then every byte is round-tripped at a spread of positions.
    EXPECT_EQ(dmUnrandomize255(47, 2), 3);
    EXPECT_EQ(dmUnrandomize255(57, 3), 'x');
    for (int position = 1; position < 2000; position += 7) {
        for (int byte = 0; byte < 256; ++byte) {
            ASSERT_EQ(dmUnrandomize255(randomize255(static_cast<unsigned char>(byte), position), position), byte);
        }
    }
}

TEST(CodewordDecoding, NoMemoryForTheText) {
    CodewordBuffer* data = dmCreateCodewordBuffer(1);
    data->codewords[data->length++] = 66;
    int length = 0;
    Ecc200Status status = ECC200_DECODED;
    Ecc200Message message;
    // Allocation failure is armed with 0 just before the decoding call and set back to -1 right
    // after it, so only that call is expected to run out of memory and report it in its status.
    dmFailAllocationAfter(0);
    EXPECT_EQ(dmDecodeCodewords(*data, 0, &message, &length, &status), nullptr);
    dmFailAllocationAfter(-1);
    EXPECT_EQ(status, ECC200_NO_MEMORY_BLOCKS);
    dmReleaseCodewordBuffer(data);
}

}  // namespace
