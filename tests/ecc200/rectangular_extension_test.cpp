// The rectangular extension sizes (DMRE, 8 x 48 to 26 x 64): the size table,
// the symbols zint makes, read only when ECC200_RECTANGULAR_EXTENSION asks for
// them, the one placement that differs (26 x 40 and 26 x 48), and error
// correction to the edge of its reach.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ecc200/ecc200_internal.h"
#include "symbol_builder.h"
#include "symbol_fixtures.h"

namespace {

constexpr int32_t kExtension = ECC200_RECTANGULAR_EXTENSION | ECC200_FUNCTION_CODEWORDS;
constexpr int32_t kUntouched = -12345;

std::string textOf(const Ecc200Message& m) { return std::string(m.data, static_cast<size_t>(m.length)); }

// One row of regions, framed as ECC 200 frames them; the codewords fill
// the mapping matrix exactly (no corner left over); one block; and no size
// that an ECC 200 symbol has, since nothing in the symbol tells them apart.
TEST(RectangularExtension, EveryRowTilesItsSymbol) {
    for (const SymbolSizeEntry& e : kRectangularExtensionSizes) {
        SCOPED_TRACE(::testing::Message() << e.rows << "x" << e.cols);
        EXPECT_FALSE(dmIsSquare(e));
        EXPECT_EQ(e.rows, e.regionRows + 2);
        EXPECT_EQ(e.cols, e.regionsPerSide * (e.regionCols + 2));
        EXPECT_EQ(e.regionRows * e.regionsPerSide * e.regionCols, 8 * (e.dataCodewords + e.eccCodewords));
        EXPECT_EQ(e.blocks, 1);
        EXPECT_EQ(dmFindSymbolSize(e.rows, e.cols), -1);
        EXPECT_EQ(dmSymbolSizeEntry(e.rows, e.cols, ECC200_RECTANGULAR_EXTENSION), &e);
        EXPECT_EQ(dmSymbolSizeEntry(e.rows, e.cols, ECC200_FUNCTION_CODEWORDS), nullptr);
    }
    // The ECC 200 sizes are found with or without the option.
    EXPECT_EQ(dmSymbolSizeEntry(16, 48, 0), &kSymbolSizes[dmFindSymbolSize(16, 48)]);
    EXPECT_EQ(dmSymbolSizeEntry(16, 48, ECC200_RECTANGULAR_EXTENSION), &kSymbolSizes[dmFindSymbolSize(16, 48)]);
    EXPECT_EQ(dmSymbolSizeEntry(8, 40, ECC200_RECTANGULAR_EXTENSION), nullptr);
}

// zint's symbols of every size decode to their text without a correction
// with the option, and are an unknown size without it, for the old entry
// too; the builder redraws each module for module, so that its placement
// and frames are zint's.
TEST(RectangularExtension, EveryRealSymbolReadsOnlyWhenAsked) {
    int sizesSeen[kRectangularExtensionSizeCount] = {};
    for (const SymbolFixture& f : rectangularExtensionFixtures()) {
        SCOPED_TRACE(f.name);
        int32_t corrected = kUntouched;
        const Ecc200Message m = dmDecodeEcc200Message(f.rows, f.cols, f.modules.data(), kExtension, &corrected);
        EXPECT_STREQ(dmEcc200StatusName(m.status), dmEcc200StatusName(ECC200_DECODED));
        EXPECT_EQ(hexOf(textOf(m)), hexOf(f.text));
        EXPECT_EQ(corrected, 0);
        EXPECT_STREQ(m.symbologyIdentifier, "]d1");

        corrected = kUntouched;
        EXPECT_EQ(dmDecodeEcc200Message(f.rows, f.cols, f.modules.data(), ECC200_FUNCTION_CODEWORDS, &corrected)
                      .status,
                  ECC200_UNKNOWN_SIZE);
        EXPECT_EQ(dmDecodeEcc200(f.rows, f.cols, f.modules.data(), &corrected).status, ECC200_UNKNOWN_SIZE);
        EXPECT_EQ(corrected, kUntouched);

        const SymbolSizeEntry& e = symbolSize(f.rows, f.cols);
        ++sizesSeen[&e - kRectangularExtensionSizes];
        MappingMatrix* mapping = dmExtractRegions(e, f.modules.data(), f.cols);
        ASSERT_NE(mapping, nullptr);
        CodewordBuffer* stream = dmCreateCodewordBuffer(e.dataCodewords + e.eccCodewords);
        dmReadCodewords(mapping, stream, kReadingShapeOps);
        const Codewords data(stream->codewords, stream->codewords + e.dataCodewords);
        dmReleaseCodewordBuffer(stream);
        dmReleaseMappingMatrix(mapping);
        EXPECT_EQ(buildSymbol(e, data), f.modules);
    }
    for (int i = 0; i < kRectangularExtensionSizeCount; ++i)
        EXPECT_GT(sizesSeen[i], 0) << "no fixture of " << kRectangularExtensionSizes[i].rows << "x"
                                   << kRectangularExtensionSizes[i].cols;
}

// Where the left-edge wrap of the two sizes with a mapping height of a
// multiple of 8 and a width of 4 mod 8 carries codewords 23 and 45: five
// modules of the top right that the plain torus leaves without a codeword.
TEST(RectangularExtension, WrappedModulesOf26x40And26x48) {
    struct Bit {
        int codeword;  // counted from 1
        int bit;       // 1 is the most significant
        int row;
        int fromRight;  // 1: the last column of the mapping matrix
    };
    const Bit bits[] = {{23, 6, 0, 2}, {23, 7, 0, 1}, {45, 1, 1, 1}, {45, 3, 2, 1}, {45, 6, 3, 1}};
    for (int cols : {40, 48}) {
        const SymbolSizeEntry& e = symbolSize(26, cols);
        for (const Bit& b : bits) {
            SCOPED_TRACE(::testing::Message() << "26x" << cols << " codeword " << b.codeword << " bit " << b.bit);
            MappingMatrix* mapping = dmCreateMappingMatrix(e.regionsPerSide * e.regionCols, e.regionRows);
            CodewordBuffer* stream = dmCreateCodewordBuffer(e.dataCodewords + e.eccCodewords);
            ASSERT_TRUE(mapping && stream);
            stream->codewords[b.codeword - 1] = static_cast<unsigned char>(0x80 >> (b.bit - 1));
            dmReadCodewords(mapping, stream, kWritingShapeOps);
            int dark = 0;
            for (int i = 0; i < mapping->rows * mapping->cols; ++i) dark += mapping->modules[i];
            EXPECT_EQ(dark, 1);
            EXPECT_EQ(mapping->modules[b.row * mapping->cols + mapping->cols - b.fromRight], 1);
            dmReleaseCodewordBuffer(stream);
            dmReleaseMappingMatrix(mapping);
        }
    }
}

// Each size corrects half its check codewords, anywhere in the symbol, and
// counts them; one more is beyond it.
TEST(RectangularExtension, CorrectsHalfItsCheckCodewords) {
    std::mt19937 rng(21471);
    for (const SymbolSizeEntry& e : kRectangularExtensionSizes) {
        SCOPED_TRACE(::testing::Message() << e.rows << "x" << e.cols);
        Codewords data;
        std::string text;
        for (int i = 0; i < e.dataCodewords; ++i) {
            const char c = static_cast<char>('!' + rng() % 90);
            data.push_back(static_cast<unsigned char>(c + 1));
            text += c;
        }
        const Codewords stream = encodeStream(e, data);
        const int reach = e.eccCodewords / 2;
        for (int errors : {reach, reach + 1}) {
            Codewords damaged = stream;
            std::vector<int> positions(damaged.size());
            for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
            std::shuffle(positions.begin(), positions.end(), rng);
            for (int k = 0; k < errors; ++k)
                damaged[static_cast<size_t>(positions[static_cast<size_t>(k)])] ^=
                    static_cast<unsigned char>(1 + rng() % 255);
            const std::vector<unsigned char> matrix = placeStream(e, damaged);
            int32_t corrected = kUntouched;
            const Ecc200Message m = dmDecodeEcc200Message(e.rows, e.cols, matrix.data(), kExtension, &corrected);
            if (errors == reach) {
                EXPECT_EQ(m.status, ECC200_DECODED);
                EXPECT_EQ(textOf(m), text);
                EXPECT_EQ(corrected, reach);
            } else {
                EXPECT_FALSE(m.status == ECC200_DECODED && textOf(m) == text);
            }
        }
    }
}

}  // namespace
