// GS1 element strings: splits the data of a GS1 symbol into its application
// identifiers and their fields, and writes them the way people read them,
// "(01)09506000134352(17)201225(10)ABC123".
//
// The table holds the application identifiers that GS1 defines, with the
// format of their data: components joined by '+',
// each a character set (N digits, X the 82 characters of GS1's set 82, Y the
// 39 of set 39, Z the 64 of set 64) and either a fixed length ("N6") or a
// largest one ("X..20").
#include <cstring>

#include "reader/reader.h"

namespace {

constexpr char kSeparator = 0x1d;

struct ApplicationIdentifier {
    const char* prefix;     // the identifier, or its first digits
    const char* lastDigit;  // allowed last digits after the prefix; "" when the prefix is all of it
    const char* format;
};

const ApplicationIdentifier kIdentifiers[] = {
    {"00", "", "N18"}, {"01", "", "N14"}, {"02", "", "N14"}, {"03", "", "N14"},
    {"10", "", "X..20"}, {"11", "", "N6"}, {"12", "", "N6"}, {"13", "", "N6"}, {"15", "", "N6"},
    {"16", "", "N6"}, {"17", "", "N6"}, {"20", "", "N2"}, {"21", "", "X..20"}, {"22", "", "X..20"},
    {"235", "", "X..28"}, {"240", "", "X..30"}, {"241", "", "X..30"}, {"242", "", "N..6"},
    {"243", "", "X..20"}, {"250", "", "X..30"}, {"251", "", "X..30"}, {"253", "", "N13+X..17"},
    {"254", "", "X..20"}, {"255", "", "N13+N..12"},
    {"30", "", "N..8"}, {"37", "", "N..8"},
    // Trade and logistic measures; the last digit places the decimal point.
    {"310", "012345", "N6"}, {"311", "012345", "N6"}, {"312", "012345", "N6"}, {"313", "012345", "N6"},
    {"314", "012345", "N6"}, {"315", "012345", "N6"}, {"316", "012345", "N6"},
    {"320", "012345", "N6"}, {"321", "012345", "N6"}, {"322", "012345", "N6"}, {"323", "012345", "N6"},
    {"324", "012345", "N6"}, {"325", "012345", "N6"}, {"326", "012345", "N6"}, {"327", "012345", "N6"},
    {"328", "012345", "N6"}, {"329", "012345", "N6"},
    {"330", "012345", "N6"}, {"331", "012345", "N6"}, {"332", "012345", "N6"}, {"333", "012345", "N6"},
    {"334", "012345", "N6"}, {"335", "012345", "N6"}, {"336", "012345", "N6"}, {"337", "012345", "N6"},
    {"340", "012345", "N6"}, {"341", "012345", "N6"}, {"342", "012345", "N6"}, {"343", "012345", "N6"},
    {"344", "012345", "N6"}, {"345", "012345", "N6"}, {"346", "012345", "N6"}, {"347", "012345", "N6"},
    {"348", "012345", "N6"}, {"349", "012345", "N6"},
    {"350", "012345", "N6"}, {"351", "012345", "N6"}, {"352", "012345", "N6"}, {"353", "012345", "N6"},
    {"354", "012345", "N6"}, {"355", "012345", "N6"}, {"356", "012345", "N6"}, {"357", "012345", "N6"},
    {"360", "012345", "N6"}, {"361", "012345", "N6"}, {"362", "012345", "N6"}, {"363", "012345", "N6"},
    {"364", "012345", "N6"}, {"365", "012345", "N6"}, {"366", "012345", "N6"}, {"367", "012345", "N6"},
    {"368", "012345", "N6"}, {"369", "012345", "N6"},
    // Amounts and prices.
    {"390", "0123456789", "N..15"}, {"391", "0123456789", "N3+N..15"}, {"392", "0123456789", "N..15"},
    {"393", "0123456789", "N3+N..15"}, {"394", "0123", "N4"}, {"395", "012345", "N6"},
    {"400", "", "X..30"}, {"401", "", "X..30"}, {"402", "", "N17"}, {"403", "", "X..30"},
    {"41", "01234567", "N13"},
    {"420", "", "X..20"}, {"421", "", "N3+X..9"}, {"422", "", "N3"}, {"423", "", "N3+N..12"},
    {"424", "", "N3"}, {"425", "", "N3+N..12"}, {"426", "", "N3"}, {"427", "", "X..3"},
    // Ship-to and return-to details.
    {"4300", "", "X..35"}, {"4301", "", "X..35"}, {"4302", "", "X..70"}, {"4303", "", "X..70"},
    {"4304", "", "X..70"}, {"4305", "", "X..70"}, {"4306", "", "X..70"}, {"4307", "", "X2"},
    {"4308", "", "X..30"}, {"4309", "", "N20"}, {"4310", "", "X..35"}, {"4311", "", "X..35"},
    {"4312", "", "X..70"}, {"4313", "", "X..70"}, {"4314", "", "X..70"}, {"4315", "", "X..70"},
    {"4316", "", "X..70"}, {"4317", "", "X2"}, {"4318", "", "X..20"}, {"4319", "", "X..30"},
    {"4320", "", "X..35"}, {"4321", "", "N1"}, {"4322", "", "N1"}, {"4323", "", "N1"},
    {"4324", "", "N10"}, {"4325", "", "N10"}, {"4326", "", "N6"},
    {"433", "0123", "N6+X..1"},
    {"7001", "", "N13"}, {"7002", "", "X..30"}, {"7003", "", "N10"}, {"7004", "", "N..4"},
    {"7005", "", "X..12"}, {"7006", "", "N6"}, {"7007", "", "N6+N..6"}, {"7008", "", "X..3"},
    {"7009", "", "X..10"}, {"7010", "", "X..2"}, {"7011", "", "N6+N..4"},
    {"7020", "", "X..20"}, {"7021", "", "X..20"}, {"7022", "", "X..20"}, {"7023", "", "X..30"},
    {"703", "0123456789", "N3+X..27"}, {"7040", "", "N1+X3"},
    {"71", "0123456", "X..20"},
    {"723", "0123456789", "X2+X..28"}, {"7240", "", "X..20"}, {"7241", "", "N2"}, {"7242", "", "X..25"},
    {"7250", "", "N8"}, {"7251", "", "N12"}, {"7252", "", "N1"}, {"7253", "", "X..40"},
    {"7254", "", "X..40"}, {"7255", "", "X..10"}, {"7256", "", "X..90"}, {"7257", "", "X..70"},
    {"7258", "", "N1+X1+N1"}, {"7259", "", "X..40"},
    {"8001", "", "N14"}, {"8002", "", "X..20"}, {"8003", "", "N14+X..16"}, {"8004", "", "X..30"},
    {"8005", "", "N6"}, {"8006", "", "N14+N2+N2"}, {"8007", "", "X..34"}, {"8008", "", "N8+N..4"},
    {"8009", "", "X..50"}, {"8010", "", "Y..30"}, {"8011", "", "N..12"}, {"8012", "", "X..20"},
    {"8013", "", "X..25"}, {"8017", "", "N18"}, {"8018", "", "N18"}, {"8019", "", "N..10"},
    {"8020", "", "X..25"}, {"8026", "", "N14+N2+N2"}, {"8030", "", "Z..90"},
    {"8110", "", "X..70"}, {"8111", "", "N4"}, {"8112", "", "X..70"}, {"8200", "", "X..70"},
    // Company internal information.
    {"90", "", "X..30"},
    {"9", "123456789", "X..90"},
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

// Length of the identifier at data (0 when none we know starts there) and its table row.
int matchIdentifier(const char* data, int length, const ApplicationIdentifier** found) {
    for (const ApplicationIdentifier& ai : kIdentifiers) {
        const int prefix = static_cast<int>(std::strlen(ai.prefix));
        const int digits = prefix + (ai.lastDigit[0] ? 1 : 0);
        if (digits > length || std::strncmp(data, ai.prefix, prefix) != 0) continue;
        if (ai.lastDigit[0] && (data[prefix] == 0 || std::strchr(ai.lastDigit, data[prefix]) == nullptr)) continue;
        *found = &ai;
        return digits;
    }
    return 0;
}

// Checks the field at data against the format and returns its length, or -1.
// A field whose format is fixed throughout takes exactly that many bytes; one
// with a variable part runs to the separator or the end.
int matchField(const char* format, const char* data, int available) {
    int end = 0;
    while (end < available && data[end] != kSeparator) ++end;
    int used = 0;
    bool variable = false;
    for (const char* f = format; *f;) {
        const char set = *f++;
        const bool upTo = f[0] == '.' && f[1] == '.';
        if (upTo) f += 2;
        int size = 0;
        while (*f >= '0' && *f <= '9') size = size * 10 + (*f++ - '0');
        if (*f == '+') ++f;
        int take = size;
        if (upTo) {
            variable = true;
            take = end - used < size ? end - used : size;
        } else if (used + size > end) {
            return -1;
        }
        for (int k = 0; k < take; ++k) {
            if (!inSet(set, static_cast<unsigned char>(data[used + k]))) return -1;
        }
        used += take;
    }
    if (used == 0 || (variable && used != end)) return -1;
    return used;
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
    }
    return "unknown status";
}

int32_t dmGs1HumanReadable(const char* data, int32_t length, char* out, int32_t outBytes, int32_t* errorOffset) {
    if (!out || outBytes < 1) return GS1_NO_ROOM;
    out[0] = '\0';
    int32_t status = GS1_SPLIT;
    int written = 0;
    int pos = 0;
    if (!data || length <= 0) status = GS1_EMPTY;
    while (status == GS1_SPLIT && pos < length) {
        const ApplicationIdentifier* ai = nullptr;
        const int digits = matchIdentifier(data + pos, length - pos, &ai);
        const int field = digits == 0 ? -1 : matchField(ai->format, data + pos + digits, length - pos - digits);
        if (digits == 0 || field < 0) {
            status = digits == 0 ? GS1_UNKNOWN_AI : GS1_BAD_DATA;
            break;
        }
        if (!append(out, outBytes, &written, "(", 1) || !append(out, outBytes, &written, data + pos, digits) ||
            !append(out, outBytes, &written, ")", 1) ||
            !append(out, outBytes, &written, data + pos + digits, field)) {
            status = GS1_NO_ROOM;
            break;
        }
        pos += digits + field;
        if (pos < length && data[pos] == kSeparator) ++pos;
    }
    if (status != GS1_SPLIT) {
        written = 0;
        if (errorOffset) *errorOffset = pos;
    }
    out[written] = '\0';
    return status;
}
