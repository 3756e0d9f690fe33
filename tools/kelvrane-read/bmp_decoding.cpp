// Uncompressed Windows bitmaps of 8 (palette), 24 and 32 bits per pixel,
// bottom-up or top-down; every other kind (1 and 4 bits, run-length
// compression, bit fields, OS/2 headers) goes to OpenCV.
#include <cstdint>
#include <cstring>

#include "read_tool.h"

namespace {

const size_t kFileHeaderBytes = 14;
const uint32_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER; later versions are longer
const uint32_t kUncompressed = 0;
const int kPaletteEntryBytes = 4;

// Little-endian reads: the bytes 0x36 0x00 0x00 0x00 give 54.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

}  // namespace

Decoded decodeBmp(const std::string& data, cv::Mat* image) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const size_t size = data.size();
    // The 54 bytes cover every header field read below, up to the palette count at offset 46.
    if (size < kFileHeaderBytes + kInfoHeaderBytes) return Decoded::Unsupported;
    const uint32_t pixelOffset = le32(bytes + 10);
    const uint32_t headerBytes = le32(bytes + 14);
    if (headerBytes < kInfoHeaderBytes) return Decoded::Unsupported;
    const int32_t width = static_cast<int32_t>(le32(bytes + 18));
    const int32_t signedHeight = static_cast<int32_t>(le32(bytes + 22));
    const uint32_t planes = le16(bytes + 26);
    const uint32_t bitsPerPixel = le16(bytes + 28);
    const uint32_t compression = le32(bytes + 30);
    uint32_t paletteSize = le32(bytes + 46);
    // A negative height marks top-down rows. INT32_MIN is refused because its negation does not
    // fit.
    if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN || planes != 1 ||
        compression != kUncompressed || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return Decoded::Unsupported;
    }
    const bool topDown = signedHeight < 0;
    const int height = topDown ? -signedHeight : signedHeight;

    // The palette follows the info header whatever that header's length, so longer, later headers
    // still decode.
    const uint8_t* palette = bytes + kFileHeaderBytes + headerBytes;
    if (bitsPerPixel == 8) {
        // A palette count of 0 means all 256 entries at 8 bits.
        if (paletteSize == 0) paletteSize = 256;
        if (paletteSize > 256) return Decoded::Unsupported;
        if (kFileHeaderBytes + headerBytes + paletteSize * kPaletteEntryBytes > size) return Decoded::Damaged;
    }
    // Rows pad to 4 bytes: 3 pixels at 24 bits are 9 bytes, rounded up to 12. The 64-bit products
    // keep huge widths and heights from wrapping before the size check.
    const uint64_t rowBytes = ((uint64_t(width) * bitsPerPixel + 31) / 32) * 4;
    // pixelOffset is checked first, so size - pixelOffset cannot wrap.
    if (pixelOffset > size || rowBytes * uint64_t(height) > size - pixelOffset) return Decoded::Damaged;

    if (!withinPixelLimit(height, width)) return Decoded::Damaged;
    image->create(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the last row first: with height 4, output row 0 comes from stored
        // row 3.
        const uint8_t* in = bytes + pixelOffset + rowBytes * uint64_t(topDown ? y : height - 1 - y);
        uint8_t* out = image->ptr(y);
        for (int x = 0; x < width; ++x, out += 3) {
            if (bitsPerPixel == 8) {
                if (in[x] >= paletteSize) return Decoded::Unsupported;  // OpenCV's way, then
                // Palette entries and pixels are stored blue, green, red, which is OpenCV's order,
                // so three bytes copy straight across. The fourth byte of each entry and of each
                // 32-bit pixel is dropped.
                std::memcpy(out, palette + in[x] * kPaletteEntryBytes, 3);
            } else {
                std::memcpy(out, in + size_t(x) * (bitsPerPixel / 8), 3);
            }
        }
    }
    return Decoded::Image;
}
