// The tool's text forms: the escaped TEXT of a plain line, UTF-8 checking,
// JSON strings and the shape of one JSON line.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "read_tool.h"

namespace {

// One row of the escape table: the input bytes and the exact text escapeText must give for them.
struct EscapeCase {
    std::string bytes;
    std::string escaped;
};

// The cases cover printable ASCII kept as is, a doubled backslash, and \n, \r and \t for the three
// named controls. Every other byte below 0x20, at 0x7F or above it becomes \x plus two upper-case
// hex digits, and quotes pass unchanged.
TEST(EscapeText, EveryByteClass) {
    const EscapeCase cases[] = {
        {"", ""},
        {"Hello, World 123", "Hello, World 123"},
        {" ~", " ~"},  // both ends of printable ASCII stay
        {"a\\b", "a\\\\b"},
        {"\\n", "\\\\n"},  // a literal backslash-n is not a line feed
        {"1\n2\r3\t4", "1\\n2\\r3\\t4"},
        {std::string("\x00", 1), "\\x00"},
        {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {"caf\xe9", "caf\\xE9"},
        {"\x80\xff", "\\x80\\xFF"},
        {"\xc3\xa9", "\\xC3\\xA9"},  // UTF-8 is escaped byte by byte too
        {"\"quoted\"", "\"quoted\""},
    };
    for (const EscapeCase& c : cases) {
        // The input may be unprintable, so a failure prints its bytes through hexBytes.
        EXPECT_EQ(escapeText(c.bytes), c.escaped) << hexBytes(c.bytes);
    }
}

TEST(EscapeText, AllBytesRoundTripUnambiguously) {
    // Undoing the escapes must give back every byte value exactly.
    std::string all;
    // All 256 byte values in order, so each escape rule is met at least once.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string escaped = escapeText(all);
    std::string undone;
    for (size_t i = 0; i < escaped.size(); ++i) {
        // Every escaped character must be printable ASCII, which is what lets the output sit on
        // one text line.
        ASSERT_GE(escaped[i], 0x20);
        ASSERT_LE(escaped[i], 0x7e);
        if (escaped[i] != '\\') {
            undone.push_back(escaped[i]);
            continue;
        }
        // A backslash is always followed by one of four kinds, so the one character after it
        // decides how many more to consume.
        const char kind = escaped[++i];
        if (kind == '\\') undone.push_back('\\');
        else if (kind == 'n') undone.push_back('\n');
        else if (kind == 'r') undone.push_back('\r');
        else if (kind == 't') undone.push_back('\t');
        else {
            ASSERT_EQ(kind, 'x');
            // \x takes exactly two hex digits, and i then skips them, so for \x7F the loop resumes
            // after the F.
            undone.push_back(static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
    }
    // Getting every byte back proves that no two inputs escape to the same text.
    EXPECT_EQ(undone, all);
}

// Validity is strict: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence longer
// than four bytes, and no cut-short or badly continued sequence.
TEST(Utf8, WellFormedAndMalformed) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},          // U+20AC
        {"\xf0\x9f\x98\x80", true},      // U+1F600
        {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF
        {"caf\xe9", false},              // Latin-1
        {"\xc3", false},                 // cut short
        {"\xe2\x82", false},
        {"\x80", false},                 // lone continuation
        {"\xc0\xaf", false},             // overlong '/'
        {"\xe0\x80\xaf", false},         // overlong
        {"\xed\xa0\x80", false},         // surrogate U+D800
        {"\xf4\x90\x80\x80", false},     // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false}, // five-byte form
        {"\xc3\x28", false},             // bad continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << hexBytes(c.bytes);
    }
}

TEST(JsonString, QuotesAndControls) {
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
    EXPECT_EQ(jsonString("\x01\x1f\x7f"), "\"\\u0001\\u001f\\u007f\"");
    EXPECT_EQ(jsonString("caf\xc3\xa9 /"), "\"caf\xc3\xa9 /\"");
}

// Builds a record around the given text, with fixed corners and the symbology identifier "]d1", so
// each output line can be checked field by field.
DecodedSymbol symbolWith(const std::string& text) {
    DecodedSymbol symbol;
    // Zeroing first leaves every flag, count and append field at zero, which the expected lines
    // rely on ("gs1":false and no optional fields); it also leaves zeros after the text.
    std::memset(&symbol, 0, sizeof symbol);
    // One corner has a negative coordinate, so the JSON must print signed numbers.
    const CvPoint corners[4] = {{10, 20}, {110, 20}, {110, -3}, {10, 120}};
    std::memcpy(symbol.corners, corners, sizeof corners);
    std::memcpy(symbol.text, text.data(), text.size());
    symbol.textLength = static_cast<int32_t>(text.size());
    // Four bytes copy the three characters and their terminating NUL.
    std::memcpy(symbol.symbologyIdentifier, "]d1", 4);
    return symbol;
}

// What every JSON line of symbolWith(...) ends with, after the pass.
const std::string kPlainFields = ",\"symbologyIdentifier\":\"]d1\",\"gs1\":false}";

TEST(OutputLines, PlainAndJson) {
    const DecodedSymbol utf8 = symbolWith("Gr\xc3\xbc\xc3\x9f\x65\t\"x\"");
    // The plain line is the file name, a tab, then the text. Valid UTF-8 stays as is, and the tab
    // is escaped but the quotes are not. In JSON the tab and the quotes get JSON escapes instead,
    // and "hex" lists the raw bytes in lower-case hex.
    EXPECT_EQ(plainLine("dir/a b.png", utf8), "dir/a b.png\tGr\xc3\xbc\xc3\x9f" "e\\t\"x\"");
    EXPECT_EQ(jsonLine("dir/a b.png", utf8, 1),
              "{\"file\":\"dir/a b.png\",\"text\":\"Gr\xc3\xbc\xc3\x9f" "e\\t\\\"x\\\"\","
              "\"escaped\":false,\"characterSets\":[\"UTF-8\"],\"hex\":\"4772c3bcc39f650922782" "2\","
              "\"corners\":[[10,20],[110,20],[110,-3],[10,120]],\"pass\":1" + kPlainFields);

    // Without designators, bytes that are not UTF-8 are ISO-8859-1; binary
    // data (a C1 control byte) is escaped, and the line says why.
    const DecodedSymbol latin1 = symbolWith("caf\xe9\\");
    // Read as ISO-8859-1, the byte 0xE9 becomes the two UTF-8 bytes C3 A9, and the backslash is
    // doubled in the plain line.
    EXPECT_EQ(plainLine("f.png", latin1), "f.png\tcaf\xc3\xa9\\\\");
    // A file name that is not UTF-8 goes through escapeText first, so its \xFF reaches the JSON
    // with the backslash JSON-escaped again.
    EXPECT_EQ(jsonLine("f\xff.png", latin1, 2),
              "{\"file\":\"f\\\\xFF.png\",\"text\":\"caf\xc3\xa9\\\\\",\"escaped\":false,"
              "\"characterSets\":[\"ISO-8859-1\"],\"hex\":\"636166e95c\",\"corners\":[[10,20],[110,20],[110,-3],[10,120]],"
              "\"pass\":2" + kPlainFields);
    const DecodedSymbol binary = symbolWith("\x85\xe9");
    // With no character set that fits, the plain line falls back to escapeText on the raw bytes.
    EXPECT_EQ(plainLine("b.png", binary), "b.png\t\\x85\\xE9");
    EXPECT_EQ(jsonLine("b.png", binary, 1),
              "{\"file\":\"b.png\",\"text\":\"\\\\x85\\\\xE9\",\"escaped\":true,\"characterSets\":[],"
              "\"characterSetError\":\"no ECI, not UTF-8, and byte 0 (0x85) is a control code in ISO-8859-1\","
              "\"hex\":\"85e9\",\"corners\":[[10,20],[110,20],[110,-3],[10,120]],\"pass\":1" + kPlainFields);
}

TEST(OutputLines, EveryByteUpToTheLength) {
    using namespace std::string_literals;
    const DecodedSymbol zeros = symbolWith("\0A\0B\0"s);
    EXPECT_EQ(plainLine("z.png", zeros), "z.png\t\\x00A\\x00B\\x00");
    EXPECT_EQ(jsonLine("z.png", zeros, 1),
              "{\"file\":\"z.png\",\"text\":\"\\u0000A\\u0000B\\u0000\",\"escaped\":false,"
              "\"characterSets\":[\"UTF-8\"],\"hex\":\"0041004200\",\"corners\":[[10,20],[110,20],[110,-3],[10,120]],\"pass\":1" +
                  kPlainFields);

    // A length beyond the field (a record filled by hand) stops at its end.
    DecodedSymbol full = symbolWith("");
    std::memset(full.text, 'A', sizeof full.text);
    full.textLength = DM_TEXT_BYTES + 5;
    // The field's last byte is left out, so a length of DM_TEXT_BYTES + 5 yields DM_TEXT_BYTES - 1
    // bytes.
    EXPECT_EQ(symbolText(full), std::string(DM_TEXT_BYTES - 1, 'A'));
    full.textLength = -1;
    // A negative length gives an empty text.
    EXPECT_EQ(symbolText(full), "");
}

// The fields that only symbols with function codewords carry, each exactly.
TEST(OutputLines, FunctionCodewordFields) {
    // Three application identifiers; as the expected human-readable form shows, the 0x1D byte ends
    // the variable-length (10) field so that (17) can follow.
    const std::string gs1Data = "0109506000134352" "10ABC123\x1d" "17201225";
    struct Case {
        const char* what;
        DecodedSymbol symbol;
        std::string tail;  // the line after the pass
    };
    DecodedSymbol gs1 = symbolWith(gs1Data);
    gs1.gs1 = 1;
    std::memcpy(gs1.symbologyIdentifier, "]d2", 4);
    DecodedSymbol broken = symbolWith("10ABC\x1d" "17201");
    broken.gs1 = 1;
    std::memcpy(broken.symbologyIdentifier, "]d2", 4);
    DecodedSymbol eci = symbolWith("xyABC");
    std::memcpy(eci.symbologyIdentifier, "]d4", 4);
    eci.eciCount = 2;
    // Each ECI is a number and the text position where it starts; 999999 checks that a large
    // number is printed unchanged.
    eci.eci[0] = {26, 0};
    eci.eci[1] = {999999, 2};
    DecodedSymbol append = symbolWith("LAST");
    append.appendPosition = 16;
    append.appendCount = 16;
    // The file identifier prints as two numbers, high byte first: 254 * 256 + 1 gives [254,1].
    append.appendFileId = 254 * 256 + 1;
    append.readerProgramming = 1;
    DecodedSymbol macro = symbolWith("[)>\x1e" "06\x1d" "X\x1e\x04");
    macro.macro = 6;
    const Case cases[] = {
        {"GS1", gs1,
         ",\"symbologyIdentifier\":\"]d2\",\"gs1\":true,"
         "\"gs1HumanReadable\":\"(01)09506000134352(10)ABC123(17)201225\",\"gs1Split\":true}"},
        {"GS1 that does not split", broken,
         ",\"symbologyIdentifier\":\"]d2\",\"gs1\":true,\"gs1HumanReadable\":\"10ABC\\\\x1D17201\","
         "\"gs1Split\":false,\"gs1Error\":\"data does not fit its application identifier at byte 6\"}"},
        {"ECI", eci,
         ",\"symbologyIdentifier\":\"]d4\",\"gs1\":false,"
         "\"eci\":[{\"number\":26,\"position\":0},{\"number\":999999,\"position\":2}]}"},
        {"Structured Append and Reader Programming", append,
         kPlainFields.substr(0, kPlainFields.size() - 1) +
             ",\"structuredAppend\":{\"position\":16,\"count\":16,\"fileId\":[254,1]},"
             "\"readerProgramming\":true}"},
        {"macro", macro, kPlainFields.substr(0, kPlainFields.size() - 1) + ",\"macro\":\"06\"}"},
    };
    for (const Case& c : cases) {
        const std::string line = jsonLine("f.png", c.symbol, 1);
        // Only what follows ",\"pass\":1" is compared, and that marker is 9 characters long, so
        // the fields before it are left to the earlier tests.
        const size_t pass = line.find(",\"pass\":1");
        ASSERT_NE(pass, std::string::npos) << c.what;
        EXPECT_EQ(line.substr(pass + 9), c.tail) << c.what;
    }
    // The plain line shows the raw GS1 data with the 0x1D byte escaped, not the bracketed
    // human-readable form.
    EXPECT_EQ(plainLine("f.png", gs1), "f.png\t0109506000134352" "10ABC123\\x1D17201225");
}

}  // namespace
