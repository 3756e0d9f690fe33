/*
 * Builds what the element reports for a read frame: a "datamatrix" structure holding the frame's
 * four times and a "symbols" array with one "symbol" structure per symbol, posted as an element
 * message, and for each symbol a region-of-interest meta carrying a smaller "datamatrix"
 * parameter. Values are assembled as GValues and handed over with take calls, so nothing here
 * frees them after adding. Text goes through textOf so that a zero byte never cuts a string short,
 * and the exact bytes always travel alongside as GBytes.
 */
#include <algorithm>
#include <string>

#include "element_stages.h"

namespace kelvrane_gst {

namespace {

// value must be unset (G_VALUE_INIT), since g_value_init refuses a value that is already
// initialised.
void setInt(GValue* value, int number) {
    g_value_init(value, G_TYPE_INT);
    g_value_set_int(value, number);
}

// Moves value (initialised) into array (a GST_TYPE_ARRAY) and unsets it.
void appendTo(GValue* array, GValue* value) {
    gst_value_array_append_and_take_value(array, value);
}

// "corners": < < x, y >, ... > in the reader's corner order.
void setCorners(GstStructure* s, const kelvrane::Symbol& symbol) {
    GValue corners = G_VALUE_INIT;
    // The 4 only reserves room; the array grows to as many points as the symbol has corners.
    gst_value_array_init(&corners, 4);
    for (const cv::Point& p : symbol.corners) {
        // These are declared fresh for each corner because the take calls leave them unset.
        GValue point = G_VALUE_INIT, x = G_VALUE_INIT, y = G_VALUE_INIT;
        gst_value_array_init(&point, 2);
        setInt(&x, p.x);
        setInt(&y, p.y);
        appendTo(&point, &x);
        appendTo(&point, &y);
        appendTo(&corners, &point);
    }
    // The structure takes ownership of the array and corners is left unset, so nothing is freed
    // here.
    gst_structure_take_value(s, "corners", &corners);
}

void setBytes(GstStructure* s, const char* field, const std::string& bytes) {
    // g_bytes_new copies the data; the structure keeps its own reference, so ours is dropped
    // straight after.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    gst_structure_set(s, field, G_TYPE_BYTES, data, nullptr);
    g_bytes_unref(data);
}

// GStreamer's strings end at a zero byte, which valid UTF-8 may hold: such a
// text is given in its escaped form, so that nothing after the zero is lost
// (bytes has it exactly either way).
std::string textOf(const kelvrane::Symbol& symbol, bool* escaped) {
    // Only the text is checked for a zero byte, but the escaped form is made from the bytes; the
    // escaped flag is also true when the reader already escaped the text.
    const bool zero = symbol.text.find('\0') != std::string::npos;
    *escaped = symbol.escaped || zero;
    return zero ? kelvrane::escapeText(symbol.bytes) : symbol.text;
}

std::string sizeOf(const kelvrane::Symbol& symbol) {
    // For example, 16 rows and 48 columns give "16x48".
    return std::to_string(symbol.rows) + "x" + std::to_string(symbol.cols);
}

// The function-codeword facts, each only when the symbol has it, so that a
// plain symbol's structure stays short.
void setFunctionFacts(GstStructure* s, const kelvrane::Symbol& symbol) {
    if (symbol.gs1) {
        gst_structure_set(s, "gs1", G_TYPE_BOOLEAN, TRUE, nullptr);
        if (!symbol.gs1HumanReadable.empty())
            gst_structure_set(s, "gs1-human-readable", G_TYPE_STRING, symbol.gs1HumanReadable.c_str(), nullptr);
        if (!symbol.gs1Error.empty())
            gst_structure_set(s, "gs1-error", G_TYPE_STRING, symbol.gs1Error.c_str(), nullptr);
    }
    // Each ECI designator becomes an "eci" structure holding its number and its position.
    if (!symbol.eci.empty()) {
        GValue designators = G_VALUE_INIT;
        gst_value_array_init(&designators, static_cast<guint>(symbol.eci.size()));
        for (const kelvrane::Eci& eci : symbol.eci) {
            GValue designator = G_VALUE_INIT;
            g_value_init(&designator, GST_TYPE_STRUCTURE);
            g_value_take_boxed(&designator, gst_structure_new("eci", "number", G_TYPE_INT, eci.number, "position",
                                                              G_TYPE_INT, eci.position, nullptr));
            appendTo(&designators, &designator);
        }
        gst_structure_take_value(s, "eci", &designators);
    }
    if (symbol.aim) gst_structure_set(s, "aim", G_TYPE_BOOLEAN, TRUE, nullptr);
    if (symbol.readerProgramming) gst_structure_set(s, "reader-programming", G_TYPE_BOOLEAN, TRUE, nullptr);
    if (symbol.macro) gst_structure_set(s, "macro", G_TYPE_INT, symbol.macro, nullptr);
    // A count of zero means the symbol is not part of a structured append, so no field is added.
    if (symbol.structuredAppend.count > 0) {
        const kelvrane::StructuredAppend& append = symbol.structuredAppend;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, GST_TYPE_STRUCTURE);
        g_value_take_boxed(&value, gst_structure_new("structured-append", "position", G_TYPE_INT, append.position,
                                                     "count", G_TYPE_INT, append.count, "file-id", G_TYPE_INT,
                                                     append.fileId, nullptr));
        gst_structure_take_value(s, "structured-append", &value);
    }
}

GstStructure* symbolStructure(const kelvrane::Symbol& symbol) {
    bool escaped = false;
    const std::string text = textOf(symbol, &escaped);
    GstStructure* s = gst_structure_new("symbol", "text", G_TYPE_STRING, text.c_str(), nullptr);
    setBytes(s, "bytes", symbol.bytes);
    gst_structure_set(s, "size", G_TYPE_STRING, sizeOf(symbol).c_str(), nullptr);
    setCorners(s, symbol);
    // These three flags are always present, even when false, unlike the function facts that
    // follow.
    gst_structure_set(s, "symbology-identifier", G_TYPE_STRING, symbol.symbologyIdentifier.c_str(), "escaped",
                      G_TYPE_BOOLEAN, escaped, "inverted", G_TYPE_BOOLEAN, symbol.inverted, "mirrored",
                      G_TYPE_BOOLEAN, symbol.mirrored, nullptr);
    setFunctionFacts(s, symbol);
    return s;
}

}  // namespace

GstStructure* datamatrixStructure(const FrameTimes& times, const std::vector<kelvrane::Symbol>& symbols) {
    // Times are set as raw 64-bit values, so an invalid one appears as GST_CLOCK_TIME_NONE, the
    // largest guint64.
    GstStructure* s = gst_structure_new("datamatrix", "timestamp", G_TYPE_UINT64, times.timestamp, "stream-time",
                                        G_TYPE_UINT64, times.streamTime, "running-time", G_TYPE_UINT64,
                                        times.runningTime, "duration", G_TYPE_UINT64, times.duration, nullptr);
    GValue list = G_VALUE_INIT;
    gst_value_array_init(&list, static_cast<guint>(symbols.size()));
    for (const kelvrane::Symbol& symbol : symbols) {
        GValue entry = G_VALUE_INIT;
        g_value_init(&entry, GST_TYPE_STRUCTURE);
        g_value_take_boxed(&entry, symbolStructure(symbol));
        appendTo(&list, &entry);
    }
    gst_structure_take_value(s, "symbols", &list);
    return s;
}

void attachRegionsOfInterest(GstBuffer* buffer, const GstVideoInfo* info,
                             const std::vector<kelvrane::Symbol>& symbols) {
    const int width = GST_VIDEO_INFO_WIDTH(info), height = GST_VIDEO_INFO_HEIGHT(info);
    for (const kelvrane::Symbol& symbol : symbols) {
        // The bounds start inverted, and right and bottom are exclusive: corners at x 10 to 40
        // give left 10, right 41 and a width of 31. Clamping keeps the box inside the frame, and a
        // box that lies wholly outside ends up with zero width or height.
        int left = width, top = height, right = 0, bottom = 0;
        for (const cv::Point& p : symbol.corners) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x + 1);
            bottom = std::max(bottom, p.y + 1);
        }
        left = std::clamp(left, 0, width);
        top = std::clamp(top, 0, height);
        right = std::clamp(right, left, width);
        bottom = std::clamp(bottom, top, height);
        GstVideoRegionOfInterestMeta* meta = gst_buffer_add_video_region_of_interest_meta(
            buffer, "datamatrix", static_cast<guint>(left), static_cast<guint>(top),
            static_cast<guint>(right - left), static_cast<guint>(bottom - top));
        bool escaped = false;
        const std::string text = textOf(symbol, &escaped);
        // The parameter carries the text and size for the meta's consumers, with the exact bytes
        // beside them.
        GstStructure* param = gst_structure_new("datamatrix", "text", G_TYPE_STRING, text.c_str(), "size",
                                                G_TYPE_STRING, sizeOf(symbol).c_str(), nullptr);
        setBytes(param, "bytes", symbol.bytes);
        gst_video_region_of_interest_meta_add_param(meta, param);
    }
}

}  // namespace kelvrane_gst
