// What the picture area says while there is no live picture: no camera yet,
// or the camera lost, and how to check it.
#pragma once

#include <opencv2/core/core_c.h>

enum CameraStatus {
    CAMERA_LIVE,     // the camera's picture is shown
    CAMERA_MISSING,  // no camera has delivered a frame since the start
    CAMERA_LOST,     // the camera delivered frames, then went away
};

// The status's name, for tests and messages.
const char* cameraStatusName(CameraStatus status);

// Fills image (8-bit, 3 channels, the display's size) with the status line
// for the camera at index device. Sizes follow the image's width.
void drawCameraStatus(IplImage* image, CameraStatus status, int device);

// The same in the labelled overlay's font: "No camera", or "Camera lost,
// reconnecting" once a camera had delivered frames, and the hint below it.
void drawCameraStatusInFont(IplImage* image, CameraStatus status, int device);
