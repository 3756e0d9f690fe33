// Feeds any bytes to dmGs1HumanReadable as GS1 data. Input layout:
//   byte 0      room for the text: 0 the documented 2 x length + 1 (always
//               enough), otherwise that many bytes
//   the rest    the data
// Whatever the data, the call names its status, writes nothing past the
// room it was given, ends the text with a NUL, and on failure leaves the
// text empty with an error offset inside the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reader/reader.h"

namespace {

constexpr unsigned char kCanary = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    const int32_t length = static_cast<int32_t>(size - 1);
    const int32_t room = bytes[0] == 0 ? 2 * length + 1 : bytes[0];
    std::vector<char> out(static_cast<size_t>(room) + 1, static_cast<char>(kCanary));
    int32_t errorOffset = -1;
    const int32_t status = dmGs1HumanReadable(data, length, out.data(), room, &errorOffset);

    if (std::strcmp(dmGs1StatusName(status), "unknown status") == 0) std::abort();
    if (static_cast<unsigned char>(out[room]) != kCanary) std::abort();
    if (std::memchr(out.data(), '\0', static_cast<size_t>(room)) == nullptr) std::abort();
    if (status == GS1_SPLIT) {
        if (errorOffset != -1 || out[0] != '(') std::abort();
    } else {
        if (out[0] != '\0') std::abort();
        if (status != GS1_NO_ROOM && (errorOffset < 0 || errorOffset > length)) std::abort();
    }
    if (bytes[0] == 0 && status == GS1_NO_ROOM) std::abort();
    return 0;
}
