// The printable and UTF-8 forms of decoded bytes, shared by kelvrane::read,
// kelvrane-read and the Python module so that all print the same text.
#include <string>
#include <utility>
#include <vector>

#include "reader/kelvrane.h"

namespace {

const char kUpperHexDigits[] = "0123456789ABCDEF";
// The UTF-8 form of the C1 controls U+0080 to U+009F: C2 80 to C2 9F.
constexpr unsigned char kC1Lead = 0xc2;
constexpr unsigned char kFirstC1Trail = 0x80;
constexpr unsigned char kLastC1Trail = 0x9f;

}  // namespace

namespace kelvrane {

std::string escapeText(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c >= 0x20 && c <= 0x7e) {
                    out.push_back(static_cast<char>(c));
                } else {
                    out += "\\x";
                    out.push_back(kUpperHexDigits[c >> 4]);
                    out.push_back(kUpperHexDigits[c & 15]);
                }
        }
    }
    return out;
}

std::string displayText(const std::string& bytes, const std::vector<Eci>& eci, bool* escaped) {
    ShownText shown = showText(bytes, eci);
    if (escaped != nullptr) *escaped = shown.escaped;
    return std::move(shown.text);
}

std::string printableText(const std::string& bytes, const std::vector<Eci>& eci) {
    const ShownText shown = showText(bytes, eci);
    if (shown.escaped) return shown.text;
    // Characters past ASCII stay as they are, apart from the C1 controls
    // (U+0080 to U+009F, C2 80 to C2 9F in UTF-8), which a terminal may act
    // on: they are written as \xHH like the C0 controls.
    const std::string& text = shown.text;
    std::string out;
    out.reserve(text.size());
    size_t ascii = 0;  // start of the stretch escapeText takes as it is
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) continue;
        out += escapeText(text.substr(ascii, i - ascii));
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == kC1Lead && next >= kFirstC1Trail && next <= kLastC1Trail) {
            out += "\\x";
            out.push_back(kUpperHexDigits[next >> 4]);
            out.push_back(kUpperHexDigits[next & 15]);
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
        ascii = i + 1;
    }
    out += escapeText(text.substr(ascii));
    return out;
}

bool isValidUtf8(const std::string& bytes) {
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned int codePoint;
        unsigned int smallest;  // below this the form is overlong
        if ((lead & 0xe0) == 0xc0) {
            length = 2, codePoint = lead & 0x1f, smallest = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, codePoint = lead & 0x0f, smallest = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, codePoint = lead & 0x07, smallest = 0x10000;
        } else {
            return false;
        }
        if (n - i < static_cast<size_t>(length)) return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        if (codePoint < smallest || codePoint > 0x10ffff) return false;
        if (codePoint >= 0xd800 && codePoint <= 0xdfff) return false;
        i += length;
    }
    return true;
}

}  // namespace kelvrane
