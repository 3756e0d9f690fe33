// Scoring of reported texts (declared in reading_ways.h): bytes as encoded,
// or transcoded per ECI to UTF-8, against the expected bytes.
#include <iconv.h>

#include <string>
#include <vector>

#include "reading_ways.h"

namespace {

// The character set a stretch of bytes is in before any designator.
constexpr int kDefaultEci = 3;
// 8-bit binary data: no character set; its bytes are kept as they are.
constexpr int kBinaryEci = 899;

// iconv's name of the character set an ECI number stands for; null for a
// number that names none known here.
const char* eciCharset(int number) {
    switch (number) {
        case 0:
        case 2: return "CP437";
        case 1:
        case 3: return "ISO-8859-1";
        case 4: return "ISO-8859-2";
        case 5: return "ISO-8859-3";
        case 6: return "ISO-8859-4";
        case 7: return "ISO-8859-5";
        case 8: return "ISO-8859-6";
        case 9: return "ISO-8859-7";
        case 10: return "ISO-8859-8";
        case 11: return "ISO-8859-9";
        case 12: return "ISO-8859-10";
        case 13: return "ISO-8859-11";
        // 14 would be ISO-8859-12, which was never published.
        case 15: return "ISO-8859-13";
        case 16: return "ISO-8859-14";
        case 17: return "ISO-8859-15";
        case 18: return "ISO-8859-16";
        case 20: return "SHIFT_JIS";
        case 21: return "CP1250";
        case 22: return "CP1251";
        case 23: return "CP1252";
        case 24: return "CP1256";
        case 25: return "UTF-16BE";
        case 26: return "UTF-8";
        case 27:
        case 170: return "ASCII";
        case 28: return "BIG5";
        case 29: return "GB18030";
        case 30: return "EUC-KR";
        default: return nullptr;
    }
}

// UTF-8 takes at most four bytes for a character that one byte or more of
// any of these sets encode.
constexpr size_t kMostUtf8PerByte = 4;

// Appends bytes converted from charset to UTF-8; false when iconv knows no
// such set or the bytes are not valid in it.
bool appendAsUtf8(const char* charset, const std::string& bytes, std::string* utf8) {
    iconv_t converter = iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = bytes;
    std::string out(kMostUtf8PerByte * in.size() + 16, '\0');
    char* from = in.data();
    size_t left = in.size();
    char* to = out.data();
    size_t room = out.size();
    constexpr size_t kFailed = static_cast<size_t>(-1);
    // The second call ends a shift state the input may have left open.
    const bool sound = iconv(converter, &from, &left, &to, &room) != kFailed &&
                       iconv(converter, nullptr, nullptr, &to, &room) != kFailed;
    iconv_close(converter);
    if (sound) utf8->append(out.data(), static_cast<size_t>(to - out.data()));
    return sound;
}

}  // namespace

std::vector<ReadText> plainTexts(const std::vector<std::string>& texts) {
    std::vector<ReadText> out;
    for (const std::string& t : texts) out.push_back(ReadText{t, {}});
    return out;
}

bool eciTextToUtf8(const ReadText& text, std::string* utf8) {
    utf8->clear();
    int number = kDefaultEci;
    size_t start = 0;
    for (size_t i = 0; i <= text.eci.size(); ++i) {
        const bool last = i == text.eci.size();
        const long long position = last ? static_cast<long long>(text.bytes.size()) : text.eci[i].position;
        if (position < static_cast<long long>(start) || position > static_cast<long long>(text.bytes.size()))
            return false;
        const size_t end = static_cast<size_t>(position);
        const std::string stretch = text.bytes.substr(start, end - start);
        if (stretch.empty()) {
            // a designator that another one follows at once names no bytes
        } else if (number == kBinaryEci) {
            *utf8 += stretch;
        } else {
            const char* charset = eciCharset(number);
            if (!charset || !appendAsUtf8(charset, stretch, utf8)) return false;
        }
        if (!last) number = text.eci[i].number;
        start = end;
    }
    return true;
}

bool textMatches(const ReadText& text, const std::string& expected) {
    if (text.bytes == expected) return true;
    std::string utf8;
    return eciTextToUtf8(text, &utf8) && utf8 == expected;
}

TextScore scoreTexts(const std::vector<ReadText>& found, const std::vector<std::string>& expected) {
    TextScore score;
    score.expected = static_cast<int>(expected.size());
    std::vector<bool> matched(expected.size(), false);
    for (const ReadText& text : found) {
        bool known = false;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!textMatches(text, expected[i])) continue;
            known = true;
            if (!matched[i]) {
                matched[i] = true;
                ++score.correct;
                break;
            }
        }
        if (!known) ++score.wrong;
    }
    return score;
}
