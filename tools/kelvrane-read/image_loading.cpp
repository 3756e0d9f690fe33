// Image files are read whole into memory, their header is checked, and the
// format's decoder turns them into pixels:
//   read the file (or standard input) -> check the header's size claim ->
//   decode (our own decoders, else OpenCV's codecs) -> gray and colour copies
//
// OpenCV allocates the whole picture from the dimensions in a file's header
// before it decodes a single pixel, and it accepts up to 2^30 pixels. A file of
// a few kilobytes can thus claim gigabytes. For the formats below the header
// is read here first, so that such a file is refused before anything is
// allocated; other formats fall back to the limit checked after decoding.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "read_tool.h"

const char kPathStandardInput[] = "-";

namespace {

const size_t kHeadBytes = 4096;  // room for long PNM comments
const size_t kReadChunk = 1 << 16;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Markers of a JPEG's frame header (SOF0..SOF15 without DHT, JPG and DAC).
bool isJpegFrameMarker(int marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Copies up to n bytes at offset; returns how many there were.
size_t readAt(const std::string& data, uint64_t offset, uint8_t* out, size_t n) {
    if (offset >= data.size()) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, data.size() - offset));
    std::memcpy(out, data.data() + offset, count);
    return count;
}

uint32_t bigEndian16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t bigEndian32(const uint8_t* p) { return (bigEndian16(p) << 16) | bigEndian16(p + 2); }
uint32_t littleEndian16(const uint8_t* p) { return (uint32_t(p[1]) << 8) | p[0]; }
uint32_t littleEndian32(const uint8_t* p) { return (littleEndian16(p + 2) << 16) | littleEndian16(p); }

struct HeaderInfo {
    std::string format;  // "" when unknown
    bool sized = false;  // width and height known
    uint64_t width = 0;
    uint64_t height = 0;
};

void setSize(HeaderInfo* info, uint64_t width, uint64_t height) {
    info->sized = true;
    info->width = width;
    info->height = height;
}

// Walks the JPEG segments up to the frame header.
void jpegSize(const std::string& data, HeaderInfo* info) {
    uint64_t offset = 2;
    for (int segments = 0; segments < 10000; ++segments) {
        uint8_t b[9];
        if (readAt(data, offset, b, 2) < 2 || b[0] != 0xff) return;
        const int marker = b[1];
        if (marker == 0xff) {  // fill byte
            offset += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {  // no length field
            offset += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) return;  // end or scan before any frame
        if (readAt(data, offset + 2, b, 7) < 2) return;
        const uint32_t length = bigEndian16(b);
        if (isJpegFrameMarker(marker)) {
            if (length >= 7) setSize(info, bigEndian16(b + 5), bigEndian16(b + 3));
            return;
        }
        if (length < 2) return;
        offset += 2 + length;
    }
}

void tiffSize(const std::string& data, bool little, HeaderInfo* info) {
    auto u16 = [little](const uint8_t* p) { return little ? littleEndian16(p) : bigEndian16(p); };
    auto u32 = [little](const uint8_t* p) { return little ? littleEndian32(p) : bigEndian32(p); };
    uint8_t b[12];
    if (readAt(data, 4, b, 4) < 4) return;
    const uint64_t ifd = u32(b);
    if (readAt(data, ifd, b, 2) < 2) return;
    const uint32_t entries = u16(b);
    uint64_t width = 0, height = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        if (readAt(data, ifd + 2 + 12ull * i, b, 12) < 12) return;
        const uint32_t tag = u16(b);
        const uint32_t type = u16(b + 2);
        const uint64_t value = type == 3 ? u16(b + 8) : u32(b + 8);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    if (width > 0 && height > 0) setSize(info, width, height);
}

// PNM: magic, then width and height as decimal numbers between blanks and
// comments.
void pnmSize(const uint8_t* head, size_t n, HeaderInfo* info) {
    uint64_t values[2];
    size_t pos = 2;
    for (uint64_t& value : values) {
        for (;;) {
            while (pos < n && std::strchr(" \t\r\n\v\f", head[pos]) && head[pos]) ++pos;
            if (pos < n && head[pos] == '#') {
                while (pos < n && head[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        if (pos >= n || head[pos] < '0' || head[pos] > '9') return;
        value = 0;
        while (pos < n && head[pos] >= '0' && head[pos] <= '9' && value < (1ull << 40)) {
            value = value * 10 + (head[pos++] - '0');
        }
    }
    setSize(info, values[0], values[1]);
}

void webpSize(const uint8_t* head, size_t n, HeaderInfo* info) {
    if (n < 30) return;
    if (std::memcmp(head + 12, "VP8 ", 4) == 0 && head[23] == 0x9d && head[24] == 0x01 &&
        head[25] == 0x2a) {
        setSize(info, littleEndian16(head + 26) & 0x3fff, littleEndian16(head + 28) & 0x3fff);
    } else if (std::memcmp(head + 12, "VP8L", 4) == 0 && head[20] == 0x2f) {
        const uint32_t bits = littleEndian32(head + 21);
        setSize(info, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    } else if (std::memcmp(head + 12, "VP8X", 4) == 0) {
        const uint32_t w = head[24] | (head[25] << 8) | (head[26] << 16);
        const uint32_t h = head[27] | (head[28] << 8) | (head[29] << 16);
        setSize(info, uint64_t(w) + 1, uint64_t(h) + 1);
    }
}

HeaderInfo readHeader(const std::string& data) {
    HeaderInfo info;
    uint8_t head[kHeadBytes] = {};
    const size_t n = readAt(data, 0, head, kHeadBytes);
    if (n >= 8 && std::memcmp(head, kPngSignature, 8) == 0) {
        info.format = "PNG";
        if (n >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
            setSize(&info, bigEndian32(head + 16), bigEndian32(head + 20));
        }
    } else if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
        info.format = "JPEG";
        jpegSize(data, &info);
    } else if (n >= 2 && head[0] == 'B' && head[1] == 'M') {
        info.format = "BMP";
        if (n >= 26) {
            if (littleEndian32(head + 14) == 12) {
                setSize(&info, littleEndian16(head + 18), littleEndian16(head + 20));
            } else {
                const int32_t w = static_cast<int32_t>(littleEndian32(head + 18));
                const int32_t h = static_cast<int32_t>(littleEndian32(head + 22));
                setSize(&info, w < 0 ? -int64_t(w) : w, h < 0 ? -int64_t(h) : h);
            }
        }
    } else if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        info.format = "PNM";
        pnmSize(head, n, &info);
    } else if (n >= 8 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
        info.format = "TIFF";
        tiffSize(data, head[0] == 'I', &info);
    } else if (n >= 16 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        info.format = "WebP";
        webpSize(head, n, &info);
    }
    return info;
}

std::string describeSize(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels, at most " +
           std::to_string(kMaxImagePixels);
}

// Appends up to limit bytes of fd to *data (all of it when limit is 0);
// false with errno set on a read error.
bool readInto(int fd, size_t limit, std::string* data) {
    char buffer[kReadChunk];
    for (size_t got = 0; limit == 0 || got < limit;) {
        const size_t want = limit == 0 ? sizeof buffer : std::min(sizeof buffer, limit - got);
        const ssize_t n = read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        data->append(buffer, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    return true;
}

// The file's bytes, or a reason why not. A regular file whose head names
// none of the formats we know is read no further: OpenCV gets it by name,
// and a video or an archive given by mistake is not read into memory.
bool readFile(const std::string& path, std::string* data, std::string* reason) {
    const bool standardInput = path == kPathStandardInput;
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        ok = false;
    }
    const bool regular = ok && S_ISREG(info.st_mode) && !standardInput;
    if (ok && regular) {
        ok = readInto(fd, kHeadBytes, data);
        if (ok && !readHeader(*data).format.empty()) {
            data->reserve(static_cast<size_t>(info.st_size));
            ok = readInto(fd, 0, data);
        }
    } else if (ok) {
        ok = readInto(fd, 0, data);
    }
    if (!ok) *reason = std::strerror(errno);
    if (!standardInput) close(fd);
    if (ok && data->empty()) {
        *reason = "empty file";
        return false;
    }
    return ok;
}

Decoded decodeKnownFormat(const std::string& format, const std::string& data, cv::Mat* image) {
    if (format == "PNG") return decodePng(data, image);
    if (format == "JPEG") return decodeJpeg(data, image);
    if (format == "BMP") return decodeBmp(data, image);
    if (format == "PNM") return decodePnm(data, image);
    if (format == "WebP") return decodeWebp(data, image);
    return Decoded::Unsupported;
}

// Pixels of the file, or false with a reason.
bool decode(const std::string& path, const std::string& data, const std::string& format,
            cv::Mat* image, std::string* reason) {
    Decoded result = decodeKnownFormat(format, data, image);
    if (result == Decoded::Unsupported) {
        std::string openCvReason;
        const std::string file = path == kPathStandardInput ? std::string() : path;
        result = decodeWithOpenCv(file, data, image, &openCvReason);
        if (result == Decoded::Damaged && !openCvReason.empty()) {
            *reason = openCvReason;
            return false;
        }
    }
    if (result == Decoded::Image) return true;
    *reason = format.empty() ? "not an image file (unknown format)"
                             : "truncated or damaged " + format + " data";
    return false;
}

IplImage* iplCopy(const cv::Mat& mat) {
    IplImage view = cvIplImage(mat);
    return cvCloneImage(&view);
}

}  // namespace

std::string sniffImageFormat(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string head(kHeadBytes, '\0');
    ssize_t got;
    do {
        got = read(fd, &head[0], head.size());
    } while (got < 0 && errno == EINTR);
    close(fd);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return readHeader(head).format;
}

bool loadImage(const std::string& path, LoadedImage* image, std::string* reason, bool withColour) {
    *image = LoadedImage();
    try {
        std::string data;
        if (!readFile(path, &data, reason)) return false;
        const HeaderInfo header = readHeader(data);
        if (header.sized) {
            if (header.width == 0 || header.height == 0) {
                *reason = "damaged " + header.format + " header (zero width or height)";
                return false;
            }
            if (header.width > uint64_t(kMaxImagePixels) || header.height > uint64_t(kMaxImagePixels) ||
                header.width * header.height > uint64_t(kMaxImagePixels)) {
                *reason = "image too large (" + describeSize(header.width, header.height) + ")";
                return false;
            }
        }
        cv::Mat pixels;
        if (!decode(path, data, header.format, &pixels, reason)) return false;
        if (static_cast<long long>(pixels.total()) > kMaxImagePixels) {
            *reason = "image too large (" + describeSize(pixels.cols, pixels.rows) + ")";
            return false;
        }
        data = std::string();  // the file is no longer needed
        cv::Mat gray = pixels;
        if (pixels.channels() == 3) cv::cvtColor(pixels, gray, cv::COLOR_BGR2GRAY);
        image->gray = iplCopy(gray);
        if (withColour) {
            cv::Mat colour = pixels;
            if (pixels.channels() == 1) cv::cvtColor(pixels, colour, cv::COLOR_GRAY2BGR);
            image->colour = iplCopy(colour);
        }
        return true;
    } catch (const cv::Exception& e) {
        *reason = "OpenCV could not decode it (" + e.err + ")";
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
    }
    releaseLoadedImage(image);
    return false;
}

void releaseLoadedImage(LoadedImage* image) {
    if (image->colour) cvReleaseImage(&image->colour);
    if (image->gray) cvReleaseImage(&image->gray);
}
