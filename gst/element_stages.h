// The stages of the kelvrane element, one file each: what to read from a
// frame, whether to read it, what to tell about its symbols, and drawing them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <gst/video/video.h>
#include <opencv2/core.hpp>

#include "reader/kelvrane.h"

namespace kelvrane_gst {

// frame_image.cpp

// The picture the reader reads from a mapped frame: the luma plane of gray
// and YUV frames (a view of the frame's memory when its samples lie side by
// side, else a copy), and the colour frame as blue, green, red for the RGB
// formats, which the reader turns to gray as it does colour files.
cv::Mat imageToRead(const GstVideoFrame* frame);

// reading_schedule.cpp

// Decides which frames to read when reading takes longer than the frames
// come: a frame whose running time falls within the reading of the last one
// read is let through unread, so the next frame read is the newest one and
// the stream keeps its rate. Frames without a running time are always read.
class ReadingSchedule {
public:
    // True when the frame at runningTime (GST_CLOCK_TIME_NONE: unknown)
    // should be read.
    bool shouldRead(GstClockTime runningTime) const;
    // The frame at runningTime was read in elapsed nanoseconds.
    void frameRead(GstClockTime runningTime, GstClockTime elapsed);
    void reset() { busyUntil_ = GST_CLOCK_TIME_NONE; }

private:
    GstClockTime busyUntil_ = GST_CLOCK_TIME_NONE;
};

// Keeps a text from being posted again within a time after it was posted.
// Times are nanoseconds on any clock that only goes forward.
class RepeatFilter {
public:
    // True when text may be posted at now (and remembers it as posted then);
    // false while it was posted less than window ago. A window of 0 lets
    // everything through.
    bool admit(const std::string& text, GstClockTime now, GstClockTime window);
    void reset() { lastPosted_.clear(); }

private:
    std::map<std::string, GstClockTime> lastPosted_;
};

// symbol_reporting.cpp

// Times of the frame the symbols were read in, as the "datamatrix" message
// gives them (GST_CLOCK_TIME_NONE where the buffer has none).
struct FrameTimes {
    GstClockTime timestamp = GST_CLOCK_TIME_NONE;
    GstClockTime streamTime = GST_CLOCK_TIME_NONE;
    GstClockTime runningTime = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
};

// The "datamatrix" structure of the element message: the frame's times and
// "symbols", an array of one "symbol" structure per symbol (text, bytes,
// size, corners, symbology-identifier, inverted, mirrored, and gs1, eci,
// aim, structured-append, reader-programming, macro when the symbol has
// them).
GstStructure* datamatrixStructure(const FrameTimes& times, const std::vector<kelvrane::Symbol>& symbols);

// Attaches one region-of-interest meta of type "datamatrix" per symbol to
// buffer (writable): the box around its corners clipped to the frame, with a
// "datamatrix" parameter structure holding its text, bytes and size.
void attachRegionsOfInterest(GstBuffer* buffer, const GstVideoInfo* info,
                             const std::vector<kelvrane::Symbol>& symbols);

// frame_drawing.cpp

// Draws the symbols' outlines and texts onto a frame mapped for writing, in
// any of the element's formats, with the live window's overlay. Only the
// pixels the overlay draws change. Holds the colour converters for the
// frame's format between frames.
class FrameDrawing {
public:
    FrameDrawing() = default;
    FrameDrawing(const FrameDrawing&) = delete;
    FrameDrawing& operator=(const FrameDrawing&) = delete;
    ~FrameDrawing() { reset(); }

    // False, with *error set, when the frame's format cannot be converted.
    bool draw(GstVideoFrame* frame, const std::vector<kelvrane::Symbol>& symbols, std::string* error);
    void reset();

private:
    bool prepare(const GstVideoInfo* info, std::string* error);

    GstVideoInfo frameInfo_{};
    GstVideoInfo bgrInfo_{};
    GstVideoConverter* toBgr_ = nullptr;
    GstVideoConverter* fromBgr_ = nullptr;
};

// The overlay itself, on a blue-green-red picture: the one place that says
// which overlay the element draws with.
void drawOverlay(cv::Mat& bgr, const std::vector<kelvrane::Symbol>& symbols);

}  // namespace kelvrane_gst
