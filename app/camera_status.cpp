#include "camera_status.h"

#include <cstdio>

#include <opencv2/imgproc/imgproc_c.h>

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

void putCentred(IplImage* image, const char* text, double row, double scale, int thickness, CvScalar colour) {
    CvFont font;
    cvInitFont(&font, CV_FONT_HERSHEY_SIMPLEX, scale, scale, 0, thickness, CV_AA);
    CvSize size;
    int baseline = 0;
    cvGetTextSize(text, &font, &size, &baseline);
    const int x = (image->width - size.width) / 2;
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
    return "unknown";
}

void drawCameraStatus(IplImage* image, CameraStatus status, int device) {
    cvSet(image, kBackground);
    if (status == CAMERA_LIVE) return;
    const char* headline = status == CAMERA_LOST ? "Camera lost" : "No camera";
    char hint[96];
    std::snprintf(hint, sizeof hint, "Waiting for camera %d - check it with kelvrane-cameras", device);
    putCentred(image, headline, kHeadlineRow, kHeadlineScalePerWidth * image->width, kHeadlineThickness,
               kHeadlineColour);
    putCentred(image, hint, kHintRow, kHintScalePerWidth * image->width, kHintThickness, kHintColour);
}
