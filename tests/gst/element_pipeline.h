// Runs frames through pipelines holding the kelvrane element and collects
// what came out: the "datamatrix" messages, QoS messages, warnings and
// errors, and every buffer as it entered and as it left the element, with
// its region-of-interest meta.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <opencv2/core.hpp>

#include "symbol_fixtures.h"

// GStreamer initialised, the element registered in this process.
void registerKelvraneElement();

struct StructureDeleter {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
using Structure = std::unique_ptr<GstStructure, StructureDeleter>;

struct Region {
    std::string type;
    int x = 0, y = 0, width = 0, height = 0;
    Structure param;  // the "datamatrix" parameter structure
};

struct OutputFrame {
    std::string enteredBytes;  // the buffer's bytes before the element
    std::string leftBytes;     // and after it
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    std::vector<Region> regions;
};

struct PipelineRun {
    std::vector<Structure> datamatrix;  // one per message, in order
    std::vector<Structure> qos;         // gst_message_parse_qos_stats as a structure: processed, dropped
    std::vector<std::string> warnings;  // each warning's text and debug string
    std::string error;                  // the first error's text and debug string
    std::vector<OutputFrame> frames;
    bool eos = false;
};

// Pushes BGR frames (PTS = i * interval, DURATION = interval) through
//   appsrc ! videoconvert ! video/x-raw,format=FORMAT ! kelvrane PROPERTIES ! appsink
// and runs the pipeline to its end. A frame that is empty stands for a
// buffer of half the size its caps say.
PipelineRun runFrames(const std::vector<cv::Mat>& frames, const std::string& format, const std::string& properties,
                      GstClockTime interval = 40 * GST_MSECOND);

// Runs a gst-launch style description to its end (EOS or error, or
// timeoutSeconds, or done returning true after a message) and collects its
// messages; no frames are kept.
PipelineRun runDescription(const std::string& description, int timeoutSeconds = 20,
                           const std::function<bool(const PipelineRun&)>& done = nullptr);

// The texts of the symbols of every datamatrix message, in order.
std::vector<std::string> textsPosted(const PipelineRun& run);

// Writes frames with one fixture each as DIR/frame-1.png, frame-2.png, ...
// (made anew in a fresh temporary folder, returned).
std::string writeFrameFiles(const std::vector<SymbolFixture>& fixtures);

// A BGR frame with the fixtures drawn side by side, each about 5 pixels per
// module, with noise of that many gray levels.
cv::Mat frameWithSymbols(const std::vector<SymbolFixture>& fixtures, int width = 640, int height = 480,
                         double noise = 0);

// The fixtures the element's tests add (tests/data/gst/symbols.txt).
const SymbolFixture& gstFixture(const std::string& name);

// A field of a structure as a string (empty when absent or not a string).
std::string stringField(const GstStructure* s, const char* field);
// The "symbols" of a datamatrix structure.
std::vector<const GstStructure*> symbolsOf(const GstStructure* datamatrix);
// The bytes of a GBytes field.
std::string bytesField(const GstStructure* s, const char* field);
