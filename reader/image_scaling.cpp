// Small images are read enlarged: an image whose longer side is short may
// hold a symbol at one or two pixels per module, too few for edges and
// module centres to be told apart. The enlarged copy also gets a light
// margin, so that a symbol printed without a quiet zone up to the image edge
// still stands on light ground.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "fitting_internal.h"

namespace {

// Images whose longer side is below this are enlarged...
constexpr int kSmallImageSide = 200;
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

// A region of scaled, enlarged by the zoom factor, mapped to input pixels.
void enlargeRegion(const ScaledImage& scaled, cv::Rect region, ScaledImage* out) {
    cv::resize(scaled.gray(region), out->gray, cv::Size(), kZoomFactor, kZoomFactor, cv::INTER_CUBIC);
    // Enlarged pixel g shows scaled pixel (g + 0.5) / f - 0.5 + the region's corner.
    const float shift = 0.5f / static_cast<float>(kZoomFactor) - 0.5f;
    out->scale = scaled.scale * static_cast<float>(kZoomFactor);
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
    if (longer >= kSmallImageSide) {
        out->gray = view;
        out->scale = 1.0f;
        out->offset = origin;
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
    const int factor = std::min(scaled.gray.cols, scaled.gray.rows) / kReducedShorterSide;
    if (factor < 2) return false;
    cv::resize(scaled.gray, reduced->gray, cv::Size(scaled.gray.cols / factor, scaled.gray.rows / factor), 0, 0,
               cv::INTER_AREA);
    // Reduced pixel i averages scaled pixels i f to i f + f - 1.
    const float shift = 0.5f * static_cast<float>(factor - 1);
    reduced->scale = scaled.scale / static_cast<float>(factor);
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
