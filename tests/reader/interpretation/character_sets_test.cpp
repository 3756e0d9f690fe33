// The text people are shown for decoded bytes: zint's symbols with ECI
// designators (tests/data/eci/symbols.txt, made by make_eci_fixtures.py) read
// through kelvrane::read, designators zint does not write, bytes without
// designators, and the one-line printed form.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_renderer.h"
#include "reader/kelvrane.h"
#include "symbol_fixtures.h"

namespace {

using Sets = std::vector<std::string>;

const std::vector<SymbolFixture>& eciFixtures() {
    static const std::vector<SymbolFixture> all = [] {
        std::vector<SymbolFixture> out;
        std::string reason;
        if (!readSymbolFixtures(testDataDir() + "/eci/symbols.txt", &out, &reason)) ADD_FAILURE() << reason;
        return out;
    }();
    return all;
}

const SymbolFixture* eciFixture(const std::string& name) {
    for (const SymbolFixture& f : eciFixtures())
        if (f.name == name) return &f;
    return nullptr;
}

// The designators as the fixtures' functions line names them.
std::string describeEci(const kelvrane::Symbol& s) {
    std::string out = s.symbologyIdentifier;
    for (const kelvrane::Eci& e : s.eci) out += " eci " + std::to_string(e.number) + "@" + std::to_string(e.position);
    return out;
}

std::string joined(const Sets& sets) {
    std::string out;
    for (const std::string& s : sets) out += (out.empty() ? "" : ",") + s;
    return out;
}

// A shown text: UTF-8 with the sets it came from, or escaped with the reason.
struct Expected {
    std::string text;  // empty for an escaped one: then escapeText of the bytes
    Sets sets;
    std::string error;
};

Expected converted(const std::string& text, const Sets& sets) { return {text, sets, ""}; }
Expected refused(const std::string& error) { return {"", {}, error}; }

void expectShown(const kelvrane::ShownText& shown, const std::string& bytes, const Expected& e) {
    if (e.error.empty()) {
        EXPECT_FALSE(shown.escaped) << shown.characterSetError;
        EXPECT_EQ(hexOf(shown.text), hexOf(e.text)) << shown.text;
        EXPECT_EQ(joined(shown.characterSets), joined(e.sets));
        EXPECT_EQ(shown.characterSetError, "");
    } else {
        EXPECT_TRUE(shown.escaped) << shown.text;
        EXPECT_EQ(shown.text, kelvrane::escapeText(bytes));
        EXPECT_EQ(shown.characterSets.size(), 0u) << joined(shown.characterSets);
        EXPECT_EQ(shown.characterSetError, e.error);
    }
}

// Every designator zint writes, several segments, numbers that name no set
// and bytes the set does not have: each symbol is read from a frame, keeps
// its bytes and designators, and shows the text zint was given.
TEST(CharacterSets, ZintSymbolsShowTheirTextInUtf8) {
    const struct {
        const char* fixture;
        Expected expected;
    } cases[] = {
        {"eci-3", converted(u8"café ¶ ±", {"ISO-8859-1"})},
        {"eci-4", converted(u8"Łódź Ťž", {"ISO-8859-2"})},
        {"eci-5", converted(u8"Ħaġar ĉ", {"ISO-8859-3"})},
        {"eci-6", converted(u8"Ķīļ Ŗŧ", {"ISO-8859-4"})},
        {"eci-7", converted(u8"Жук №", {"ISO-8859-5"})},
        {"eci-8", converted(u8"سلام ؟", {"ISO-8859-6"})},
        {"eci-9", converted(u8"Ωμέγα", {"ISO-8859-7"})},
        {"eci-10", converted(u8"שלום", {"ISO-8859-8"})},
        {"eci-11", converted(u8"İğneş", {"ISO-8859-9"})},
        {"eci-12", converted(u8"Ŋĸ Ŧū", {"ISO-8859-10"})},
        {"eci-13", converted(u8"ภาษาไทย", {"ISO-8859-11"})},
        {"eci-15", converted(u8"Ąžuolas ų", {"ISO-8859-13"})},
        {"eci-16", converted(u8"Ŵŷ ḃċ", {"ISO-8859-14"})},
        {"eci-17", converted(u8"€ œŸ", {"ISO-8859-15"})},
        {"eci-18", converted(u8"Țară ș", {"ISO-8859-16"})},
        {"eci-20", converted(u8"日本語テキスト", {"SHIFT_JIS"})},
        {"eci-21", converted(u8"Příliš ť", {"CP1250"})},
        {"eci-22", converted(u8"Привет ђ", {"CP1251"})},
        {"eci-23", converted(u8"€ “quote” ‰", {"CP1252"})},
        {"eci-24", converted(u8"مرحبا پ", {"CP1256"})},
        {"eci-25", converted(u8"Ж😀", {"UTF-16BE"})},
        {"eci-26", converted(u8"Grüße 😀", {"UTF-8"})},
        {"eci-27", converted("plain ASCII", {"US-ASCII"})},
        {"eci-28", converted(u8"中文字", {"BIG5"})},
        {"eci-29", converted(u8"汉字", {"GB2312"})},
        {"eci-30", converted(u8"한국어", {"EUC-KR"})},
        {"eci-31", converted(u8"喆镕", {"GBK"})},
        {"eci-32", converted(u8"汉𠀀", {"GB18030"})},
        {"eci-33", converted(u8"Ж😀", {"UTF-16LE"})},
        {"eci-34", converted(u8"Ж😀", {"UTF-32BE"})},
        {"eci-35", converted(u8"Ж😀", {"UTF-32LE"})},
        {"eci-170", converted("ABC 123", {"US-ASCII"})},
        {"eci-segments-3-7", converted(u8"¶Ж", {"ISO-8859-1", "ISO-8859-5"})},
        {"eci-segments-7-20-26", converted(u8"Жук日本😀", {"ISO-8859-5", "SHIFT_JIS", "UTF-8"})},
        {"eci-segments-leading", converted(u8"éЖ", {"ISO-8859-1", "ISO-8859-5"})},
        {"eci-segments-binary", refused("ECI 899 marks binary data, not text")},
        {"eci-899", refused("ECI 899 marks binary data, not text")},
        {"eci-36-unknown", refused("no character set known for ECI 36")},
        {"eci-999999-unknown", refused("no character set known for ECI 999999")},
        {"eci-5-unmapped", refused("byte 1 (0xA5) is not valid ISO-8859-3")},
        {"eci-27-high-byte", refused("byte 1 (0x80) is not valid US-ASCII")},
        {"eci-26-not-utf8", refused("byte 2 (0xFF) is not valid UTF-8")},
        {"eci-26-past-unicode", refused("bytes 0 to 3 are not valid UTF-8")},
        {"eci-20-cut-off", refused("the bytes from 1 end inside a SHIFT_JIS character")},
        {"eci-25-odd-length", refused("the bytes from 2 end inside a UTF-16BE character")},
        {"eci-25-lone-surrogate", refused("byte 0 (0xDC) is not valid UTF-16BE")},
        {"eci-28-eten-kana", refused("bytes 0 to 1 hold a character BIG5 maps only to private use (U+F6B5)")},
    };
    ASSERT_EQ(eciFixtures().size(), std::size(cases)) << "a fixture without a case, or a case without one";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const SymbolFixture* f = eciFixture(c.fixture);
        ASSERT_NE(f, nullptr);
        FrameStyle style;
        style.blurSigma = 0.6;
        const std::vector<kelvrane::Symbol> symbols =
            kelvrane::read(renderFrame(style, {placeSymbol(*f, {320, 240}, 6, 15)}).image);
        ASSERT_EQ(symbols.size(), 1u);
        const kelvrane::Symbol& s = symbols[0];
        EXPECT_EQ(hexOf(s.bytes), hexOf(f->text)) << "the bytes as encoded";
        EXPECT_EQ(describeEci(s), f->functions);
        expectShown({s.text, s.escaped, s.characterSets, s.characterSetError}, s.bytes, c.expected);
        bool escaped = !s.escaped;
        EXPECT_EQ(kelvrane::displayText(s.bytes, s.eci, &escaped), s.text);
        EXPECT_EQ(escaped, s.escaped);
    }
}

// Designators zint does not write (0 to 2, 14) and placements only a hand-made
// or damaged record has: each stretch is still converted whole and in order,
// and anything doubtful is escaped rather than guessed.
TEST(CharacterSets, DesignatorsZintDoesNotWrite) {
    const std::string macroHeader = "[)>\x1e" "05\x1d";
    const std::string macroTrailer = "\x1e\x04";
    const struct {
        const char* what;
        std::string bytes;
        std::vector<kelvrane::Eci> eci;
        Expected expected;
    } cases[] = {
        {"ECI 0: code page 437", "\x80\xb0", {{0, 0}}, converted(u8"Ç░", {"CP437"})},
        {"ECI 2: code page 437", "\x9b", {{2, 0}}, converted(u8"¢", {"CP437"})},
        {"ECI 1: ISO-8859-1", "\xe9", {{1, 0}}, converted(u8"é", {"ISO-8859-1"})},
        {"ECI 14 was never assigned", "\xb6", {{14, 0}}, refused("no character set known for ECI 14")},
        {"two designators at one byte: the later holds", "\xb6", {{999999, 0}, {7, 0}},
         converted(u8"Ж", {"ISO-8859-5"})},
        {"a designator at the end names no bytes", "ab", {{36, 2}}, converted("ab", {"ISO-8859-1"})},
        {"out of order", "abc", {{7, 2}, {26, 1}}, refused("the ECI designators are out of order")},
        {"past the end", "ab", {{7, 5}}, refused("ECI 7 lies past the end of the data")},
        {"ISO-8859-1's C1 controls under a designator", "\x85", {{3, 0}}, converted(u8"\u0085", {"ISO-8859-1"})},
        {"private use written in UTF-8 is the data", u8"\ue000", {{26, 0}}, converted(u8"\ue000", {"UTF-8"})},
        // The decoder's macro trailer is ASCII, not two bytes of the UTF-16 text.
        {"macro around UTF-16", macroHeader + std::string("\x04\x16", 2) + macroTrailer, {{25, 7}},
         converted(macroHeader + u8"Ж" + macroTrailer, {"ISO-8859-1", "UTF-16BE", "ISO-8859-1"})},
        {"macro around a one-byte set", macroHeader + "\xb6" + macroTrailer, {{7, 7}},
         converted(macroHeader + u8"Ж" + macroTrailer, {"ISO-8859-1", "ISO-8859-5", "ISO-8859-1"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectShown(kelvrane::showText(c.bytes, c.eci), c.bytes, c.expected);
    }
}

// Without designators: UTF-8 when the bytes are UTF-8, else ISO-8859-1, and
// escaped when they hold a byte that is a control code there.
TEST(CharacterSets, BytesWithoutDesignators) {
    const struct {
        const char* what;
        std::string bytes;
        Expected expected;
    } cases[] = {
        {"nothing", "", converted("", {"UTF-8"})},
        {"ASCII with a GS and a zero byte", std::string("01\x1d" "2\0", 5), converted(std::string("01\x1d" "2\0", 5), {"UTF-8"})},
        {"UTF-8", u8"Grüße Жук", converted(u8"Grüße Жук", {"UTF-8"})},
        {"Latin-1, as zint writes it", "caf\xe9 \xb6", converted(u8"café ¶", {"ISO-8859-1"})},
        // Both readings are possible; text written as UTF-8 is far more common.
        {"bytes that are UTF-8 and Latin-1 alike", "\xc3\xa9", converted(u8"é", {"UTF-8"})},
        {"binary", std::string("\x00\x80\xff", 3), refused("no ECI, not UTF-8, and byte 1 (0x80) is a control code in ISO-8859-1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectShown(kelvrane::showText(c.bytes, {}), c.bytes, c.expected);
    }
}

// One symbol, one line: converted characters as they are, backslash and
// every control character escaped, and escaped texts as they were.
TEST(CharacterSets, PrintedLineEscapesControlsOnly) {
    const struct {
        std::string bytes;
        std::vector<kelvrane::Eci> eci;
        std::string line;
    } cases[] = {
        {"a\\b\n\r\t\x1d\x7f", {}, "a\\\\b\\n\\r\\t\\x1D\\x7F"},
        {"\\\xb6\x1e", {{7, 0}}, u8"\\\\Ж\\x1E"},
        {"\xb6\xb6", {{3, 0}, {7, 1}}, u8"¶Ж"},
        {"\xb6\x85\xb6", {{3, 0}}, u8"¶\\x85¶"},  // C1 controls too
        {u8"\u0080\u009f\u00a0", {}, u8"\\x80\\x9F\u00a0"},
        {"\x80\xb6", {}, "\\x80\\xB6"},  // escaped already
        {"\xb6", {{899, 0}}, "\\xB6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelvrane::printableText(c.bytes, c.eci), c.line) << hexOf(c.bytes);
    }
}

}  // namespace
