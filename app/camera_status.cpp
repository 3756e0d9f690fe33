/*
 * Fills a display image with a grey background and, unless the camera is live, draws a centred
 * headline with a hint below it that names the device index. drawCameraStatus draws with OpenCV's
 * Hershey font through the C API and sizes the text from the image width. drawCameraStatusInFont
 * views the same image as a cv::Mat, draws with the text_drawing helpers and sizes the text from
 * the image height.
 */
#include "camera_status.h"

#include <cstdio>
#include <string>

#include <opencv2/imgproc/imgproc_c.h>

#include "text_drawing.h"

namespace {

const CvScalar kBackground = {{64, 64, 64, 0}};
const CvScalar kHeadlineColour = {{255, 255, 255, 0}};
const CvScalar kHintColour = {{200, 200, 200, 0}};
// Font scales and line positions, in image widths and heights.
const double kHeadlineScalePerWidth = 0.0018;
const double kHintScalePerWidth = 0.0008;
const double kHeadlineRow = 0.45;
const double kHintRow = 0.58;
const int kHeadlineThickness = 2;
const int kHintThickness = 1;
// In the font: sizes as shares of the image's height.
const double kHeadlinePixelsPerHeight = 0.075;
const double kHintPixelsPerHeight = 0.035;

void putCentredInFont(cv::Mat& image, const std::string& text, double row, int pixels, const cv::Scalar& colour) {
    // Text wider than the image gives a negative x, which is clamped to 0 below. For example,
    // 700-pixel text in a 640-pixel image gives -30, drawn at 0.
    const int x = (image.cols - textWidth(text, pixels)) / 2;
    // Moves up by half a line height so the line sits centred on the row.
    const int y = static_cast<int>(row * image.rows) - textLineHeight(pixels) / 2;
    drawText(image, text, cv::Point(x > 0 ? x : 0, y), pixels, colour);
}

void putCentred(IplImage* image, const char* text, double row, double scale, int thickness, CvScalar colour) {
    CvFont font;
    cvInitFont(&font, CV_FONT_HERSHEY_SIMPLEX, scale, scale, 0, thickness, CV_AA);
    CvSize size;
    int baseline = 0;
    cvGetTextSize(text, &font, &size, &baseline);
    const int x = (image->width - size.width) / 2;
    // cvPutText places text by its baseline, so adding half the text height centres the text on
    // the row. The baseline offset is ignored.
    const int y = static_cast<int>(row * image->height) + size.height / 2;
    cvPutText(image, text, cvPoint(x > 0 ? x : 0, y), &font, colour);
}

}  // namespace

const char* cameraStatusName(CameraStatus status) {
    switch (status) {
    case CAMERA_LIVE: return "live";
    case CAMERA_MISSING: return "missing";
    case CAMERA_LOST: return "lost";
    }
    // Reached only for values outside the enum, such as a cast integer.
    return "unknown";
}

void drawCameraStatus(IplImage* image, CameraStatus status, int device) {
    cvSet(image, kBackground);
    if (status == CAMERA_LIVE) return;
    // Every status except CAMERA_LOST, in practice CAMERA_MISSING, gets "No camera".
    const char* headline = status == CAMERA_LOST ? "Camera lost" : "No camera";
    char hint[96];
    std::snprintf(hint, sizeof hint, "Waiting for camera %d - check it with kelvrane-cameras", device);
    // Example: a 640-wide image gives a font scale of 640 × 0.0018 = 1.152.
    putCentred(image, headline, kHeadlineRow, kHeadlineScalePerWidth * image->width, kHeadlineThickness,
               kHeadlineColour);
    putCentred(image, hint, kHintRow, kHintScalePerWidth * image->width, kHintThickness, kHintColour);
}

void drawCameraStatusInFont(IplImage* image, CameraStatus status, int device) {
    cvSet(image, kBackground);
    if (status == CAMERA_LIVE) return;
    cv::Mat picture = cv::cvarrToMat(image);
    const std::string headline = status == CAMERA_LOST ? "Camera lost, reconnecting" : "No camera";
    const std::string hint =
        "Waiting for camera " + std::to_string(device) + " \xE2\x80\x94 check it with kelvrane-cameras";
    // Example: a 480-high image gives int(480 × 0.075) = 36 pixels.
    putCentredInFont(picture, headline, kHeadlineRow, static_cast<int>(kHeadlinePixelsPerHeight * image->height),
                     cv::Scalar(kHeadlineColour.val[0], kHeadlineColour.val[1], kHeadlineColour.val[2]));
    putCentredInFont(picture, hint, kHintRow, static_cast<int>(kHintPixelsPerHeight * image->height),
                     cv::Scalar(kHintColour.val[0], kHintColour.val[1], kHintColour.val[2]));
}
