// The kelvrane element in pipelines of this process: what it reads in each
// format, what its messages and region-of-interest meta say, what it draws,
// its properties, skipping when busy, and bad input.
#include <cctype>
#include <algorithm>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "app/result_overlay.h"
#include "element_pipeline.h"
#include "reader/kelvrane.h"

namespace {

std::vector<SymbolFixture> fixtures(std::initializer_list<const char*> names) {
    std::vector<SymbolFixture> found;
    // Keeps the given order, so tests can index the result as symbols[0], symbols[1] and so on.
    for (const char* name : names) found.push_back(symbolFixture(name));
    return found;
}

std::set<std::string> textsOf(const GstStructure* datamatrix) {
    std::set<std::string> texts;
    // Compares the raw "bytes" field, not "text", so fixtures whose text the element escapes still
    // match. The set ignores order.
    for (const GstStructure* symbol : symbolsOf(datamatrix)) texts.insert(bytesField(symbol, "bytes"));
    return texts;
}

const GstStructure* symbolWithBytes(const GstStructure* datamatrix, const std::string& bytes) {
    // Finds a symbol by its content, whatever its place in the message; gives null when none
    // matches.
    for (const GstStructure* symbol : symbolsOf(datamatrix))
        if (bytesField(symbol, "bytes") == bytes) return symbol;
    return nullptr;
}

class ElementFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(ElementFormats, ReadsEverySymbolAndPassesTheFrameUnchanged) {
    const std::vector<SymbolFixture> symbols = fixtures({"dmtx-ascii-16x16", "zint-24x24"});
    // A single frame in one format per instance, with the element's properties left as they are.
    const PipelineRun run = runFrames({frameWithSymbols(symbols)}, GetParam(), "");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.datamatrix.size(), 1u);
    EXPECT_EQ(textsOf(run.datamatrix[0].get()), (std::set<std::string>{symbols[0].text, symbols[1].text}));
    ASSERT_EQ(run.frames.size(), 1u);
    // Entered and left bytes are in the negotiated format, so this checks the frame passes through
    // untouched in every format.
    EXPECT_TRUE(run.frames[0].leftBytes == run.frames[0].enteredBytes) << "the element changed the frame";
    ASSERT_EQ(run.frames[0].regions.size(), 2u);
    std::set<std::string> regionTexts;
    for (const Region& region : run.frames[0].regions) {
        EXPECT_EQ(region.type, "datamatrix");
        // The symbols are drawn at up to 5 pixels per module, so each region should be well over
        // 40 pixels on a side.
        EXPECT_GT(region.width, 40);
        EXPECT_GT(region.height, 40);
        ASSERT_TRUE(region.param);
        regionTexts.insert(stringField(region.param.get(), "text"));
    }
    EXPECT_EQ(regionTexts, (std::set<std::string>{symbols[0].text, symbols[1].text}));
}

INSTANTIATE_TEST_SUITE_P(GrayYuvAndRgb, ElementFormats,
                         ::testing::Values("GRAY8", "I420", "NV12", "Y42B", "Y444", "YUY2", "UYVY", "AYUV", "RGB",
                                           "BGR", "RGBx", "xRGB", "ABGR", "BGRA"));

TEST(ElementMessage, CarriesTheFrameTimesAndWhatEachSymbolSays) {
    std::vector<SymbolFixture> symbols =
        fixtures({"zint-gs1", "zint-eci-26", "zint-structapp-1-of-2"});
    symbols.push_back(gstFixture("zint-utf8-zero"));
    const cv::Mat frame = frameWithSymbols(symbols, 800, 400);
    // Two identical frames, with skip-when-busy off so both are read. The second one is checked:
    // its PTS is 1 × 40 ms and its duration 40 ms, so each of the four time fields should read 40
    // ms.
    const PipelineRun run = runFrames({frame, frame}, "I420", "skip-when-busy=false", 40 * GST_MSECOND);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.datamatrix.size(), 2u);
    const GstStructure* second = run.datamatrix[1].get();
    for (const char* field : {"timestamp", "stream-time", "running-time", "duration"}) {
        guint64 value = 0;
        ASSERT_TRUE(gst_structure_get_uint64(second, field, &value)) << field;
        EXPECT_EQ(value, 40 * GST_MSECOND) << field;
    }
    ASSERT_EQ(symbolsOf(second).size(), 4u);
    for (const GstStructure* symbol : symbolsOf(second)) {
        const GValue* corners = gst_structure_get_value(symbol, "corners");
        ASSERT_TRUE(corners != nullptr && GST_VALUE_HOLDS_ARRAY(corners));
        ASSERT_EQ(gst_value_array_get_size(corners), 4u);
        for (guint k = 0; k < 4; ++k) {
            const GValue* point = gst_value_array_get_value(corners, k);
            ASSERT_EQ(gst_value_array_get_size(point), 2u);
            const int x = g_value_get_int(gst_value_array_get_value(point, 0));
            const int y = g_value_get_int(gst_value_array_get_value(point, 1));
            // Each corner must lie inside the 800x400 frame.
            EXPECT_TRUE(x >= 0 && x < frame.cols && y >= 0 && y < frame.rows) << x << "," << y;
        }
    }

    const GstStructure* gs1 = symbolWithBytes(second, symbols[0].text);
    ASSERT_NE(gs1, nullptr);
    gboolean flag = FALSE;
    EXPECT_TRUE(gst_structure_get_boolean(gs1, "gs1", &flag) && flag);
    EXPECT_EQ(stringField(gs1, "symbology-identifier"), "]d2");
    // rfind with position 0 returns 0 only when the human-readable text starts with this prefix.
    EXPECT_EQ(stringField(gs1, "gs1-human-readable").rfind("(01)09506000134352", 0), 0u)
        << stringField(gs1, "gs1-human-readable");
    EXPECT_EQ(stringField(gs1, "size"), "20x20");

    const GstStructure* eci = symbolWithBytes(second, symbols[1].text);
    ASSERT_NE(eci, nullptr);
    EXPECT_EQ(stringField(eci, "text"), "Grüße");
    EXPECT_EQ(stringField(eci, "symbology-identifier"), "]d4");
    const GValue* designators = gst_structure_get_value(eci, "eci");
    ASSERT_TRUE(designators != nullptr && GST_VALUE_HOLDS_ARRAY(designators));
    ASSERT_EQ(gst_value_array_get_size(designators), 1u);
    const GstStructure* designator = gst_value_get_structure(gst_value_array_get_value(designators, 0));
    int number = 0, position = -1;
    EXPECT_TRUE(gst_structure_get_int(designator, "number", &number) && number == 26);
    EXPECT_TRUE(gst_structure_get_int(designator, "position", &position) && position == 0);
    // A symbol without GS1 carries no "gs1" field at all, not a false one.
    EXPECT_FALSE(gst_structure_has_field(eci, "gs1"));

    const GstStructure* append = symbolWithBytes(second, symbols[2].text);
    ASSERT_NE(append, nullptr);
    const GstStructure* part = nullptr;
    // gst_structure_get hands back a copy of the nested structure, which is freed below.
    ASSERT_TRUE(gst_structure_get(append, "structured-append", GST_TYPE_STRUCTURE, &part, nullptr));
    int count = 0, fileId = 0;
    EXPECT_TRUE(gst_structure_get_int(part, "position", &position) && position == 1);
    EXPECT_TRUE(gst_structure_get_int(part, "count", &count) && count == 2);
    // The file id is expected to combine two bytes: 1 * 256 + 254 = 510.
    EXPECT_TRUE(gst_structure_get_int(part, "file-id", &fileId) && fileId == 1 * 256 + 254);
    gst_structure_free(const_cast<GstStructure*>(part));

    // Valid UTF-8 with a zero byte: a GStreamer string would end at the
    // zero, so the text is the escaped form and the bytes are whole.
    const GstStructure* zero = symbolWithBytes(second, symbols[3].text);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(stringField(zero, "text"), kelvrane::escapeText(symbols[3].text));
    EXPECT_TRUE(gst_structure_get_boolean(zero, "escaped", &flag) && flag);
    bool zeroRegion = false;
    // The region meta of the same frame must carry the same escaped text as the message.
    for (const Region& region : run.frames[1].regions)
        if (bytesField(region.param.get(), "bytes") == symbols[3].text) {
            zeroRegion = true;
            EXPECT_EQ(stringField(region.param.get(), "text"), kelvrane::escapeText(symbols[3].text));
        }
    EXPECT_TRUE(zeroRegion);
}

cv::Mat asBgr(const std::string& bytes, const std::string& format, int width, int height) {
    // Wraps the string's bytes without copying; clone and cvtColor give bgr its own data. Only the
    // four formats listed here are converted; any other leaves bgr empty, and the width check
    // fails.
    cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    cv::Mat bgr;
    if (format == "BGR") bgr = raw.reshape(3, height).clone();
    if (format == "GRAY8") cv::cvtColor(raw.reshape(1, height), bgr, cv::COLOR_GRAY2BGR);
    // I420 and NV12 keep chroma below the luma rows: 480 rows become 720 rows of 640 bytes.
    if (format == "I420") cv::cvtColor(raw.reshape(1, height * 3 / 2), bgr, cv::COLOR_YUV2BGR_I420);
    if (format == "NV12") cv::cvtColor(raw.reshape(1, height * 3 / 2), bgr, cv::COLOR_YUV2BGR_NV12);
    EXPECT_EQ(bgr.cols, width);
    return bgr;
}

// Rebuilds the symbol from the message's corners and text, so the test can lay out the overlay
// from the same inputs the element has. It expects four corner points, which ElementMessage
// checks.
ShownSymbol shownFromMessage(const GstStructure* symbol) {
    ShownSymbol shown;
    const GValue* corners = gst_structure_get_value(symbol, "corners");
    for (guint k = 0; k < 4; ++k) {
        const GValue* point = gst_value_array_get_value(corners, k);
        shown.corners[k] = cv::Point2f(static_cast<float>(g_value_get_int(gst_value_array_get_value(point, 0))),
                                       static_cast<float>(g_value_get_int(gst_value_array_get_value(point, 1))));
    }
    shown.text = stringField(symbol, "text");
    return shown;
}

// Mean of the three channel means; for a gray frame converted to BGR, all three are equal.
double meanLevel(const cv::Mat& bgr, const cv::Rect& r) {
    const cv::Scalar m = cv::mean(bgr(r));
    return (m[0] + m[1] + m[2]) / 3;
}

class ElementDrawing : public ::testing::TestWithParam<const char*> {};

// draw=true draws the live window's labelled overlay (as kelvrane-read
// --annotate does, without the status line) in every format: the outline
// along the symbol's edges, its label and the list darkened over the
// picture with light text on them, and nothing else of the frame changed.
TEST_P(ElementDrawing, DrawsTheLabelledOverlayAndLeavesTheRestAlone) {
    const std::string format = GetParam();
    const PipelineRun run = runFrames({frameWithSymbols(fixtures({"zint-24x24"}), 640, 480, 6)}, format, "draw=true");
    ASSERT_EQ(run.error, "");
    // The streamed warnings[0] is evaluated only when the assertion fails, which means there is at
    // least one warning.
    ASSERT_EQ(run.warnings.size(), 0u) << run.warnings[0];
    ASSERT_EQ(run.frames.size(), 1u);
    ASSERT_EQ(run.datamatrix.size(), 1u);
    const OutputFrame& out = run.frames[0];
    const cv::Mat before = asBgr(out.enteredBytes, format, 640, 480);
    const cv::Mat after = asBgr(out.leftBytes, format, 640, 480);

    const ShownSymbol symbol = shownFromMessage(symbolsOf(run.datamatrix[0].get())[0]);
    const cv::Rect frame(0, 0, 640, 480);
    // The full frame serves as both the frame size and the visible area.
    const OverlayLayout layout = layOutOverlay(frame.size(), frame, {symbol}, false);
    ASSERT_EQ(layout.labels.size(), 1u);
    ASSERT_FALSE(layout.labels[0].empty()) << "a lone symbol has room for its label";

    // The outline: the middle of each edge changed to a green (gray in GRAY8)
    // unlike the picture there.
    for (int k = 0; k < 4; ++k) {
        // Middle of the edge from corner k to corner k + 1, with a 3x3 patch around it clipped to
        // the frame. Some sample there must change by more than 60.
        const cv::Point middle = (symbol.corners[k] + symbol.corners[(k + 1) % 4]) * 0.5f;
        const cv::Rect near = cv::Rect(middle - cv::Point(1, 1), cv::Size(3, 3)) & frame;
        cv::Mat difference;
        cv::absdiff(before(near), after(near), difference);
        EXPECT_GT(cv::norm(difference, cv::NORM_INF), 60) << "edge " << k;
        if (format != "GRAY8") {
            const cv::Scalar colour = cv::mean(after(near));
            // In BGR order, index 1 is green; it must exceed both red (2) and blue (0) by more
            // than 40.
            EXPECT_GT(colour[1], colour[2] + 40) << "edge " << k;
            EXPECT_GT(colour[1], colour[0] + 40) << "edge " << k;
        }
    }
    // The label and the list: darkened, with light text.
    for (const cv::Rect& part : {layout.labels[0], layout.list}) {
        // Darkened means a mean below 60% of what was there before. Light text means more than 20
        // pixels with every channel at 200 or above.
        EXPECT_LT(meanLevel(after, part), 0.6 * meanLevel(before, part)) << part;
        cv::Mat light;
        cv::inRange(after(part), cv::Scalar(200, 200, 200), cv::Scalar(255, 255, 255), light);
        EXPECT_GT(cv::countNonZero(light), 20) << part;
    }
    // Away from the overlay's parts (grown by a pixel for subsampled colour)
    // the frame's samples are exactly as they came.
    cv::Mat overlay = cv::Mat::zeros(480, 640, CV_8UC1);
    std::vector<cv::Point> outline;
    for (const cv::Point2f& corner : symbol.corners) outline.push_back(corner);
    // The mask covers the outline at 6 pixels thick plus the filled label and list. Two dilation
    // passes with the default 3x3 kernel then grow it by two pixels on every side.
    cv::polylines(overlay, outline, true, cv::Scalar(255), 6);
    for (const cv::Rect& part : {layout.labels[0], layout.list}) cv::rectangle(overlay, part, cv::Scalar(255), cv::FILLED);
    cv::dilate(overlay, overlay, cv::Mat(), cv::Point(-1, -1), 2);
    cv::Mat difference;
    cv::absdiff(before, after, difference);
    // Differences under the mask are cleared, so any that remain lie outside the overlay.
    difference.setTo(cv::Scalar::all(0), overlay);
    EXPECT_EQ(cv::norm(difference, cv::NORM_INF), 0) << "the frame changed away from the overlay";
    size_t changed = 0;
    // Counts changed bytes in the native format. Fewer than a tenth of them must change, which
    // bounds the overlay's size.
    for (size_t i = 0; i < out.leftBytes.size(); ++i) changed += out.leftBytes[i] != out.enteredBytes[i];
    EXPECT_LT(changed, out.leftBytes.size() / 10) << "more than the overlay changed";
}

INSTANTIATE_TEST_SUITE_P(GrayYuvAndRgb, ElementDrawing, ::testing::Values("BGR", "GRAY8", "I420", "NV12"));

struct PropertyCase {
    const char* properties;
    // frames is how many frames are pushed, messages how many datamatrix messages are expected,
    // and firstSymbols how many symbols the first message holds.
    int frames;          // 100 ms apart, three symbols each
    size_t messages;
    size_t firstSymbols; // in the first message
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << '"' << c.properties << '"'; }

class ElementProperties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(ElementProperties, DecideWhatIsPostedButNotWhatIsAttached) {
    const PropertyCase& c = GetParam();
    const cv::Mat frame = frameWithSymbols(fixtures({"zint-16x16", "dmtx-ascii-16x16", "zint-12x12"}));
    // skip-when-busy is off so every frame is read. The properties under test change only what is
    // posted; the region meta stays three per frame, except under max-symbols=1.
    const PipelineRun run =
        runFrames(std::vector<cv::Mat>(static_cast<size_t>(c.frames), frame), "GRAY8",
                  std::string("skip-when-busy=false ") + c.properties, 100 * GST_MSECOND);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.datamatrix.size(), c.messages);
    if (c.messages > 0) {
        EXPECT_EQ(symbolsOf(run.datamatrix[0].get()).size(), c.firstSymbols);
    }
    ASSERT_EQ(run.frames.size(), static_cast<size_t>(c.frames));
    const size_t attached = std::string(c.properties) == "max-symbols=1" ? 1u : 3u;
    for (const OutputFrame& out : run.frames) EXPECT_EQ(out.regions.size(), attached);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ElementProperties,
    ::testing::Values(PropertyCase{"", 2, 2, 3}, PropertyCase{"message=false", 2, 0, 0},
                      PropertyCase{"max-symbols=1", 1, 1, 1}, PropertyCase{"max-symbols=0", 1, 1, 3},
                      // Posted at 0 and 300 ms; 100, 200, 400 and 500 ms fall within 250 ms of a post.
                      PropertyCase{"dedupe-ms=250", 6, 2, 3}, PropertyCase{"dedupe-ms=0", 6, 6, 3}),
    // Named after the properties: the default name prints the case's bytes, pointers included, which
    // change from run to run and so would never match the name the test was registered under.
    [](const ::testing::TestParamInfo<PropertyCase>& info) {
        // Empty properties are named "defaults", and every character that is not a letter or digit
        // becomes '_': "dedupe-ms=250" becomes "dedupe_ms_250".
        std::string name = *info.param.properties ? info.param.properties : "defaults";
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(ElementSkipping, FramesFasterThanReadingPassUnreadWithQos) {
    const cv::Mat frame = frameWithSymbols(fixtures({"zint-16x16"}), 320, 240);
    const std::vector<cv::Mat> frames(30, frame);
    // A million frames a second: no frame is read before the next one is due.
    const PipelineRun skipping = runFrames(frames, "GRAY8", "", GST_USECOND);
    ASSERT_EQ(skipping.error, "");
    ASSERT_EQ(skipping.frames.size(), 30u);
    // Skipped frames, like read ones, leave the element unchanged.
    for (const OutputFrame& out : skipping.frames) EXPECT_TRUE(out.leftBytes == out.enteredBytes);
    EXPECT_GE(skipping.datamatrix.size(), 1u);
    EXPECT_LT(skipping.datamatrix.size(), 30u);
    // Each skipped frame should yield one QoS message, so the QoS count is 30 minus the messages
    // posted. Example: 4 frames read gives 26 QoS messages, and the last one reports 26 dropped.
    ASSERT_EQ(skipping.qos.size(), 30u - skipping.datamatrix.size());
    guint64 processed = 0, dropped = 0;
    gst_structure_get_uint64(skipping.qos.back().get(), "processed", &processed);
    gst_structure_get_uint64(skipping.qos.back().get(), "dropped", &dropped);
    EXPECT_EQ(dropped, skipping.qos.size());
    EXPECT_LE(processed, skipping.datamatrix.size());

    // With skip-when-busy off, every one of the 30 frames is read and no QoS message is posted.
    const PipelineRun every = runFrames(frames, "GRAY8", "skip-when-busy=false", GST_USECOND);
    EXPECT_EQ(every.datamatrix.size(), 30u);
    EXPECT_EQ(every.qos.size(), 0u);
}

TEST(ElementErrors, ShortFramesAreAWarningAndTheStreamGoesOn) {
    const cv::Mat frame = frameWithSymbols(fixtures({"zint-16x16"}));
    // Told once however many come, and every frame goes on.
    const PipelineRun run = runFrames({frame, cv::Mat(), frame, cv::Mat(), frame}, "BGR", "skip-when-busy=false");
    EXPECT_EQ(run.error, "");
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_NE(run.warnings[0].find("smaller than its format says"), std::string::npos) << run.warnings[0];
    EXPECT_EQ(run.frames.size(), 5u);
    EXPECT_EQ(run.datamatrix.size(), 3u);
}

TEST(ElementErrors, AFormatItCannotReadIsRefusedAtNegotiation) {
    // GRAY16_LE is not in the element's formats. The unnamed element gets GStreamer's default name
    // kelvrane0.
    const PipelineRun run =
        runDescription("videotestsrc num-buffers=3 ! video/x-raw,format=GRAY16_LE ! kelvrane ! fakesink");
    // Refused when the pipeline is linked, or at the latest when the caps come.
    EXPECT_TRUE(run.error.find("kelvrane0 can't handle caps") != std::string::npos ||
                run.error.find("not-negotiated") != std::string::npos)
        << run.error;
}

TEST(ElementSources, VideoTestPatternsPassWithoutSymbols) {
    for (const char* pattern : {"smpte", "snow", "checkers-8", "ball"}) {
        // Each pattern must run its 10 buffers to EOS within runDescription's default 20 s, with
        // no error and no datamatrix message.
        const PipelineRun run = runDescription(std::string("videotestsrc num-buffers=10 pattern=") + pattern +
                                               " ! video/x-raw,width=640,height=480 ! kelvrane ! fakesink");
        EXPECT_TRUE(run.eos) << pattern;
        EXPECT_EQ(run.error, "") << pattern;
        EXPECT_EQ(run.datamatrix.size(), 0u) << pattern;
    }
}

}  // namespace
