// The ECC 200 stage: size lookup, region extraction, codeword placement,
// Reed-Solomon correction per block, and text decoding, in that order.
#include <algorithm>
#include <cstring>

#include "ecc200/ecc200_internal.h"

namespace {

constexpr int kSymbolBits = 8;
constexpr int kFieldLength = 255;
static_assert(kMaxBlocks == ECC200_MAX_BLOCKS, "the public block count bounds the internal one");

// Corrects every block in order. Returns ECC200_DECODED with each block's
// corrections in perBlock, or the status of the first failure. With
// `wrongAtLeast` it goes on past an uncorrectable block and adds up how many
// codewords of the stream the layout has wrong at the least: each block's
// corrections, and one more than it can correct for a block that failed.
Ecc200Status correctBlocks(const SymbolSizeEntry& entry, CodewordBuffer* const blocks[kMaxBlocks],
                           int32_t perBlock[kMaxBlocks], int* wrongAtLeast) {
    const int rootCount = entry.eccCodewords / entry.blocks;
    Ecc200Status status = ECC200_DECODED;
    for (int i = 0; i < entry.blocks; ++i) {
        ReedSolomonCodec* codec = dmRsCreate(kSymbolBits, rootCount, kFieldLength - blocks[i]->length);
        if (!codec) return ECC200_NO_MEMORY_BLOCKS;  // the table's parameters are valid: only memory is missing
        const int result = dmRsDecode(codec, blocks[i]->codewords);
        dmRsRelease(codec);
        if (result == kRsNoMemory) return ECC200_NO_MEMORY_BLOCKS;
        if (result < 0) {
            status = ECC200_UNCORRECTABLE;
            if (!wrongAtLeast) return status;
            *wrongAtLeast += rootCount / 2 + 1;
            continue;
        }
        perBlock[i] = result;
        if (wrongAtLeast) *wrongAtLeast += result;
    }
    return status;
}

// Splits the stream in one layout and corrects every block.
Ecc200Status splitAndCorrect(const SymbolSizeEntry& entry, const CodewordBuffer& stream, BlockLayout layout,
                             CodewordBuffer* blocks[kMaxBlocks], int32_t perBlock[kMaxBlocks],
                             int* wrongAtLeast) {
    const Ecc200Status status = dmSplitBlocks(stream, entry, layout, blocks);
    return status == ECC200_DECODED ? correctBlocks(entry, blocks, perBlock, wrongAtLeast) : status;
}

// The standard layout first. The other one only turns a refusal into a read
// when every one of its blocks corrects and it has fewer codewords wrong than
// the standard layout has at the least. Data codewords lie alike in both
// layouts, so the other layout can only change the text by correcting them;
// a standard symbol whose data repeat in step with the interleave, damaged
// past one block's reach, would otherwise be "corrected" into other data.
Ecc200Status correctEitherLayout(const SymbolSizeEntry& entry, const CodewordBuffer& stream,
                                 CodewordBuffer* blocks[kMaxBlocks], int32_t perBlock[kMaxBlocks]) {
    const bool twoLayouts = dmLayoutsDiffer(entry);
    int standardWrong = 0;
    Ecc200Status status = splitAndCorrect(entry, stream, BlockLayout::Interleaved, blocks, perBlock,
                                          twoLayouts ? &standardWrong : nullptr);
    if (status != ECC200_UNCORRECTABLE || !twoLayouts) return status;
    dmReleaseBlocks(entry, blocks);
    status = splitAndCorrect(entry, stream, BlockLayout::EccFromBlockZero, blocks, perBlock, nullptr);
    if (status != ECC200_DECODED) return status;
    int otherWrong = 0;
    for (int i = 0; i < entry.blocks; ++i) otherWrong += perBlock[i];
    return otherWrong < standardWrong ? ECC200_DECODED : ECC200_UNCORRECTABLE;
}

// The text and what the function codewords said, into the message.
Ecc200Status decodeText(const CodewordBuffer& data, int32_t options, Ecc200Message& message) {
    int textLength = 0;
    Ecc200Status status = ECC200_DECODED;
    char* text = dmDecodeCodewords(data, options, &message, &textLength, &status);
    if (!text) return status;
    // Every table size fits; a text that would not fails rather than arriving cut short.
    if (textLength < ECC200_MESSAGE_BYTES) {
        std::memcpy(message.data, text, static_cast<size_t>(textLength) + 1);
        message.length = textLength;
        dmSetSymbologyIdentifier(&message);
    } else {
        status = ECC200_TEXT_FAILED;
    }
    dmRelease(text);
    return status;
}

// Everything after the mapping matrix; the caller releases that. *corrected
// is set (to true, with each block's corrections in perBlock) once every
// block has been corrected, whatever the text stage says after that.
Ecc200Status decodeMapping(const SymbolSizeEntry& entry, MappingMatrix* mapping, int32_t options,
                           Ecc200Message& message, int32_t perBlock[kMaxBlocks], bool* corrected) {
    CodewordBuffer* stream = dmCreateCodewordBuffer(entry.dataCodewords + entry.eccCodewords);
    if (!stream) return ECC200_NO_MEMORY_CODEWORDS;
    CodewordBuffer* data = dmCreateCodewordBuffer(entry.dataCodewords);
    if (!data) {
        dmReleaseCodewordBuffer(stream);
        return ECC200_NO_MEMORY_BLOCKS;
    }
    Ecc200Status status = ECC200_DECODED;
    CodewordBuffer* blocks[kMaxBlocks] = {};
    if (dmReadCodewords(mapping, stream, kReadingShapeOps) != stream->capacity) {
        status = ECC200_NO_MEMORY_CODEWORDS;  // the visited mask was missing
    } else {
        status = correctEitherLayout(entry, *stream, blocks, perBlock);
    }
    if (status == ECC200_DECODED) {
        *corrected = true;
        dmJoinBlocks(blocks, entry, data);
        status = decodeText(*data, options, message);
    }
    dmReleaseBlocks(entry, blocks);
    dmReleaseCodewordBuffer(data);
    dmReleaseCodewordBuffer(stream);
    return status;
}

}  // namespace

const char* dmEcc200StatusName(int32_t status) {
    switch (status) {
    case ECC200_DECODED: return "decoded";
    case ECC200_UNKNOWN_SIZE: return "unknown symbol size";
    case ECC200_NO_MEMORY_CODEWORDS: return "no memory for the codewords";
    case ECC200_UNCORRECTABLE: return "uncorrectable";
    case ECC200_NO_MEMORY_BLOCKS: return "no memory for the blocks";
    case ECC200_TEXT_FAILED: return "text decoding failed";
    case ECC200_FUNCTION_MALFORMED: return "malformed function codeword";
    case ECC200_TOO_MANY_ECI: return "too many ECI designators";
    }
    return "unknown status";
}

Ecc200Message dmDecodeEcc200Message(int32_t rows, int32_t cols, const unsigned char* matrix, int32_t options,
                                    int32_t* correctedOut) {
    Ecc200Message message;
    std::memset(&message, 0, sizeof message);
    message.status = ECC200_DECODED;

    const int index = dmFindSymbolSize(rows, cols);
    if (index < 0 || !matrix) {  // no matrix is as undecodable as a wrong size
        message.status = ECC200_UNKNOWN_SIZE;
        return message;
    }
    const SymbolSizeEntry& entry = kSymbolSizes[index];
    MappingMatrix* mapping = dmExtractRegions(entry, matrix, cols);
    if (!mapping) {
        message.status = ECC200_NO_MEMORY_CODEWORDS;
        return message;
    }
    int32_t perBlock[kMaxBlocks] = {};
    bool corrected = false;
    const Ecc200Status status = decodeMapping(entry, mapping, options, message, perBlock, &corrected);
    dmReleaseMappingMatrix(mapping);
    if (status != ECC200_DECODED) {
        // Function codewords read before the failure say nothing.
        std::memset(&message, 0, sizeof message);
    }
    message.status = status;
    if (corrected) {
        message.blockCount = entry.blocks;
        std::copy(perBlock, perBlock + entry.blocks, message.blockCorrections);
        int total = 0;
        for (int i = 0; i < entry.blocks; ++i) total += perBlock[i];
        if (correctedOut) *correctedOut = total;
    }
    return message;
}

Ecc200Result dmDecodeEcc200(int32_t rows, int32_t cols, const unsigned char* matrix, int32_t* correctedOut) {
    const Ecc200Message message = dmDecodeEcc200Message(rows, cols, matrix, 0, correctedOut);
    Ecc200Result result;
    result.text[0] = '\0';
    result.length = 0;
    result.status = message.status;
    if (message.status != ECC200_DECODED) return result;
    if (message.length >= ECC200_TEXT_BYTES) {
        result.status = ECC200_TEXT_FAILED;  // fails rather than arriving cut short
        return result;
    }
    std::memcpy(result.text, message.data, static_cast<size_t>(message.length) + 1);
    result.length = message.length;
    return result;
}
