// The annotated copies: 8-bit BGR pictures encoded as PNG through libpng in
// memory (on the worker threads), then written out whole.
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

// Errors jump back to the setjmp in writeRows instead of printing; encodePng then gives its own
// reason, and warnings are dropped.
void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// Lives in encodePng's frame, so the row pointers outlive a longjmp out of writeRows.
struct PngWriteJob {
    std::string* out;
    const IplImage* image;
    std::vector<png_bytep> rows;
};

// Each chunk libpng emits is appended, so the whole PNG builds up in the caller's string.
void appendToString(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void nothingToFlush(png_structp) {}

bool writeRows(png_structp png, png_infop info, PngWriteJob* job) {
    // Any libpng error after this point lands here and returns false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, job->out, appendToString, nothingToFlush);
    png_set_compression_level(png, kCompressionLevel);
    png_set_IHDR(png, info, job->image->width, job->image->height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are BGR in memory; set after the header so libpng swaps them to the RGB that the header
    // declares.
    png_set_bgr(png);
    job->rows.resize(job->image->height);
    for (int y = 0; y < job->image->height; ++y) {
        // Rows start widthStep bytes apart, skipping any padding: width 10 with widthStep 32 puts
        // row 2 at byte 64.
        job->rows[y] = reinterpret_cast<png_bytep>(job->image->imageData + y * job->image->widthStep);
    }
    png_write_image(png, job->rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool encodePng(const IplImage* bgr, std::string* png, std::string* reason) {
    if (bgr->nChannels != 3 || bgr->depth != IPL_DEPTH_8U) {
        *reason = "not an 8-bit colour image";
        return false;
    }
    png->clear();
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    bool ok = false;
    if (info != nullptr) {
        PngWriteJob job{png, bgr, {}};
        ok = writeRows(writer, info, &job);
    }
    png_destroy_write_struct(&writer, &info);
    if (!ok) *reason = "could not encode the PNG";
    return ok;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* reason) {
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose may change errno, so the write's value is kept.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    *reason = std::strerror(written ? errno : writeErrno);
    // No partial file is left behind.
    std::remove(path.c_str());
    return false;
}
