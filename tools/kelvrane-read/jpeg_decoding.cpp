// JPEG through libjpeg-turbo, as OpenCV's IMREAD_COLOR gives it: colour as
// BGR, gray as gray, and the picture turned as its EXIF orientation says.
// CMYK and YCCK files go to OpenCV, which has its own conversion.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "read_tool.h"

namespace {

const unsigned kExifMarker = JPEG_APP0 + 1;
const unsigned kMarkerBytes = 0xffff;
const char kExifSignature[] = "Exif\0\0";  // 6 bytes with the NUL pair
const uint16_t kOrientationTag = 0x0112;
const uint16_t kShortType = 3;

struct QuietErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void jumpOnError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<QuietErrors*>(cinfo->err)->jump, 1);
}
// Warnings (a file that ends early, say) are not errors: libjpeg fills in
// what is missing, as it does for OpenCV.
void quietMessage(j_common_ptr) {}

struct JpegJob {
    const std::string* data;
    cv::Mat* image;
    int orientation;  // EXIF value 1..8; 1 when there is none
    bool unsupported;
};

uint32_t read16(const uint8_t* p, bool little) {
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | p[1];
}
uint32_t read32(const uint8_t* p, bool little) {
    return little ? read16(p, true) | read16(p + 2, true) << 16 : read16(p, false) << 16 | read16(p + 2, false);
}

// The orientation tag of IFD0 in an APP1 Exif segment, or 1.
int exifOrientation(const uint8_t* segment, size_t size) {
    if (size < 6 + 8 || std::memcmp(segment, kExifSignature, 6) != 0) return 1;
    const uint8_t* tiff = segment + 6;
    const size_t n = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const uint32_t ifd = read32(tiff + 4, little);
    if (ifd > n || n - ifd < 2) return 1;
    const uint32_t entries = read16(tiff + ifd, little);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + size_t(12) * i;
        if (at + 12 > n) return 1;
        if (read16(tiff + at, little) == kOrientationTag && read16(tiff + at + 2, little) == kShortType) {
            const int value = static_cast<int>(read16(tiff + at + 8, little));
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// The steps OpenCV takes for each orientation: flips about the vertical
// (1), horizontal (0) or both axes (-1), after a transpose for 5 to 8.
void applyOrientation(int orientation, cv::Mat* image) {
    if (orientation <= 1) return;
    cv::Mat turned;
    if (orientation >= 5) {
        cv::transpose(*image, turned);
        *image = turned;
    }
    switch (orientation) {
        case 2: case 6: cv::flip(*image, turned, 1); break;
        case 3: case 7: cv::flip(*image, turned, -1); break;
        case 4: case 8: cv::flip(*image, turned, 0); break;
        default: return;  // 5: the transpose alone
    }
    *image = turned;
}

// Runs libjpeg; false when it gave up. Nothing with a destructor lives here.
bool readJpeg(jpeg_decompress_struct* cinfo, QuietErrors* errors, JpegJob* job) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(job->data->data()),
                 static_cast<unsigned long>(job->data->size()));
    jpeg_save_markers(cinfo, kExifMarker, kMarkerBytes);
    jpeg_read_header(cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker == kExifMarker) {
            job->orientation = exifOrientation(m->data, m->data_length);
            break;
        }
    }
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        job->unsupported = true;
        return false;
    }
    const bool gray = cinfo->num_components == 1;
    cinfo->out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (!withinPixelLimit(cinfo->image_height, cinfo->image_width)) return false;
    jpeg_start_decompress(cinfo);
    job->image->create(static_cast<int>(cinfo->output_height), static_cast<int>(cinfo->output_width),
                       gray ? CV_8UC1 : CV_8UC3);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = job->image->ptr(static_cast<int>(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

Decoded decodeJpeg(const std::string& data, cv::Mat* image) {
    jpeg_decompress_struct cinfo{};
    QuietErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnError;
    errors.manager.output_message = quietMessage;
    JpegJob job{&data, image, 1, false};
    const bool ok = readJpeg(&cinfo, &errors, &job);
    jpeg_destroy_decompress(&cinfo);
    if (job.unsupported) return Decoded::Unsupported;
    if (!ok) return Decoded::Damaged;
    applyOrientation(job.orientation, image);
    return Decoded::Image;
}
