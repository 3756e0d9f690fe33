// Reed-Solomon codec and the block split and join.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ecc200/ecc200_internal.h"
#include "symbol_builder.h"

namespace {

// dmRsReduce must match plain x % 255 for every x below 70000; 509 = 255 + 254 is a value that
// folds once and lands on the top residue.
TEST(ReedSolomon, ReduceIsModulo255) {
    EXPECT_EQ(dmRsReduce(255), 0);
    EXPECT_EQ(dmRsReduce(509), 254);
    for (int x = 0; x < 70000; ++x) ASSERT_EQ(dmRsReduce(x), x % 255) << x;
}

// Each case pairs (bits, roots, shortening) with whether dmRsCreate returns a codec. Only 8 bits
// is accepted, and roots from 0 to 255 exclusive. Roots plus shortening must leave at least one
// data codeword: 10 roots with 244 shortened leaves a block of 11, while 245 leaves none.
// dmRsRelease is also called on the null results.
TEST(ReedSolomon, CreateChecksItsParameters) {
    struct Case {
        int bits, roots, shortening;
        bool made;
    };
    const Case cases[] = {{9, 10, 0, false},  {0, 10, 0, false},  {8, 256, 0, false}, {8, -1, 0, false},
                          {8, 10, 245, false}, {8, 10, -1, false}, {8, 10, 244, true},  {8, 0, 0, true},
                          {8, 68, 37, true},   {3, 2, 0, false}};  // the field is GF(256) only
    for (const Case& c : cases) {
        ReedSolomonCodec* rs = dmRsCreate(c.bits, c.roots, c.shortening);
        EXPECT_EQ(rs != nullptr, c.made) << c.bits << " " << c.roots << " " << c.shortening;
        dmRsRelease(rs);
    }
}

// alphaTo[8] is x^8 reduced by 0x12D, which leaves 0x2D. Zero is marked by the out-of-range
// exponent 255, in both indexOf[0] and alphaTo[255]. The loop checks that every nonzero element
// survives log then antilog.
TEST(ReedSolomon, TablesAreTheFieldOf0x12D) {
    ReedSolomonCodec* rs = dmRsCreate(8, 10, 0);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->fieldSize, 255);
    EXPECT_EQ(rs->alphaTo[0], 1);
    EXPECT_EQ(rs->alphaTo[8], 0x2D);
    EXPECT_EQ(rs->alphaTo[255], 0);
    EXPECT_EQ(rs->indexOf[0], 255);
    for (int x = 1; x < 256; ++x) ASSERT_EQ(rs->alphaTo[rs->indexOf[x]], x);
    EXPECT_EQ(rs->firstRoot, 1);
    EXPECT_EQ(rs->primitive, 1);
    dmRsRelease(rs);
}

// One Reed-Solomon block: its full length and how many of those codewords are checks, so it holds
// length - ecc data codewords.
struct BlockShape {
    int length;
    int ecc;
};
// 10 x 10, 16 x 48, 52 x 52, 144 x 144 (blocks 0-7 and 8-9).
const BlockShape kBlockShapes[] = {{8, 5}, {77, 28}, {144, 42}, {218, 62}, {217, 62}};

// Random data followed by check codewords from the builder's own encoder, so the decoder is tested
// against an independent encoder; {8, 5} gives 3 random codewords then 5 checks.
std::vector<unsigned char> randomCodeword(std::mt19937& rng, const BlockShape& shape) {
    Codewords data(shape.length - shape.ecc);
    for (unsigned char& d : data) d = static_cast<unsigned char>(rng());
    Codewords ecc = rsEncodeBlock(data, shape.ecc);
    data.insert(data.end(), ecc.begin(), ecc.end());
    return data;
}

// Flips `count` distinct codewords to other values.
void corrupt(std::mt19937& rng, std::vector<unsigned char>& block, int count) {
    // Shuffling every index and taking the first `count` gives distinct positions. XOR with 1 +
    // rng() % 255 is never zero, so each chosen codeword really changes. `count` must not exceed
    // the block size.
    std::vector<int> positions(block.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
    std::shuffle(positions.begin(), positions.end(), rng);
    for (int i = 0; i < count; ++i) block[positions[i]] ^= static_cast<unsigned char>(1 + rng() % 255);
}

// The code is systematic, so a block is a codeword exactly when re-encoding its data part
// reproduces its trailing check codewords.
bool isCodeword(const std::vector<unsigned char>& block, int ecc) {
    Codewords data(block.begin(), block.end() - ecc);
    Codewords expected = rsEncodeBlock(data, ecc);
    return std::equal(expected.begin(), expected.end(), block.end() - ecc);
}

// Shortening by 255 - length (247 for the 8-codeword block) makes the codec's block match the
// shape. Up to floor(ecc / 2) errors, 2 for ecc 5, the decoder must both restore the block exactly
// and return how many codewords it changed.
TEST(ReedSolomon, CorrectsUpToHalfTheRootsAndCountsThem) {
    std::mt19937 rng(11);
    for (const BlockShape& shape : kBlockShapes) {
        ReedSolomonCodec* rs = dmRsCreate(8, shape.ecc, 255 - shape.length);
        ASSERT_NE(rs, nullptr);
        for (int errors = 0; errors <= shape.ecc / 2; ++errors) {
            for (int trial = 0; trial < 5; ++trial) {
                SCOPED_TRACE(::testing::Message() << "length " << shape.length << " errors " << errors);
                const std::vector<unsigned char> good = randomCodeword(rng, shape);
                std::vector<unsigned char> block = good;
                corrupt(rng, block, errors);
                EXPECT_EQ(dmRsDecode(rs, block.data()), errors);
                EXPECT_EQ(block, good);
            }
        }
        dmRsRelease(rs);
    }
}

// Erasures cost one check codeword each: every mix with 2 * errors +
// erasures <= t corrects, erased codewords that happen to hold their right
// value among them, and the errors are counted apart from the erasures.
TEST(ReedSolomon, CorrectsErasuresAndErrorsWithinTheChecks) {
    std::mt19937 rng(19);
    for (const BlockShape& shape : kBlockShapes) {
        ReedSolomonCodec* rs = dmRsCreate(8, shape.ecc, 255 - shape.length);
        ASSERT_NE(rs, nullptr);
        // Errors run while 2 * errors + erasures stays within ecc: with ecc 5 and 3 erasures, 0 or
        // 1 errors are tried.
        for (int erasures = 1; erasures <= shape.ecc; ++erasures) {
            for (int errors = 0; 2 * errors + erasures <= shape.ecc; ++errors) {
                for (int trial = 0; trial < 3; ++trial) {
                    SCOPED_TRACE(::testing::Message() << "length " << shape.length << " erasures " << erasures
                                                      << " errors " << errors);
                    const std::vector<unsigned char> good = randomCodeword(rng, shape);
                    std::vector<unsigned char> block = good;
                    std::vector<int> positions(block.size());
                    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
                    // The first `erasures` shuffled positions are the erasure list handed to the
                    // decoder. The next `errors` positions are corrupted without being listed, so
                    // the decoder must find them itself.
                    std::shuffle(positions.begin(), positions.end(), rng);
                    // The first erased codeword keeps its value: an unreadable
                    // module may still have been read right.
                    for (int i = 1; i < erasures + errors; ++i)
                        block[static_cast<size_t>(positions[static_cast<size_t>(i)])] ^=
                            static_cast<unsigned char>(1 + rng() % 255);
                    // Starting at -1 makes the check below fail if the decoder never writes the
                    // count.
                    int found = -1;
                    EXPECT_GE(dmRsDecodeErasures(rs, block.data(), positions.data(), erasures, &found), 0);
                    EXPECT_EQ(found, errors);
                    EXPECT_EQ(block, good);
                }
            }
        }
        dmRsRelease(rs);
    }
}

// Past the checks with erasures, or with erasure positions the block does not
// have, the block is left alone or ends a code word, never anything else.
TEST(ReedSolomon, ErasuresBeyondTheChecksFailOrGiveACodeword) {
    std::mt19937 rng(23);
    for (const BlockShape& shape : kBlockShapes) {
        SCOPED_TRACE(shape.length);
        ReedSolomonCodec* rs = dmRsCreate(8, shape.ecc, 255 - shape.length);
        ASSERT_NE(rs, nullptr);
        std::vector<int> positions(static_cast<size_t>(shape.length));
        for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
        int failures = 0, trials = 0;
        for (int erasures = 1; erasures <= shape.ecc; ++erasures) {
            // The smallest error count that pushes 2 * errors + erasures past ecc: with ecc 5 and
            // 1 erasure it is 3, giving 7 > 5. Unlike the test above, every erased position is
            // corrupted too.
            const int errors = (shape.ecc - erasures) / 2 + 1;
            // Skipped when the block has fewer codewords than the distinct positions needed.
            if (erasures + errors > shape.length) continue;
            for (int trial = 0; trial < 10; ++trial, ++trials) {
                std::vector<unsigned char> block = randomCodeword(rng, shape);
                std::shuffle(positions.begin(), positions.end(), rng);
                for (int i = 0; i < erasures + errors; ++i)
                    block[static_cast<size_t>(positions[static_cast<size_t>(i)])] ^=
                        static_cast<unsigned char>(1 + rng() % 255);
                const std::vector<unsigned char> received = block;
                // A null count pointer is passed where the number of errors found is not needed.
                const int result = dmRsDecodeErasures(rs, block.data(), positions.data(), erasures, nullptr);
                // A failure must leave the received block untouched. A success need only yield
                // some codeword, not necessarily the one sent.
                if (result < 0) {
                    EXPECT_EQ(block, received);
                    ++failures;
                } else {
                    EXPECT_TRUE(isCodeword(block, shape.ecc));
                }
            }
        }
        // More than half the trials must be refused, so the decoder does not usually settle on a
        // wrong codeword.
        EXPECT_GT(failures, trials / 2);
        std::vector<unsigned char> block = randomCodeword(rng, shape);
        const std::vector<unsigned char> received = block;
        // Position `length` is one past the block's last codeword, and ecc + 1 erasures exceed the
        // checks. Both must be refused without writing into the block.
        const int outside[] = {shape.length};
        EXPECT_EQ(dmRsDecodeErasures(rs, block.data(), outside, 1, nullptr), kRsUncorrectable);
        EXPECT_EQ(dmRsDecodeErasures(rs, block.data(), positions.data(), shape.ecc + 1, nullptr), kRsUncorrectable);
        EXPECT_EQ(block, received);
        dmRsRelease(rs);
    }
}

// Past floor(t/2) the decoder either gives up and leaves the block alone or
// lands on some other codeword; it never hands back a block that is neither.
TEST(ReedSolomon, BeyondItsReachFailsOrReturnsAValidCodeword) {
    std::mt19937 rng(13);
    for (const BlockShape& shape : kBlockShapes) {
        ReedSolomonCodec* rs = dmRsCreate(8, shape.ecc, 255 - shape.length);
        ASSERT_NE(rs, nullptr);
        int failures = 0;
        int trials = 0;
        // Errors run from floor(ecc / 2) + 1 to ecc + 2, all beyond correction: 3 to 7 for the
        // 8-codeword block with 5 checks.
        for (int errors = shape.ecc / 2 + 1; errors <= shape.ecc + 2; ++errors) {
            for (int trial = 0; trial < 20; ++trial, ++trials) {
                SCOPED_TRACE(::testing::Message() << "length " << shape.length << " errors " << errors);
                std::vector<unsigned char> block = randomCodeword(rng, shape);
                corrupt(rng, block, errors);
                const std::vector<unsigned char> received = block;
                const int result = dmRsDecode(rs, block.data());
                if (result < 0) {
                    EXPECT_EQ(result, kRsUncorrectable);
                    EXPECT_EQ(block, received);
                    ++failures;
                } else {
                    EXPECT_TRUE(isCodeword(block, shape.ecc));
                }
            }
        }
        EXPECT_GT(failures, trials / 2);
        dmRsRelease(rs);
    }
}

// A received block whose syndromes are those of one error in the shortened
// part: the locator points where the block has no codeword, so it is more
// wrong than the code can say, and no correction may be reported.
TEST(ReedSolomon, AnErrorLocatedInTheShortenedPartIsUncorrectable) {
    std::mt19937 rng(41);
    for (const BlockShape& shape : kBlockShapes) {
        SCOPED_TRACE(shape.length);
        // Full-length positions 0 to pad - 1 are the ones shortened away, for example 247 of them
        // for the 10 x 10 block.
        const int pad = 255 - shape.length;
        ReedSolomonCodec* rs = dmRsCreate(8, shape.ecc, pad);
        // The first, middle and last shortened positions.
        for (int k : {0, pad / 2, pad - 1}) {
            // x^m mod g(x), m the power of full-length position k, has the
            // syndromes of an error at k and lies in the check codewords.
            const int m = 254 - k;
            // A data polynomial with a nonzero lead and m - ecc + 1 terms, shifted by the ecc
            // check positions, is c·x^m. Its check codewords r then make c·x^m + r a codeword, so
            // r has the syndromes of an error of value c at k.
            Codewords monomial(m - shape.ecc + 1, 0);
            monomial[0] = static_cast<unsigned char>(1 + rng() % 255);
            const Codewords alias = rsEncodeBlock(monomial, shape.ecc);
            std::vector<unsigned char> block = randomCodeword(rng, shape);
            // Adding r to the check part of a valid codeword changes only codewords inside the
            // block, yet gives the syndromes of an error at the shortened position k.
            for (int j = 0; j < shape.ecc; ++j) block[shape.length - shape.ecc + j] ^= alias[j];
            const std::vector<unsigned char> received = block;
            EXPECT_EQ(dmRsDecode(rs, block.data()), kRsUncorrectable) << "position " << k;
            EXPECT_EQ(block, received);
        }
        dmRsRelease(rs);
    }
}

TEST(ReedSolomon, NoMemoryLeavesTheBlockAlone) {
    std::mt19937 rng(17);
    // 247 = 255 - 8, the 10 x 10 block with 5 checks.
    ReedSolomonCodec* rs = dmRsCreate(8, 5, 247);
    std::vector<unsigned char> block = randomCodeword(rng, {8, 5});
    corrupt(rng, block, 1);
    const std::vector<unsigned char> received = block;
    // With the allocation hook at 0, decoding must report kRsNoMemory and leave the corrupted
    // block as received. -1 turns the hook off again, and dmRsCreate under the same hook must
    // return null.
    dmFailAllocationAfter(0);
    EXPECT_EQ(dmRsDecode(rs, block.data()), kRsNoMemory);
    dmFailAllocationAfter(-1);
    EXPECT_EQ(block, received);
    dmRsRelease(rs);
    dmFailAllocationAfter(0);
    EXPECT_EQ(dmRsCreate(8, 5, 247), nullptr);
    dmFailAllocationAfter(-1);
}

// Stream codewords labelled with their 16-bit index, one byte at a time.
std::vector<int> splitLabels(const SymbolSizeEntry& e, int block, BlockLayout layout) {
    // Each block codeword's label is its stream index, so the split's mapping can be read
    // directly.
    std::vector<int> labels(dmBlockLength(e, block), 0);
    // A codeword holds only 8 bits, but stream indices run past 255 (to 2177 for 144 x 144). The
    // stream is split twice, once with the low byte and once with the high byte, and the two are
    // ORed together.
    for (int shift : {0, 8}) {
        CodewordBuffer* stream = dmCreateCodewordBuffer(e.dataCodewords + e.eccCodewords);
        for (int k = 0; k < stream->capacity; ++k) stream->codewords[k] = static_cast<unsigned char>(k >> shift);
        stream->length = stream->capacity;
        CodewordBuffer* blocks[kMaxBlocks];
        EXPECT_EQ(dmSplitBlocks(*stream, e, layout, blocks), ECC200_DECODED);
        EXPECT_EQ(blocks[block]->length, static_cast<int>(labels.size()));
        for (size_t j = 0; j < labels.size(); ++j) labels[j] |= blocks[block]->codewords[j] << shift;
        dmReleaseBlocks(e, blocks);
        dmReleaseCodewordBuffer(stream);
    }
    return labels;
}

// The standard interleave runs through the whole stream; the other layout
// restarts it at block 0 for the error correction, which moves only the
// error correction of 144 x 144, the one size whose blocks hold unequal data.
TEST(CodewordBlocks, SplitTakesEveryNthCodeword) {
    const BlockLayout standard = BlockLayout::Interleaved;
    const BlockLayout other = BlockLayout::EccFromBlockZero;
    struct Case {
        int rows, block, length, dataLength, position, streamIndex;
        BlockLayout layout;
    };
    // In the standard layout, codeword j of block b is stream j·n + b. In the other layout the
    // check codewords restart at dataCodewords: for 144 x 144, block 8 check 0 moves from 155·10 +
    // 8 = 1558 to 1558 + 8 = 1566, and block 0 position 217 moves from 2170 to 1558 + 61·10 =
    // 2168.
    const Case cases[] = {
        {52, 0, 144, 102, 0, 0, standard},       {52, 1, 144, 102, 0, 1, standard},
        {52, 0, 144, 102, 1, 2, standard},       {52, 1, 144, 102, 143, 287, other},
        {144, 0, 218, 156, 217, 2170, standard}, {144, 8, 217, 155, 0, 8, standard},
        {144, 8, 217, 155, 1, 18, standard},     {144, 8, 217, 155, 216, 2168, standard},
        {144, 9, 217, 155, 216, 2169, standard}, {144, 7, 218, 156, 155, 1557, standard},
        {144, 7, 218, 156, 155, 1557, other},    {144, 0, 218, 156, 156, 1558, other},
        {144, 8, 217, 155, 154, 1548, other},    {144, 8, 217, 155, 155, 1566, other},
        {144, 9, 217, 155, 216, 2177, other},    {144, 0, 218, 156, 217, 2168, other},
        {10, 0, 8, 3, 7, 7, standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " block " << c.block << " position " << c.position
                                          << (c.layout == other ? " (other layout)" : ""));
        const SymbolSizeEntry& e = kSymbolSizes[dmFindSymbolSize(c.rows, c.rows)];
        EXPECT_EQ(dmBlockLength(e, c.block), c.length);
        EXPECT_EQ(dmBlockDataLength(e, c.block), c.dataLength);
        // Every block gets an equal share of the check codewords; only the data lengths may
        // differ.
        EXPECT_EQ(dmBlockLength(e, c.block) - dmBlockDataLength(e, c.block), e.eccCodewords / e.blocks);
        EXPECT_EQ(splitLabels(e, c.block, c.layout)[c.position], c.streamIndex);
    }
    // dmLayoutsDiffer must be true for 144 x 144 and false for every other size.
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        EXPECT_EQ(dmLayoutsDiffer(e), e.rows == 144) << e.rows << "x" << e.cols;
    }
}

// Data codeword d is block d mod n, position d div n: the joined stream is
// the first dataCodewords of the symbol's stream, for every size.
TEST(CodewordBlocks, JoinRestoresTheDataInSymbolOrder) {
    std::mt19937 rng(19);
    for (const SymbolSizeEntry& e : kSymbolSizes) {
        SCOPED_TRACE(::testing::Message() << e.rows << "x" << e.cols);
        CodewordBuffer* stream = dmCreateCodewordBuffer(e.dataCodewords + e.eccCodewords);
        for (int k = 0; k < stream->capacity; ++k) stream->codewords[k] = static_cast<unsigned char>(rng());
        stream->length = stream->capacity;
        CodewordBuffer* blocks[kMaxBlocks];
        ASSERT_EQ(dmSplitBlocks(*stream, e, BlockLayout::Interleaved, blocks), ECC200_DECODED);
        CodewordBuffer* data = dmCreateCodewordBuffer(e.dataCodewords);
        // Joining takes data codeword d from block d mod n at position d div n, so the result must
        // be the first dataCodewords of the random stream.
        dmJoinBlocks(blocks, e, data);
        ASSERT_EQ(data->length, e.dataCodewords);
        EXPECT_TRUE(std::equal(data->codewords, data->codewords + data->length, stream->codewords));
        dmReleaseCodewordBuffer(data);
        dmReleaseBlocks(e, blocks);
        dmReleaseCodewordBuffer(stream);
    }
}

TEST(CodewordBlocks, NoMemoryForAnyBlockReleasesTheOthers) {
    const SymbolSizeEntry& e = kSymbolSizes[dmFindSymbolSize(144, 144)];
    CodewordBuffer* stream = dmCreateCodewordBuffer(e.dataCodewords + e.eccCodewords);
    stream->length = stream->capacity;
    // The hook fails the allocation of each block in turn, from the first to the last.
    for (int failing = 0; failing < e.blocks; ++failing) {
        CodewordBuffer* blocks[kMaxBlocks];
        dmFailAllocationAfter(failing);
        EXPECT_EQ(dmSplitBlocks(*stream, e, BlockLayout::Interleaved, blocks), ECC200_NO_MEMORY_BLOCKS);
        dmFailAllocationAfter(-1);
        // `blocks` is uninitialised before the call, so after a failure the split must have
        // released any blocks it made and written null into all kMaxBlocks slots.
        for (CodewordBuffer* b : blocks) EXPECT_EQ(b, nullptr);
    }
    dmReleaseCodewordBuffer(stream);
}

}  // namespace
