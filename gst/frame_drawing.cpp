#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "app/result_overlay.h"
#include "element_stages.h"

namespace kelvrane_gst {

namespace {

// A frame of a new buffer of info's size, mapped for writing; unmap and
// unref with releaseFrame.
bool newFrame(const GstVideoInfo* info, GstVideoFrame* frame) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(info), nullptr);
    const bool mapped = buffer != nullptr && gst_video_frame_map(frame, info, buffer, GST_MAP_READWRITE);
    if (buffer != nullptr) gst_buffer_unref(buffer);  // the mapped frame holds its own reference
    return mapped;
}

cv::Mat bgrView(GstVideoFrame* frame) {
    return cv::Mat(GST_VIDEO_FRAME_HEIGHT(frame), GST_VIDEO_FRAME_WIDTH(frame), CV_8UC3,
                   GST_VIDEO_FRAME_PLANE_DATA(frame, 0), static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0)));
}

bool anyChanged(const cv::Mat& changed, int y0, int y1, int x0, int x1) {
    for (int y = y0; y < y1; ++y) {
        const guint8* row = changed.ptr<guint8>(y);
        for (int x = x0; x < x1; ++x)
            if (row[x] != 0) return true;
    }
    return false;
}

// Copies from source into target the colour samples (alpha stays as it was)
// whose pixels include one that changed; a subsampled chroma sample is
// copied when any pixel it covers changed.
void copyChangedSamples(const GstVideoFrame* source, GstVideoFrame* target, const cv::Mat& changed) {
    const cv::Rect box = cv::boundingRect(changed);
    if (box.empty()) return;
    const GstVideoFormatInfo* format = target->info.finfo;
    const int colourComponents = std::min<int>(GST_VIDEO_FRAME_N_COMPONENTS(target), 3);
    for (int c = 0; c < colourComponents; ++c) {
        const int wSub = GST_VIDEO_FORMAT_INFO_W_SUB(format, c), hSub = GST_VIDEO_FORMAT_INFO_H_SUB(format, c);
        const int stride = GST_VIDEO_FRAME_COMP_STRIDE(target, c), pixelStride = GST_VIDEO_FRAME_COMP_PSTRIDE(target, c);
        const auto* from = static_cast<const guint8*>(GST_VIDEO_FRAME_COMP_DATA(source, c));
        auto* to = static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(target, c));
        for (int cy = box.y >> hSub; cy <= (box.br().y - 1) >> hSub; ++cy) {
            const int y0 = cy << hSub, y1 = std::min(changed.rows, (cy + 1) << hSub);
            for (int cx = box.x >> wSub; cx <= (box.br().x - 1) >> wSub; ++cx) {
                const int x0 = cx << wSub, x1 = std::min(changed.cols, (cx + 1) << wSub);
                if (!anyChanged(changed, y0, y1, x0, x1)) continue;
                const size_t at = static_cast<size_t>(cy) * stride + static_cast<size_t>(cx) * pixelStride;
                to[at] = from[at];
            }
        }
    }
}

}  // namespace

void drawOverlay(cv::Mat& bgr, const std::vector<kelvrane::Symbol>& symbols) {
    // As kelvrane-read --annotate draws a file: the live window's labelled
    // overlay without its status line.
    if (symbols.empty()) return;
    drawLabelledOverlay(bgr, cv::Rect(0, 0, bgr.cols, bgr.rows), shownSymbols(symbols), nullptr);
}

bool FrameDrawing::prepare(const GstVideoInfo* info, std::string* error) {
    if (toBgr_ != nullptr && gst_video_info_is_equal(info, &frameInfo_)) return true;
    reset();
    frameInfo_ = *info;
    gst_video_info_set_format(&bgrInfo_, GST_VIDEO_FORMAT_BGR, static_cast<guint>(GST_VIDEO_INFO_WIDTH(info)),
                              static_cast<guint>(GST_VIDEO_INFO_HEIGHT(info)));
    // Exact samples both ways: no dithering, and the chroma of the pixels
    // drawn is taken as converted.
    auto options = [] {
        return gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
                                 GST_VIDEO_DITHER_NONE, GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
    };
    toBgr_ = gst_video_converter_new(&frameInfo_, &bgrInfo_, options());
    fromBgr_ = gst_video_converter_new(&bgrInfo_, &frameInfo_, options());
    if (toBgr_ == nullptr || fromBgr_ == nullptr) {
        *error = std::string("cannot convert ") + GST_VIDEO_INFO_NAME(info) + " to draw on it";
        reset();
        return false;
    }
    return true;
}

void FrameDrawing::reset() {
    if (toBgr_ != nullptr) gst_video_converter_free(toBgr_);
    if (fromBgr_ != nullptr) gst_video_converter_free(fromBgr_);
    toBgr_ = fromBgr_ = nullptr;
}

bool FrameDrawing::draw(GstVideoFrame* frame, const std::vector<kelvrane::Symbol>& symbols, std::string* error) {
    if (symbols.empty()) return true;
    if (!prepare(&frame->info, error)) return false;
    GstVideoFrame bgrFrame, drawnFrame;
    if (!newFrame(&bgrInfo_, &bgrFrame)) {
        *error = "no memory for a frame to draw on";
        return false;
    }
    if (!newFrame(&frameInfo_, &drawnFrame)) {
        gst_video_frame_unmap(&bgrFrame);
        *error = "no memory for a frame to draw on";
        return false;
    }
    // The overlay is drawn on the frame in blue, green, red; only the pixels
    // it changed are converted back, so the rest of the frame keeps its
    // samples exactly, whatever a round trip through BGR would do to them.
    gst_video_converter_frame(toBgr_, frame, &bgrFrame);
    cv::Mat canvas = bgrView(&bgrFrame);
    const cv::Mat before = canvas.clone();
    drawOverlay(canvas, symbols);
    cv::Mat difference, changed;
    cv::absdiff(before, canvas, difference);
    cv::transform(difference, changed, cv::Matx13f(1, 1, 1));
    gst_video_converter_frame(fromBgr_, &bgrFrame, &drawnFrame);
    copyChangedSamples(&drawnFrame, frame, changed);
    gst_video_frame_unmap(&drawnFrame);
    gst_video_frame_unmap(&bgrFrame);
    return true;
}

}  // namespace kelvrane_gst
