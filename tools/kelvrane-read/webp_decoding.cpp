// WebP through libwebp, colour as BGR with any alpha dropped, as OpenCV's
// IMREAD_COLOR gives it.
#include <cstdint>

#include <webp/decode.h>

#include "read_tool.h"

Decoded decodeWebp(const std::string& data, cv::Mat* image) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, data.size(), &features) != VP8_STATUS_OK) return Decoded::Damaged;
    // Animated files go to OpenCV's codecs instead of counting as damaged.
    if (features.has_animation) return Decoded::Unsupported;
    if (features.width <= 0 || features.height <= 0) return Decoded::Damaged;
    // Checked before create, so a header that claims huge dimensions is refused before anything is
    // allocated.
    if (!withinPixelLimit(features.height, features.width)) return Decoded::Damaged;
    image->create(features.height, features.width, CV_8UC3);
    // Decodes straight into the Mat's buffer, three bytes per pixel, with the Mat's step as the
    // row stride. A null return means libwebp rejected the data.
    if (WebPDecodeBGRInto(bytes, data.size(), image->data, image->total() * 3,
                          static_cast<int>(image->step)) == nullptr) {
        return Decoded::Damaged;
    }
    return Decoded::Image;
}
