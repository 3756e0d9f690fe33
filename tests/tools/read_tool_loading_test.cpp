// Image loading: every format the tool reads gives the pixels OpenCV's imread
// gives, damaged files are named, and a header that claims a huge picture is
// refused before anything is allocated.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include "read_tool.h"

namespace {

namespace fs = std::filesystem;

class ImageLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
        // directory, so the pattern must be a writable array; each test gets its own directory.
        char pattern[] = "/tmp/kelvrane-loading-test-XXXXXX";
        // A failed ASSERT in SetUp stops the test before its body runs, so dir_ is only used once
        // it names a real directory.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removes the directory and everything the test wrote into it, including files left behind by
    // a failing assertion.
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the path is returned; an existing file of that name
        // is truncated and overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

// Two bytes, low byte first; bits above 16 are dropped.
std::string le16(uint32_t v) { return {char(v & 255), char((v >> 8) & 255)}; }
// Lower half first, so 0x12345678 gives the bytes 78 56 34 12.
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
// Two bytes, high byte first.
std::string be16(uint32_t v) { return {char((v >> 8) & 255), char(v & 255)}; }

// A picture with colour, gradients and sharp edges, so that channel order,
// rounding and orientation all show in the pixels.
cv::Mat testPicture(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    // Blue rises with x, green with y and red is (x*y)%256; in a 50-wide picture x=25 gives blue
    // 25*255/50 = 127.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / width),
                                                    static_cast<uchar>(y * 255 / height),
                                                    static_cast<uchar>((x * y) % 256));
    // A black block with hard edges; for 50x40 it covers columns 10 to 25 and rows 10 to 17.
    picture(cv::Rect(width / 5, height / 4, width / 3, height / 5)).setTo(cv::Scalar(0, 0, 0));
    return picture;
}

cv::Mat grayOf(const cv::Mat& colour) {
    cv::Mat gray;
    // The same conversion is applied to imread's result when checking, so both sides go through
    // one rounding rule.
    cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built from two be16 halves, so 20000 becomes the bytes 00 00 4E 20.
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

std::string pngChunk(const std::string& type, const std::string& body) {
    const std::string typed = type + body;
    // The CRC covers the chunk type and body but not the length field.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<uint32_t>(body.size())) + typed + be32(static_cast<uint32_t>(crc));
}

// An 8-bit palette PNG with a transparent entry: a kind OpenCV cannot write.
std::string palettePng(int width, int height) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // The per-row filter byte; zero leaves each row stored as is.
        raw += '\0';  // no filter
        // Palette indices cycle through 0 to 3 in runs of three columns, shifting every two rows;
        // x=7, y=5 gives (2+2)%4 = 0.
        for (int x = 0; x < width; ++x) raw += static_cast<char>((x / 3 + y / 2) % 4);
    }
    // compressBound gives the largest size compress can produce, so the buffer is allocated at
    // that size and shrunk to the real size afterwards.
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x03\0\0\0", 5);
    // Twelve bytes make four three-byte entries, one for each index used above.
    const std::string plte("\xff\x00\x00\x00\xff\x00\x10\x20\xf0\xc8\xc8\xc8", 12);
    // The single tRNS byte covers only the first palette entry, so the other entries stay opaque.
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("PLTE", plte) +
           pngChunk("tRNS", std::string("\x80", 1)) + pngChunk("IDAT", packed) + pngChunk("IEND", "");
}

// A JPEG with an EXIF block that carries only the orientation tag.
std::string jpegWithOrientation(const std::string& jpeg, int orientation, bool littleEndian) {
    // The EXIF block's byte order follows littleEndian, so both "II" and "MM" data are exercised.
    auto u16 = [&](uint32_t v) { return littleEndian ? le16(v) : be16(v); };
    auto u32 = [&](uint32_t v) { return littleEndian ? le32(v) : be32(v); };
    // A TIFF header (byte order mark, 42, offset 8 to the first directory), then one directory
    // entry of type 3 whose single value is padded to four bytes, and finally a zero offset ending
    // the directory chain.
    const std::string tiff = std::string(littleEndian ? "II" : "MM") + u16(42) + u32(8) + u16(1) +
                             u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The APP1 segment goes right after the two-byte start-of-image marker; its length field
    // counts its own two bytes, hence size + 2.
    return jpeg.substr(0, 2) + "\xff\xe1" + be16(static_cast<uint32_t>(app1.size() + 2)) + app1 + jpeg.substr(2);
}

// Every kind of file the tool reads, decoded by our decoders or by OpenCV's
// codecs: the pixels must be exactly those of imread(IMREAD_COLOR) and its
// gray conversion, which is what the tool read before it had decoders of
// its own.
TEST_F(ImageLoading, EveryKindOfFileLoadsAsImreadLoadsIt) {
    const cv::Mat picture = testPicture(50, 40);
    cv::Mat picture16;
    // Scaling by 257 maps 255 to 65535 and the offset 3 sets low bits, so 128 becomes 128*257+3 =
    // 32899, while saturation keeps 255 at 65535.
    picture.convertTo(picture16, CV_16UC3, 257.0, 3);
    cv::Mat gray16;
    grayOf(picture).convertTo(gray16, CV_16UC1, 257.0, 100);
    cv::Mat withAlpha;
    cv::cvtColor(picture, withAlpha, cv::COLOR_BGR2BGRA);
    // The left 25 columns get alpha 60 and the rest stay opaque; imread(IMREAD_COLOR) drops alpha,
    // so the expected pixels come from the colour channels alone.
    withAlpha(cv::Rect(0, 0, 25, 40)).forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 60; });
    const std::vector<int> pngBilevel = {cv::IMWRITE_PNG_BILEVEL, 1};
    const std::vector<int> progressive = {cv::IMWRITE_JPEG_PROGRESSIVE, 1};
    const std::vector<int> ascii = {cv::IMWRITE_PXM_BINARY, 0};
    const std::vector<int> lossless = {cv::IMWRITE_WEBP_QUALITY, 101};
    const struct {
        const char* name;
        cv::Mat image;
        std::vector<int> params;
    } written[] = {
        {"colour.png", picture, {}},
        {"gray.png", grayOf(picture), {}},
        {"alpha.png", withAlpha, {}},
        {"colour16.png", picture16, {}},
        {"gray16.png", gray16, {}},
        {"bilevel.png", grayOf(picture) > 120, pngBilevel},
        {"colour.jpg", picture, {}},
        {"gray.jpg", grayOf(picture), {}},
        {"progressive.jpg", picture, progressive},
        {"colour.bmp", picture, {}},
        {"gray.bmp", grayOf(picture), {}},
        {"alpha.bmp", withAlpha, {}},
        {"gray.pgm", grayOf(picture), {}},
        {"colour.ppm", picture, {}},
        {"ascii.pgm", grayOf(picture), ascii},
        {"ascii.ppm", picture, ascii},
        {"gray16.pgm", gray16, {}},
        {"colour.tiff", picture, {}},
        {"gray16.tiff", gray16, {}},
        {"lossy.webp", picture, {}},
        {"lossless.webp", picture, lossless},
        {"alpha.webp", withAlpha, lossless},
        {"colour.ras", picture, {}},
    };
    // Paths follow the order of written, so paths[6] below is colour.jpg; reordering written
    // changes which file serves as the JPEG base.
    std::vector<std::string> paths;
    for (const auto& w : written) {
        paths.push_back((dir_ / w.name).string());
        ASSERT_TRUE(cv::imwrite(paths.back(), w.image, w.params)) << w.name;
    }
    paths.push_back(write("palette.png", palettePng(37, 21)));
    const std::string jpeg = fileBytes(paths[6]);
    // All eight orientation values in both byte orders, each built from the same JPEG.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string name = "turned-" + std::to_string(orientation);
        paths.push_back(write(name + "-le.jpg", jpegWithOrientation(jpeg, orientation, true)));
        paths.push_back(write(name + "-be.jpg", jpegWithOrientation(jpeg, orientation, false)));
    }
    // libjpeg fills in what is missing from a file that ends early.
    paths.push_back(write("cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3)));

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // imread is the reference, and each file must be readable by it before any comparison.
        const cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
        ASSERT_FALSE(expected.empty());
        // Each file loads twice, once with colour and once gray only.
        for (const bool withColour : {true, false}) {
            LoadedImage image;
            std::string reason;
            ASSERT_TRUE(loadImage(path, &image, &reason, withColour)) << reason;
            const cv::Mat gray = cv::cvarrToMat(image.gray);
            ASSERT_EQ(gray.type(), CV_8UC1);
            // NORM_INF is the largest per-pixel difference, so zero demands identical pixels.
            EXPECT_EQ(cv::norm(gray, grayOf(expected), cv::NORM_INF), 0);
            if (withColour) {
                const cv::Mat colour = cv::cvarrToMat(image.colour);
                ASSERT_EQ(colour.type(), CV_8UC3);
                EXPECT_EQ(cv::norm(colour, expected, cv::NORM_INF), 0);
            } else {
                EXPECT_EQ(image.colour, nullptr);
            }
            // The image is released after each load, so every iteration starts from a fresh
            // LoadedImage.
            releaseLoadedImage(&image);
        }
    }
    const struct {
        const char* name;
        const char* format;
    } sniffed[] = {{"colour.png", "PNG"}, {"colour.jpg", "JPEG"}, {"colour.bmp", "BMP"},
                   {"gray.pgm", "PNM"},   {"colour.tiff", "TIFF"}, {"lossy.webp", "WebP"},
                   {"colour.ras", ""}};
    // colour.ras is expected to sniff as the empty string, while the other six files must name
    // their format.
    for (const auto& s : sniffed) EXPECT_EQ(sniffImageFormat((dir_ / s.name).string()), s.format) << s.name;
}

// Damaged files of each format we decode ourselves fail with the tool's
// words, whatever the decoder met.
TEST_F(ImageLoading, DamagedFilesAreNamedByFormat) {
    const cv::Mat picture = testPicture(50, 40);
    const struct {
        const char* name;
        const char* format;
        size_t keep;  // bytes kept of the written file
    } cases[] = {
        {"cut.png", "PNG", 200}, {"cut.bmp", "BMP", 300}, {"cut.pgm", "PNM", 400},
        {"cut.ppm", "PNM", 400}, {"cut.webp", "WebP", 40}, {"cut.jpg", "JPEG", 150},
    };
    for (const auto& c : cases) {
        const std::string path = (dir_ / c.name).string();
        // PGM holds one channel, so cut.pgm gets the gray picture while cut.ppm gets colour.
        ASSERT_TRUE(cv::imwrite(path, std::string(c.name) == "cut.pgm" ? grayOf(picture) : picture));
        const std::string bytes = fileBytes(path);
        // Overwrites the file at path with only its first keep bytes.
        write(c.name, bytes.substr(0, c.keep));
        LoadedImage image;
        std::string reason;
        EXPECT_FALSE(loadImage(path, &image, &reason)) << c.name;
        EXPECT_EQ(reason, std::string("truncated or damaged ") + c.format + " data") << c.name;
        // On failure no gray image is left behind.
        EXPECT_EQ(image.gray, nullptr);
    }
}

TEST_F(ImageLoading, HugeHeadersAreRefused) {
    // 20000 x 20000 = 400,000,000 pixels, above the limit 67108864 named in the expected reason.
    const uint32_t side = 20000;  // 400 million pixels
    // Width and height are 32-bit big-endian values made of two be16 halves; no image data
    // follows, so the refusal has to come from the header alone.
    const std::string pngIhdr = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) +
                                be16(0) + be16(side) + be16(0) + be16(side) + std::string("\x08\0\0\0\0", 5);
    // The height is stored as -20000 in two's complement, and the expected message shows its
    // magnitude, 20000.
    const std::string bmp = "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(side) +
                            le32(uint32_t(-int32_t(side))) + le16(1) + le16(24) + std::string(24, '\0');
    // A long comment before the size, as some scanners write.
    const std::string pnm = "P5\n# " + std::string(300, 'c') + "\n20000 20000\n255\n";
    // Two directory entries give the width as a four-byte value and the height as a two-byte value
    // padded with zero, so both field sizes must be read.
    const std::string tiff = std::string("II*\0", 4) + le32(8) + le16(2) +
                             le16(256) + le16(4) + le32(1) + le32(side) +
                             le16(257) + le16(3) + le32(1) + le16(side) + le16(0) + le32(0);
    // The VP8X chunk stores width and height each as three little-endian bytes holding the size
    // minus one, 19999 here.
    const std::string webp = "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + le32(0) +
                             std::string{char((side - 1) & 255), char(((side - 1) >> 8) & 255), 0} +
                             std::string{char((side - 1) & 255), char(((side - 1) >> 8) & 255), 0};
    // APP0 segment first, so the frame header has to be found by walking.
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + be16(16) + "JFIF" + std::string(10, '\0') +
                             std::string("\xff\xc0", 2) + be16(17) + "\x08" + be16(side) + be16(side) +
                             std::string(12, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"huge.png", pngIhdr}, {"huge.bmp", bmp}, {"huge.pgm", pnm},
        {"huge.tiff", tiff}, {"huge.webp", webp}, {"huge.jpg", jpeg},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.bytes);
        LoadedImage image;
        std::string reason;
        EXPECT_FALSE(loadImage(path, &image, &reason)) << c.name;
        // One message for all six formats, with the size taken from each header.
        EXPECT_EQ(reason, "image too large (20000 x 20000 pixels, at most 67108864)") << c.name;
        EXPECT_EQ(image.colour, nullptr);
        EXPECT_EQ(image.gray, nullptr);
    }
}

}  // namespace
