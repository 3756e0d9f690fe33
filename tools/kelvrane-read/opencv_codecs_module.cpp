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

extern "C" int kelvraneOpenCvDecode(const char* path, const unsigned char* data, size_t size,
                                    cv::Mat* image, char* reason, size_t reasonBytes) {
    try {
        // OpenCV's own warnings would mix with the tool's one-line messages.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        if (path != nullptr && path[0] != '\0') {
            *image = cv::imread(path, cv::IMREAD_COLOR);
        } else {
            *image = cv::imdecode(cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data)),
                                  cv::IMREAD_COLOR);
        }
        return image->empty() ? kOpenCvDecodeFailed : kOpenCvDecoded;
    } catch (const cv::Exception& e) {
        const std::string message = "OpenCV could not decode it (" + e.err + ")";
        std::strncpy(reason, message.c_str(), reasonBytes - 1);
        reason[reasonBytes - 1] = '\0';
    } catch (const std::bad_alloc&) {
        std::strncpy(reason, "out of memory", reasonBytes - 1);
        reason[reasonBytes - 1] = '\0';
    }
    return kOpenCvDecodeError;
}
