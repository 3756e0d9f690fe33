// Symbol decoding: a sampled module matrix through the ECC 200 stage into the
// next slot of the result table, with every byte and every function-codeword
// field of the message. The copy into a result record serves both ways of
// reading; the correction check is the threshold/zoom/sweep way's.
#include <cstring>

#include "ecc200/ecc200.h"
#include "reader_internal.h"

namespace {

// At most one corrected codeword per ten bytes of text.
constexpr double kMaxCorrectionsPerByte = static_cast<double>(0.1f);

static_assert(DM_TEXT_BYTES == ECC200_MESSAGE_BYTES, "a result holds every message");
static_assert(DM_MAX_ECI == ECC200_MAX_ECI, "a result holds every ECI designator");
static_assert(sizeof(EciDesignator) == sizeof(Ecc200Eci), "ECI designators copy as they are");

}  // namespace

void dmCopyMessage(const Ecc200Message& message, DecodedSymbol* slot) {
    std::memcpy(slot->text, message.data, static_cast<size_t>(message.length) + 1);
    slot->textLength = message.length;
    std::memcpy(slot->symbologyIdentifier, message.symbologyIdentifier, sizeof slot->symbologyIdentifier);
    slot->gs1 = message.gs1;
    slot->aim = message.aim;
    slot->readerProgramming = message.readerProgramming;
    slot->macro = message.macro;
    slot->appendPosition = message.appendPosition;
    slot->appendCount = message.appendCount;
    slot->appendFileId = message.appendFileId;
    slot->eciCount = message.eciCount;
    for (int i = 0; i < message.eciCount; ++i) {
        slot->eci[i].number = message.eci[i].number;
        slot->eci[i].position = message.eci[i].position;
    }
}

int dmDecodeSymbol(ReaderContext* context, int rows, int cols, const unsigned char* matrix) {
    const int32_t options = (context->options & DM_FUNCTION_CODEWORDS) ? ECC200_FUNCTION_CODEWORDS : 0;
    int32_t corrected = 0;
    const Ecc200Message message = dmDecodeEcc200Message(rows, cols, matrix, options, &corrected);
    if (message.status == ECC200_UNCORRECTABLE) return DM_SYMBOL_UNCORRECTABLE;
    if (message.status != ECC200_DECODED) return DM_SYMBOL_NOT_DECODED;
    if ((context->options & DM_CHECK_CORRECTIONS) && corrected > message.length * kMaxCorrectionsPerByte)
        return DM_SYMBOL_TOO_MANY_CORRECTIONS;
    if (context->resultCount >= DM_MAX_RESULTS) return DM_SYMBOL_NOT_DECODED;
    dmCopyMessage(message, &context->results[context->resultCount]);
    context->resultShapes[context->resultCount] = SymbolShape{rows, cols};
    ++context->resultCount;
    return DM_SYMBOL_DECODED;
}
