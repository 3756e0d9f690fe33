// The 30 ECC 200 symbol sizes, the 18 rectangular extension sizes, and their lookup.
#include "ecc200/ecc200_internal.h"

// rows, cols, regionCols, regionRows, dataCodewords, eccCodewords,
// regionsPerSide, blocks
const SymbolSizeEntry kSymbolSizes[kSymbolSizeCount] = {
    {10, 10, 8, 8, 3, 5, 1, 1},
    {12, 12, 10, 10, 5, 7, 1, 1},
    {14, 14, 12, 12, 8, 10, 1, 1},
    {16, 16, 14, 14, 12, 12, 1, 1},
    {18, 18, 16, 16, 18, 14, 1, 1},
    {20, 20, 18, 18, 22, 18, 1, 1},
    {22, 22, 20, 20, 30, 20, 1, 1},
    {24, 24, 22, 22, 36, 24, 1, 1},
    {26, 26, 24, 24, 44, 28, 1, 1},
    {32, 32, 14, 14, 62, 36, 2, 1},
    {36, 36, 16, 16, 86, 42, 2, 1},
    {40, 40, 18, 18, 114, 48, 2, 1},
    {44, 44, 20, 20, 144, 56, 2, 1},
    {48, 48, 22, 22, 174, 68, 2, 1},
    {52, 52, 24, 24, 204, 84, 2, 2},
    {64, 64, 14, 14, 280, 112, 4, 2},
    {72, 72, 16, 16, 368, 144, 4, 4},
    {80, 80, 18, 18, 456, 192, 4, 4},
    {88, 88, 20, 20, 576, 224, 4, 4},
    {96, 96, 22, 22, 696, 272, 4, 4},
    {104, 104, 24, 24, 816, 336, 4, 6},
    {120, 120, 18, 18, 1050, 408, 6, 6},
    {132, 132, 20, 20, 1304, 496, 6, 8},
    {144, 144, 22, 22, 1558, 620, 6, 10},
    {8, 18, 16, 6, 5, 7, 1, 1},
    {8, 32, 14, 6, 10, 11, 2, 1},
    {12, 26, 24, 10, 16, 14, 1, 1},
    {12, 36, 16, 10, 22, 18, 2, 1},
    {16, 36, 16, 14, 32, 24, 2, 1},
    {16, 48, 22, 14, 49, 28, 2, 1},
};

// Same field order as kSymbolSizes; these sizes are found only when a caller passes
// ECC200_RECTANGULAR_EXTENSION, never by dmFindSymbolSize.
const SymbolSizeEntry kRectangularExtensionSizes[kRectangularExtensionSizeCount] = {
    {8, 48, 22, 6, 18, 15, 2, 1},
    {8, 64, 14, 6, 24, 18, 4, 1},
    {8, 80, 18, 6, 32, 22, 4, 1},
    {8, 96, 22, 6, 38, 28, 4, 1},
    {8, 120, 18, 6, 49, 32, 6, 1},
    {8, 144, 22, 6, 63, 36, 6, 1},
    {12, 64, 14, 10, 43, 27, 4, 1},
    {12, 88, 20, 10, 64, 36, 4, 1},
    {16, 64, 14, 14, 62, 36, 4, 1},
    {20, 36, 16, 18, 44, 28, 2, 1},
    {20, 44, 20, 18, 56, 34, 2, 1},
    {20, 64, 14, 18, 84, 42, 4, 1},
    {22, 48, 22, 20, 72, 38, 2, 1},
    {24, 48, 22, 22, 80, 41, 2, 1},
    {24, 64, 14, 22, 108, 46, 4, 1},
    {26, 40, 18, 24, 70, 38, 2, 1},
    {26, 48, 22, 24, 90, 42, 2, 1},
    {26, 64, 14, 24, 118, 50, 4, 1},
};

// Returns a pointer into one of the static tables, or nullptr when neither holds the size. The
// standard table is searched first, so a size listed in both would resolve to its standard entry.
const SymbolSizeEntry* dmSymbolSizeEntry(int rows, int cols, int32_t options) {
    const int index = dmFindSymbolSize(rows, cols);
    if (index >= 0) return &kSymbolSizes[index];
    // Without the option bit, an extension size such as 8 x 48 is rejected here even though the
    // table below holds it.
    if (!(options & ECC200_RECTANGULAR_EXTENSION)) return nullptr;
    // Matches on both rows and cols, so a transposed size misses: 48 x 8 finds nothing.
    for (const SymbolSizeEntry& entry : kRectangularExtensionSizes)
        if (entry.rows == rows && entry.cols == cols) return &entry;
    return nullptr;
}

// Searches only kSymbolSizes: the index of the matching entry, or -1. For example, (10, 10) gives
// 0, (8, 18) gives 24, and (18, 8) gives -1 because rows come first.
int dmFindSymbolSize(int rows, int cols) {
    for (int i = 0; i < kSymbolSizeCount; ++i) {
        if (kSymbolSizes[i].cols == cols && kSymbolSizes[i].rows == rows) return i;
    }
    return -1;
}

// Some rectangular extension sizes (16 x 64) have square regions too.
bool dmIsSquare(const SymbolSizeEntry& entry) { return entry.rows == entry.cols; }
