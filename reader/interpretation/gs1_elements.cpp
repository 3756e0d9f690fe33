// GS1 element strings: splits the data of a GS1 symbol into its application
// identifiers and their fields, checks each field and the identifiers
// together as GS1's Barcode Syntax Dictionary says (gs1_syntax.h), and
// writes them the way people read them,
// "(01)09506000134352(17)201225(10)ABC123".
#include <cstring>
#include <vector>

#include "reader/interpretation/gs1_syntax.h"
#include "reader/reader.h"

namespace {

constexpr char kSeparator = 0x1d;
constexpr int kShortestAi = 2;
constexpr int kLongestAi = 4;

struct Element {
    int start;  // of its AI
    int digits;  // of its AI
    int length;  // of its data, after the AI
    const Gs1AiEntry* entry;
};

bool inSet(char set, unsigned char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool capital = c >= 'A' && c <= 'Z';
    const bool small = c >= 'a' && c <= 'z';
    switch (set) {
    case 'N': return digit;
    case 'X': return digit || capital || small || (c != 0 && std::strchr("!\"%&'()*+,-./:;<=>?_", c) != nullptr);
    case 'Y': return digit || capital || c == '#' || c == '-' || c == '/';
    case 'Z': return digit || capital || small || c == '-' || c == '_' || c == '=';
    }
    return false;
}

// The table row of the AI at data and its number of digits, or nullptr when
// no AI we know starts there. No AI starts another, so at most one matches.
const Gs1AiEntry* findAi(const char* data, int length, int* digits) {
    for (int n = 1; n <= kLongestAi && n <= length; ++n) {
        if (data[n - 1] < '0' || data[n - 1] > '9') return nullptr;
        if (n < kShortestAi) continue;
        for (int i = 0; i < kGs1AiTableSize; ++i) {
            const Gs1AiEntry& entry = kGs1AiTable[i];
            if (static_cast<int>(std::strlen(entry.first)) != n) continue;
            if (std::strncmp(data, entry.first, n) >= 0 && std::strncmp(data, entry.last, n) <= 0) {
                *digits = n;
                return &entry;
            }
        }
    }
    return nullptr;
}

// The length of the data of an AI of predefined length.
int predefinedLength(const Gs1AiEntry& entry) {
    int length = 0;
    for (int i = 0; i < entry.componentCount; ++i) length += entry.components[i].maxLength;
    return length;
}

// Checks the data against the AI's components, their character sets and
// lengths first, then what each component's checks say.
int32_t checkData(const Gs1AiEntry& entry, const char* data, int length) {
    int starts[kGs1MaxComponents], lengths[kGs1MaxComponents];
    int used = 0, present = 0;
    for (; present < entry.componentCount; ++present) {
        const Gs1Component& c = entry.components[present];
        const int left = length - used;
        if (left == 0 && c.optional) break;
        if (left < c.minLength) return GS1_BAD_DATA;
        const int take = left < c.maxLength ? left : c.maxLength;
        for (int k = 0; k < take; ++k) {
            if (!inSet(c.set, static_cast<unsigned char>(data[used + k]))) return GS1_BAD_DATA;
        }
        starts[present] = used;
        lengths[present] = take;
        used += take;
    }
    if (used != length) return GS1_BAD_DATA;
    for (int i = 0; i < present; ++i) {
        for (const Gs1Check check : entry.components[i].checks) {
            if (check == Gs1Check::None) break;
            const int32_t status = dmGs1RunCheck(check, data + starts[i], lengths[i]);
            if (status != GS1_SPLIT) return status;
        }
    }
    return GS1_SPLIT;
}

// Whether the AI of digits bytes at ai matches the pattern of as many bytes
// at pattern ('n' for any digit).
bool aiMatches(const char* pattern, int patternLength, const char* ai, int digits) {
    if (patternLength != digits) return false;
    for (int i = 0; i < digits; ++i) {
        if (pattern[i] != 'n' && pattern[i] != ai[i]) return false;
    }
    return true;
}

bool sameAi(const char* data, const Element& a, const Element& b) {
    return a.digits == b.digits && std::strncmp(data + a.start, data + b.start, a.digits) == 0;
}

// Whether the list of AI patterns ("310n,8111") names the element's AI.
bool listNames(const char* list, const char* data, const Element& e) {
    while (*list) {
        const int length = static_cast<int>(std::strcspn(list, ","));
        if (aiMatches(list, length, data + e.start, e.digits)) return true;
        list += length;
        if (*list == ',') ++list;
    }
    return false;
}

// Whether some element's AI matches the pattern of patternLength bytes.
bool anyElementIs(const char* pattern, int patternLength, const char* data, const std::vector<Element>& elements) {
    for (const Element& e : elements) {
        if (aiMatches(pattern, patternLength, data + e.start, e.digits)) return true;
    }
    return false;
}

// Whether every requirement of the entry ("01+21,02 8020": 01 with 21, or
// 02; and 8020) holds among the elements.
bool requirementsMet(const char* required, const char* data, const std::vector<Element>& elements) {
    while (*required) {
        const char* end = required + std::strcspn(required, " ");
        bool met = false;
        for (const char* group = required; group < end && !met;) {
            const char* groupEnd = group + std::strcspn(group, ", ");
            bool all = true;
            for (const char* ai = group; ai < groupEnd && all;) {
                const int length = static_cast<int>(std::strcspn(ai, "+, "));
                all = anyElementIs(ai, length, data, elements);
                ai += length;
                if (*ai == '+') ++ai;
            }
            met = all;
            group = *groupEnd == ',' ? groupEnd + 1 : groupEnd;
        }
        if (!met) return false;
        required = *end == ' ' ? end + 1 : end;
    }
    return true;
}

// Checks the elements together; on failure *failed is the element to blame.
int32_t checkTogether(const char* data, const std::vector<Element>& elements, size_t* failed) {
    for (size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        *failed = i;
        for (size_t j = 0; j < i; ++j) {
            const Element& before = elements[j];
            if (sameAi(data, e, before)) {
                if (e.length != before.length ||
                    std::memcmp(data + e.start + e.digits, data + before.start + before.digits,
                                static_cast<size_t>(e.length)) != 0) {
                    return GS1_REPEATED_AI;
                }
                continue;  // an AI never excludes itself
            }
            if (listNames(e.entry->excluded, data, before) || listNames(before.entry->excluded, data, e)) {
                return GS1_EXCLUDED_AI;
            }
        }
        if (!requirementsMet(e.entry->required, data, elements)) return GS1_MISSING_AI;
    }
    return GS1_SPLIT;
}

// Appends to out within its room; false when it does not fit.
bool append(char* out, int outBytes, int* written, const char* text, int length) {
    if (*written + length >= outBytes) return false;
    std::memcpy(out + *written, text, static_cast<size_t>(length));
    *written += length;
    return true;
}

}  // namespace

const char* dmGs1StatusName(int32_t status) {
    switch (status) {
    case GS1_SPLIT: return "split";
    case GS1_UNKNOWN_AI: return "unknown application identifier";
    case GS1_BAD_DATA: return "data does not fit its application identifier";
    case GS1_EMPTY: return "no data";
    case GS1_NO_ROOM: return "no room for the text";
    case GS1_BAD_CHECK_DIGIT: return "wrong check digit";
    case GS1_BAD_DATE: return "no such date or time";
    case GS1_UNKNOWN_CODE: return "unknown code";
    case GS1_BAD_VALUE: return "value its application identifier rules out";
    case GS1_MISSING_AI: return "required application identifier missing";
    case GS1_EXCLUDED_AI: return "application identifiers that exclude each other";
    case GS1_REPEATED_AI: return "application identifier repeated with other data";
    }
    return "unknown status";
}

int32_t dmGs1HumanReadable(const char* data, int32_t length, char* out, int32_t outBytes, int32_t* errorOffset) {
    if (!out || outBytes < 1) return GS1_NO_ROOM;
    out[0] = '\0';
    int32_t status = GS1_SPLIT;
    int written = 0;
    int pos = 0;
    std::vector<Element> elements;
    if (!data || length <= 0) status = GS1_EMPTY;
    while (status == GS1_SPLIT && pos < length) {
        Element e{pos, 0, 0, nullptr};
        e.entry = findAi(data + pos, length - pos, &e.digits);
        if (!e.entry) {
            status = GS1_UNKNOWN_AI;
            break;
        }
        const char* field = data + pos + e.digits;
        const int available = length - pos - e.digits;
        if (e.entry->predefinedLength) {
            e.length = predefinedLength(*e.entry);
            if (e.length > available) {
                status = GS1_BAD_DATA;
                break;
            }
        } else {
            while (e.length < available && field[e.length] != kSeparator) ++e.length;
        }
        status = checkData(*e.entry, field, e.length);
        if (status != GS1_SPLIT) break;
        if (!append(out, outBytes, &written, "(", 1) || !append(out, outBytes, &written, data + pos, e.digits) ||
            !append(out, outBytes, &written, ")", 1) || !append(out, outBytes, &written, field, e.length)) {
            status = GS1_NO_ROOM;
            break;
        }
        elements.push_back(e);
        pos += e.digits + e.length;
        if (pos < length && data[pos] == kSeparator) ++pos;
    }
    if (status == GS1_SPLIT) {
        size_t failed = 0;
        status = checkTogether(data, elements, &failed);
        if (status != GS1_SPLIT) pos = elements[failed].start;
    }
    if (status != GS1_SPLIT) {
        written = 0;
        if (errorOffset) *errorOffset = pos;
    }
    out[written] = '\0';
    return status;
}
