// Scoring of reported texts (declared in reading_ways.h): bytes as encoded,
// or the text the product shows for them, against the expected bytes.
#include <string>
#include <vector>

#include "reader/kelvrane.h"
#include "reading_ways.h"

// Each text is wrapped with no designators.
std::vector<ReadText> plainTexts(const std::vector<std::string>& texts) {
    std::vector<ReadText> out;
    for (const std::string& t : texts) out.push_back(ReadText{t, {}});
    return out;
}

std::string shownText(const ReadText& text, bool* escaped) {
    std::vector<kelvrane::Eci> eci;
    // Each designator is handed to displayText as its ECI number and the byte position where it
    // starts.
    for (const EciDesignator& e : text.eci) eci.push_back({e.number, e.position});
    return kelvrane::displayText(text.bytes, eci, escaped);
}

bool textMatches(const ReadText& text, const std::string& expected) {
    // Identical bytes match without any conversion, which also covers binary data.
    if (text.bytes == expected) return true;
    bool escaped = false;
    const std::string shown = shownText(text, &escaped);
    // An escaped display never matches, even when its characters happen to equal the expected
    // string.
    return !escaped && shown == expected;
}

// A found text takes the first expected entry it matches that is still unmatched. If it matches
// only entries already taken, it counts as neither correct nor wrong. For example, expected {"A"}
// with found {"A", "A", "B"} gives correct 1 and wrong 1.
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
