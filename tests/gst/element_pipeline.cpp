/*
 * Builds GStreamer pipelines around the registered kelvrane element, runs them to their end and
 * gathers what they produced into a PipelineRun. runFrames pushes cv::Mat frames through appsrc
 * and pulls every sample from appsink with its bytes and region meta, while a pad probe on the
 * element's sink pad records each buffer's bytes on entry; after the pipeline stops, the two lists
 * are paired by position. Bus messages all pass through collect: first by timed pops until EOS or
 * an error, then by drainBus for whatever is still queued. The remaining helpers draw test frames,
 * load fixtures and read fields out of the datamatrix structures.
 */
#include "element_pipeline.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "frame_renderer.h"
#include "kelvrane_element.h"

namespace {

// Copies the bytes out so they outlive the mapping. A buffer that cannot be mapped gives an empty
// string, which never equals a real frame's bytes.
std::string bufferBytes(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

// Each buffer's bytes as it reaches the element, in order.
GstPadProbeReturn keepEntering(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // data is runFrames' entered vector. It is filled from the thread pushing buffers, and
    // runFrames reads it only after the pipeline has been set to NULL.
    auto* entered = static_cast<std::vector<std::string>*>(data);
    entered->push_back(bufferBytes(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_OK;
}

// Walks every region-of-interest meta on the buffer in the order the iterator yields them; state
// starts null so the walk begins at the first meta.
std::vector<Region> regionsOf(GstBuffer* buffer) {
    std::vector<Region> regions;
    gpointer state = nullptr;
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(buffer, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)) {
        auto* roi = reinterpret_cast<GstVideoRegionOfInterestMeta*>(meta);
        Region region;
        region.type = g_quark_to_string(roi->roi_type);
        region.x = static_cast<int>(roi->x);
        region.y = static_cast<int>(roi->y);
        region.width = static_cast<int>(roi->w);
        region.height = static_cast<int>(roi->h);
        // The parameter is copied because it belongs to the buffer's meta, which goes away when
        // the sample is unreffed; Region owns the copy through Structure.
        if (GstStructure* param = gst_video_region_of_interest_meta_get_param(roi, "datamatrix"))
            region.param.reset(gst_structure_copy(param));
        regions.push_back(std::move(region));
    }
    return regions;
}

// Sorts one bus message into run. Element messages with another name and all other message types
// are ignored. The caller keeps the message and unrefs it.
void collect(GstMessage* message, PipelineRun* run) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT:
            if (gst_message_has_name(message, "datamatrix"))
                run->datamatrix.emplace_back(gst_structure_copy(gst_message_get_structure(message)));
            break;
        case GST_MESSAGE_QOS: {
            GstFormat format;
            guint64 processed = 0, dropped = 0;
            // Only the processed and dropped counters are kept. They are stored as a "qos"
            // structure so tests can read them like the other records.
            gst_message_parse_qos_stats(message, &format, &processed, &dropped);
            run->qos.emplace_back(gst_structure_new("qos", "processed", G_TYPE_UINT64, processed, "dropped",
                                                    G_TYPE_UINT64, dropped, nullptr));
            break;
        }
        case GST_MESSAGE_WARNING:
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) gst_message_parse_warning(message, &error, &debug);
            else gst_message_parse_error(message, &error, &debug);
            // Stored as "message | debug", with nothing after the bar when there is no debug
            // string.
            const std::string text = std::string(error->message) + " | " + (debug ? debug : "");
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) run->warnings.push_back(text);
            else if (run->error.empty()) run->error = text;
            g_error_free(error);
            g_free(debug);
            break;
        }
        case GST_MESSAGE_EOS: run->eos = true; break;
        default: break;
    }
}

// gst_bus_pop never waits, so this takes only the messages already queued when it runs.
void drainBus(GstElement* pipeline, PipelineRun* run) {
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* message = gst_bus_pop(bus)) {
        collect(message, run);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
}

}  // namespace

void registerKelvraneElement() {
    // A function-local static, so gst_init and registration run once per process and later calls
    // reuse the result. ASSERT_TRUE only returns from this helper, so a failed registration fails
    // the current test.
    static const bool registered = [] {
        gst_init(nullptr, nullptr);
        return gst_kelvrane_register(nullptr) == TRUE;
    }();
    ASSERT_TRUE(registered);
}

PipelineRun runFrames(const std::vector<cv::Mat>& frames, const std::string& format, const std::string& properties,
                      GstClockTime interval) {
    registerKelvraneElement();
    PipelineRun run;
    // Caps come from the first non-empty frame, so frames must hold at least one. Example: a
    // 640x480 frame gives caps of width=640,height=480 in BGR at framerate 0/1, and videoconvert
    // turns that into the format under test before kelvrane.
    const cv::Mat& first = *std::find_if(frames.begin(), frames.end(), [](const cv::Mat& f) { return !f.empty(); });
    const std::string description =
        "appsrc name=src format=time caps=video/x-raw,format=BGR,width=" + std::to_string(first.cols) +
        ",height=" + std::to_string(first.rows) + ",framerate=0/1 ! videoconvert ! video/x-raw,format=" + format +
        " ! kelvrane name=reader " + properties + " ! appsink name=sink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // A pipeline that fails to parse ends the run at once, with the parser's message as run.error
    // and no frames. gst_parse_launch may return a pipeline alongside the error, so it is released
    // too.
    if (error != nullptr) {
        run.error = error->message;
        g_error_free(error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return run;
    }
    // Each lookup returns a new reference, released after the pipeline stops.
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstElement* reader = gst_bin_get_by_name(GST_BIN(pipeline), "reader");
    std::vector<std::string> entered;
    GstPad* readerSink = gst_element_get_static_pad(reader, "sink");
    // The probe is added before PLAYING so the first buffer is recorded as well.
    gst_pad_add_probe(readerSink, GST_PAD_PROBE_TYPE_BUFFER, keepEntering, &entered, nullptr);
    gst_object_unref(readerSink);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat& frame = frames[i];
        // An empty frame becomes half the first frame's byte count filled with 128. Example:
        // 640x480 BGR is 921600 bytes, so the short buffer is 460800 bytes. Cloning gives
        // continuous data, so one fill copies the whole image.
        const size_t size = frame.empty() ? first.total() * first.elemSize() / 2 : frame.total() * frame.elemSize();
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        if (!frame.empty()) gst_buffer_fill(buffer, 0, cv::Mat(frame.clone()).data, size);
        else gst_buffer_memset(buffer, 0, 128, size);
        // With the default 40 ms interval, the frames get PTS 0, 40 and 80 ms, and so on.
        GST_BUFFER_PTS(buffer) = i * interval;
        GST_BUFFER_DURATION(buffer) = interval;
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    }
    // After end-of-stream, try_pull_sample returns null once EOS reaches the sink, or after 20 s
    // with no sample, and that ends the loop.
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        OutputFrame out;
        out.leftBytes = bufferBytes(buffer);
        out.pts = GST_BUFFER_PTS(buffer);
        out.regions = regionsOf(buffer);
        run.frames.push_back(std::move(out));
        gst_sample_unref(sample);
    }
    // The bus drops what it holds when the pipeline stops: read it first.
    GstBus* bus = gst_element_get_bus(pipeline);
    // Each wait lasts up to 20 s. A timeout stops the loop without setting run.error.
    while (!run.eos && run.error.empty()) {
        GstMessage* message = gst_bus_timed_pop(bus, 20 * GST_SECOND);
        if (message == nullptr) break;
        collect(message, &run);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Picks up anything posted alongside or after the EOS or error that stopped the loop.
    drainBus(pipeline, &run);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Pairs entry and exit by position, so this relies on buffers leaving in the order they came.
    // Surplus entries in either list stay unpaired.
    for (size_t i = 0; i < run.frames.size() && i < entered.size(); ++i) run.frames[i].enteredBytes = entered[i];
    gst_object_unref(reader);
    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return run;
}

PipelineRun runDescription(const std::string& description, int timeoutSeconds,
                           const std::function<bool(const PipelineRun&)>& done) {
    registerKelvraneElement();
    PipelineRun run;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        run.error = error->message;
        g_error_free(error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return run;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    const gint64 deadline = g_get_monotonic_time() + timeoutSeconds * G_USEC_PER_SEC;
    // Polling every 100 ms checks the deadline at least that often. done is asked after each
    // collected message and can end the run early. Reaching the deadline leaves run.error empty.
    while (!run.eos && run.error.empty() && g_get_monotonic_time() < deadline) {
        GstMessage* message = gst_bus_timed_pop(bus, 100 * GST_MSECOND);
        if (message == nullptr) continue;
        collect(message, &run);
        gst_message_unref(message);
        if (done && done(run)) break;
    }
    gst_object_unref(bus);
    drainBus(pipeline, &run);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return run;
}

cv::Mat frameWithSymbols(const std::vector<SymbolFixture>& fixtures, int width, int height, double noise) {
    FrameStyle style;
    style.noiseSigma = noise;
    style.width = width;
    style.height = height;
    style.color = true;
    std::vector<SymbolPlacement> placements;
    // The width is split into equal columns, one symbol centred in each, 60% of the way down.
    // Example: 640 pixels and two fixtures give step 320; a 24-column fixture gives 0.6 * 320 / 28
    // ≈ 6.9, capped at 5 pixels per module.
    const double step = static_cast<double>(width) / static_cast<double>(fixtures.size());
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const double modulePixels = std::min(5.0, 0.6 * step / (fixtures[i].cols + 4));
        placements.push_back(placeSymbol(fixtures[i], cv::Point2d(step * (static_cast<double>(i) + 0.5), height * 0.6),
                                         modulePixels));
    }
    return renderFrame(style, placements).image;
}

const SymbolFixture& gstFixture(const std::string& name) {
    // Loaded once on the first call. An unreadable file, or a name that is absent, aborts the
    // whole test process rather than failing a single test.
    static const std::vector<SymbolFixture> fixtures = [] {
        std::vector<SymbolFixture> read;
        std::string reason;
        if (!readSymbolFixtures(testDataDir() + "/gst/symbols.txt", &read, &reason)) {
            fprintf(stderr, "tests/data/gst/symbols.txt: %s\n", reason.c_str());
            std::abort();
        }
        return read;
    }();
    for (const SymbolFixture& f : fixtures)
        if (f.name == name) return f;
    fprintf(stderr, "no fixture %s in tests/data/gst/symbols.txt\n", name.c_str());
    std::abort();
}

std::string stringField(const GstStructure* s, const char* field) {
    const char* value = gst_structure_get_string(s, field);
    return value ? value : "";
}

// Missing or non-array "symbols" gives an empty list. The pointers belong to datamatrix and are
// valid only while it lives.
std::vector<const GstStructure*> symbolsOf(const GstStructure* datamatrix) {
    std::vector<const GstStructure*> symbols;
    const GValue* list = gst_structure_get_value(datamatrix, "symbols");
    if (list == nullptr || !GST_VALUE_HOLDS_ARRAY(list)) return symbols;
    for (guint i = 0; i < gst_value_array_get_size(list); ++i)
        symbols.push_back(gst_value_get_structure(gst_value_array_get_value(list, i)));
    return symbols;
}

std::string bytesField(const GstStructure* s, const char* field) {
    const GValue* value = gst_structure_get_value(s, field);
    // The length comes from the GBytes, so zero bytes inside the data survive. An absent field, or
    // one that is not GBytes, gives an empty string.
    if (value == nullptr || !G_VALUE_HOLDS(value, G_TYPE_BYTES)) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(g_value_get_boxed(value)), &size));
    return std::string(data, size);
}

std::vector<std::string> textsPosted(const PipelineRun& run) {
    std::vector<std::string> texts;
    for (const Structure& message : run.datamatrix)
        for (const GstStructure* symbol : symbolsOf(message.get())) texts.push_back(stringField(symbol, "text"));
    return texts;
}

std::string writeFrameFiles(const std::vector<SymbolFixture>& fixtures) {
    char pattern[] = "/tmp/kelvrane-gst-frames-XXXXXX";
    // mkdtemp fills in the Xs in pattern. The frames use frameWithSymbols' 640x480 default and are
    // numbered from 1.
    const std::string dir = mkdtemp(pattern);
    for (size_t i = 0; i < fixtures.size(); ++i)
        cv::imwrite(dir + "/frame-" + std::to_string(i + 1) + ".png", frameWithSymbols({fixtures[i]}));
    return dir;
}
