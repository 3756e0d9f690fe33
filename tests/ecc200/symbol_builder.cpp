/*
 * Builds test symbols with a Reed-Solomon encoder that does not share code with the decoder. A
 * GF(256) table over 0x12D drives a systematic encoder. padCodewords fills the data capacity,
 * encodeStream splits the data over the blocks and interleaves data and checks, and placeStream
 * maps the stream with the library's mapping walk and draws finder and timing borders around each
 * region. buildSymbol runs these in that order. toOtherLayout moves check codewords to the other
 * interleave, and symbolSize aborts on an unknown size.
 */
#include "symbol_builder.h"

#include <cstdio>
#include <cstdlib>

#include "ecc200/ecc200_internal.h"

namespace {

// exp is stored twice over, so exp[log a + log b] needs no reduction: log sums reach at most 508.
struct Field {
    int exp[512];
    int log[256];
    Field() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = x;
            log[x] = i;
            x <<= 1;
            // An overflow into bit 8 is reduced by the field polynomial 0x12D.
            if (x & 256) x ^= 0x12D;
        }
        exp[510] = exp[511] = 0;
        // log[0] has no meaning; mul tests for zero before reading it.
        log[0] = 0;
    }
    int mul(int a, int b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

const Field& field() {
    static const Field f;
    return f;
}

}  // namespace

Codewords rsEncodeBlock(const Codewords& data, int eccCount) {
    const Field& f = field();
    // g(x) = (x - a^1)...(x - a^t), highest power first, g[0] = 1.
    std::vector<int> g{1};
    // Each step multiplies g by (x + a^i), since minus is plus in GF(2^8). Coefficient j carries
    // over, and g[j]·a^i adds into j + 1; for t = 1, g = {1, 2}.
    for (int i = 1; i <= eccCount; ++i) {
        std::vector<int> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j] ^= g[j];
            next[j + 1] ^= f.mul(g[j], f.exp[i]);
        }
        g = next;
    }
    std::vector<int> remainder(eccCount, 0);
    for (unsigned char d : data) {
        // Shift-register division: the incoming data codeword plus the top remainder term is the
        // quotient factor. With eccCount 0 the remainder stays empty.
        const int factor = d ^ (eccCount > 0 ? remainder[0] : 0);
        for (int j = 0; j + 1 < eccCount; ++j) remainder[j] = remainder[j + 1] ^ f.mul(factor, g[j + 1]);
        if (eccCount > 0) remainder[eccCount - 1] = f.mul(factor, g[eccCount]);
    }
    return Codewords(remainder.begin(), remainder.end());
}

Codewords padCodewords(const SymbolSizeEntry& entry, Codewords data) {
    if (static_cast<int>(data.size()) > entry.dataCodewords) data.resize(entry.dataCodewords);
    bool first = true;
    while (static_cast<int>(data.size()) < entry.dataCodewords) {
        const int position = static_cast<int>(data.size()) + 1;
        int pad = 129;
        if (!first) {
            // Pads after the first depend on their 1-based position. At position 5, 149·5 mod 253
            // = 239 gives 129 + 240 = 369, which wraps to 115.
            pad = 129 + ((149 * position) % 253) + 1;
            if (pad > 254) pad -= 254;
        }
        first = false;
        data.push_back(static_cast<unsigned char>(pad));
    }
    return data;
}

int streamIndex(const SymbolSizeEntry& entry, int block, int position) {
    return position * entry.blocks + block;
}

Codewords toOtherLayout(const SymbolSizeEntry& entry, const Codewords& stream) {
    Codewords other = stream;
    for (int b = 0; b < entry.blocks; ++b) {
        // Data is dealt round robin, so block b holds ceil((dataCodewords - b) / blocks): for 144
        // x 144 (1558 data, 10 blocks), block 0 gets 156 and block 8 gets 155.
        const int dataLength = (entry.dataCodewords - b + entry.blocks - 1) / entry.blocks;
        const int length = (entry.dataCodewords + entry.eccCodewords - b + entry.blocks - 1) / entry.blocks;
        for (int j = dataLength; j < length; ++j) {
            // Check codeword j - dataLength of block b moves to dataCodewords + (j -
            // dataLength)·blocks + b.
            other[entry.dataCodewords + (j - dataLength) * entry.blocks + b] = stream[streamIndex(entry, b, j)];
        }
    }
    return other;
}

Codewords encodeStream(const SymbolSizeEntry& entry, const Codewords& data) {
    const int n = entry.blocks;
    const int eccPerBlock = entry.eccCodewords / n;
    Codewords stream(entry.dataCodewords + entry.eccCodewords, 0);
    for (int b = 0; b < n; ++b) {
        Codewords blockData;
        // Data codeword d belongs to block d mod n.
        for (int d = b; d < entry.dataCodewords; d += n) blockData.push_back(data.at(d));
        const Codewords ecc = rsEncodeBlock(blockData, eccPerBlock);
        for (size_t j = 0; j < blockData.size(); ++j) stream[streamIndex(entry, b, static_cast<int>(j))] = blockData[j];
        // Block codeword j sits at stream position j x n + block, across data
        // and error correction alike.
        const int dataLength = static_cast<int>(blockData.size());
        for (int j = 0; j < eccPerBlock; ++j) stream[streamIndex(entry, b, dataLength + j)] = ecc[j];
    }
    return stream;
}

std::vector<unsigned char> placeStream(const SymbolSizeEntry& entry, const Codewords& stream) {
    // Square symbols have rows and columns of regions, the others one row
    // (some rectangular extension sizes have square regions).
    const bool square = entry.rows == entry.cols;
    const int regionRowCount = square ? entry.regionsPerSide : 1;
    const int ncol = entry.regionsPerSide * entry.regionCols;
    const int nrow = regionRowCount * entry.regionRows;
    MappingMatrix* mapping = dmCreateMappingMatrix(ncol, nrow);
    CodewordBuffer* buffer = dmCreateCodewordBuffer(static_cast<int>(stream.size()));
    if (!mapping || !buffer) {
        std::fprintf(stderr, "symbol builder: no memory\n");
        std::abort();
    }
    for (size_t i = 0; i < stream.size(); ++i) buffer->codewords[i] = stream[i];
    // Running the mapping walk with the writing shape operations copies the buffer's codewords
    // into the mapping modules.
    dmReadCodewords(mapping, buffer, kWritingShapeOps);
    // The module left over in the bottom-right corner of some sizes holds a
    // fixed pattern.
    if (nrow * ncol - 8 * static_cast<int>(stream.size()) == 4) {
        mapping->modules[(nrow - 1) * ncol + ncol - 1] = 1;
        mapping->modules[(nrow - 2) * ncol + ncol - 2] = 1;
    }

    std::vector<unsigned char> matrix(static_cast<size_t>(entry.rows) * entry.cols, 0);
    // Each region is framed by one border module on every side.
    const int patchRows = entry.regionRows + 2;
    const int patchCols = entry.regionCols + 2;
    for (int r = 0; r < entry.rows; ++r) {
        for (int c = 0; c < entry.cols; ++c) {
            const int pr = r % patchRows;
            const int pc = c % patchCols;
            unsigned char& module = matrix[static_cast<size_t>(r) * entry.cols + c];
            if (pc == 0 || pr == patchRows - 1) {
                module = 1;  // solid finder
            } else if (pr == 0) {
                module = (pc % 2 == 0) ? 1 : 0;  // timing along the top
            } else if (pc == patchCols - 1) {
                module = (pr % 2 == 1) ? 1 : 0;  // timing along the right
            } else {
                // Subtracting the border modules turns symbol coordinates into mapping-matrix
                // coordinates.
                const int mr = (r / patchRows) * entry.regionRows + pr - 1;
                const int mc = (c / patchCols) * entry.regionCols + pc - 1;
                module = mapping->modules[mr * ncol + mc];
            }
        }
    }
    dmReleaseCodewordBuffer(buffer);
    dmReleaseMappingMatrix(mapping);
    return matrix;
}

std::vector<unsigned char> buildSymbol(const SymbolSizeEntry& entry, const Codewords& data) {
    return placeStream(entry, encodeStream(entry, padCodewords(entry, data)));
}

unsigned char randomize255(unsigned char byte, int position) {
    // A byte of 200 at position 1 becomes 200 + 149 + 1 = 350, which wraps to 94.
    const int value = byte + ((149 * position) % 255) + 1;
    return static_cast<unsigned char>(value <= 255 ? value : value - 256);
}

const SymbolSizeEntry& symbolSize(int rows, int cols) {
    const SymbolSizeEntry* entry = dmSymbolSizeEntry(rows, cols, ECC200_RECTANGULAR_EXTENSION);
    if (!entry) {
        std::fprintf(stderr, "symbol builder: no size %d x %d\n", rows, cols);
        std::abort();
    }
    return *entry;
}
