#include <cstring>
#include <string>
#include <vector>

#include "read_tool.h"

namespace {

// A JSON string for bytes that may not be UTF-8: as they are when they are,
// else in the tool's escaped form (the hex field keeps the exact bytes).
std::string jsonText(const std::string& bytes, bool* escaped) {
    *escaped = !isValidUtf8(bytes);
    return jsonString(*escaped ? escapeText(bytes) : bytes);
}

// "gs1HumanReadable" with the application identifiers in parentheses, or the
// escaped raw text with "gs1Split":false and the reason when the data does not
// split into valid elements.
std::string gs1Fields(const std::string& text) {
    std::vector<char> readable(2 * text.size() + 1);
    int32_t errorOffset = 0;
    const int32_t status = dmGs1HumanReadable(text.data(), static_cast<int32_t>(text.size()), readable.data(),
                                              static_cast<int32_t>(readable.size()), &errorOffset);
    if (status == GS1_SPLIT) {
        return ",\"gs1HumanReadable\":" + jsonString(readable.data()) + ",\"gs1Split\":true";
    }
    return ",\"gs1HumanReadable\":" + jsonString(escapeText(text)) + ",\"gs1Split\":false,\"gs1Error\":" +
           jsonString(std::string(dmGs1StatusName(status)) + " at byte " + std::to_string(errorOffset));
}

// "characterSets" the text was converted from, or, when it is escaped,
// "characterSetError" saying why.
std::string characterSetFields(const kelvrane::ShownText& shown) {
    std::string fields = ",\"characterSets\":[";
    for (size_t i = 0; i < shown.characterSets.size(); ++i) {
        if (i > 0) fields += ",";
        fields += jsonString(shown.characterSets[i]);
    }
    fields += "]";
    if (shown.escaped) fields += ",\"characterSetError\":" + jsonString(shown.characterSetError);
    return fields;
}

// The fields that only symbols with function codewords carry.
std::string functionFields(const DecodedSymbol& symbol) {
    std::string fields;
    if (symbol.eciCount > 0) {
        fields += ",\"eci\":[";
        for (int i = 0; i < symbol.eciCount && i < DM_MAX_ECI; ++i) {
            if (i > 0) fields += ",";
            fields += "{\"number\":" + std::to_string(symbol.eci[i].number) +
                      ",\"position\":" + std::to_string(symbol.eci[i].position) + "}";
        }
        fields += "]";
    }
    if (symbol.appendCount > 0) {
        fields += ",\"structuredAppend\":{\"position\":" + std::to_string(symbol.appendPosition) +
                  ",\"count\":" + std::to_string(symbol.appendCount) + ",\"fileId\":[" +
                  std::to_string(symbol.appendFileId >> 8) + "," + std::to_string(symbol.appendFileId & 255) + "]}";
    }
    if (symbol.readerProgramming) fields += ",\"readerProgramming\":true";
    if (symbol.macro) fields += ",\"macro\":\"0" + std::to_string(symbol.macro) + "\"";
    return fields;
}

}  // namespace

std::string plainLine(const std::string& file, const DecodedSymbol& symbol) {
    return file + "\t" + kelvrane::printableText(symbolText(symbol), symbolEci(symbol));
}

std::string jsonLine(const std::string& file, const DecodedSymbol& symbol, int pass, bool mirrored) {
    const std::string text = symbolText(symbol);
    const kelvrane::ShownText shown = kelvrane::showText(text, symbolEci(symbol));
    bool fileEscaped = false;
    std::string line = "{\"file\":" + jsonText(file, &fileEscaped);
    line += ",\"text\":" + jsonString(shown.text);
    line += std::string(",\"escaped\":") + (shown.escaped ? "true" : "false");
    line += characterSetFields(shown);
    line += ",\"hex\":\"" + hexBytes(text) + "\"";
    line += ",\"corners\":[";
    for (int k = 0; k < 4; ++k) {
        if (k > 0) line += ",";
        line += "[" + std::to_string(symbol.corners[k].x) + "," +
                std::to_string(symbol.corners[k].y) + "]";
    }
    line += "],\"pass\":" + std::to_string(pass);
    const std::string identifier(symbol.symbologyIdentifier,
                                 strnlen(symbol.symbologyIdentifier, sizeof symbol.symbologyIdentifier));
    line += ",\"symbologyIdentifier\":" + jsonString(escapeText(identifier));
    line += std::string(",\"gs1\":") + (symbol.gs1 ? "true" : "false");
    if (symbol.gs1) line += gs1Fields(text);
    line += functionFields(symbol);
    if (mirrored) line += ",\"mirrored\":true";
    line += "}";
    return line;
}
