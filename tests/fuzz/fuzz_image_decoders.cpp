// Feeds any bytes to each of kelvrane-read's own image decoders (PNG, JPEG,
// BMP, PNM, WebP). Whatever the bytes, a decoder returns; when it says it
// decoded an image, that image is 8-bit gray or BGR, within the tool's pixel
// limit, and every one of its pixels can be read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>

#include "read_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    using Decoder = Decoded (*)(const std::string&, cv::Mat*);
    for (const Decoder decode : {decodePng, decodeJpeg, decodeBmp, decodePnm, decodeWebp}) {
        cv::Mat image;
        if (decode(bytes, &image) != Decoded::Image) continue;
        if (image.empty() || (image.type() != CV_8UC1 && image.type() != CV_8UC3) ||
            !withinPixelLimit(image.rows, image.cols)) {
            std::abort();
        }
        volatile double sum = cv::sum(image)[0];
        (void)sum;
    }
    return 0;
}
