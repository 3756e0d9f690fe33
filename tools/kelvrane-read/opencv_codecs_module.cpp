// The one piece of kelvrane-read that links OpenCV's image codecs. It is a
// module loaded only when a file needs it (TIFF, JPEG 2000, Sun raster,
// Radiance HDR, PFM, PAM and the rarer kinds of BMP, PNM and JPEG): those
// codecs and the libraries they pull in would otherwise cost every run of
// the tool its start-up time.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "opencv_codecs_module.h"

namespace {

void setReason(const std::string& message, char* reason, size_t reasonBytes) {
    std::strncpy(reason, message.c_str(), reasonBytes - 1);
    reason[reasonBytes - 1] = '\0';
}

}  // namespace

extern "C" int kelvraneOpenCvDecode(const char* path, const unsigned char* data, size_t size,
                                    PixelSink sink, void* context, char* reason, size_t reasonBytes) {
    try {
        // OpenCV's own warnings would mix with the tool's one-line messages.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        cv::Mat image;
        if (path != nullptr && path[0] != '\0') {
            image = cv::imread(path, cv::IMREAD_COLOR);
        } else {
            image = cv::imdecode(cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data)),
                                 cv::IMREAD_COLOR);
        }
        if (image.empty()) return kOpenCvDecodeFailed;
        size_t step = 0;
        unsigned char* out = sink(context, image.rows, image.cols, image.channels(), &step);
        if (out == nullptr) {
            setReason("out of memory", reason, reasonBytes);
            return kOpenCvDecodeError;
        }
        const size_t rowBytes = static_cast<size_t>(image.cols) * image.elemSize();
        for (int y = 0; y < image.rows; ++y) std::memcpy(out + step * y, image.ptr(y), rowBytes);
        return kOpenCvDecoded;
    } catch (const cv::Exception& e) {
        setReason("OpenCV could not decode it (" + e.err + ")", reason, reasonBytes);
    } catch (const std::bad_alloc&) {
        setReason("out of memory", reason, reasonBytes);
    }
    return kOpenCvDecodeError;
}
