// Result records: a decoded message, every byte and every function-codeword
// field of it, copied into the record both ways of reading report.
#include <cstring>

#include "ecc200/ecc200.h"
#include "reader/reader_internal.h"

// The asserts keep each copy below within its destination: a message of any length and each ECI
// entry fit, so dmCopyMessage checks no bounds itself.
static_assert(DM_TEXT_BYTES == ECC200_MESSAGE_BYTES, "a result holds every message");
static_assert(DM_MAX_ECI == ECC200_MAX_ECI, "a result holds every ECI designator");
static_assert(sizeof(EciDesignator) == sizeof(Ecc200Eci), "ECI designators copy as they are");

void dmCopyMessage(const Ecc200Message& message, DecodedSymbol* slot) {
    // Copies one byte past the length, the byte that ends the message, so text also reads as a C
    // string while textLength counts only message bytes.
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
    // Only the first eciCount entries are written; later entries keep whatever the slot already
    // held.
    for (int i = 0; i < message.eciCount; ++i) {
        slot->eci[i].number = message.eci[i].number;
        slot->eci[i].position = message.eci[i].position;
    }
}
