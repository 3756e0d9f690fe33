// Small images are read enlarged: an image whose longer side is short may
// hold a symbol at one or two pixels per module, too few for edges and
// module centres to be told apart. The enlarged copy also gets a light
// margin, so that a symbol printed without a quiet zone up to the image edge
// still stands on light ground.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/fitting/fitting_internal.h"

namespace {

// Images whose longer side is below kDmSmallImageSide are enlarged...
// ...to about this longer side, by a whole factor of at most kMaxFactor.
constexpr int kEnlargedSide = 400;
constexpr int kMaxFactor = 8;
// Light margin around the enlarged copy, in input pixels.
constexpr int kMarginInputPixels = 2;
// A finder whose modules are at most this many pixels is read again from a
// crop enlarged by the factor, reaching this many modules beyond its
// corners (the quiet zone, and corners that the fit placed a little in).
constexpr float kMaxZoomModulePixels = 3.5f;
constexpr int kZoomFactor = 2;
constexpr float kZoomMarginModules = 3.0f;

// Large images are also read reduced by a whole factor, to about this
// shorter side: symbols whose modules span many pixels (close-ups, phone
// photos) then show modules of a few pixels, and blur that grows with the
// module size shrinks with them. Images whose factor would be below 2 are
// not reduced.
constexpr int kReducedShorterSide = 240;
// Factors beyond this are not used: sums of factor^2 pixels fit 16 bits.
constexpr int kMaxReduction = 16;

// sums[x] += row[x] for x < count.
void addRow(const unsigned char* row, uint16_t* sums, int count) {
    int x = 0;
#if CV_SIMD128
    for (; x + 16 <= count; x += 16) {
        cv::v_uint16x8 low, high;
        cv::v_expand(cv::v_load(row + x), low, high);
        cv::v_store(sums + x, cv::v_load(sums + x) + low);
        cv::v_store(sums + x + 8, cv::v_load(sums + x + 8) + high);
    }
#endif
    for (; x < count; ++x) sums[x] = static_cast<uint16_t>(sums[x] + row[x]);
}

// out[x] = the mean of sums[f x] .. sums[f x + f - 1] over f rows, for x < count.
template <int f>
void averageSums(const uint16_t* sums, unsigned char* out, int count) {
    constexpr float perPixel = 1.0f / static_cast<float>(f * f);
    for (int x = 0; x < count; ++x) {
        int sum = 0;
        for (int k = 0; k < f; ++k) sum += sums[f * x + k];
        out[x] = static_cast<unsigned char>(static_cast<float>(sum) * perPixel + 0.5f);
    }
}

template <>
void averageSums<2>(const uint16_t* sums, unsigned char* out, int count) {
    int x = 0;
#if CV_SIMD128
    const cv::v_uint16x8 two = cv::v_setall_u16(2);
    for (; x + 16 <= count; x += 16) {
        cv::v_uint16x8 a0, a1, b0, b1;
        cv::v_load_deinterleave(sums + 2 * x, a0, a1);
        cv::v_load_deinterleave(sums + 2 * x + 16, b0, b1);
        cv::v_store(out + x, cv::v_pack((a0 + a1 + two) >> 2, (b0 + b1 + two) >> 2));
    }
#endif
    for (; x < count; ++x) out[x] = static_cast<unsigned char>((sums[2 * x] + sums[2 * x + 1] + 2) >> 2);
}

void averageSums(int factor, const uint16_t* sums, unsigned char* out, int count) {
    switch (factor) {
        case 2: return averageSums<2>(sums, out, count);
        case 3: return averageSums<3>(sums, out, count);
        case 4: return averageSums<4>(sums, out, count);
    }
    const float perPixel = 1.0f / static_cast<float>(factor * factor);
    for (int x = 0; x < count; ++x) {
        int sum = 0;
        for (int k = 0; k < factor; ++k) sum += sums[factor * x + k];
        out[x] = static_cast<unsigned char>(static_cast<float>(sum) * perPixel + 0.5f);
    }
}

// The mean of every factor x factor block of src into dst, on the calling
// thread: cv::resize hands rows to OpenCV's thread pool, whose wake-ups
// cost more than averaging an image of this size.
void averageBlocks(const cv::Mat& src, int factor, cv::Mat& dst) {
    dst.create(src.rows / factor, src.cols / factor, CV_8UC1);
    const int width = dst.cols * factor;
    std::vector<uint16_t> sums(static_cast<size_t>(width));
    for (int y = 0; y < dst.rows; ++y) {
        std::fill(sums.begin(), sums.end(), static_cast<uint16_t>(0));
        for (int k = 0; k < factor; ++k) addRow(src.ptr<unsigned char>(y * factor + k), sums.data(), width);
        averageSums(factor, sums.data(), dst.ptr<unsigned char>(y), dst.cols);
    }
}

// A region of scaled, enlarged by the zoom factor, mapped to input pixels.
void enlargeRegion(const ScaledImage& scaled, cv::Rect region, ScaledImage* out) {
    cv::resize(scaled.gray(region), out->gray, cv::Size(), kZoomFactor, kZoomFactor, cv::INTER_CUBIC);
    // Enlarged pixel g shows scaled pixel (g + 0.5) / f - 0.5 + the region's corner.
    const float shift = 0.5f / static_cast<float>(kZoomFactor) - 0.5f;
    out->scale = scaled.scale * static_cast<float>(kZoomFactor);
    out->margin = 0;
    out->negative = scaled.negative;
    out->offset = dmToInputPixels(scaled, cv::Point2f(static_cast<float>(region.x) + shift,
                                                      static_cast<float>(region.y) + shift));
}

}  // namespace

void dmScaleSmallImage(const IplImage* image, ScaledImage* out) {
    if (image == nullptr) CV_Error(cv::Error::StsNullPtr, "no image");
    // Only what the caller selected is read; corners come back in pixels of
    // the whole image.
    const cv::Mat view = cv::cvarrToMat(image);
    if (view.type() != CV_8UC1) CV_Error(cv::Error::StsUnsupportedFormat, "the reader takes 8-bit gray images");
    if (view.empty()) CV_Error(cv::Error::StsBadSize, "empty image");
    cv::Point2f origin(0, 0);
    if (image->roi != nullptr) origin = cv::Point2f(static_cast<float>(image->roi->xOffset),
                                                    static_cast<float>(image->roi->yOffset));
    const int longer = std::max(view.cols, view.rows);
    if (longer >= kDmSmallImageSide) {
        out->gray = view;
        out->scale = 1.0f;
        out->offset = origin;
        out->margin = 0;
        return;
    }
    const int factor = std::clamp((kEnlargedSide + longer - 1) / longer, 2, kMaxFactor);
    cv::Mat enlarged;
    cv::resize(view, enlarged, cv::Size(), factor, factor, cv::INTER_LINEAR);
    double lightest = 0;
    cv::minMaxLoc(view, nullptr, &lightest);
    const int margin = kMarginInputPixels * factor;
    cv::copyMakeBorder(enlarged, out->gray, margin, margin, margin, margin, cv::BORDER_CONSTANT,
                       cv::Scalar(lightest));
    out->scale = static_cast<float>(factor);
    out->margin = margin;
    // The resize puts input pixel centre i at enlarged (i + 0.5) f - 0.5,
    // and the margin moves that by margin: i = (g - margin - (f - 1) / 2) / f.
    const float shift = static_cast<float>(margin) + 0.5f * static_cast<float>(factor - 1);
    out->offset = origin - cv::Point2f(shift, shift) * (1.0f / out->scale);
}

cv::Point2f dmToInputPixels(const ScaledImage& scaled, cv::Point2f p) {
    return p * (1.0f / scaled.scale) + scaled.offset;
}

cv::Point2f dmBetweenScales(const ScaledImage& from, const ScaledImage& to, cv::Point2f p) {
    return (dmToInputPixels(from, p) - to.offset) * to.scale;
}

bool dmReduceLargeImage(const ScaledImage& scaled, ScaledImage* reduced) {
    const int factor = std::min(kMaxReduction, std::min(scaled.gray.cols, scaled.gray.rows) / kReducedShorterSide);
    if (factor < 2) return false;
    averageBlocks(scaled.gray, factor, reduced->gray);
    // Reduced pixel i averages scaled pixels i f to i f + f - 1.
    const float shift = 0.5f * static_cast<float>(factor - 1);
    reduced->scale = scaled.scale / static_cast<float>(factor);
    reduced->margin = 0;
    reduced->offset = dmToInputPixels(scaled, cv::Point2f(shift, shift));
    return true;
}

bool dmZoomFinder(const ScaledImage& scaled, const FittedSymbol& fitted, ScaledImage* zoomed) {
    if (!(fitted.modulePixels <= kMaxZoomModulePixels)) return false;
    float left = fitted.corners[0].x, right = left, top = fitted.corners[0].y, bottom = top;
    for (const cv::Point2f& p : fitted.corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const float margin = kZoomMarginModules * fitted.modulePixels;
    if (!(right - left < static_cast<float>(scaled.gray.cols) && bottom - top < static_cast<float>(scaled.gray.rows)))
        return false;
    const cv::Rect region = cv::Rect(cvFloor(left - margin), cvFloor(top - margin), cvCeil(right - left + 2 * margin),
                                     cvCeil(bottom - top + 2 * margin)) &
                            cv::Rect(0, 0, scaled.gray.cols, scaled.gray.rows);
    if (region.width < 2 || region.height < 2) return false;
    enlargeRegion(scaled, region, zoomed);
    return true;
}
