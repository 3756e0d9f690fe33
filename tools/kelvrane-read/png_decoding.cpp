// PNG through libpng, with the transforms that give OpenCV's IMREAD_COLOR
// pixels: 16-bit samples cut to their high byte, alpha dropped (not
// composed), palettes and small gray depths expanded, colour as BGR.
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "read_tool.h"

namespace {

struct MemoryReader {
    const std::string* data;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > reader->data->size() - reader->position) png_error(png, "truncated");
    std::memcpy(out, reader->data->data() + reader->position, n);
    reader->position += n;
}

// libpng prints its complaints unless told otherwise; the tool says in its
// own words what went wrong.
void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// What survives a longjmp out of libpng: everything lives in the caller.
struct PngJob {
    MemoryReader reader;
    cv::Mat* image;
    std::vector<png_bytep> rows;
};

// Runs libpng; false when it gave up on the data. No object with a
// destructor lives in this frame, so the longjmp skips nothing.
bool readPng(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &job->reader, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    if (!withinPixelLimit(height, width)) return false;
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colourType & PNG_COLOR_MASK_COLOR) png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 1 && channels != 3) png_error(png, "unexpected channels");
    job->image->create(static_cast<int>(height), static_cast<int>(width), channels == 1 ? CV_8UC1 : CV_8UC3);
    job->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) job->rows[y] = job->image->ptr(static_cast<int>(y));
    png_read_image(png, job->rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

Decoded decodePng(const std::string& data, cv::Mat* image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (png == nullptr) throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    // Our own limit is checked before decoding; libpng's default (a million
    // pixels a side) must not refuse what OpenCV reads.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    PngJob job{{&data, 0}, image, {}};
    const bool ok = readPng(png, info, &job);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok ? Decoded::Image : Decoded::Damaged;
}
