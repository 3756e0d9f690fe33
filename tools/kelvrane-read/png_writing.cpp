// The annotated copies, written as 8-bit BGR PNG through libpng.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "read_tool.h"

namespace {

// Speed over size: the copies are for looking at.
const int kCompressionLevel = Z_BEST_SPEED;

void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

struct PngWriteJob {
    FILE* file;
    const IplImage* image;
    std::vector<png_bytep> rows;
};

bool writeRows(png_structp png, png_infop info, PngWriteJob* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, job->file);
    png_set_compression_level(png, kCompressionLevel);
    png_set_IHDR(png, info, job->image->width, job->image->height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    job->rows.resize(job->image->height);
    for (int y = 0; y < job->image->height; ++y) {
        job->rows[y] = reinterpret_cast<png_bytep>(job->image->imageData + y * job->image->widthStep);
    }
    png_write_image(png, job->rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool writePng(const std::string& path, const IplImage* bgr, std::string* reason) {
    if (bgr->nChannels != 3 || bgr->depth != IPL_DEPTH_8U) {
        *reason = "not an 8-bit colour image";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info != nullptr) {
        PngWriteJob job{file, bgr, {}};
        ok = writeRows(png, info, &job);
    }
    png_destroy_write_struct(&png, &info);
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        *reason = std::string("could not write the PNG: ") + std::strerror(closed ? savedErrno : errno);
        std::remove(path.c_str());
        return false;
    }
    return true;
}
