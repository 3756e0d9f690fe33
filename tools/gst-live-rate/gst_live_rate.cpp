// The kelvrane element behind a live source: a 1920 x 1080 frame full of
// symbols, repeated at 60 frames a second by imagefreeze is-live=true, read by
// kelvrane and taken by a synchronised fakesink. For skip-when-busy on and
// off it prints the frames that reached the sink and the frames read per
// second, and how late the frames reached the sink (the clock's time then
// less the frame's running time) in the first and the last seconds of the
// run: a latency that grows from the first to the last is a pipeline that
// cannot keep up.
//
//   gst-live-rate [--seconds N] [--symbols N] [--fps N] [--width W --height H]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <opencv2/imgcodecs.hpp>

#include "frame_renderer.h"
#include "kelvrane_element.h"
#include "reader/kelvrane.h"
#include "symbol_fixtures.h"

namespace {

// Command-line settings. main overwrites each one from a "--name value" pair. The defaults give a
// 1920 x 1080 frame at 60 frames a second for 10 seconds, with up to 12 symbols.
struct Options {
    int seconds = 10;
    int symbols = 12;
    int fps = 60;
    int width = 1920;
    int height = 1080;
};

// A grid of distinct fixture symbols, 6 pixels per module, over the frame.
cv::Mat frameFullOfSymbols(const Options& options) {
    // Takes fixtures in listed order that are square, 16 to 32 modules a side and have no
    // functions, stopping at options.symbols. When fewer fixtures match, fewer symbols are drawn.
    std::vector<const SymbolFixture*> chosen;
    for (const SymbolFixture& f : symbolFixtures())
        if (f.rows == f.cols && f.rows >= 16 && f.rows <= 32 && f.functions.empty() &&
            static_cast<int>(chosen.size()) < options.symbols)
            chosen.push_back(&f);
    // Picks a grid about as wide as the 16:9 frame: for 12 symbols, sqrt(12 * 16 / 9) = 4.62 gives
    // 5 columns and (12 + 4) / 5 = 3 rows. With no symbol chosen, columns falls back to 1 and rows
    // is 0, but the loop below never runs, so nothing divides by rows.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(chosen.size() * 16.0 / 9.0))));
    const int rows = (static_cast<int>(chosen.size()) + columns - 1) / columns;
    FrameStyle style;
    style.width = options.width;
    style.height = options.height;
    style.noiseSigma = 3;
    std::vector<SymbolPlacement> placements;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const int c = static_cast<int>(i) % columns, r = static_cast<int>(i) / columns;
        const cv::Point2d center((c + 0.5) * options.width / columns, (r + 0.5) * options.height / rows);
        // The square cell is the smaller side of a grid slot: 360 pixels in the 5 x 3 example,
        // since 1920 / 5 = 384 and 1080 / 3 = 360.
        const double cell = std::min(options.width / columns, options.height / rows);
        // Fits the symbol plus four modules of margin into 70% of the cell, capped at 6 pixels per
        // module: a 32-module symbol gets min(6, 0.7 * 360 / 36 = 7) = 6.
        const double modulePixels = std::min(6.0, 0.7 * cell / (chosen[i]->cols + 4));
        placements.push_back(placeSymbol(*chosen[i], center, modulePixels, 7.0 * static_cast<double>(i)));
    }
    return renderFrame(style, placements).image;
}

// Takes the vector by value, so nth_element reorders only the copy. It returns 0 for no values and
// the upper of the two middle values for an even count; with 15 read times it returns the eighth
// smallest.
double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Shared by the sink pad probe on the streaming thread and by the bus sync handler, so every write
// holds lock. run reads it without the lock only after the pipeline is back in NULL.
struct Counts {
    std::mutex lock;
    std::vector<double> arrivalSeconds;  // pipeline running time at the sink
    // Parallel to arrivalSeconds: both are pushed under one hold of the lock, so index i of each
    // describes the same frame.
    std::vector<double> latenessMs;
    int messages = 0;
    int symbols = 0;
    // Holds the latest QOS dropped total, not a sum, since each QOS message carries the running
    // count.
    guint64 skipped = 0;
};

// Runs for each buffer on the fakesink's sink pad before the sink waits on the clock, and lets the
// buffer through unchanged. Lateness is the running time now less the buffer's running time: at
// 5.050 s for a buffer due at 5.000 s it records 50 ms. A buffer that arrives early gives a
// negative value. A frame is not recorded when the sink has no clock or the pad has no segment
// yet.
GstPadProbeReturn atSink(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* counts = static_cast<Counts*>(data);
    GstElement* sink = GST_ELEMENT(gst_pad_get_parent(pad));
    GstClock* clock = gst_element_get_clock(sink);
    GstEvent* segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (clock != nullptr && segmentEvent != nullptr) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segmentEvent, &segment);
        // Subtracting the base time turns absolute clock time into the pipeline's running time,
        // the same scale as the buffer's running time below.
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(sink);
        const GstClockTime running =
            gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
        std::lock_guard<std::mutex> hold(counts->lock);
        counts->arrivalSeconds.push_back(static_cast<double>(now) / GST_SECOND);
        counts->latenessMs.push_back((static_cast<double>(now) - static_cast<double>(running)) / GST_MSECOND);
    }
    // The sticky event and the clock each came with a reference, released here on both paths.
    if (segmentEvent != nullptr) gst_event_unref(segmentEvent);
    if (clock != nullptr) gst_object_unref(clock);
    gst_object_unref(sink);
    return GST_PAD_PROBE_OK;
}

// Runs on whichever thread posts the message. Messages handled here are dropped, so they never
// wait on the bus, which nothing in this program pops.
GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* counts = static_cast<Counts*>(data);
    // Each message counts as one frame read, and the length of its "symbols" array adds to the
    // symbol count.
    if (gst_message_has_name(message, "datamatrix")) {
        const GValue* symbols = gst_structure_get_value(gst_message_get_structure(message), "symbols");
        std::lock_guard<std::mutex> hold(counts->lock);
        ++counts->messages;
        counts->symbols += static_cast<int>(gst_value_array_get_size(symbols));
        return GST_BUS_DROP;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_QOS) {
        GstFormat format;
        guint64 processed = 0, dropped = 0;
        gst_message_parse_qos_stats(message, &format, &processed, &dropped);
        std::lock_guard<std::mutex> hold(counts->lock);
        counts->skipped = dropped;
        return GST_BUS_DROP;
    }
    // An error ends the whole process from the posting thread, since no main loop is running to
    // react to it.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        fprintf(stderr, "error: %s\n", error->message);
        std::exit(1);
    }
    return GST_BUS_PASS;
}

// Builds the pipeline, counts for options.seconds seconds, then prints one table row. The queue
// gives kelvrane a streaming thread apart from imagefreeze. sync=true makes fakesink hold each
// frame until its running time, so frames the reader delays show up as lateness.
void run(const Options& options, const std::string& png, bool skip) {
    const std::string description =
        "filesrc location=" + png + " ! pngdec ! videoconvert ! video/x-raw,format=I420 ! imagefreeze is-live=true "
        "! video/x-raw,framerate=" + std::to_string(options.fps) + "/1 ! queue ! kelvrane name=reader skip-when-busy=" +
        (skip ? "true" : "false") + " ! fakesink name=sink sync=true";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        fprintf(stderr, "%s\n", error->message);
        std::exit(1);
    }
    Counts counts;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // The probe and the sync handler are attached before PLAYING so that the first frame and the
    // first message are counted.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, atSink, &counts, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onMessage, &counts, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_usleep(static_cast<gulong>(options.seconds) * G_USEC_PER_SEC);
    // Going to NULL stops the streaming threads before the handler is removed. Only then is
    // counts, a local of this function, read and later destroyed.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);

    // Whole seconds from the first frame on, so that start-up is left out.
    std::vector<double> first, last;
    // With no arrivals, start and end are 0 and both windows stay empty, so medianOf reports 0.
    const double start = counts.arrivalSeconds.empty() ? 0 : counts.arrivalSeconds.front();
    const double end = counts.arrivalSeconds.empty() ? 0 : counts.arrivalSeconds.back();
    for (size_t i = 0; i < counts.arrivalSeconds.size(); ++i) {
        // A frame within 2 s of the first arrival goes to first, and one within 2 s of the last
        // goes to last. In a run shorter than 4 s some frames land in both.
        if (counts.arrivalSeconds[i] < start + 2) first.push_back(counts.latenessMs[i]);
        if (counts.arrivalSeconds[i] > end - 2) last.push_back(counts.latenessMs[i]);
    }
    // Clamped so that a run with one arrival or none does not divide by zero; 600 frames over 9.98
    // s print 60.1 frames/s.
    const double span = std::max(end - start, 1e-9);
    printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %llu |\n", skip ? "on" : "off",
           static_cast<double>(counts.arrivalSeconds.size()) / span, counts.messages / span,
           counts.messages ? static_cast<double>(counts.symbols) / counts.messages : 0.0, medianOf(first),
           medianOf(last), counts.latenessMs.empty() ? 0.0 : *std::max_element(counts.latenessMs.begin(), counts.latenessMs.end()),
           static_cast<unsigned long long>(counts.skipped));
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Arguments are read in pairs: a lone trailing name is ignored, and atoi turns a value that is
    // not a number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--seconds") options.seconds = value;
        else if (name == "--symbols") options.symbols = value;
        else if (name == "--fps") options.fps = value;
        else if (name == "--width") options.width = value;
        else if (name == "--height") options.height = value;
        else {
            fprintf(stderr, "usage: gst-live-rate [--seconds N] [--symbols N] [--fps N] [--width W] [--height H]\n");
            return 2;
        }
    }
    gst_init(&argc, &argv);
    // Registers the element before run parses a description that names kelvrane.
    gst_kelvrane_register(nullptr);

    const cv::Mat frame = frameFullOfSymbols(options);
    // mkdtemp rewrites the X characters inside folder itself, so folder later names the directory
    // to remove.
    char folder[] = "/tmp/gst-live-rate-XXXXXX";
    const std::string png = std::string(mkdtemp(folder)) + "/frame.png";
    cv::imwrite(png, frame);

    // What one read of the frame costs alone, to compare with the frame interval.
    cv::Mat gray;
    // The frame's first channel is used as the gray picture for the direct reads.
    cv::extractChannel(frame, gray, 0);
    std::vector<double> readMs;
    size_t found = 0;
    // Fifteen timed reads: the median hides a slow first call, and found keeps the count from the
    // last read.
    for (int i = 0; i < 15; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        found = kelvrane::read(gray).size();
        readMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // A read slower than the interval, 16.7 ms at 60 frames a second, cannot keep pace with every
    // frame.
    printf("%dx%d frame, %d symbols drawn, %zu read per call, %.1f ms per read (median of 15); "
           "frame interval %.1f ms\n\n",
           options.width, options.height, options.symbols, found, medianOf(readMs), 1000.0 / options.fps);
    printf("| skip-when-busy | frames/s at the sink | frames/s read | symbols per message | lateness first 2 s, ms "
           "(median) | lateness last 2 s, ms (median) | lateness max, ms | frames skipped |\n");
    printf("|---|---|---|---|---|---|---|---|\n");
    run(options, png, true);
    run(options, png, false);
    // The file goes first so that the directory is empty when std::remove is called on it.
    std::remove(png.c_str());
    std::remove(folder);
    gst_deinit();
    return 0;
}
