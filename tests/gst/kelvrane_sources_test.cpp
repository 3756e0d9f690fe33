// The element behind the sources people put it after: a numbered image
// sequence and a video file through decodebin, and the same from the
// command line with gst-launch-1.0 -m and gst-inspect-1.0 on the plugin.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "element_pipeline.h"

namespace {

// Compared in order with textsPosted, so a frame missed, repeated or out of order fails.
const std::vector<std::string> kTexts = {"KELVRANE-FRAME-1", "KELVRANE-FRAME-2", "KELVRANE-FRAME-3",
                                         "KELVRANE-FRAME-4"};

// The frame files are written once per suite and shared by all tests through the static folder_.
class ElementSources : public ::testing::Test {
protected:
    // sequence() looks in the returned folder for frame-1.png to frame-4.png.
    static void SetUpTestSuite() {
        folder_ = writeFrameFiles({gstFixture("zint-frame-1"), gstFixture("zint-frame-2"),
                                   gstFixture("zint-frame-3"), gstFixture("zint-frame-4")});
    }
    static void TearDownTestSuite() {
        // Skipped when no folder was made.
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    static std::string sequence() {
        // multifilesrc fills %d with 1 to 4; the caps tell decodebin the data is PNG and time the
        // frames at 5 per second.
        return "multifilesrc location=" + folder_ + "/frame-%d.png start-index=1 stop-index=4 "
               "caps=image/png,framerate=5/1 ! decodebin ! videoconvert";
    }
    static std::string folder_;
};
std::string ElementSources::folder_;

TEST_F(ElementSources, ImageSequenceThroughDecodebin) {
    const PipelineRun run = runDescription(sequence() + " ! kelvrane skip-when-busy=false ! fakesink");
    // Asserted first, so texts are only compared for a run without error.
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.eos);
    EXPECT_EQ(textsPosted(run), kTexts);
}

TEST_F(ElementSources, VideoFileThroughDecodebin) {
    // Kept in the suite folder so teardown removes it too.
    const std::string video = folder_ + "/frames.avi";
    const PipelineRun writing =
        runDescription(sequence() + " ! jpegenc quality=95 ! avimux ! filesink location=" + video);
    // The read below needs this file.
    ASSERT_EQ(writing.error, "");
    const PipelineRun run =
        runDescription("filesrc location=" + video + " ! decodebin ! videoconvert ! kelvrane skip-when-busy=false ! fakesink");
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.eos);
    EXPECT_EQ(textsPosted(run), kTexts);
}

// GStreamer's own programs load the plugin from the build tree. A sanitizer
// build's plugin needs the sanitizer's runtime in the program, which they
// do not have; the tests above run the same element in this process.
std::string runTool(const std::string& command) {
    // GST_REGISTRY keeps a registry of its own beside the plugin, and 2>&1 puts error text into
    // the output the tests search.
    const std::string line = "GST_PLUGIN_PATH=" KELVRANE_GST_PLUGIN_DIR " GST_REGISTRY=" +
                             std::string(KELVRANE_GST_PLUGIN_DIR) + "/test-registry.bin " + command + " 2>&1";
    std::string output;
    FILE* pipe = popen(line.c_str(), "r");
    // A failed popen yields empty output, which fails every search.
    if (pipe == nullptr) return output;
    // Reads until fread returns 0; pclose's exit status is ignored, and the tests judge only the
    // text.
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    pclose(pipe);
    return output;
}

TEST_F(ElementSources, GstInspectListsPropertiesAndPadTemplates) {
#ifdef KELVRANE_SANITIZED
    GTEST_SKIP() << "the sanitizer build's plugin cannot load into gst-inspect-1.0";
#endif
    const std::string out = runTool("gst-inspect-1.0 kelvrane");
    // The trailing space makes a property name match only when a space follows it.
    for (const char* expected : {"Filter/Analyzer/Video", "SINK template: 'sink'", "SRC template: 'src'", "GRAY8",
                                 "I420", "BGRx", "message ", "draw ", "skip-when-busy ", "max-symbols ",
                                 "dedupe-ms "})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " not in:\n" << out;
}

TEST_F(ElementSources, GstLaunchPrintsAMessagePerFrame) {
#ifdef KELVRANE_SANITIZED
    GTEST_SKIP() << "the sanitizer build's plugin cannot load into gst-launch-1.0";
#endif
    const std::string out = runTool("gst-launch-1.0 -m " + sequence() + " ! kelvrane ! fakesink");
    size_t at = 0;
    for (const std::string& text : kTexts) {
        // Each search starts where the previous message's line ended, so the four messages must
        // come in kTexts order, one text per message line.
        const size_t message = out.find("(element): datamatrix, ", at);
        ASSERT_NE(message, std::string::npos) << "no message for " << text << " in:\n" << out;
        const size_t end = out.find('\n', message);
        EXPECT_NE(out.substr(message, end - message).find(text), std::string::npos) << out.substr(message, end - message);
        at = end;
    }
    // No fifth message: each frame gives exactly one.
    EXPECT_EQ(out.find("(element): datamatrix, ", at), std::string::npos) << "more messages than frames";
}

}  // namespace
