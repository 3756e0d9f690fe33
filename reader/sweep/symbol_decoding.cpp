// Symbol decoding: a sampled module matrix through the ECC 200 stage into the
// next slot of the result table, with every byte and every function-codeword
// field of the message, unless the correction check refuses it.
#include <cstring>

#include "ecc200/ecc200.h"
#include "reader/sweep/sweep_internal.h"

namespace {

// At most one corrected codeword per ten bytes of text.
constexpr double kMaxCorrectionsPerByte = static_cast<double>(0.1f);

}  // namespace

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
    context->resultShapes[context->resultCount] = SymbolShape{rows, cols, 0};
    ++context->resultCount;
    return DM_SYMBOL_DECODED;
}
