// libFuzzer target for the ECC 200 stage.
//
// Input: byte 0 chooses the symbol size (low 7 bits, modulo the 30 sizes)
// and the mode (bit 7).
// - Matrix mode (bit 7 clear): the rest is the module matrix, eight modules a
//   byte, most significant bit first; missing bytes are light modules. Any
//   matrix must give a status, and an empty text unless it decoded.
// - Codeword mode (bit 7 set): the rest are data codewords, which are padded,
//   Reed-Solomon encoded and placed like a real symbol, so that the text
//   decoder sees arbitrary codewords. Such a symbol must never fail its error
//   correction.
// Every input is decoded by the old entry and by the fuller one with and
// without the function codewords: a message always fits its record, a
// failure leaves nothing behind, and a symbol that decodes without function
// codewords decodes as "]d1" with them, to the same bytes. It is decoded
// again with some of its modules marked unreadable (those dark with two
// others the input makes dark): the erasures stay within each block's check
// codewords, and a matrix that decoded without any correction (in the
// standard interleave) decodes so to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ecc200/ecc200.h"
#include "symbol_builder.h"

namespace {

constexpr uint8_t kCodewordMode = 0x80;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void checkResult(const Ecc200Result& result) {
    require(result.length >= 0 && result.length < ECC200_TEXT_BYTES && result.text[result.length] == '\0');
    require(result.status == ECC200_DECODED || result.status == ECC200_UNCORRECTABLE ||
            result.status == ECC200_TEXT_FAILED);
    if (result.status != ECC200_DECODED) require(result.text[0] == '\0' && result.length == 0);
}

bool isZero(const void* bytes, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

void checkMessage(const Ecc200Message& m, bool functions) {
    require(m.status == ECC200_DECODED || m.status == ECC200_UNCORRECTABLE || m.status == ECC200_TEXT_FAILED ||
            (functions && (m.status == ECC200_FUNCTION_MALFORMED || m.status == ECC200_TOO_MANY_ECI)));
    if (m.status != ECC200_DECODED) {
        Ecc200Message rest = m;
        rest.status = 0;
        // The text stage's failures come after every block was corrected, and
        // keep how many corrections each block needed.
        if (m.status != ECC200_UNCORRECTABLE) {
            require(rest.blockCount >= 0 && rest.blockCount <= ECC200_MAX_BLOCKS);
            rest.blockCount = 0;
            std::memset(rest.blockCorrections, 0, sizeof rest.blockCorrections);
            std::memset(rest.blockErasures, 0, sizeof rest.blockErasures);
            std::memset(rest.blockErasedBitsRead, 0, sizeof rest.blockErasedBitsRead);
        }
        require(isZero(&rest, sizeof rest));
        return;
    }
    require(m.length >= 0 && m.length < ECC200_MESSAGE_BYTES && m.data[m.length] == '\0');
    require(m.symbologyIdentifier[0] == ']' && m.symbologyIdentifier[1] == 'd' && m.symbologyIdentifier[2] >= '1' &&
            m.symbologyIdentifier[2] <= '6' && m.symbologyIdentifier[3] == '\0');
    require(m.eciCount >= 0 && m.eciCount <= ECC200_MAX_ECI);
    for (int i = 0; i < m.eciCount; ++i) {
        require(m.eci[i].number >= 0 && m.eci[i].number <= 999999);
        require(m.eci[i].position >= 0 && m.eci[i].position <= m.length);
    }
    require(m.appendCount == 0 || (m.appendCount >= 2 && m.appendCount <= 16 && m.appendPosition >= 1 &&
                                   m.appendPosition <= m.appendCount));
    require(!(m.gs1 && m.aim));
    if (!functions) {
        require(m.symbologyIdentifier[2] == '1' && !m.gs1 && !m.aim && !m.readerProgramming && !m.macro &&
                m.appendCount == 0 && m.eciCount == 0);
    }
}

// Both fuller decodes of one matrix, checked against each other and the old entry.
void checkEntries(const SymbolSizeEntry& entry, const std::vector<unsigned char>& matrix, const Ecc200Result& old) {
    const Ecc200Message plain = dmDecodeEcc200Message(entry.rows, entry.cols, matrix.data(), 0, nullptr);
    const Ecc200Message full =
        dmDecodeEcc200Message(entry.rows, entry.cols, matrix.data(), ECC200_FUNCTION_CODEWORDS, nullptr);
    checkMessage(plain, false);
    checkMessage(full, true);
    require(old.status == plain.status || (old.status == ECC200_TEXT_FAILED && plain.length >= ECC200_TEXT_BYTES));
    if (old.status == ECC200_DECODED) require(std::memcmp(old.text, plain.data, old.length + 1) == 0);
    if (plain.status == ECC200_DECODED) {
        require(full.status == ECC200_DECODED && full.length == plain.length &&
                std::memcmp(full.data, plain.data, plain.length) == 0 && full.symbologyIdentifier[2] == '1');
    }
    if (plain.status == ECC200_UNCORRECTABLE) require(full.status == ECC200_UNCORRECTABLE);

    const size_t n = matrix.size();
    std::vector<unsigned char> erased(n, 0);
    for (size_t i = 0; i < n; ++i) erased[i] = matrix[i] & matrix[(i + 1) % n] & matrix[(i * 7) % n];
    const Ecc200Message marked = dmDecodeEcc200Erasures(entry.rows, entry.cols, matrix.data(), erased.data(), 0, nullptr);
    checkMessage(marked, false);
    const int check = entry.eccCodewords / entry.blocks;
    for (int b = 0; b < marked.blockCount; ++b)
        require(marked.blockErasures[b] >= 0 && marked.blockErasures[b] <= check &&
                marked.blockErasedBitsRead[b] >= 0 && marked.blockErasedBitsRead[b] <= 8 * marked.blockErasures[b] &&
                marked.blockCorrections[b] >= 0 && marked.blockCorrections[b] <= check);
    // (Only the standard interleave is read with erasures: 144 x 144 may
    // have decoded in the other.)
    bool untouched = plain.status == ECC200_DECODED && entry.dataCodewords % entry.blocks == 0;
    for (int b = 0; b < plain.blockCount; ++b) untouched = untouched && plain.blockCorrections[b] == 0;
    if (untouched) {
        require(marked.status == ECC200_DECODED && marked.length == plain.length &&
                std::memcmp(marked.data, plain.data, plain.length) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const SymbolSizeEntry& entry = kSymbolSizes[(data[0] & 0x7f) % kSymbolSizeCount];
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const size_t modules = static_cast<size_t>(entry.rows) * entry.cols;

    if (data[0] & kCodewordMode) {
        Codewords codewords(rest, rest + restSize);
        const std::vector<unsigned char> matrix = buildSymbol(entry, codewords);
        int32_t corrected = -1;
        const Ecc200Result result = dmDecodeEcc200(entry.rows, entry.cols, matrix.data(), &corrected);
        checkResult(result);
        require(result.status != ECC200_UNCORRECTABLE);
        require(corrected == 0);
        checkEntries(entry, matrix, result);
        return 0;
    }

    std::vector<unsigned char> matrix(modules, 0);
    for (size_t i = 0; i < modules && i / 8 < restSize; ++i) matrix[i] = (rest[i / 8] >> (7 - i % 8)) & 1;
    int32_t corrected = -1;
    const Ecc200Result result = dmDecodeEcc200(entry.rows, entry.cols, matrix.data(), &corrected);
    checkResult(result);
    if (result.status == ECC200_UNCORRECTABLE) require(corrected == -1);
    checkEntries(entry, matrix, result);
    return 0;
}
