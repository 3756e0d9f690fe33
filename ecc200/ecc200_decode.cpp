// The ECC 200 stage: size lookup, region extraction, codeword placement,
// Reed-Solomon correction per block, and text decoding, in that order.
#include <algorithm>
#include <cstring>

#include "ecc200/ecc200_internal.h"

namespace {

constexpr int kSymbolBits = 8;
constexpr int kFieldLength = 255;
static_assert(kMaxBlocks == ECC200_MAX_BLOCKS, "the public block count bounds the internal one");

// One block corrected in place: the number of wrong codewords found besides
// the erasures, kRsUncorrectable or kRsNoMemory. With `erased` (per
// codeword, the bits of its modules that could not be read) the codewords
// with the most unreadable bits are erasures, as many as the block has check
// codewords; an erasure whose value came out against one of its readable
// bits counts as a wrong codeword, the readable bits of the others in
// *knownBits (each such bit halves the chance that a random word agrees).
int correctBlock(CodewordBuffer* block, int rootCount, const CodewordBuffer* erased = nullptr,
                 int32_t* erasureCount = nullptr, int32_t* knownBits = nullptr) {
    ReedSolomonCodec* codec = dmRsCreate(kSymbolBits, rootCount, kFieldLength - block->length);
    if (!codec) return kRsNoMemory;  // the table's parameters are valid: only memory is missing
    int result = 0;
    if (erased) {
        int positions[kFieldLength];
        unsigned char received[kFieldLength];
        int count = 0;
        for (int j = 0; j < block->length && j < erased->length; ++j)
            if (erased->codewords[j] != 0) positions[count++] = j;
        const auto unreadableBits = [&](int j) {
            int bits = 0;
            for (unsigned v = erased->codewords[j]; v != 0; v &= v - 1) ++bits;
            return bits;
        };
        std::stable_sort(positions, positions + count,
                         [&](int a, int b) { return unreadableBits(a) > unreadableBits(b); });
        count = std::min(count, rootCount);
        std::memcpy(received, block->codewords, static_cast<size_t>(block->length));
        int errors = 0;
        result = dmRsDecodeErasures(codec, block->codewords, positions, count, &errors);
        *erasureCount = count;
        *knownBits = 0;
        if (result >= 0) {
            for (int k = 0; k < count; ++k) {
                const int j = positions[k];
                const unsigned readable = ~static_cast<unsigned>(erased->codewords[j]) & 0xFFu;
                if ((block->codewords[j] ^ received[j]) & readable) {
                    ++errors;
                } else {
                    *knownBits += 8 - unreadableBits(j);
                }
            }
            result = errors;
        }
    } else {
        result = dmRsDecode(codec, block->codewords);
    }
    dmRsRelease(codec);
    return result;
}

// Splits the stream in one layout and corrects every block in order. Returns
// ECC200_DECODED with each block's corrections in perBlock (and, with an
// erasure stream, each block's erasures in erasuresPerBlock), or the status
// of the first failure; *failedAt is the block that could not be corrected.
Ecc200Status splitAndCorrect(const SymbolSizeEntry& entry, const CodewordBuffer& stream, BlockLayout layout,
                             CodewordBuffer* blocks[kMaxBlocks], int32_t perBlock[kMaxBlocks], int* failedAt,
                             const CodewordBuffer* erasedStream = nullptr,
                             int32_t erasuresPerBlock[kMaxBlocks] = nullptr, int32_t knownPerBlock[kMaxBlocks] = nullptr) {
    Ecc200Status status = dmSplitBlocks(stream, entry, layout, blocks);
    if (status != ECC200_DECODED) return status;
    CodewordBuffer* erased[kMaxBlocks] = {};
    if (erasedStream) {
        status = dmSplitBlocks(*erasedStream, entry, layout, erased);
        if (status != ECC200_DECODED) return status;
    }
    const int rootCount = entry.eccCodewords / entry.blocks;
    for (int i = 0; i < entry.blocks && status == ECC200_DECODED; ++i) {
        const int result = erasedStream ? correctBlock(blocks[i], rootCount, erased[i], &erasuresPerBlock[i],
                                                       &knownPerBlock[i])
                                        : correctBlock(blocks[i], rootCount);
        if (result == kRsNoMemory) {
            status = ECC200_NO_MEMORY_BLOCKS;
        } else if (result < 0) {
            *failedAt = i;
            status = ECC200_UNCORRECTABLE;
        } else {
            perBlock[i] = result;
        }
    }
    if (erasedStream) dmReleaseBlocks(entry, erased);
    return status;
}

// The standard layout first. The other one only turns a refusal into a read
// when every one of its blocks corrects and it corrects fewer codewords than
// the standard layout has wrong at the least (each block's corrections, and
// one more than it can correct for a block that failed). Data codewords lie
// alike in both layouts, so the other layout can only change the text by
// correcting them; a standard symbol whose data repeat in step with the
// interleave, damaged past one block's reach, would otherwise be "corrected"
// into other data. The standard blocks after the failed one are corrected
// only as far as it takes to tell. On success blocks and perBlock hold the
// layout that was read.
Ecc200Status correctEitherLayout(const SymbolSizeEntry& entry, const CodewordBuffer& stream,
                                 CodewordBuffer* blocks[kMaxBlocks], int32_t perBlock[kMaxBlocks]) {
    int failedAt = 0;
    Ecc200Status status = splitAndCorrect(entry, stream, BlockLayout::Interleaved, blocks, perBlock, &failedAt);
    if (status != ECC200_UNCORRECTABLE || !dmLayoutsDiffer(entry)) return status;
    CodewordBuffer* other[kMaxBlocks] = {};
    int32_t otherPerBlock[kMaxBlocks] = {};
    int otherFailedAt = 0;
    status = splitAndCorrect(entry, stream, BlockLayout::EccFromBlockZero, other, otherPerBlock, &otherFailedAt);
    if (status == ECC200_DECODED) {
        const int rootCount = entry.eccCodewords / entry.blocks;
        const int beyondReach = rootCount / 2 + 1;
        int otherWrong = 0;
        for (int i = 0; i < entry.blocks; ++i) otherWrong += otherPerBlock[i];
        int standardWrong = beyondReach;
        for (int i = 0; i < failedAt; ++i) standardWrong += perBlock[i];
        for (int i = failedAt + 1; i < entry.blocks && standardWrong <= otherWrong; ++i) {
            const int result = correctBlock(blocks[i], rootCount);
            if (result == kRsNoMemory) {
                status = ECC200_NO_MEMORY_BLOCKS;
                break;
            }
            standardWrong += result < 0 ? beyondReach : result;
        }
        if (status == ECC200_DECODED && standardWrong > otherWrong) {
            for (int i = 0; i < entry.blocks; ++i) {
                std::swap(blocks[i], other[i]);
                perBlock[i] = otherPerBlock[i];
            }
        } else if (status == ECC200_DECODED) {
            status = ECC200_UNCORRECTABLE;
        }
    }
    dmReleaseBlocks(entry, other);
    return status;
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
// block has been corrected, whatever the text stage says after that. With
// an erasure mapping (modules that could not be read, as 1) the codewords
// that hold any of them are erasures, counted per block in
// erasuresPerBlock; only the standard layout is read then, since the other
// one's guard weighs corrections alone.
Ecc200Status decodeMapping(const SymbolSizeEntry& entry, MappingMatrix* mapping, int32_t options,
                           Ecc200Message& message, int32_t perBlock[kMaxBlocks], bool* corrected,
                           MappingMatrix* erasedMapping, int32_t erasuresPerBlock[kMaxBlocks],
                           int32_t knownPerBlock[kMaxBlocks]) {
    CodewordBuffer* stream = dmCreateCodewordBuffer(entry.dataCodewords + entry.eccCodewords);
    if (!stream) return ECC200_NO_MEMORY_CODEWORDS;
    CodewordBuffer* data = dmCreateCodewordBuffer(entry.dataCodewords);
    if (!data) {
        dmReleaseCodewordBuffer(stream);
        return ECC200_NO_MEMORY_BLOCKS;
    }
    CodewordBuffer* erasedStream = nullptr;
    if (erasedMapping) {
        erasedStream = dmCreateCodewordBuffer(entry.dataCodewords + entry.eccCodewords);
        if (!erasedStream) {
            dmReleaseCodewordBuffer(data);
            dmReleaseCodewordBuffer(stream);
            return ECC200_NO_MEMORY_CODEWORDS;
        }
    }
    Ecc200Status status = ECC200_DECODED;
    CodewordBuffer* blocks[kMaxBlocks] = {};
    if (dmReadCodewords(mapping, stream, kReadingShapeOps) != stream->capacity ||
        (erasedStream && dmReadCodewords(erasedMapping, erasedStream, kReadingShapeOps) != erasedStream->capacity)) {
        status = ECC200_NO_MEMORY_CODEWORDS;  // the visited mask was missing
    } else if (erasedStream) {
        int failedAt = 0;
        status = splitAndCorrect(entry, *stream, BlockLayout::Interleaved, blocks, perBlock, &failedAt, erasedStream,
                                 erasuresPerBlock, knownPerBlock);
    } else {
        status = correctEitherLayout(entry, *stream, blocks, perBlock);
    }
    dmReleaseCodewordBuffer(erasedStream);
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
    return dmDecodeEcc200Erasures(rows, cols, matrix, nullptr, options, correctedOut);
}

Ecc200Message dmDecodeEcc200Erasures(int32_t rows, int32_t cols, const unsigned char* matrix,
                                     const unsigned char* erased, int32_t options, int32_t* correctedOut) {
    Ecc200Message message;
    std::memset(&message, 0, sizeof message);
    message.status = ECC200_DECODED;

    const SymbolSizeEntry* size = dmSymbolSizeEntry(rows, cols, options);
    if (!size || !matrix) {  // no matrix is as undecodable as a wrong size
        message.status = ECC200_UNKNOWN_SIZE;
        return message;
    }
    const SymbolSizeEntry& entry = *size;
    MappingMatrix* mapping = dmExtractRegions(entry, matrix, cols);
    if (!mapping) {
        message.status = ECC200_NO_MEMORY_CODEWORDS;
        return message;
    }
    MappingMatrix* erasedMapping = nullptr;
    if (erased) {
        erasedMapping = dmExtractRegions(entry, erased, cols);
        if (!erasedMapping) {
            dmReleaseMappingMatrix(mapping);
            message.status = ECC200_NO_MEMORY_CODEWORDS;
            return message;
        }
    }
    int32_t perBlock[kMaxBlocks] = {};
    int32_t erasuresPerBlock[kMaxBlocks] = {};
    int32_t knownPerBlock[kMaxBlocks] = {};
    bool corrected = false;
    const Ecc200Status status = decodeMapping(entry, mapping, options, message, perBlock, &corrected, erasedMapping,
                                              erasuresPerBlock, knownPerBlock);
    dmReleaseMappingMatrix(mapping);
    dmReleaseMappingMatrix(erasedMapping);
    if (status != ECC200_DECODED) {
        // Function codewords read before the failure say nothing.
        std::memset(&message, 0, sizeof message);
    }
    message.status = status;
    if (corrected) {
        message.blockCount = entry.blocks;
        std::copy(perBlock, perBlock + entry.blocks, message.blockCorrections);
        std::copy(erasuresPerBlock, erasuresPerBlock + entry.blocks, message.blockErasures);
        std::copy(knownPerBlock, knownPerBlock + entry.blocks, message.blockErasedBitsRead);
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
