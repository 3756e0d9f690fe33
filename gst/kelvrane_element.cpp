// The kelvrane element in GStreamer's idiom: a GstVideoFilter working in
// place, its properties, its pad templates and its registration. Reading,
// reporting and drawing are the stages in element_stages.h.
#include "kelvrane_element.h"

#include <exception>
#include <string>
#include <vector>

#include <gst/video/video.h>

#include "element_stages.h"
#include "reader/kelvrane.h"

// Debug category for this element's log, initialised in gst_kelvrane_class_init; defining
// GST_CAT_DEFAULT makes GST_DEBUG_OBJECT in this file log under it.
GST_DEBUG_CATEGORY_STATIC(gst_kelvrane_debug);
#define GST_CAT_DEFAULT gst_kelvrane_debug

namespace {

// 8-bit formats whose luma (or RGB) the reader reads directly or through one
// channel extraction; videoconvert in front of the element brings any other.
#define KELVRANE_FORMATS                                                                                  \
    "{ GRAY8, I420, YV12, NV12, NV21, Y41B, Y42B, Y444, YUY2, UYVY, YVYU, AYUV, RGB, BGR, RGBx, BGRx, " \
    "xRGB, xBGR, RGBA, BGRA, ARGB, ABGR }"

// Both pads take the same formats, because the element only ever works on the buffer in place and
// never changes its format.
GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(KELVRANE_FORMATS)));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(KELVRANE_FORMATS)));

// GObject property ids must be nonzero, so PROP_0 holds the zero and is never installed.
enum { PROP_0, PROP_MESSAGE, PROP_DRAW, PROP_SKIP_WHEN_BUSY, PROP_MAX_SYMBOLS, PROP_DEDUPE_MS };

// These defaults serve both gst_kelvrane_init and the param specs, so a new element and its
// reported defaults agree; 0 for max symbols and dedupe means no limit and no holding back.
constexpr gboolean kDefaultMessage = TRUE;
constexpr gboolean kDefaultDraw = FALSE;
constexpr gboolean kDefaultSkipWhenBusy = TRUE;
constexpr guint kDefaultMaxSymbols = 0;
constexpr guint kDefaultDedupeMs = 0;

// The properties as one frame sees them.
struct Settings {
    // Each field mirrors the property of the same name: message, draw, skip-when-busy, max-symbols
    // and dedupe-ms.
    gboolean message;
    gboolean draw;
    gboolean skipWhenBusy;
    guint maxSymbols;
    guint dedupeMs;
};

}  // namespace

// The parent must stay the first member so that the GObject and GStreamer casts of this struct
// keep working.
struct _GstKelvrane {
    GstVideoFilter parent;

    // Properties, under the object lock.
    Settings settings;

    // The streaming thread's own.
    kelvrane_gst::ReadingSchedule* schedule;
    // Remembers when each symbol's data was last posted; it is cleared with the schedule on flush
    // and on stream start.
    kelvrane_gst::RepeatFilter* repeats;
    // Holds the converters used for drawing; stopStream frees them and the next drawn frame builds
    // them again.
    kelvrane_gst::FrameDrawing* drawing;
    // These two counts feed the QoS statistics in postSkipped; only startStream zeroes them, so
    // they run on across flushes.
    guint64 framesRead;
    guint64 framesSkipped;
    gint liveUpstream;  // -1 until asked, then 0 or 1
    // A stream of bad frames is told once on the bus, then in the debug log.
    gboolean warnedShortFrame;
    gboolean warnedReadFailure;
};

// This also defines gst_kelvrane_parent_class, which sinkEvent and finalize use to chain up.
G_DEFINE_TYPE(GstKelvrane, gst_kelvrane, GST_TYPE_VIDEO_FILTER)

namespace {

// Copies the settings under the object lock, so one frame works with a consistent set even if a
// property changes while it is being read.
Settings settingsOf(GstKelvrane* self) {
    GST_OBJECT_LOCK(self);
    const Settings settings = self->settings;
    GST_OBJECT_UNLOCK(self);
    return settings;
}

// Forgets the busy period and the dedupe history, but keeps the counters and the once-only warning
// flags.
void resetStream(GstKelvrane* self) {
    self->schedule->reset();
    self->repeats->reset();
}

// Sends a latency query upstream once per stream and caches the answer. A failed query counts as
// not live. The cache goes back to -1 at start and at stream start, so the next call asks again.
bool liveUpstream(GstKelvrane* self) {
    if (self->liveUpstream < 0) {
        GstQuery* query = gst_query_new_latency();
        gboolean live = FALSE;
        if (gst_pad_peer_query(GST_BASE_TRANSFORM_SINK_PAD(self), query))
            gst_query_parse_latency(query, &live, nullptr, nullptr);
        gst_query_unref(query);
        self->liveUpstream = live ? 1 : 0;
    }
    return self->liveUpstream == 1;
}

// A frame let through unread is reported as QoS reports a dropped buffer,
// with the frame's times and the counts of frames read and not read so far.
void postSkipped(GstKelvrane* self, const kelvrane_gst::FrameTimes& times) {
    // The skip count rises before the message is built, so the statistics include this frame.
    ++self->framesSkipped;
    GstMessage* message = gst_message_new_qos(GST_OBJECT(self), liveUpstream(self), times.runningTime,
                                              times.streamTime, times.timestamp, times.duration);
    // In buffer units: processed is the number of frames read and dropped is the number let
    // through unread.
    gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, self->framesRead, self->framesSkipped);
    gst_element_post_message(GST_ELEMENT(self), message);
}

void postSymbols(GstKelvrane* self, const kelvrane_gst::FrameTimes& times,
                 const std::vector<kelvrane::Symbol>& symbols, guint dedupeMs) {
    // Dedupe uses running time when there is one; otherwise it uses the monotonic clock, so
    // untimestamped buffers are still deduplicated.
    const GstClockTime now =
        GST_CLOCK_TIME_IS_VALID(times.runningTime) ? times.runningTime : gst_util_get_timestamp();
    std::vector<kelvrane::Symbol> fresh;
    // Each symbol is admitted on its own. The product is 64-bit nanoseconds, so 500 ms gives a
    // window of 500000000. With a nonzero window, a second symbol with the same bytes in the same
    // frame is held back, because the first has just set its time to now.
    for (const kelvrane::Symbol& symbol : symbols)
        if (self->repeats->admit(symbol.bytes, now, dedupeMs * GST_MSECOND)) fresh.push_back(symbol);
    // A frame with no symbols, or with every symbol held back, posts nothing.
    if (fresh.empty()) return;
    gst_element_post_message(GST_ELEMENT(self),
                             gst_message_new_element(GST_OBJECT(self), kelvrane_gst::datamatrixStructure(times, fresh)));
}

// Running and stream time keep the values FrameTimes starts with, unless the buffer has a PTS and
// the segment is in time format.
kelvrane_gst::FrameTimes timesOf(GstBaseTransform* trans, GstBuffer* buffer) {
    kelvrane_gst::FrameTimes times;
    times.timestamp = GST_BUFFER_PTS(buffer);
    times.duration = GST_BUFFER_DURATION(buffer);
    if (GST_CLOCK_TIME_IS_VALID(times.timestamp) && trans->segment.format == GST_FORMAT_TIME) {
        // For a PTS outside the segment this is GST_CLOCK_TIME_NONE, and the schedule then always
        // reads.
        times.runningTime = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, times.timestamp);
        times.streamTime = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, times.timestamp);
    }
    return times;
}

// Reads the mapped frame; a reader failure is a warning and reads nothing.
std::vector<kelvrane::Symbol> readFrame(GstKelvrane* self, const GstVideoFrame* frame, guint maxSymbols) {
    // If the reader throws, this stays empty, so the frame is still counted as read but yields no
    // symbols, meta or message.
    std::vector<kelvrane::Symbol> symbols;
    try {
        symbols = kelvrane::read(kelvrane_gst::imageToRead(frame));
    } catch (const std::exception& e) {
        // The first failure in a stream warns on the bus; later failures go only to the debug log
        // until startStream clears the flag.
        if (!self->warnedReadFailure)
            GST_ELEMENT_WARNING(self, STREAM, DECODE, ("Could not read a frame; it is passed on unread."),
                                ("%s", e.what()));
        else
            GST_DEBUG_OBJECT(self, "could not read a frame: %s", e.what());
        self->warnedReadFailure = TRUE;
    }
    // Keeps the first symbols in reading order: with max-symbols 2 and five read, the first two
    // are reported.
    if (maxSymbols > 0 && symbols.size() > maxSymbols) symbols.resize(maxSymbols);
    return symbols;
}

// Runs once per buffer on the streaming thread. It checks negotiation, snapshots the settings, may
// skip the frame, maps and reads it, optionally draws on it, then unmaps it. Finally it attaches
// meta, posts the message and records how long all this took.
GstFlowReturn transformInPlace(GstBaseTransform* trans, GstBuffer* buffer) {
    GstKelvrane* self = GST_KELVRANE(trans);
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    // The frame layout comes from the negotiated info, so there is nothing to map a frame with
    // before caps arrive.
    if (!filter->negotiated) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("a frame came before its caps"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const Settings settings = settingsOf(self);
    const GstClockTime start = gst_util_get_timestamp();
    const kelvrane_gst::FrameTimes times = timesOf(trans, buffer);
    // Example: a frame at 1.000 s takes 80 ms, so the schedule is busy until 1.080 s. At 30 fps
    // the frames at 1.033 s and 1.067 s are skipped and the one at 1.100 s is read. Skipped frames
    // leave the schedule unchanged.
    if (settings.skipWhenBusy && !self->schedule->shouldRead(times.runningTime)) {
        postSkipped(self, times);
        return GST_FLOW_OK;
    }

    GstVideoFrame frame;
    // The frame is mapped writable only when drawing, since reading alone never writes to it.
    if (!gst_video_frame_map(&frame, &filter->in_info, buffer, settings.draw ? GST_MAP_READWRITE : GST_MAP_READ)) {
        const GstVideoInfo* info = &filter->in_info;
        if (!self->warnedShortFrame)
            GST_ELEMENT_WARNING(self, STREAM, FORMAT,
                                ("A frame is smaller than its format says; it is passed on unread."),
                                ("%" G_GSIZE_FORMAT " bytes, %" G_GSIZE_FORMAT " expected for %s %dx%d",
                                 gst_buffer_get_size(buffer), GST_VIDEO_INFO_SIZE(info), GST_VIDEO_INFO_NAME(info),
                                 GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info)));
        else
            GST_DEBUG_OBJECT(self, "a frame of %" G_GSIZE_FORMAT " bytes is too small", gst_buffer_get_size(buffer));
        // After a failed map the buffer goes on unchanged, and it is counted neither as read nor
        // as skipped.
        self->warnedShortFrame = TRUE;
        return GST_FLOW_OK;
    }
    const std::vector<kelvrane::Symbol> symbols = readFrame(self, &frame, settings.maxSymbols);
    if (settings.draw) {
        std::string error;
        // A failed drawing leaves the frame as it was read; the symbols are still reported.
        if (!self->drawing->draw(&frame, symbols, &error))
            GST_ELEMENT_WARNING(self, CORE, FAILED, ("Could not draw on a frame."), ("%s", error.c_str()));
    }
    gst_video_frame_unmap(&frame);

    // Counts every mapped frame, including those where the reader failed or found nothing.
    ++self->framesRead;
    // Region-of-interest meta is attached whatever the message property says.
    kelvrane_gst::attachRegionsOfInterest(buffer, &filter->in_info, symbols);
    if (settings.message) postSymbols(self, times, symbols, settings.dedupeMs);
    // The elapsed time covers mapping, reading, drawing and meta, so a slower frame pushes
    // busyUntil further ahead.
    self->schedule->frameRead(times.runningTime, gst_util_get_timestamp() - start);
    return GST_FLOW_OK;
}

// Resets all per-stream state when processing starts. The drawing converters are kept, because
// prepare rebuilds them whenever the video info changes.
gboolean startStream(GstBaseTransform* trans) {
    GstKelvrane* self = GST_KELVRANE(trans);
    resetStream(self);
    self->framesRead = self->framesSkipped = 0;
    self->liveUpstream = -1;
    self->warnedShortFrame = self->warnedReadFailure = FALSE;
    return TRUE;
}

// Frees the converters; the next drawn frame creates them again through prepare.
gboolean stopStream(GstBaseTransform* trans) {
    GST_KELVRANE(trans)->drawing->reset();
    return TRUE;
}

gboolean sinkEvent(GstBaseTransform* trans, GstEvent* event) {
    GstKelvrane* self = GST_KELVRANE(trans);
    // After a seek or a new stream, times start over.
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP || GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START)
        resetStream(self);
    // A new stream may come from a different source, so liveness is asked afresh; a flush keeps
    // the cached answer.
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) self->liveUpstream = -1;
    // Chaining up lets the base class handle the event and forward it downstream.
    return GST_BASE_TRANSFORM_CLASS(gst_kelvrane_parent_class)->sink_event(trans, event);
}

// Runs under the object lock, and the change applies from the next frame, since each frame copies
// the settings once.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstKelvrane* self = GST_KELVRANE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_MESSAGE: self->settings.message = g_value_get_boolean(value); break;
        case PROP_DRAW: self->settings.draw = g_value_get_boolean(value); break;
        case PROP_SKIP_WHEN_BUSY: self->settings.skipWhenBusy = g_value_get_boolean(value); break;
        case PROP_MAX_SYMBOLS: self->settings.maxSymbols = g_value_get_uint(value); break;
        case PROP_DEDUPE_MS: self->settings.dedupeMs = g_value_get_uint(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstKelvrane* self = GST_KELVRANE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_MESSAGE: g_value_set_boolean(value, self->settings.message); break;
        case PROP_DRAW: g_value_set_boolean(value, self->settings.draw); break;
        case PROP_SKIP_WHEN_BUSY: g_value_set_boolean(value, self->settings.skipWhenBusy); break;
        case PROP_MAX_SYMBOLS: g_value_set_uint(value, self->settings.maxSymbols); break;
        case PROP_DEDUPE_MS: g_value_set_uint(value, self->settings.dedupeMs); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject* object) {
    GstKelvrane* self = GST_KELVRANE(object);
    // The helper objects were allocated with new in gst_kelvrane_init, so they are deleted here
    // before chaining up.
    delete self->schedule;
    delete self->repeats;
    delete self->drawing;
    G_OBJECT_CLASS(gst_kelvrane_parent_class)->finalize(object);
}

// Mutable in playing: every property may be changed while the pipeline runs.
constexpr GParamFlags kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

}  // namespace

static void gst_kelvrane_class_init(GstKelvraneClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);

    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;

    g_object_class_install_property(
        objectClass, PROP_MESSAGE,
        g_param_spec_boolean("message", "Message",
                             "Post a \"datamatrix\" element message for each frame with symbols", kDefaultMessage,
                             kPropertyFlags));
    g_object_class_install_property(
        objectClass, PROP_DRAW,
        g_param_spec_boolean("draw", "Draw",
                             "Draw each symbol's outline and text onto the frame, as the live window does",
                             kDefaultDraw, kPropertyFlags));
    g_object_class_install_property(
        objectClass, PROP_SKIP_WHEN_BUSY,
        g_param_spec_boolean("skip-when-busy", "Skip when busy",
                             "Let frames that come while an earlier frame is read pass unread, so that a live "
                             "stream keeps its rate (a QoS message tells each); off, every frame is read",
                             kDefaultSkipWhenBusy, kPropertyFlags));
    g_object_class_install_property(
        objectClass, PROP_MAX_SYMBOLS,
        g_param_spec_uint("max-symbols", "Maximum symbols",
                          "Report at most this many symbols per frame, in reading order (0: all)", 0, G_MAXUINT,
                          kDefaultMaxSymbols, kPropertyFlags));
    g_object_class_install_property(
        objectClass, PROP_DEDUPE_MS,
        g_param_spec_uint("dedupe-ms", "Dedupe milliseconds",
                          "Do not post a symbol's data again within this many milliseconds of running time "
                          "after posting it (0: post every time it is read)",
                          0, G_MAXUINT, kDefaultDedupeMs, kPropertyFlags));

    gst_element_class_set_static_metadata(
        elementClass, "DataMatrix reader", "Filter/Analyzer/Video",
        "Reads DataMatrix (ECC 200) symbols in video frames and posts them as \"datamatrix\" element messages "
        "and region-of-interest meta",
        "Kelvrane");
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);

    // Passthrough is never used, so transform_ip runs for every buffer even when both pads carry
    // the same caps.
    transformClass->passthrough_on_same_caps = FALSE;
    transformClass->transform_ip_on_passthrough = FALSE;
    // In place, mapped for reading only unless drawing: the video filter's
    // own in-place step would map every frame for writing.
    transformClass->transform_ip = transformInPlace;
    transformClass->start = startStream;
    transformClass->stop = stopStream;
    transformClass->sink_event = sinkEvent;

    GST_DEBUG_CATEGORY_INIT(gst_kelvrane_debug, "kelvrane", 0, "DataMatrix reader");
}

static void gst_kelvrane_init(GstKelvrane* self) {
    self->settings = {kDefaultMessage, kDefaultDraw, kDefaultSkipWhenBusy, kDefaultMaxSymbols, kDefaultDedupeMs};
    self->schedule = new kelvrane_gst::ReadingSchedule();
    self->repeats = new kelvrane_gst::RepeatFilter();
    self->drawing = new kelvrane_gst::FrameDrawing();
    self->liveUpstream = -1;
    // In place: the output buffer is the input buffer, and drawing writes straight into it.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    // Every frame goes on downstream, late or not: lateness only decides
    // whether it is read (skip-when-busy).
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
}

// With rank none, autoplugging never picks the element, so a pipeline has to name it explicitly.
gboolean gst_kelvrane_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "kelvrane", GST_RANK_NONE, GST_TYPE_KELVRANE);
}
