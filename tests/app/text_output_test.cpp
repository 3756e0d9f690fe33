// Texts leaving the live window: written once as they come into view, and
// copied to the clipboard, both as kelvrane-read prints them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/text_output.h"

namespace {

struct HeadlessVideo : ::testing::Environment {
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 0); }
};
const auto* const kHeadless = ::testing::AddGlobalTestEnvironment(new HeadlessVideo);

std::vector<DecodedSymbol> symbols(const std::vector<std::string>& texts) {
    std::vector<DecodedSymbol> results(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memset(&results[i], 0, sizeof results[i]);
        std::memcpy(results[i].text, texts[i].data(), texts[i].size());
        results[i].textLength = static_cast<int32_t>(texts[i].size());
    }
    return results;
}

// What printTextsComingIntoView writes for one frame.
std::string printFrame(PrintedTexts* printed, DWORD tick, const std::vector<std::string>& texts) {
    FILE* stream = std::tmpfile();
    const std::vector<DecodedSymbol> results = symbols(texts);
    printTextsComingIntoView(printed, stream, results.data(), static_cast<int>(results.size()), tick);
    std::rewind(stream);
    std::string written;
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) written.append(chunk, got);
    std::fclose(stream);
    return written;
}

// The clipboard's text, or "<none>".
std::string clipboard() {
    if (!OpenClipboard(nullptr)) return "<busy>";
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string text = data ? static_cast<const char*>(GlobalLock(data)) : "<none>";
    CloseClipboard();
    return text;
}

void setClipboard(const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

}  // namespace

TEST(PrintTexts, ATextIsWrittenWhenItComesIntoViewAndAgainOnlyAfterASecondAway) {
    struct Frame {
        DWORD tick;
        std::vector<std::string> texts;
        std::string written;
    } frames[] = {
        {1000, {"A"}, "A\n"},
        {1100, {"A", "B"}, "B\n"},
        {1200, {"B"}, ""},           // A missed in one frame
        {2100, {"A", "B"}, ""},      // back within the second: A was last seen at 1100
        {3200, {}, ""},
        {3300, {"B"}, "B\n"},        // out of view from 2100 on: more than a second
        {4300, {"B\tC\\"}, "B\\tC\\\\\n"},  // escaped as kelvrane-read prints it
        {4400, {std::string("Z\0Z", 3)}, "Z\\x00Z\n"},   // every byte, a zero one too
    };
    PrintedTexts printed;
    for (const Frame& frame : frames)
        EXPECT_EQ(printFrame(&printed, frame.tick, frame.texts), frame.written) << frame.tick;
}

TEST(PrintTexts, TheSameTextTwiceInViewIsWrittenTwiceAndTheTickMayWrap) {
    PrintedTexts printed;
    EXPECT_EQ(printFrame(&printed, 0xFFFFFF00u, {"SAME", "SAME"}), "SAME\nSAME\n");
    EXPECT_EQ(printFrame(&printed, 0x00000100u, {"SAME", "SAME", "SAME"}), "SAME\n");
    EXPECT_EQ(printFrame(&printed, 0x00000200u, {"SAME"}), "");
}

TEST(CopyTexts, TheTextsInViewGoToTheClipboardOnePerLineAsPrinted) {
    // UTF-8 without designators, and ISO-8859-1 then ISO-8859-5 by ECI.
    std::vector<DecodedSymbol> results = symbols({"LOT-0042", "two\nlines", "\xC3\xA9", "\xB6\xB6"});
    results[3].eciCount = 2;
    results[3].eci[0] = {3, 0};
    results[3].eci[1] = {7, 1};
    publishTextsInView(results.data(), 4);
    EXPECT_EQ(textsInView(), u8"LOT-0042\ntwo\\nlines\né\n¶Ж");
    EXPECT_TRUE(copyTextsInView(nullptr));
    EXPECT_EQ(clipboard(), u8"LOT-0042\ntwo\\nlines\né\n¶Ж");

    // Nothing in view: the clipboard keeps what it had.
    setClipboard("kept");
    publishTextsInView(results.data(), 0);
    EXPECT_FALSE(copyTextsInView(nullptr));
    EXPECT_EQ(clipboard(), "kept");

    // Busy clipboard: nothing copied, nothing leaked.
    publishTextsInView(results.data(), 1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(copyTextsInView(nullptr));
    CloseClipboard();
    EXPECT_EQ(clipboard(), "kept");
}

TEST(CopyTexts, TheWindowReadsWholeFramesWhileTheWorkerPublishes) {
    const std::vector<DecodedSymbol> one = symbols({"FIRST FRAME"}), two = symbols({"SECOND", "FRAME"});
    publishTextsInView(one.data(), 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 2) {
                publishTextsInView(one.data(), 1);
            } else {
                publishTextsInView(two.data(), 2);
            }
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        const std::string seen = textsInView();
        if (seen != "FIRST FRAME" && seen != "SECOND\nFRAME" && !seen.empty()) ++torn;
    }
    worker.join();
    EXPECT_EQ(torn, 0);
}
