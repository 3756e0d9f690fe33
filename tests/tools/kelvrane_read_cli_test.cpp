// kelvrane-read as its users run it: the real binary, its output streams and
// its exit status.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/result_overlay.h"
#include "frame_renderer.h"
#include "overlay_checks.h"
#include "symbol_fixtures.h"

// The test's own environment is handed to posix_spawn, so the tool runs with the same variables as
// the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// status stays -1 when the binary could not be spawned. A run ended by a signal reports 128 plus
// the signal number, as shells do.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// std::getline drops the final newline, so "a\nb\n" gives {"a", "b"} with no empty last entry, and
// empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test gets its own directory under /tmp, made in SetUp and removed with everything in it by
// TearDown.
class KelvraneRead : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/kelvrane-read-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // A small gray PNG without a symbol.
    fs::path blankPng(const std::string& name) const {
        // The image is 48 rows by 64 columns at gray level 200. The annotate test checks this same
        // 64 x 48 size on the output.
        cv::Mat image(48, 64, CV_8UC1, cv::Scalar(200));
        cv::imwrite(path(name).string(), image);
        return path(name);
    }

    // Stdin comes from stdinPath, stdout goes to stdoutPath or dir_/.stdout, and stderr goes to
    // dir_/.stderr. The files are read back after waitpid returns. When a stdoutPath such as
    // /dev/full is given, out is not read and stays empty.
    ToolRun run(const std::vector<std::string>& args, const char* stdoutPath = nullptr,
                const char* stdinPath = "/dev/null") const {
        const fs::path outPath = stdoutPath ? fs::path(stdoutPath) : dir_ / ".stdout";
        const fs::path errPath = dir_ / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These opens are file actions, so the child performs them between fork and exec. The
        // files are made only once the tool has been spawned.
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {KELVRANE_READ_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // posix_spawn wants non-const char* arguments. They point into all, which has to outlive
        // the call, and the array must end with a null pointer.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ToolRun result;
        pid_t pid;
        if (posix_spawn(&pid, KELVRANE_READ_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        if (!stdoutPath) result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    fs::path dir_;
};

// Each unreadable kind is named on the command line ahead of a blank image. The exact message,
// exit status 1 and empty stdout show that the failure is reported and the run goes on.
TEST_F(KelvraneRead, UnreadableFilesAreNamedAndTheRestStillRead) {
    const fs::path blank = blankPng("blank.png");
    writeFile(path("notes.txt"), "this is not an image\n");
    writeFile(path("empty.png"), "");
    const std::string png = readFile(blank);
    writeFile(path("truncated.png"), png.substr(0, png.size() / 2));
    writeFile(path("truncated-header.png"), png.substr(0, 20));
    // A valid header claiming 40000 x 40000 pixels and no pixel data.
    std::string huge = png.substr(0, 33);
    // In a PNG, offset 16 is just past the 8-byte signature, the 4-byte IHDR length and the 4-byte
    // chunk type. The 8 bytes written there are the big-endian width and height. 40000 x 40000 is
    // 1,600,000,000 pixels, which is above the limit the message names.
    huge.replace(16, 8, std::string("\x00\x00\x9c\x40\x00\x00\x9c\x40", 8));
    writeFile(path("huge.png"), huge);

    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {path("missing.png").string(), "No such file or directory"},
        {path("notes.txt").string(), "not an image file (unknown format)"},
        {path("empty.png").string(), "empty file"},
        {path("truncated.png").string(), "truncated or damaged PNG data"},
        {path("truncated-header.png").string(), "truncated or damaged PNG data"},
        {path("huge.png").string(), "image too large (40000 x 40000 pixels, at most 67108864)"},
        {dir_.string(), "Is a directory"},
    };
    // The blank file given after the bad one has no symbol, so a correct run prints nothing on
    // stdout. Only the one error line and status 1 are expected.
    for (const auto& c : cases) {
        const ToolRun r = run({c.file, blank.string()});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "kelvrane-read: cannot read " + c.file + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Two readable inputs with no symbols make a clean run: status 0 and no output on either
    // stream.
    const ToolRun good = run({blank.string(), blank.string()});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "");
    EXPECT_EQ(good.err, "");
}

TEST_F(KelvraneRead, UsageErrorsExitWithTwoAndTheUsage) {
    const std::string blank = blankPng("blank.png").string();
    // The cases are: no arguments at all, an option with no file, unknown long and short options,
    // --annotate with a missing or empty value, job counts that are zero, absent, not a number or
    // 1025, and "-" given twice.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--json"},
        {"--frobnicate", blank},
        {"-x", blank},
        {blank, "--annotate"},
        {"--annotate=", blank},
        {"-j", "0", blank},
        {"-j"},
        {"--jobs=many", blank},
        {"-j1025", blank},
        {"-", "-"},
    };
    for (const auto& args : cases) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage: kelvrane-read [--json] [--annotate DIR] [--time] [-j N] [-r] FILE..."),
                  std::string::npos) << r.err;
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(r.err.rfind("kelvrane-read: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // After "--" a leading dash names a file.
    const ToolRun dashed = run({"--", "-odd-name.png"});
    // Once "--" has ended the options, the name is a missing file. That gives status 1 and a read
    // error, not a usage error with status 2.
    EXPECT_EQ(dashed.status, 1);
    EXPECT_EQ(dashed.err, "kelvrane-read: cannot read -odd-name.png: No such file or directory\n");
}

TEST_F(KelvraneRead, HelpIsAManualPage) {
    // The manual page goes to stdout with status 0. The loop only checks that each section heading
    // and the named options appear somewhere in it.
    const ToolRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n", "EXIT STATUS\n",
                                "--json", "characterSets", "--annotate DIR", "--time"}) {
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
    }
    // -h does not end argument checking: an unknown option after it still gives status 2.
    EXPECT_EQ(run({"-h", "--nonsense-after-help-is-still-an-error"}).status, 2);
}

TEST_F(KelvraneRead, AnnotateWritesPngsWithoutOverwritingInputs) {
    const fs::path blank = blankPng("frame.png");
    fs::create_directories(path("other"));
    cv::imwrite(path("other/frame.jpg").string(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 20, 30)));
    const fs::path outDir = path("out/annotated");  // made by the tool

    // Both inputs are named frame.*, so the second annotated copy gets frame-2.png. The JPEG input
    // is still written out as a PNG.
    const ToolRun r = run({"--annotate", outDir.string(), "--time", blank.string(),
                       path("other/frame.jpg").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const cv::Mat first = cv::imread((outDir / "frame.png").string(), cv::IMREAD_UNCHANGED);
    const cv::Mat second = cv::imread((outDir / "frame-2.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.size(), cv::Size(64, 48));
    // A gray input comes back as a three-channel annotated copy.
    EXPECT_EQ(first.channels(), 3);
    EXPECT_EQ(second.size(), cv::Size(40, 30));
    // With --time, each file gets one stderr line: its path, a tab, then milliseconds with exactly
    // three decimals.
    const std::vector<std::string> timings = lines(r.err);
    ASSERT_EQ(timings.size(), 2u) << r.err;
    EXPECT_TRUE(std::regex_match(timings[0], std::regex(".*/frame\\.png\t[0-9]+\\.[0-9]{3} ms")))
        << timings[0];

    // Annotating into the input's own folder must leave the input alone.
    const std::string before = readFile(blank);
    // Annotating into the folder that holds frame.png must pick frame-2.png. Replacing the input
    // would change its bytes, and the check below would see it.
    EXPECT_EQ(run({"--annotate", dir_.string(), blank.string()}).status, 0);
    EXPECT_EQ(readFile(blank), before);
    EXPECT_TRUE(fs::exists(path("frame-2.png")));

    // An annotation folder that cannot be made: the files are still read.
    writeFile(path("plain-file"), "x");
    // plain-file is a regular file, so no folder can be made under it. The tool must report
    // "cannot write" and exit 1.
    const ToolRun blocked = run({"--annotate", path("plain-file/sub").string(), blank.string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err.rfind("kelvrane-read: cannot write " + path("plain-file/sub").string(), 0), 0u)
        << blocked.err;
}

TEST_F(KelvraneRead, LostOutputIsAFailure) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(KELVRANE_SAMPLES_DIR)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    }
    // Every write to /dev/full fails with ENOSPC. The tool must notice the lost output, name
    // standard output and exit 1 rather than 0.
    const ToolRun r = run(files, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvrane-read: cannot write standard output: No space left on device\n");
}

// Expected output of the committed samples: samples/samples.txt holds the
// lines kelvrane-read prints for them, FILE relative to samples/.
std::vector<std::string> expectedSampleLines() {
    std::vector<std::string> out;
    for (const std::string& line : lines(readFile(fs::path(KELVRANE_SAMPLES_DIR) / "samples.txt"))) {
        // Empty lines and lines starting with '#' are not output lines and are skipped.
        if (!line.empty() && line[0] != '#') out.push_back(line);
    }
    return out;
}

std::vector<std::string> sampleFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(KELVRANE_SAMPLES_DIR)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    }
    // Sorting gives a fixed file order whatever order the directory listing returns.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(KelvraneRead, DecodesTheSamples) {
    const std::vector<std::string> files = sampleFiles();
    ASSERT_FALSE(files.empty());
    const ToolRun r = run(files);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> got;
    const std::string prefix = std::string(KELVRANE_SAMPLES_DIR) + "/";
    for (std::string line : lines(r.out)) {
        // Paths are made relative to samples/ so they match samples.txt. Both lists are then
        // sorted, so only which lines appear matters, not their order.
        if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
        got.push_back(line);
    }
    std::vector<std::string> expected = expectedSampleLines();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    // The same symbols as JSON: one object per line with every field.
    const ToolRun json = run({"--json", files.front()});
    // One JSON object per line, with fields in a fixed order. The text may hold backslash escapes,
    // hex is whole byte pairs, corners are exactly four integer pairs, pass is 1 or 2, and
    // characterSetError is optional.
    const std::regex shape(
        "\\{\"file\":\"[^\"]+\",\"text\":\"([^\"\\\\]|\\\\.)*\",\"escaped\":(true|false),"
        "\"characterSets\":\\[(\"[-A-Z0-9_]+\",?)*\\](,\"characterSetError\":\"[^\"]*\")?,\"hex\":\"([0-9a-f]{2})*\",\"corners\":\\[(\\[-?[0-9]+,-?[0-9]+\\],?){4}\\],"
        "\"pass\":[12],\"symbologyIdentifier\":\"\\]d1\",\"gs1\":false\\}");
    for (const std::string& line : lines(json.out)) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
}

// Real symbols with zero bytes and function codewords, each in a frame of
// its own: every byte in the plain line and in the JSON one's hex, and the
// function-codeword fields in the JSON line. The Base 256 symbols of
// dmtxwrite hold zero bytes at the start, in the middle and at the end, one
// of them in the 144 x 144 layout of dmtxwrite.
TEST_F(KelvraneRead, PrintsEveryByteAndWhatTheFunctionCodewordsSay) {
    struct Case {
        const char* fixture;
        std::string plain;  // TEXT of the plain line
        std::string tail;   // the JSON line after the pass
    };
    const Case cases[] = {
        {"zint-zero-bytes", "\\x00\\x80\\x81\\x82\\x83\\x00\\x84\\x85\\x86\\x87\\x00",
         ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false}"},
        {"dmtx-base256-zero-bytes", "\\x00\\x80\\x81\\x82\\x83\\x00\\x84\\x85\\x86\\x87\\x00",
         ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false}"},
        {"dmtx-base256-zero-bytes-144x144", "", ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false}"},
        {"zint-gs1-separator", "0109506000134352" "10ABC123\\x1D17201225",
         ",\"symbologyIdentifier\":\"]d2\",\"gs1\":true,"
         "\"gs1HumanReadable\":\"(01)09506000134352(10)ABC123(17)201225\",\"gs1Split\":true}"},
        {"zint-eci-segments", "xyABC",
         ",\"symbologyIdentifier\":\"]d4\",\"gs1\":false,"
         "\"eci\":[{\"number\":26,\"position\":0},{\"number\":3,\"position\":2}]}"},
        {"zint-structapp-16-of-16", "LAST OF 16",
         ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false,"
         "\"structuredAppend\":{\"position\":16,\"count\":16,\"fileId\":[254,254]}}"},
        {"zint-init", "SET 42", ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false,\"readerProgramming\":true}"},
        {"zint-macro05", "[)>\\x1E05\\x1DDATA 12\\x1E\\x04",
         ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false,\"macro\":\"05\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const SymbolFixture& fixture = symbolFixture(c.fixture);
        const fs::path png = path(std::string(c.fixture) + ".png");
        // Fixtures with more than 100 rows are drawn at 3 pixels a module with no tilt. All others
        // get 6 pixels and a tilt of 10.
        const bool large = fixture.rows > 100;  // 3 pixels a module and upright, to fit the frame
        cv::imwrite(png.string(),
                    renderFrame(FrameStyle{}, {placeSymbol(fixture, {320, 240}, large ? 3 : 6, large ? 0 : 10)}).image);
        const ToolRun plain = run({png.string()});
        EXPECT_EQ(plain.status, 0) << plain.err;
        // An empty plain text skips the plain-line check, as for the 144 x 144 case. The JSON
        // checks still run.
        if (!c.plain.empty()) {
            EXPECT_EQ(plain.out, png.string() + "\t" + c.plain + "\n");
        }
        const ToolRun json = run({"--json", png.string()});
        EXPECT_NE(json.out.find(",\"hex\":\"" + hexOf(fixture.text) + "\","), std::string::npos) << json.out;
        // ",\"pass\":1" is 9 characters long, so pass + 9 is where the tail starts. The tail must
        // match the rest of the output exactly, so a single symbol is read on the first pass.
        const size_t pass = json.out.find(",\"pass\":1");
        ASSERT_NE(pass, std::string::npos) << json.out;
        EXPECT_EQ(json.out.substr(pass + 9), c.tail + "\n");
    }
}

// A symbol read from its mirror image ends its JSON line with
// "mirrored":true, a square and a rectangular extension one alike; the
// line of any other symbol stays as it was.
TEST_F(KelvraneRead, JsonSaysWhichSymbolsReadMirrored) {
    const struct {
        const char* fixture;
        bool mirrored;
    } cases[] = {{"zint-12x12", true}, {"zint-12x64", true}, {"zint-12x64", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << (c.mirrored ? " mirrored" : ""));
        const SymbolFixture& fixture = symbolFixture(c.fixture);
        cv::Mat image = renderFrame(FrameStyle{}, {placeSymbol(fixture, {320, 240}, 5, 10)}).image;
        // Flip code 1 mirrors left to right.
        if (c.mirrored) cv::flip(image, image, 1);
        const fs::path png = path(std::string(c.fixture) + (c.mirrored ? "-mirrored" : "") + ".png");
        cv::imwrite(png.string(), image);
        const ToolRun json = run({"--json", png.string()});
        EXPECT_NE(json.out.find(",\"hex\":\"" + hexOf(fixture.text) + "\","), std::string::npos) << json.out;
        const size_t pass = json.out.find(",\"pass\":1");
        ASSERT_NE(pass, std::string::npos) << json.out;
        EXPECT_EQ(json.out.substr(pass + 9), std::string(",\"symbologyIdentifier\":\"]d1\",\"gs1\":false") +
                                                 (c.mirrored ? ",\"mirrored\":true" : "") + "}\n");
    }
}

// Symbols whose ECI designators name character sets, and bytes without
// any: the plain line and the JSON text are the text in UTF-8 with the sets
// it came from, hex the bytes as encoded; what cannot be converted is shown
// escaped, and the JSON line says why.
TEST_F(KelvraneRead, ShowsTextInTheCharacterSetsItsSymbolNames) {
    std::vector<SymbolFixture> eci;
    std::string reason;
    ASSERT_TRUE(readSymbolFixtures(testDataDir() + "/eci/symbols.txt", &eci, &reason)) << reason;
    // Names are looked up first among the ECI fixtures from the test data, then in the shared
    // fixture set.
    auto fixture = [&](const std::string& name) -> const SymbolFixture& {
        for (const SymbolFixture& f : eci)
            if (f.name == name) return f;
        return symbolFixture(name);
    };
    const struct {
        const char* fixture;
        std::string plain;
        std::string json;  // the JSON line from text to hex
    } cases[] = {
        {"eci-segments-3-7", u8"¶Ж",
         u8R"("text":"¶Ж","escaped":false,"characterSets":["ISO-8859-1","ISO-8859-5"])"},
        {"eci-20", u8"日本語テキスト", u8R"("text":"日本語テキスト","escaped":false,"characterSets":["SHIFT_JIS"])"},
        {"eci-36-unknown", R"(\xB6A)",
         R"("text":"\\xB6A","escaped":true,"characterSets":[],)"
         R"("characterSetError":"no character set known for ECI 36")"},
        {"zint-gs1-separator", R"(0109506000134352)" R"(10ABC123\x1D17201225)",
         R"("text":"0109506000134352)" R"(10ABC123\u001d17201225","escaped":false,"characterSets":["UTF-8"])"},
        {"dmtx-upper-shift", R"(caf\xE9 na\xEFve \xFF\x80\xA0 end)",
         R"("text":"caf\\xE9 na\\xEFve \\xFF\\x80\\xA0 end","escaped":true,"characterSets":[],)"
         R"("characterSetError":"no ECI, not UTF-8, and byte 12 (0x80) is a control code in ISO-8859-1")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const SymbolFixture& f = fixture(c.fixture);
        const fs::path png = path(std::string(c.fixture) + ".png");
        cv::imwrite(png.string(), renderFrame(FrameStyle{}, {placeSymbol(f, {320, 240}, 6, 10)}).image);
        const ToolRun plain = run({png.string()});
        // The plain line has to match exactly. The JSON fragment only has to appear between a
        // comma and the hex field holding the symbol's encoded bytes.
        EXPECT_EQ(plain.out, png.string() + "\t" + c.plain + "\n") << plain.err;
        const ToolRun json = run({"--json", png.string()});
        EXPECT_NE(json.out.find("," + c.json + ",\"hex\":\"" + hexOf(f.text) + "\","), std::string::npos)
            << json.out;
    }
}

// The formats the tool leaves to OpenCV's codecs, loaded only for them, read
// as the PNG of the same picture does (a TIFF, a Sun raster, an ASCII PGM),
// and so do the lossless formats it decodes itself.
TEST_F(KelvraneRead, EveryFormatReadsTheSameSymbols) {
    const std::string sample = sampleFiles().front();
    const cv::Mat picture = cv::imread(sample, cv::IMREAD_COLOR);
    const cv::Mat gray = cv::imread(sample, cv::IMREAD_GRAYSCALE);
    // Dropping the sample path leaves the tab and everything after it. So each format must give
    // its own file name followed by exactly the same text.
    const std::string expected = run({sample}).out.substr(sample.size());
    ASSERT_FALSE(expected.empty());
    // IMWRITE_PXM_BINARY set to 0 writes the PGM as ASCII. The PGM is written from the gray
    // reading, the other formats from the colour one.
    const std::vector<int> ascii = {cv::IMWRITE_PXM_BINARY, 0};
    for (const char* name : {"frame.tiff", "frame.ras", "ascii.pgm", "frame.bmp", "frame.ppm"}) {
        const std::string file = path(name).string();
        const bool pgm = std::string(name) == "ascii.pgm";
        ASSERT_TRUE(cv::imwrite(file, pgm ? gray : picture, pgm ? ascii : std::vector<int>()));
        const ToolRun r = run({file});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, file + expected) << name;
    }
}

// Standard error on a terminal: what a run with its standard error on a
// pseudo-terminal shows there. Standard output goes to outPath, or to the
// terminal too when outPath is empty.
std::string terminalStandardError(const std::vector<std::string>& args, const fs::path& outPath) {
    int master = -1;
    // In the child, forkpty makes the pseudo-terminal the standard input, output and error. The
    // parent reads everything written there through master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // With a path, stdout is moved off the terminal onto that file, so only stderr reaches the
        // pseudo-terminal.
        if (!outPath.empty()) dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        std::vector<std::string> all = {KELVRANE_READ_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KELVRANE_READ_BINARY, argv.data());
        // _exit is reached only if execv fails. It ends the forked child at once with 127, without
        // running the test process's exit handlers.
        _exit(127);
    }
    std::string err;
    char buffer[4096];
    // Reading stops when read returns 0 or an error, which happens once the child side of the
    // terminal is closed.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return err;
}

// Many files and unreadable ones among them: whatever the number of
// threads, the same bytes in the same order (the order of the arguments),
// the same messages and the same status.
TEST_F(KelvraneRead, ThreadsChangeNothingInTheOutput) {
    const std::vector<std::string> samples = sampleFiles();
    const std::string blank = blankPng("blank.png").string();
    // A PNG signature followed by junk gives a file that starts like a PNG but cannot be decoded.
    writeFile(path("broken.png"), "\x89PNG\r\n\x1a\n broken");
    std::vector<std::string> files;
    for (int round = 0; round < 4; ++round) {
        for (const std::string& sample : samples) files.push_back(sample);
        // Even rounds add the broken file and odd rounds the blank one, and every round adds a
        // missing file. So the expected status is 1 and stderr holds several messages.
        files.push_back(round % 2 ? blank : path("broken.png").string());
        files.push_back(path("missing-" + std::to_string(round) + ".png").string());
    }
    for (const char* mode : {"--json", "--time"}) {
        SCOPED_TRACE(mode);
        // The run with -j 1 is the reference every threaded run is compared with.
        std::vector<std::string> one = {mode, "-j", "1"};
        one.insert(one.end(), files.begin(), files.end());
        const ToolRun single = run(one);
        EXPECT_EQ(single.status, 1);
        // --time's figures differ from run to run; only the lines' files count.
        const auto comparable = [&](const std::string& err) {
            return std::string(mode) == "--time" ? std::regex_replace(err, std::regex("\t[0-9.]+ ms"), "") : err;
        };
        // Three spellings of the job count are tried: attached to -j, as --jobs=, and as a
        // separate argument.
        for (const char* jobs : {"-j4", "--jobs=3", "-j 2"}) {
            std::vector<std::string> many = {mode};
            if (std::string(jobs) == "-j 2") {
                many.insert(many.end(), {"-j", "2"});
            } else {
                many.push_back(jobs);
            }
            many.insert(many.end(), files.begin(), files.end());
            const ToolRun parallel = run(many);
            EXPECT_EQ(parallel.status, single.status) << jobs;
            EXPECT_EQ(parallel.out, single.out) << jobs;
            EXPECT_EQ(comparable(parallel.err), comparable(single.err)) << jobs;
        }
    }
    // Argument order, checked on its own: each file's lines come in its turn.
    const ToolRun r = run([&] {
        std::vector<std::string> args = {"-j", "4"};
        for (auto it = samples.rbegin(); it != samples.rend(); ++it) args.push_back(*it);
        return args;
    }());
    std::vector<std::string> order;
    for (const std::string& line : lines(r.out)) {
        const std::string file = line.substr(0, line.find('\t'));
        if (order.empty() || order.back() != file) order.push_back(file);
    }
    std::vector<std::string> expected;
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) expected.push_back(*it);
    EXPECT_EQ(order, expected);
}

TEST_F(KelvraneRead, RecursiveDirectoriesGiveTheirImageFilesInNameOrder) {
    const std::vector<std::string> samples = sampleFiles();
    fs::create_directories(path("scans/b-later"));
    fs::create_directories(path("scans/a-first/deeper"));
    // The uppercase .PNG must still be picked up, and notes.txt skipped. broken.jpg, named like an
    // image, is tried and reported. The symlink back to scans must not be followed, or its files
    // would show up in the list.
    fs::copy_file(samples[0], path("scans/b-later/one.PNG"));
    fs::copy_file(samples[1], path("scans/a-first/deeper/two.png"));
    fs::copy_file(samples[2], path("scans/three.png"));
    writeFile(path("scans/notes.txt"), "not an image, and not named like one\n");
    writeFile(path("scans/a-first/broken.jpg"), "named like an image");
    fs::create_directory_symlink(path("scans"), path("scans/a-first/loop"));

    const ToolRun r = run({"-r", path("scans").string(), samples[3]});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvrane-read: cannot read " + path("scans/a-first/broken.jpg").string() +
                         ": not an image file (unknown format)\n");
    std::vector<std::string> files;
    for (const std::string& line : lines(r.out)) files.push_back(line.substr(0, line.find('\t')));
    // unique collapses back-to-back lines from one file that has several symbols.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    const std::vector<std::string> expected = {
        path("scans/a-first/deeper/two.png").string(), path("scans/b-later/one.PNG").string(),
        path("scans/three.png").string(), samples[3]};
    EXPECT_EQ(files, expected);

    // Without -r, a directory argument is a read error.
    const ToolRun flat = run({path("scans").string()});
    EXPECT_EQ(flat.status, 1);
    EXPECT_EQ(flat.err, "kelvrane-read: cannot read " + path("scans").string() + ": Is a directory\n");
}

TEST_F(KelvraneRead, DashReadsOneImageFromStandardInput) {
    const std::string sample = sampleFiles().front();
    // The sample image is fed as stdin. Its annotated copy is expected under the name stdin.png.
    const ToolRun r = run({"--annotate", path("out").string(), "-"}, nullptr, sample.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string fromFile = run({sample}).out;
    ASSERT_FALSE(fromFile.empty());
    // The file field of stdin's lines is "-"; the rest must equal the output for the file itself.
    EXPECT_EQ(r.out, "-" + fromFile.substr(sample.size()));
    EXPECT_TRUE(fs::exists(path("out/stdin.png")));

    // Stdin defaults to /dev/null, which yields no bytes and is reported as an empty file.
    const ToolRun empty = run({"-"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "kelvrane-read: cannot read -: empty file\n");
}

TEST_F(KelvraneRead, ProgressLineOnlyOnATerminalAndForMoreThanTwentyFiles) {
    const std::string blank = blankPng("blank.png").string();
    const std::string sample = sampleFiles().front();
    // 19 blanks plus the sample make 20 files. twentyOne adds the sample a second time, so 21
    // files with "2 symbols" means one symbol for each copy of the sample.
    std::vector<std::string> twenty(19, blank);
    twenty.push_back(sample);
    std::vector<std::string> twentyOne = twenty;
    twentyOne.push_back(sample);

    const std::string quiet = terminalStandardError(twenty, path("twenty.txt"));
    EXPECT_EQ(quiet, "");
    const std::string shown = terminalStandardError(twentyOne, path("twenty-one.txt"));
    // The pattern is anchored at the end, so the last thing on the terminal is the final progress
    // line. \r? allows for the terminal turning a newline into carriage return plus newline.
    EXPECT_TRUE(std::regex_search(shown, std::regex("21 of 21 files, 2 symbols, [0-9.]+ files/s\r?\n$")))
        << shown;
    EXPECT_EQ(lines(readFile(path("twenty-one.txt"))).size(), 2u);
    // Texts on the same terminal start on a line of their own, never after
    // the figures of the progress line.
    const std::string both = terminalStandardError(twentyOne, fs::path());
    EXPECT_NE(both.find(sample + "\t"), std::string::npos) << both;
    EXPECT_FALSE(std::regex_search(both, std::regex("files/s[^\r\n]"))) << both;
    // Not a terminal: no progress line whatever the number of files.
    EXPECT_EQ(run(twentyOne).err, "");
}

}  // namespace

namespace {

// The symbols of one file as --json reports them, as the overlay shows them.
std::vector<ShownSymbol> jsonSymbols(const std::string& out) {
    std::vector<ShownSymbol> symbols;
    // regex_search finds the hex and corners anywhere in a line, and lines without them are
    // skipped. Groups 2 to 9 are the x and y of the four corners, in order.
    const std::regex line("\"hex\":\"([0-9a-f]*)\",\"corners\":\\[\\[(-?\\d+),(-?\\d+)\\],\\[(-?\\d+),(-?\\d+)\\],"
                          "\\[(-?\\d+),(-?\\d+)\\],\\[(-?\\d+),(-?\\d+)\\]\\]");
    for (const std::string& l : lines(out)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        ShownSymbol s;
        s.text = bytesOfHex(m[1]);
        for (int k = 0; k < 4; ++k)
            s.corners[k] = cv::Point2f(std::stof(m[2 + 2 * k]), std::stof(m[3 + 2 * k]));
        symbols.push_back(s);
    }
    return symbols;
}

// The share of the pixels inside the outline, shrunk by a module, that differ.
double coveredShare(const cv::Mat& annotated, const cv::Mat& picture, const std::array<cv::Point2f, 4>& corners,
                    double modulePixels) {
    // Each corner moves toward the centre by modulePixels times root two, which is one module
    // along each axis for an upright square. With 5 pixels that is about 7.07 pixels.
    const cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    std::vector<cv::Point> shrunk;
    for (const cv::Point2f& corner : corners) {
        const cv::Point2f in = centre - corner;
        shrunk.push_back(corner + in * static_cast<float>(modulePixels * std::sqrt(2.0) / cv::norm(in)));
    }
    cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1), difference, changed;
    cv::fillConvexPoly(mask, shrunk, cv::Scalar(255));
    cv::absdiff(annotated, picture, difference);
    cv::cvtColor(difference, difference, cv::COLOR_BGR2GRAY);
    // A pixel counts as changed when its grey difference is above 40 and it lies inside the shrunk
    // outline. max(1, …) keeps an empty mask from dividing by zero.
    cv::bitwise_and(difference > 40, mask, changed);
    return static_cast<double>(cv::countNonZero(changed)) / std::max(1, cv::countNonZero(mask));
}

}  // namespace

// The annotated copy shows what the window would: no symbol read is covered
// by more than a tenth, every label reads as its own symbol's (see
// overlay_checks.h) and the list lies in the picture, on a frame of 12
// symbols and on one of 40.
TEST_F(KelvraneRead, AnnotatedCopiesLeaveEverySymbolReadInViewWithLabelsAndListInside) {
    struct Case {
        const char* name;
        int width, height, columns, count;
    } cases[] = {{"twelve", 640, 480, 4, 12}, {"forty", 1280, 720, 8, 40}};
    const double modulePixels = 5;
    std::vector<SymbolFixture> fixtures;
    std::string reason;
    ASSERT_TRUE(readSymbolFixtures(testDataDir() + "/app/overlay_symbols.txt", &fixtures, &reason)) << reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameStyle style;
        style.color = true;
        style.width = c.width;
        style.height = c.height;
        std::vector<SymbolPlacement> placements;
        // rows is the count divided by columns, rounded up: 12 / 4 = 3 and 40 / 8 = 5.
        const int rows = (c.count + c.columns - 1) / c.columns;
        for (int i = 0; i < c.count; ++i) {
            // Fixtures are taken from index 3 onward, so the file must hold at least 3 + count of
            // them, 43 for the forty case.
            const SymbolFixture& fixture = fixtures[static_cast<size_t>(3 + i)];  // ITEM-01 ...
            // Each symbol sits at the centre of its grid cell. For twelve, i = 5 is column 1, row
            // 1: x = 640 · 1.5 / 4 = 240 and y = 480 · 1.5 / 3 = 240.
            const cv::Point2d centre(c.width * (i % c.columns + 0.5) / c.columns,
                                     c.height * (i / c.columns + 0.5) / rows);
            // Tilts cycle through 0, 7, 14, 21 and 28.
            placements.push_back(placeSymbol(fixture, centre, modulePixels, 7.0 * (i % 5)));
        }
        const RenderedFrame frame = renderFrame(style, placements);
        const fs::path input = path(std::string(c.name) + ".png");
        ASSERT_TRUE(cv::imwrite(input.string(), frame.image));

        const ToolRun r = run({"--json", "--annotate", path("out").string(), input.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const cv::Mat annotated = cv::imread((path("out") / (std::string(c.name) + ".png")).string(), cv::IMREAD_COLOR);
        ASSERT_EQ(annotated.size(), frame.image.size());
        const std::vector<ShownSymbol> symbols = jsonSymbols(r.out);
        // Every placed symbol has to be read; otherwise the coverage and label checks below would
        // cover only some of them.
        ASSERT_EQ(symbols.size(), static_cast<size_t>(c.count)) << r.out;
        for (const ShownSymbol& s : symbols)
            EXPECT_LE(coveredShare(annotated, frame.image, s.corners, modulePixels), 0.10) << s.text;
        const cv::Rect picture(0, 0, c.width, c.height);
        // The layout is rebuilt from the symbols the tool reported. legibilityFault returns an
        // empty string when the labels pass the checks in overlay_checks.h.
        const OverlayLayout layout = layOutOverlay(picture.size(), picture, symbols, false);
        EXPECT_EQ(legibilityFault(layout, symbols, picture.size()), "");
        // The copy shows those parts: each changes most of the picture under it.
        for (size_t i = 0; i < symbols.size(); ++i)
            for (const cv::Rect& part : {layout.labels[i], layout.tags[i]}) {
                if (part.empty()) continue;
                cv::Mat difference;
                cv::absdiff(annotated(part), frame.image(part), difference);
                cv::cvtColor(difference, difference, cv::COLOR_BGR2GRAY);
                EXPECT_GT(cv::countNonZero(difference > 40), part.area() / 2) << "symbol " << i + 1 << " " << part;
            }
        // Intersecting with the picture changes nothing only if the list lies wholly inside it.
        // Its height is capped at 120 pixels for 480 and 180 for 720.
        EXPECT_EQ(layout.list & picture, layout.list) << layout.list;
        EXPECT_LE(layout.list.height, c.height / 4);

        // Where every symbol of the frame is read, the layout still covers none.
        std::vector<ShownSymbol> all;
        // Every placed symbol gets the same text, "ITEM-00". The layout drawn on a clone must
        // still leave each one at most a tenth covered.
        for (const SymbolCorners& corners : frame.corners) {
            ShownSymbol s;
            for (int k = 0; k < 4; ++k) s.corners[k] = cv::Point2f(corners[k]);
            s.text = "ITEM-00";
            all.push_back(s);
        }
        cv::Mat allDrawn = frame.image.clone();
        drawLabelledOverlay(allDrawn, picture, all, nullptr);
        for (const ShownSymbol& s : all)
            EXPECT_LE(coveredShare(allDrawn, frame.image, s.corners, modulePixels), 0.10) << "with all read";

        EXPECT_EQ(symbols.size(), static_cast<size_t>(c.count)) << r.out;
    }
}
