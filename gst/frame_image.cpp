#include <vector>

#include <opencv2/core.hpp>

#include "element_stages.h"

namespace kelvrane_gst {

namespace {

// One component's samples of a frame whose components are 8-bit and
// interleaved or planar: a Mat of as many channels as the component's pixel
// stride, over its plane, and the channel that holds the component.
cv::Mat componentPlane(const GstVideoFrame* frame, int component, int* channel) {
    const GstVideoFormatInfo* format = frame->info.finfo;
    const int plane = GST_VIDEO_FORMAT_INFO_PLANE(format, component);
    const int pixelStride = GST_VIDEO_FRAME_COMP_PSTRIDE(frame, component);
    *channel = GST_VIDEO_FRAME_COMP_POFFSET(frame, component);
    return cv::Mat(GST_VIDEO_FRAME_COMP_HEIGHT(frame, component), GST_VIDEO_FRAME_COMP_WIDTH(frame, component),
                   CV_8UC(pixelStride), GST_VIDEO_FRAME_PLANE_DATA(frame, plane),
                   static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane)));
}

}  // namespace

cv::Mat imageToRead(const GstVideoFrame* frame) {
    const GstVideoFormatInfo* format = frame->info.finfo;
    if (GST_VIDEO_FORMAT_INFO_IS_RGB(format)) {
        int red = 0, green = 0, blue = 0;
        const cv::Mat r = componentPlane(frame, GST_VIDEO_COMP_R, &red);
        componentPlane(frame, GST_VIDEO_COMP_G, &green);
        componentPlane(frame, GST_VIDEO_COMP_B, &blue);
        cv::Mat bgr(r.rows, r.cols, CV_8UC3);
        const int pairs[] = {blue, 0, green, 1, red, 2};
        cv::mixChannels(&r, 1, &bgr, 1, pairs, 3);
        return bgr;
    }
    // Gray and YUV: the luma, as the camera delivered it.
    int channel = 0;
    const cv::Mat luma = componentPlane(frame, GST_VIDEO_COMP_Y, &channel);
    if (luma.channels() == 1) return luma;
    cv::Mat gray;
    cv::extractChannel(luma, gray, channel);
    return gray;
}

}  // namespace kelvrane_gst
