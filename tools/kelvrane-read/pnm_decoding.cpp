// Binary PGM (P5) and PPM (P6) with 8-bit samples (maxval 255), the kinds
// cameras and converters write; ASCII, bitmap, 16-bit and other maxvals go
// to OpenCV.
#include <cstring>

#include "read_tool.h"

namespace {

// Only this maxval is read here; any other is Unsupported and goes elsewhere.
const int kMaxValue = 255;
const char kBlanks[] = " \t\r\n\v\f";

// strchr also matches the terminating NUL, so '\0' must be ruled out by hand.
bool isBlank(char c) { return c != '\0' && std::strchr(kBlanks, c) != nullptr; }

// The next decimal number after blanks and comments; -1 when there is none.
long long nextNumber(const std::string& data, size_t* pos) {
    // Blanks and '#' comments to the end of the line may alternate any number of times before a
    // number.
    for (;;) {
        while (*pos < data.size() && isBlank(data[*pos])) ++*pos;
        if (*pos < data.size() && data[*pos] == '#') {
            while (*pos < data.size() && data[*pos] != '\n') ++*pos;
            continue;
        }
        break;
    }
    // No digit here: -1 with pos left at the offending byte.
    if (*pos >= data.size() || data[*pos] < '0' || data[*pos] > '9') return -1;
    long long value = 0;
    while (*pos < data.size() && data[*pos] >= '0' && data[*pos] <= '9') {
        // Past 2^40 the next digit is refused, so value * 10 cannot overflow.
        if (value > (1LL << 40)) return -1;
        value = value * 10 + (data[(*pos)++] - '0');
    }
    return value;
}

}  // namespace

Decoded decodePnm(const std::string& data, cv::Mat* image) {
    // Only the magic is checked first, so other formats come back Unsupported rather than Damaged.
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return Decoded::Unsupported;
    const bool colour = data[1] == '6';
    size_t pos = 2;
    const long long width = nextNumber(data, &pos);
    const long long height = nextNumber(data, &pos);
    const long long maxValue = nextNumber(data, &pos);
    if (width <= 0 || height <= 0 || maxValue < 0) return Decoded::Damaged;
    if (!withinPixelLimit(height, width)) return Decoded::Damaged;
    // A maxval of 0 passes the check above and is turned away here.
    if (maxValue != kMaxValue) return Decoded::Unsupported;
    // The header must end in one blank; a second one would be read as a sample.
    if (pos >= data.size() || !isBlank(data[pos])) return Decoded::Damaged;
    ++pos;  // exactly one blank before the samples
    const int channels = colour ? 3 : 1;
    const unsigned long long needed =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * channels;
    // A 4 x 2 P6 needs 24 bytes after the header; extra bytes at the end are ignored.
    if (needed > data.size() - pos) return Decoded::Damaged;

    image->create(static_cast<int>(height), static_cast<int>(width), colour ? CV_8UC3 : CV_8UC1);
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    for (int y = 0; y < image->rows; ++y) {
        const char* in = data.data() + pos + rowBytes * y;
        uint8_t* out = image->ptr(y);
        if (!colour) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        for (long long x = 0; x < width; ++x) {  // RGB in the file
            // Red and blue change places per pixel to give BGR.
            out[3 * x] = static_cast<uint8_t>(in[3 * x + 2]);
            out[3 * x + 1] = static_cast<uint8_t>(in[3 * x + 1]);
            out[3 * x + 2] = static_cast<uint8_t>(in[3 * x]);
        }
    }
    return Decoded::Image;
}
