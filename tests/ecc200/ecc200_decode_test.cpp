// The whole stage: real symbols, errors per block, both block layouts of
// 144 x 144, function codewords, zero bytes, the longest texts, allocation
// failures, damaged matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "ecc200/ecc200_internal.h"
#include "symbol_builder.h"
#include "symbol_fixtures.h"

namespace {

constexpr int32_t kUntouched = -12345;

Ecc200Result decode(const SymbolSizeEntry& entry, const std::vector<unsigned char>& matrix, int32_t* corrected) {
    return dmDecodeEcc200(entry.rows, entry.cols, matrix.data(), corrected);
}

std::string textOf(const Ecc200Message& m) { return std::string(m.data, static_cast<size_t>(m.length)); }
std::string textOf(const Ecc200Result& r) { return std::string(r.text, static_cast<size_t>(r.length)); }

// dmtxwrite restarts the interleave of its 144 x 144 symbols at block 0 for
// the error correction, where the standard (and zint) run it on through the
// whole stream, so that blocks 8 and 9, one data codeword short, start their
// error correction one codeword earlier. To the standard layout every block
// of such a symbol has about 60 wrong codewords.
bool inOtherLayout(const SymbolFixture& f) { return f.rows == 144 && f.generator.rfind("dmtxwrite", 0) == 0; }

// Every real symbol, with the function codewords decoded and without: the
// same text and "]d1" when it holds none, a refusal when it holds some; the
// old entry as without, within its field.
TEST(Ecc200Decode, EveryRealSymbolDecodesToItsText) {
    int sizesSeen[kSymbolSizeCount] = {};
    int otherLayouts = 0;
    for (const SymbolFixture& fixture : symbolFixtures()) {
        SCOPED_TRACE(fixture.name);
        const bool functions = !fixture.functions.empty();
        int32_t corrected = kUntouched;
        const Ecc200Message m =
            dmDecodeEcc200Message(fixture.rows, fixture.cols, fixture.modules.data(), ECC200_FUNCTION_CODEWORDS,
                                  &corrected);
        EXPECT_STREQ(dmEcc200StatusName(m.status), dmEcc200StatusName(ECC200_DECODED));
        EXPECT_EQ(hexOf(textOf(m)), hexOf(fixture.text));
        EXPECT_EQ(m.data[m.length], '\0');
        EXPECT_EQ(describeFunctions(m), functions ? fixture.functions : "]d1");
        EXPECT_EQ(corrected, 0);

        corrected = kUntouched;
        const Ecc200Message plain = dmDecodeEcc200Message(fixture.rows, fixture.cols, fixture.modules.data(), 0,
                                                          &corrected);
        const Ecc200Result old = dmDecodeEcc200(fixture.rows, fixture.cols, fixture.modules.data(), nullptr);
        EXPECT_EQ(corrected, 0);
        if (functions) {
            EXPECT_EQ(plain.status, ECC200_TEXT_FAILED);
            EXPECT_EQ(plain.length, 0);
            EXPECT_EQ(old.status, ECC200_TEXT_FAILED);
            EXPECT_STREQ(old.text, "");
        } else {
            EXPECT_EQ(hexOf(textOf(plain)), hexOf(fixture.text));
            EXPECT_EQ(describeFunctions(plain), "]d1");
            EXPECT_EQ(old.status, ECC200_DECODED);
            EXPECT_EQ(hexOf(textOf(old)), hexOf(fixture.text));
        }
        const int index = dmFindSymbolSize(fixture.rows, fixture.cols);
        ASSERT_GE(index, 0);
        ++sizesSeen[index];
        if (inOtherLayout(fixture)) ++otherLayouts;
    }
    for (int i = 0; i < kSymbolSizeCount; ++i) EXPECT_GT(sizesSeen[i], 0) << "no fixture of size " << i;
    EXPECT_GE(otherLayouts, 2);
}

// The data codewords of a real symbol, read by the stage's own steps.
Codewords dataCodewordsOf(const SymbolFixture& f) {
    const SymbolSizeEntry& e = symbolSize(f.rows, f.cols);
    MappingMatrix* m = dmExtractRegions(e, f.modules.data(), f.cols);
    CodewordBuffer* stream = dmCreateCodewordBuffer(e.dataCodewords + e.eccCodewords);
    dmReadCodewords(m, stream, kReadingShapeOps);
    Codewords data(stream->codewords, stream->codewords + e.dataCodewords);
    dmReleaseCodewordBuffer(stream);
    dmReleaseMappingMatrix(m);
    return data;
}

// The symbol builder that the other tests rely on redraws every real symbol
// module for module from its data codewords alone: its Reed-Solomon encoder,
// interleave, placement and borders are those of the generators.
// The dmtxwrite 144 x 144 symbols come out module for module in the other
// layout, which shows what that layout is.
TEST(Ecc200Decode, BuilderRedrawsEveryRealSymbol) {
    for (const SymbolFixture& f : symbolFixtures()) {
        SCOPED_TRACE(f.name);
        const SymbolSizeEntry& e = symbolSize(f.rows, f.cols);
        const Codewords stream = encodeStream(e, dataCodewordsOf(f));
        EXPECT_EQ(placeStream(e, inOtherLayout(f) ? toOtherLayout(e, stream) : stream), f.modules);
    }
}

// Text of ASCII characters filling the symbol's data (no pad).
Codewords asciiData(const SymbolSizeEntry& e, std::mt19937& rng, std::string* text) {
    Codewords data;
    text->clear();
    for (int i = 0; i < e.dataCodewords; ++i) {
        const char c = static_cast<char>('!' + rng() % 90);
        data.push_back(static_cast<unsigned char>(c + 1));
        *text += c;
    }
    return data;
}

// Corrupts `perBlock[b]` distinct codewords of every block b of the stream.
void corruptBlocks(const SymbolSizeEntry& e, Codewords& stream, const std::vector<int>& perBlock, std::mt19937& rng) {
    for (int b = 0; b < e.blocks; ++b) {
        std::vector<int> positions(dmBlockLength(e, b));
        for (size_t j = 0; j < positions.size(); ++j) positions[j] = static_cast<int>(j);
        std::shuffle(positions.begin(), positions.end(), rng);
        for (int k = 0; k < perBlock[b]; ++k) {
            stream[streamIndex(e, b, positions[k])] ^= static_cast<unsigned char>(1 + rng() % 255);
        }
    }
}

TEST(Ecc200Decode, CorrectsHalfTheRootsInEveryBlockAndCountsThem) {
    std::mt19937 rng(23);
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        SCOPED_TRACE(::testing::Message() << e.rows << "x" << e.cols);
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        const int perBlock = e.eccCodewords / e.blocks / 2;
        corruptBlocks(e, stream, std::vector<int>(e.blocks, perBlock), rng);
        int32_t corrected = kUntouched;
        const Ecc200Result result = decode(e, placeStream(e, stream), &corrected);
        EXPECT_EQ(result.status, ECC200_DECODED);
        EXPECT_EQ(result.text, text);
        EXPECT_EQ(corrected, perBlock * e.blocks);
    }
}

// Each block's own count, for a reader to judge how much of each block's
// capacity a decode used; none when a block fails.
TEST(Ecc200Decode, CountsTheCorrectionsOfEachBlock) {
    std::mt19937 rng(31);
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        if (e.blocks < 2 && e.rows != 16) continue;
        SCOPED_TRACE(::testing::Message() << e.rows << "x" << e.cols);
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        const int capacity = e.eccCodewords / e.blocks / 2;
        std::vector<int> errors(e.blocks);
        for (int b = 0; b < e.blocks; ++b) errors[b] = (3 * b + 1) % (capacity + 1);
        corruptBlocks(e, stream, errors, rng);
        int32_t corrected = kUntouched;
        const Ecc200Message message =
            dmDecodeEcc200Message(e.rows, e.cols, placeStream(e, stream).data(), 0, &corrected);
        ASSERT_EQ(message.status, ECC200_DECODED);
        ASSERT_EQ(message.blockCount, e.blocks);
        int total = 0;
        for (int b = 0; b < ECC200_MAX_BLOCKS; ++b) {
            EXPECT_EQ(message.blockCorrections[b], b < e.blocks ? errors[b] : 0) << "block " << b;
            if (b < e.blocks) total += errors[b];
        }
        EXPECT_EQ(corrected, total);
    }
    const SymbolSizeEntry& e = symbolSize(52, 52);
    ASSERT_EQ(e.blocks, 2);
    std::string text;
    Codewords stream = encodeStream(e, asciiData(e, rng, &text));
    corruptBlocks(e, stream, {1, e.eccCodewords / e.blocks}, rng);
    const Ecc200Message failed = dmDecodeEcc200Message(52, 52, placeStream(e, stream).data(), 0, nullptr);
    EXPECT_EQ(failed.status, ECC200_UNCORRECTABLE);
    EXPECT_EQ(failed.blockCount, 0);
    EXPECT_EQ(failed.blockCorrections[0], 0);
}

// Modules marked unreadable make their codewords erasures: each block then
// corrects its erasures and, with the check codewords left, half as many
// errors besides; the counts come apart. Erasures that were read right cost
// nothing wrong; erasures and errors past the check codewords fail the
// symbol.
TEST(Ecc200Decode, ErasedModulesCostOneCheckCodewordEach) {
    std::mt19937 rng(37);
    struct Case {
        int rows, cols;
        int erasures, errors;  // per block
        bool corruptErased;    // whether the erased codewords were read wrong
        bool decodes;
    };
    const Case cases[] = {
        {12, 12, 6, 0, true, true},   {16, 16, 8, 1, true, true},    {32, 32, 20, 2, true, true},
        {52, 52, 30, 6, true, true},  {16, 48, 20, 4, true, true},   {144, 144, 50, 3, true, true},
        {8, 48, 10, 2, true, true},   {24, 24, 10, 0, false, true},  {20, 20, 14, 3, true, false},
        {32, 32, 30, 4, true, false}, {26, 26, 27, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " erasures " << c.erasures << " errors "
                                          << c.errors);
        const SymbolSizeEntry& e = symbolSize(c.rows, c.cols);
        const int32_t options = dmFindSymbolSize(c.rows, c.cols) < 0 ? ECC200_RECTANGULAR_EXTENSION : 0;
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        Codewords erasedStream(stream.size(), 0);
        for (int b = 0; b < e.blocks; ++b) {
            std::vector<int> positions(dmBlockLength(e, b));
            for (size_t j = 0; j < positions.size(); ++j) positions[j] = static_cast<int>(j);
            std::shuffle(positions.begin(), positions.end(), rng);
            for (int k = 0; k < c.erasures + c.errors; ++k) {
                const int at = streamIndex(e, b, positions[static_cast<size_t>(k)]);
                if (k < c.erasures) erasedStream[static_cast<size_t>(at)] = 0xFF;
                if (k >= c.erasures || c.corruptErased)
                    stream[static_cast<size_t>(at)] ^= static_cast<unsigned char>(1 + rng() % 255);
            }
        }
        const std::vector<unsigned char> matrix = placeStream(e, stream);
        // Only the data modules are read from the mark; its borders say nothing.
        const std::vector<unsigned char> erased = placeStream(e, erasedStream);
        int32_t corrected = kUntouched;
        const Ecc200Message message =
            dmDecodeEcc200Erasures(e.rows, e.cols, matrix.data(), erased.data(), options, &corrected);
        if (!c.decodes) {
            EXPECT_EQ(message.status, ECC200_UNCORRECTABLE);
            EXPECT_EQ(message.blockCount, 0);
            continue;
        }
        ASSERT_EQ(message.status, ECC200_DECODED);
        EXPECT_EQ(textOf(message), text);
        ASSERT_EQ(message.blockCount, e.blocks);
        for (int b = 0; b < e.blocks; ++b) {
            EXPECT_EQ(message.blockErasures[b], c.erasures) << "block " << b;
            EXPECT_EQ(message.blockErasedBitsRead[b], 0) << "block " << b;
            EXPECT_EQ(message.blockCorrections[b], c.errors) << "block " << b;
        }
        EXPECT_EQ(corrected, c.errors * e.blocks);
        // Without the marks the same damage is beyond the blocks' reach
        // wherever the erasures were read wrong.
        if (c.corruptErased && 2 * (c.erasures + c.errors) > e.eccCodewords / e.blocks) {
            EXPECT_NE(dmDecodeEcc200Message(e.rows, e.cols, matrix.data(), options, nullptr).status,
                      ECC200_DECODED);
        }
    }
}

// A codeword with only some modules unreadable is an erasure whose found
// value must agree with the modules that were read: the readable ones count
// toward trust when it does, and the codeword counts as wrong when a
// readable module was wrong. The codewords with the most unreadable modules
// are erased first, no more per block than its check codewords.
TEST(Ecc200Decode, PartlyUnreadableCodewordsAgreeWithTheirReadModules) {
    std::mt19937 rng(41);
    const SymbolSizeEntry& e = symbolSize(22, 22);  // one block, 20 check codewords
    const int check = e.eccCodewords;
    struct Case {
        const char* name;
        unsigned char mark, flip;  // per marked codeword: its unreadable bits, the bits read wrong
        int marked;                // codewords marked
        int erasures, bitsRead, corrections;
    };
    const Case cases[] = {
        {"unreadable bit read wrong", 0x01, 0x01, 8, 8, 8 * 7, 0},
        {"a readable bit wrong as well", 0x03, 0x81, 6, 6, 0, 6},
        {"more marked than checks", 0x10, 0x00, check + 4, check, check * 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        Codewords erasedStream(stream.size(), 0);
        for (int k = 0; k < c.marked; ++k) {
            erasedStream[static_cast<size_t>(2 * k)] = c.mark;
            stream[static_cast<size_t>(2 * k)] ^= c.flip;
        }
        const std::vector<unsigned char> matrix = placeStream(e, stream);
        const std::vector<unsigned char> erased = placeStream(e, erasedStream);
        const Ecc200Message message = dmDecodeEcc200Erasures(e.rows, e.cols, matrix.data(), erased.data(), 0, nullptr);
        ASSERT_EQ(message.status, ECC200_DECODED);
        EXPECT_EQ(textOf(message), text);
        EXPECT_EQ(message.blockErasures[0], c.erasures);
        EXPECT_EQ(message.blockErasedBitsRead[0], c.bitsRead);
        EXPECT_EQ(message.blockCorrections[0], c.corrections);
    }
}

// One block beyond its reach stops the symbol there; the count stays as it was.
TEST(Ecc200Decode, AnUncorrectableBlockFailsTheSymbol) {
    std::mt19937 rng(29);
    struct Case {
        int rows, cols;
        int failingBlock;
    };
    const Case cases[] = {{72, 72, 1}, {144, 144, 9}, {144, 144, 0}, {52, 52, 1}, {32, 32, 0}, {16, 48, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " block " << c.failingBlock);
        const SymbolSizeEntry& e = symbolSize(c.rows, c.cols);
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        std::vector<int> perBlock(e.blocks, 1);
        perBlock[c.failingBlock] = e.eccCodewords / e.blocks;  // t errors, twice what t corrects
        corruptBlocks(e, stream, perBlock, rng);
        int32_t corrected = kUntouched;
        const Ecc200Result result = decode(e, placeStream(e, stream), &corrected);
        EXPECT_EQ(result.status, ECC200_UNCORRECTABLE);
        EXPECT_STREQ(result.text, "");
        EXPECT_EQ(corrected, kUntouched);
    }
}

// The other 144 x 144 layout is tried only after the standard one failed,
// and a text comes only when every one of its blocks corrects; its
// corrections are counted like the standard layout's.
TEST(Ecc200Decode, TheOther144LayoutIsReadOnlyWhenAllItsBlocksCorrect) {
    std::mt19937 rng(41);
    const SymbolSizeEntry& e = symbolSize(144, 144);
    struct Case {
        const char* what;
        bool other;
        std::vector<int> perBlock;
        Ecc200Status status;
    };
    const std::vector<int> someErrors = {31, 0, 5, 1, 0, 0, 12, 0, 3, 31};
    std::vector<int> oneBlockBeyond = someErrors;
    oneBlockBeyond[9] = 62;
    const Case cases[] = {
        {"other layout, errors within reach", true, someErrors, ECC200_DECODED},
        {"other layout, block 9 beyond reach", true, oneBlockBeyond, ECC200_UNCORRECTABLE},
        {"standard layout, block 9 beyond reach", false, oneBlockBeyond, ECC200_UNCORRECTABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        corruptBlocks(e, stream, c.perBlock, rng);
        int32_t corrected = kUntouched;
        const Ecc200Message m =
            dmDecodeEcc200Message(144, 144, placeStream(e, c.other ? toOtherLayout(e, stream) : stream).data(),
                                  ECC200_FUNCTION_CODEWORDS, &corrected);
        EXPECT_EQ(m.status, c.status);
        if (c.status == ECC200_DECODED) {
            EXPECT_EQ(textOf(m), text);
            EXPECT_EQ(corrected, 83);
        } else {
            EXPECT_EQ(m.length, 0);
            EXPECT_EQ(corrected, kUntouched);
        }
    }
}

// Data codewords lie alike in both 144 x 144 layouts, so the other layout can
// only change a text by correcting them. Data that repeat in step with the
// interleave make the blocks of one layout nearly valid in the other too:
// - a standard symbol whose codewords 0 to 7 are zero and the rest repeat in
//   runs of five on the even and on the odd places (a pattern valid in both
//   layouts), but for ten stray codewords in block 3, with 32 of block 3's
//   error-correction codewords turned into the pattern's: block 3 is beyond
//   the standard layout's reach, every block of the other layout within its
//   own, and that layout would "correct" the ten codewords away, a wrong text
//   that must not come;
// - "abab..." written in the other layout, undamaged, leaves the standard
//   layout only blocks 8 and 9 uncorrectable, and must still read.
TEST(Ecc200Decode, TheOther144LayoutNeverCorrectsAStandardSymbolIntoOtherData) {
    const SymbolSizeEntry& e = symbolSize(144, 144);
    Codewords pattern(e.dataCodewords);
    for (int k = 0; k < e.dataCodewords; ++k) {
        const int run = (k + 2) / 10;
        pattern[k] = run == 0 ? 0 : static_cast<unsigned char>((k % 2 ? 'a' : 'A') + 1 + run % 26);
    }
    const Codewords patternStream = encodeStream(e, pattern);
    ASSERT_EQ(toOtherLayout(e, patternStream), patternStream) << "the pattern is valid in both layouts";

    Codewords stray = pattern;
    for (int i = 0; i < 10; ++i) stray[streamIndex(e, 3, 10 + 7 * i)] = 'Z' + 1;
    Codewords damaged = encodeStream(e, stray);
    for (int j = 0; j < 32; ++j) {
        const int k = streamIndex(e, 3, 156 + j);
        damaged[k] = patternStream[k];
    }
    Codewords pairs(e.dataCodewords);
    for (int k = 0; k < e.dataCodewords; ++k) pairs[k] = k % 2 ? 'b' + 1 : 'a' + 1;
    std::string pairsText;
    for (unsigned char c : pairs) pairsText += static_cast<char>(c - 1);

    struct Case {
        const char* what;
        Codewords stream;
        Ecc200Status status;
        std::string text;
    };
    const Case cases[] = {
        {"damaged standard symbol", damaged, ECC200_UNCORRECTABLE, ""},
        {"other layout", toOtherLayout(e, encodeStream(e, pairs)), ECC200_DECODED, pairsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ecc200Message m =
            dmDecodeEcc200Message(144, 144, placeStream(e, c.stream).data(), ECC200_FUNCTION_CODEWORDS, nullptr);
        EXPECT_STREQ(dmEcc200StatusName(m.status), dmEcc200StatusName(c.status));
        EXPECT_EQ(textOf(m), c.text);
    }
}

// The old entry keeps its 1600-byte field: every byte up to 1599 of them, a
// zero byte included, and a refusal beyond.
TEST(Ecc200Decode, TextOutcomes) {
    struct Case {
        const char* what;
        int rows, cols;
        Codewords data;
        std::string text;
        Ecc200Status status;
    };
    Codewords digits1599(799, 130 + 12);  // "12" x 799, then one more character
    digits1599.push_back('7' + 1);
    Codewords digits1600(800, 130 + 12);
    Codewords digitsFull(1558, 130 + 34);
    std::string text1599;
    for (int i = 0; i < 799; ++i) text1599 += "12";
    text1599 += '7';
    const Case cases[] = {
        {"text", 10, 10, {'H' + 1, 'i' + 1}, "Hi", ECC200_DECODED},
        {"FNC1 first, as in GS1 symbols", 12, 12, {232, 'A' + 1}, "", ECC200_TEXT_FAILED},
        {"Structured Append", 14, 14, {'A' + 1, 233, 1, 2, 3}, "", ECC200_TEXT_FAILED},
        {"Reader Programming", 10, 10, {234}, "", ECC200_TEXT_FAILED},
        {"05 macro", 10, 10, {236}, "", ECC200_TEXT_FAILED},
        {"ECI", 12, 12, {241, 10, 'A' + 1}, "", ECC200_TEXT_FAILED},
        {"a zero byte is data", 12, 12, {'A' + 1, 1, 'B' + 1}, std::string("A\0B", 3), ECC200_DECODED},
        {"1599 bytes fill the field", 144, 144, digits1599, text1599, ECC200_DECODED},
        {"1600 bytes do not fit", 144, 144, digits1600, "", ECC200_TEXT_FAILED},
        {"3116 digits do not fit", 144, 144, digitsFull, "", ECC200_TEXT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SymbolSizeEntry& e = symbolSize(c.rows, c.cols);
        Codewords stream = encodeStream(e, padCodewords(e, c.data));
        stream[0] ^= 0x5A;  // one correction, to see where the count goes
        int32_t corrected = kUntouched;
        const Ecc200Result result = decode(e, placeStream(e, stream), &corrected);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(textOf(result), c.text);
        EXPECT_EQ(result.text[result.length], '\0');
        EXPECT_EQ(corrected, 1) << "statuses 0 and 11 report the corrections";
    }
}

// The message holds the longest data any symbol can: all 1558 codewords of a
// 144 x 144 symbol as digit pairs, or a macro and 1557 digit pairs.
TEST(Ecc200Decode, MessageHoldsTheLongestData) {
    const SymbolSizeEntry& e = symbolSize(144, 144);
    struct Case {
        const char* what;
        Codewords data;
        std::string text;
        Ecc200Status status;
    };
    Codewords macro(1, 236);
    macro.insert(macro.end(), 1557, 130 + 34);
    std::string digits;
    for (int i = 0; i < 1558; ++i) digits += "34";
    const std::string macroText = "[)>\x1e" "05\x1d" + digits.substr(2) + "\x1e\x04";
    Codewords malformed = macro;
    malformed[1] = 237;  // a second macro
    const Case cases[] = {
        {"3116 digits", Codewords(1558, 130 + 34), digits, ECC200_DECODED},
        {"macro and 3114 digits", macro, macroText, ECC200_DECODED},
        {"a macro out of place", malformed, "", ECC200_FUNCTION_MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t corrected = kUntouched;
        const Ecc200Message m = dmDecodeEcc200Message(144, 144, buildSymbol(e, c.data).data(),
                                                      ECC200_FUNCTION_CODEWORDS, &corrected);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(textOf(m), c.text);
        EXPECT_EQ(m.data[m.length], '\0');
        EXPECT_EQ(corrected, 0) << "written for every text failure too";
        if (c.status != ECC200_DECODED) {
            EXPECT_EQ(describeFunctions(m), "") << "nothing survives a failure";
        }
    }
    EXPECT_EQ(macroText.size(), static_cast<size_t>(ECC200_MESSAGE_BYTES - 1));
}

TEST(Ecc200Decode, SizesOutsideTheTableCostNothing) {
    const std::vector<unsigned char> modules(144 * 144, 1);
    struct Case {
        int rows, cols;
        const unsigned char* matrix;
    };
    const Case cases[] = {{10, 12, modules.data()}, {18, 8, modules.data()}, {0, 0, modules.data()},
                          {-10, -10, modules.data()}, {10, 10, nullptr}};
    for (const Case& c : cases) {
        int32_t corrected = kUntouched;
        const Ecc200Result result = dmDecodeEcc200(c.rows, c.cols, c.matrix, &corrected);
        EXPECT_EQ(result.status, ECC200_UNKNOWN_SIZE) << c.rows << "x" << c.cols;
        EXPECT_STREQ(result.text, "");
        EXPECT_EQ(corrected, kUntouched);
    }
    EXPECT_EQ(dmDecodeEcc200(10, 10, symbolFixture("zint-10x10").modules.data(), nullptr).status, ECC200_DECODED);
}

// Every allocation of a call, failed in turn: a status for memory and an
// empty text each time, nothing leaked (the sanitizer build checks). The
// other 144 x 144 layout, read after some standard blocks, allocates blocks
// of its own.
TEST(Ecc200Decode, EveryAllocationFailureGivesAMemoryStatus) {
    std::mt19937 rng(31);
    struct Case {
        int size;
        std::vector<int> perBlock;
        bool other;
        int failures;  // allocations of the call
    };
    const Case cases[] = {
        // mapping, stream, data, mask, 2 blocks, 2 codecs, 2 scratch, text
        {52, {3, 4}, false, 11},
        // mapping, stream, data, mask, 10 standard blocks, codec and scratch
        // of the first (uncorrectable), 10 blocks of the other layout with
        // their codecs and scratches, codec and scratch of 2 more standard
        // blocks (3 x 32 wrong at the least against 83 corrected), text
        {144, {31, 0, 5, 1, 0, 0, 12, 0, 3, 31}, true, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const SymbolSizeEntry& e = symbolSize(c.size, c.size);
        std::string text;
        Codewords stream = encodeStream(e, asciiData(e, rng, &text));
        corruptBlocks(e, stream, c.perBlock, rng);  // the decoder's scratch is needed too
        const std::vector<unsigned char> matrix = placeStream(e, c.other ? toOtherLayout(e, stream) : stream);
        int failures = 0;
        for (int allowed = 0;; ++allowed) {
            SCOPED_TRACE(allowed);
            int32_t corrected = kUntouched;
            dmFailAllocationAfter(allowed);
            const Ecc200Result result = decode(e, matrix, &corrected);
            dmFailAllocationAfter(-1);
            if (result.status == ECC200_DECODED) {
                EXPECT_EQ(result.text, text);
                break;
            }
            ++failures;
            EXPECT_TRUE(result.status == ECC200_NO_MEMORY_CODEWORDS || result.status == ECC200_NO_MEMORY_BLOCKS)
                << dmEcc200StatusName(result.status);
            EXPECT_STREQ(result.text, "");
            ASSERT_LT(allowed, 100);
        }
        EXPECT_EQ(failures, c.failures);
    }
}

// Damaged and random matrices of every size: some status, a terminated text
// that is empty unless decoded, and nothing out of bounds (sanitizer build).
TEST(Ecc200Decode, DamagedMatricesOnlyEverGiveAStatus) {
    std::mt19937 rng(37);
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        SCOPED_TRACE(::testing::Message() << e.rows << "x" << e.cols);
        std::string text;
        const std::vector<unsigned char> good = buildSymbol(e, asciiData(e, rng, &text));
        for (int trial = 0; trial < 12; ++trial) {
            std::vector<unsigned char> matrix = good;
            // From a few flipped modules up to pure noise.
            const size_t flips = trial == 11 ? matrix.size() : (matrix.size() >> (11 - trial));
            for (size_t k = 0; k < flips; ++k) matrix[rng() % matrix.size()] = rng() & 1;
            int32_t corrected = kUntouched;
            const Ecc200Result result = decode(e, matrix, &corrected);
            ASSERT_TRUE(result.status == ECC200_DECODED || result.status == ECC200_UNCORRECTABLE ||
                        result.status == ECC200_TEXT_FAILED)
                << dmEcc200StatusName(result.status);
            const Ecc200Message m = dmDecodeEcc200Message(e.rows, e.cols, matrix.data(), ECC200_FUNCTION_CODEWORDS,
                                                          nullptr);
            ASSERT_LT(m.length, ECC200_MESSAGE_BYTES);
            ASSERT_LE(m.eciCount, ECC200_MAX_ECI);
            if (result.status == ECC200_DECODED) {
                EXPECT_EQ(textOf(m), textOf(result)) << "a text without function codewords reads alike";
            }
            ASSERT_LT(strnlen(result.text, ECC200_TEXT_BYTES), static_cast<size_t>(ECC200_TEXT_BYTES));
            if (result.status != ECC200_DECODED) {
                EXPECT_STREQ(result.text, "");
            }
            if (result.status == ECC200_UNCORRECTABLE) {
                EXPECT_EQ(corrected, kUntouched);
            }
        }
    }
}

TEST(Ecc200Decode, StatusNames) {
    for (int status : {0, 1, 2, 4, 5, 11, 12, 13}) {
        EXPECT_STRNE(dmEcc200StatusName(status), dmEcc200StatusName(-1)) << status;
    }
    EXPECT_STREQ(dmEcc200StatusName(ECC200_UNCORRECTABLE), "uncorrectable");
}

}  // namespace
