// Feeds small gray images to dmReadSymbols and dmReadAllSymbols. Input layout:
//   byte 0      image width - 1 (1 ... 256 pixels)
//   byte 1      pass: 0 the threshold/zoom/sweep way's Otsu pass (45, -1), 1
//               its adaptive pass (46, 15), 2 the edge-fitting way with
//               function codewords (DM_FIT_FINDER | DM_FUNCTION_CODEWORDS, -1),
//               otherwise options = byte 1 & 63 (every option bit) with level
//               byte 2
//   byte 2      level for the other passes (odd, even and too small blocks alike)
//   the rest    pixels, row by row; the height is what fits (at most 256 rows)
// Whatever the image, a call returns 0 or -1, writes a count of 0 ... 10 on
// success, leaves results and count untouched on failure, and every
// reported text has a length within its field and a NUL after it;
// dmReadAllSymbols agrees on success, counts at least as many and writes
// no record past its caller's table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/core_c.h>

#include "reader/reader.h"

namespace {

constexpr size_t kHeaderBytes = 3;
constexpr int kMaxSide = 256;
constexpr int kUntouchedCount = -12345;
constexpr int kAllTable = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes + 1) return 0;
    const int width = data[0] + 1;
    int level = data[2];
    int options = data[1] & (31 | DM_FUNCTION_CODEWORDS);
    if (data[1] == 0) {
        options = 45;
        level = -1;
    } else if (data[1] == 1) {
        options = 46;
        level = 15;
    } else if (data[1] == 2) {
        options = DM_FIT_FINDER | DM_FUNCTION_CODEWORDS;
        level = -1;
    }
    const size_t pixels = size - kHeaderBytes;
    int height = static_cast<int>(pixels / width);
    if (height < 1) return 0;
    if (height > kMaxSide) height = kMaxSide;

    IplImage* image = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image->imageData + y * image->widthStep, data + kHeaderBytes + y * width, width);
    }

    DecodedSymbol results[DM_MAX_RESULTS];
    std::memset(results, 0x5A, sizeof(results));
    int count = kUntouchedCount;
    const int status = dmReadSymbols(image, results, &count, level, options);
    // The entry for every symbol, into a table smaller than what it may
    // find: never fewer symbols than the table of ten, never a record past
    // the table's end.
    DecodedSymbol all[kAllTable + 1];
    std::memset(all, 0x5A, sizeof(all));
    int allCount = kUntouchedCount;
    const int allStatus = dmReadAllSymbols(image, all, kAllTable, &allCount, level, options);
    cvReleaseImage(&image);
    if (allStatus != status) std::abort();
    if (status == 0 && allCount < count) std::abort();
    if (all[kAllTable].textLength != 0x5A5A5A5A) std::abort();
    for (int i = 0; status == 0 && i < std::min(allCount, kAllTable); ++i)
        if (all[i].textLength < 0 || all[i].textLength >= DM_TEXT_BYTES || all[i].text[all[i].textLength] != '\0')
            std::abort();

    if (status == 0) {
        if (count < 0 || count > DM_MAX_RESULTS) std::abort();
        for (int i = 0; i < count; ++i) {
            const DecodedSymbol& r = results[i];
            if (r.textLength < 0 || r.textLength >= DM_TEXT_BYTES || r.text[r.textLength] != '\0') std::abort();
            if (r.eciCount < 0 || r.eciCount > DM_MAX_ECI) std::abort();
        }
    } else {
        if (status != -1 || count != kUntouchedCount) std::abort();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(results);
        for (size_t i = 0; i < sizeof(results); ++i) {
            if (bytes[i] != 0x5A) std::abort();
        }
    }
    return 0;
}
