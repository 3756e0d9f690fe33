// Decoded bytes in the character sets their ECI designators name, turned into
// UTF-8 by the C library's iconv. A character may span codewords and even
// encodation modes (UTF-16 comes out of plain and upper-shifted ASCII
// codewords), so each stretch of bytes under one designator is converted
// whole, never codeword by codeword.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reader/kelvrane.h"

namespace {

// The symbology's default: bytes before the first designator, and the
// reading of bytes without any that are not UTF-8.
const char kDefaultCharacterSet[] = "ISO-8859-1";
const char kUtf8[] = "UTF-8";
// 8-bit binary data: bytes, not text in any set.
constexpr int kBinaryEci = 899;
// ISO-8859-1's C1 control codes, which no text holds: data without a
// designator that has them is binary, or in a set it does not name.
constexpr unsigned char kFirstC1Control = 0x80;
constexpr unsigned char kLastC1Control = 0x9f;
// The decoder writes a macro's header before the data and its trailer after
// all of it, inside the last designator's stretch; they are ASCII, whatever
// set the data is in.
const char kMacro05Header[] = "[)>\x1e" "05\x1d";
const char kMacro06Header[] = "[)>\x1e" "06\x1d";
const char kMacroTrailer[] = "\x1e\x04";
// Private use: code points a converter gives for bytes of a legacy set that
// name no standard character (glibc's Big5 puts the ETEN extension's kana
// and Cyrillic there). Nobody can read them as the writer meant, so such
// text is shown escaped; in the Unicode sets they are the data itself.
constexpr unsigned kFirstPrivateUse = 0xe000;
constexpr unsigned kLastPrivateUse = 0xf8ff;
constexpr unsigned kFirstPrivateUsePlane = 0xf0000;
// No character of these sets takes more UTF-8 bytes than three per byte it
// is written with; the output grows if a converter ever needs more.
constexpr size_t kUtf8BytesPerByte = 3;
constexpr size_t kOutputSlack = 16;

// iconv's name of the character set an ECI number designates; null for a
// number that names none (unassigned, binary, or a set iconv lacks).
const char* characterSetOf(int eci) {
    switch (eci) {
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
        // 170 is ISO 646's invariant subset, which ASCII reads rightly.
        case 27:
        case 170: return "US-ASCII";
        case 28: return "BIG5";
        case 29: return "GB2312";
        case 30: return "EUC-KR";
        case 31: return "GBK";
        case 32: return "GB18030";
        case 33: return "UTF-16LE";
        case 34: return "UTF-32BE";
        case 35: return "UTF-32LE";
        default: return nullptr;
    }
}

std::string hexByte(unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

bool isUnicodeSet(const char* set) { return std::strncmp(set, "UTF-", 4) == 0; }

// The first private-use code point of valid UTF-8, or 0 when there is none.
unsigned firstPrivateUse(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        unsigned codePoint = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (utf8[i + k] & 0x3f);
        if ((codePoint >= kFirstPrivateUse && codePoint <= kLastPrivateUse) || codePoint >= kFirstPrivateUsePlane)
            return codePoint;
        i += length;
    }
    return 0;
}

std::string codePointName(unsigned codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", codePoint);
    return name;
}

bool startsWith(const std::string& bytes, const char* prefix) { return bytes.rfind(prefix, 0) == 0; }

bool hasMacroEnvelope(const std::string& bytes) {
    const size_t trailer = std::strlen(kMacroTrailer);
    return (startsWith(bytes, kMacro05Header) || startsWith(bytes, kMacro06Header)) &&
           bytes.size() >= std::strlen(kMacro05Header) + trailer &&
           bytes.compare(bytes.size() - trailer, trailer, kMacroTrailer) == 0;
}

// Appends bytes [begin, end) converted from set to UTF-8; false with *error
// when iconv has no such set or refuses the bytes (a sequence the set does
// not have, or one cut off by the end of the stretch).
bool appendConverted(const char* set, const std::string& bytes, size_t begin, size_t end, std::string* utf8,
                     std::string* error) {
    iconv_t converter = iconv_open(kUtf8, set);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        *error = std::string("the C library cannot convert from ") + set;
        return false;
    }
    std::string in = bytes.substr(begin, end - begin);  // iconv's input is not const
    std::string out(kUtf8BytesPerByte * in.size() + kOutputSlack, '\0');
    char* from = in.data();
    size_t left = in.size();
    size_t written = 0;
    bool flushed = false;
    constexpr size_t kFailed = static_cast<size_t>(-1);
    while (!flushed) {
        char* to = out.data() + written;
        size_t room = out.size() - written;
        // Once the input is used up, a call without input ends any shift
        // state the input left open.
        const bool inputDone = left == 0;
        const size_t status = inputDone ? iconv(converter, nullptr, nullptr, &to, &room)
                                        : iconv(converter, &from, &left, &to, &room);
        const int reason = errno;
        written = static_cast<size_t>(to - out.data());
        if (status != kFailed) {
            flushed = inputDone;
            continue;
        }
        if (reason == E2BIG) {
            out.resize(2 * out.size());
            continue;
        }
        const size_t at = begin + static_cast<size_t>(from - in.data());
        if (reason == EILSEQ) {
            *error = "byte " + std::to_string(at) + " (" + hexByte(static_cast<unsigned char>(bytes[at])) +
                     ") is not valid " + set;
        } else if (reason == EINVAL) {
            *error = "the bytes from " + std::to_string(at) + " end inside a " + set + " character";
        } else {
            *error = std::string("converting from ") + set + " failed: " + std::strerror(reason);
        }
        iconv_close(converter);
        return false;
    }
    iconv_close(converter);
    out.resize(written);
    // glibc passes UTF-8 on with code points past U+10FFFF and five-byte
    // forms; none of them is a character.
    if (!kelvrane::isValidUtf8(out)) {
        *error = "bytes " + std::to_string(begin) + " to " + std::to_string(end - 1) + " are not valid " + set;
        return false;
    }
    if (const unsigned privateUse = isUnicodeSet(set) ? 0 : firstPrivateUse(out)) {
        *error = "bytes " + std::to_string(begin) + " to " + std::to_string(end - 1) + " hold a character " + set +
                 " maps only to private use (" + codePointName(privateUse) + ")";
        return false;
    }
    *utf8 += out;
    return true;
}

kelvrane::ShownText escaped(const std::string& bytes, const std::string& why) {
    kelvrane::ShownText shown;
    shown.text = kelvrane::escapeText(bytes);
    shown.escaped = true;
    shown.characterSetError = why;
    return shown;
}

kelvrane::ShownText withoutDesignators(const std::string& bytes) {
    kelvrane::ShownText shown;
    if (kelvrane::isValidUtf8(bytes)) {
        shown.text = bytes;
        shown.characterSets = {kUtf8};
        return shown;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= kFirstC1Control && c <= kLastC1Control) {
            return escaped(bytes, "no ECI, not UTF-8, and byte " + std::to_string(i) + " (" + hexByte(c) +
                                      ") is a control code in " + kDefaultCharacterSet);
        }
    }
    std::string error;
    if (!appendConverted(kDefaultCharacterSet, bytes, 0, bytes.size(), &shown.text, &error)) {
        return escaped(bytes, error);
    }
    shown.characterSets = {kDefaultCharacterSet};
    return shown;
}

}  // namespace

namespace kelvrane {

ShownText showText(const std::string& bytes, const std::vector<Eci>& eci) {
    if (eci.empty()) return withoutDesignators(bytes);
    // The decoder's macro trailer belongs to no designator's stretch.
    const size_t dataEnd = hasMacroEnvelope(bytes) ? bytes.size() - std::strlen(kMacroTrailer) : bytes.size();
    ShownText shown;
    const char* set = kDefaultCharacterSet;
    int number = -1;  // none yet
    size_t start = 0;
    size_t previous = 0;  // the last designator's position
    for (size_t i = 0; i <= eci.size(); ++i) {
        const bool last = i == eci.size();
        size_t end = dataEnd;
        if (!last) {
            if (eci[i].position < 0 || static_cast<size_t>(eci[i].position) > bytes.size())
                return escaped(bytes, "ECI " + std::to_string(eci[i].number) + " lies past the end of the data");
            const size_t position = static_cast<size_t>(eci[i].position);
            if (position < previous) return escaped(bytes, "the ECI designators are out of order");
            previous = position;
            end = std::min(position, dataEnd);
        }
        if (end > start) {
            if (number == kBinaryEci) return escaped(bytes, "ECI 899 marks binary data, not text");
            if (set == nullptr) return escaped(bytes, "no character set known for ECI " + std::to_string(number));
            std::string error;
            if (!appendConverted(set, bytes, start, end, &shown.text, &error)) return escaped(bytes, error);
            shown.characterSets.push_back(set);
            start = end;
        }
        if (!last) {
            number = eci[i].number;
            set = characterSetOf(number);
        }
    }
    if (dataEnd < bytes.size()) {
        std::string error;
        if (!appendConverted(kDefaultCharacterSet, bytes, dataEnd, bytes.size(), &shown.text, &error))
            return escaped(bytes, error);
        shown.characterSets.push_back(kDefaultCharacterSet);
    }
    return shown;
}

}  // namespace kelvrane
