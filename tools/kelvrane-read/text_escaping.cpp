/*
 * Turns bytes into JSON string literals and lower-case hex. Both go through one helper that writes
 * two digits per byte, high nibble first: byte 0x1b gives "1b".
 */
#include "read_tool.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void appendHexByte(std::string* out, unsigned char byte) {
    out->push_back(kHexDigits[byte >> 4]);
    out->push_back(kHexDigits[byte & 15]);
}

}  // namespace

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    appendHexByte(&out, c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

std::string hexBytes(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) appendHexByte(&out, c);
    return out;
}
