// The checks GS1's dictionary names on components of AI data, written from
// what each name stands for in GS1's rules for the data. Each gets the bytes
// of one component, already of the right character set and length, and says
// whether they pass.
//
// Two cannot be checked fully without lists a reader does not have, and
// reject nothing they cannot prove wrong:
//   - a GS1 Company Prefix (gcppos1, gcppos2) is valid when GS1 allocated it,
//     which only GS1's registry knows; what every allocated one has is
//     checked: it is digits, at least four of them.
//   - package types (packagetype) are UN/ECE Recommendation 21's codes, and
//     AIDC media types (mediatype) a code list of GS1's own that grows; no
//     copy of either is here, so any code of the right form passes, except
//     media type 00, which neither list gives.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "reader/interpretation/gs1_syntax.h"

namespace {

// GS1's character set 82 in its own order: a character's place in it is its
// value in the check character pair.
const char kSet82[] = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// The 32 characters a check character pair is written with.
const char kSet32[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// Weights of the check character pair, from the character just before the
// pair leftwards.
const int kPairWeights[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83};
constexpr int kPairModulus = 1021;

constexpr int kShortestCompanyPrefix = 4;
constexpr int64_t kLatitudeRange = 1800000000;   // 180 degrees in 10^-7 degrees, -90 stored as 0
constexpr int64_t kLongitudeRange = 3600000000;  // 360 degrees in 10^-7 degrees, -180 stored as 0
constexpr int kIbanModulus = 97;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool allDigits(const char* data, int length) {
    return std::all_of(data, data + length, isDigit);
}

// The number the digits spell (callers make sure they are digits and few).
int64_t number(const char* data, int length) {
    int64_t value = 0;
    for (int i = 0; i < length; ++i) value = value * 10 + (data[i] - '0');
    return value;
}

bool oneOf(const char* data, int length, const char* allowed) {
    return length == 1 && data[0] != '\0' && std::strchr(allowed, data[0]) != nullptr;
}

int32_t checkDigit(const char* data, int length) {
    if (length < 2 || !allDigits(data, length)) return GS1_BAD_DATA;
    int sum = 0;
    for (int i = length - 2, weight = 3; i >= 0; --i, weight = 4 - weight) sum += (data[i] - '0') * weight;
    return data[length - 1] - '0' == (10 - sum % 10) % 10 ? GS1_SPLIT : GS1_BAD_CHECK_DIGIT;
}

int32_t checkCharacterPair(const char* data, int length) {
    const int body = length - 2;
    if (body < 0 || body > static_cast<int>(sizeof kPairWeights / sizeof kPairWeights[0])) return GS1_BAD_DATA;
    int sum = 0;
    for (int i = 0; i < body; ++i) {
        const char* at = data[body - 1 - i] ? std::strchr(kSet82, data[body - 1 - i]) : nullptr;
        if (!at) return GS1_BAD_DATA;
        sum += static_cast<int>(at - kSet82) * kPairWeights[i];
    }
    sum %= kPairModulus;
    return data[body] == kSet32[sum / 32] && data[body + 1] == kSet32[sum % 32] ? GS1_SPLIT : GS1_BAD_CHECK_DIGIT;
}

int32_t companyPrefix(const char* data, int length) {
    return length >= kShortestCompanyPrefix && allDigits(data, kShortestCompanyPrefix) ? GS1_SPLIT : GS1_BAD_VALUE;
}

int daysInMonth(int64_t year, int month, bool twoDigitYear) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Two-digit years stand for the century around today (49 years ahead,
    // 50 back), in which every year divisible by four is a leap year until
    // 2100 comes into it.
    const bool leap = twoDigitYear ? year % 4 == 0 : (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int32_t date(const char* data, int length, int yearDigits, bool dayZero) {
    if (length != yearDigits + 4 || !allDigits(data, length)) return GS1_BAD_DATA;
    const int64_t year = number(data, yearDigits);
    const int month = static_cast<int>(number(data + yearDigits, 2));
    const int day = static_cast<int>(number(data + yearDigits + 2, 2));
    if (month < 1 || month > 12) return GS1_BAD_DATE;
    if (day == 0) return dayZero ? GS1_SPLIT : GS1_BAD_DATE;
    return day <= daysInMonth(year, month, yearDigits == 2) ? GS1_SPLIT : GS1_BAD_DATE;
}

// Two digits no greater than most.
int32_t upTo(const char* data, int length, int most) {
    if (length != 2 || !allDigits(data, 2)) return GS1_BAD_DATA;
    return number(data, 2) <= most ? GS1_SPLIT : GS1_BAD_DATE;
}

int32_t timeHhmi(const char* data, int length) {
    if (length != 4) return GS1_BAD_DATA;
    const int32_t hour = upTo(data, 2, 23);
    return hour != GS1_SPLIT ? hour : upTo(data + 2, 2, 59);
}

int32_t listedNumber(const char* data, int length, const uint16_t* list, int count) {
    if (length != 3 || !allDigits(data, length)) return GS1_BAD_DATA;
    const uint16_t code = static_cast<uint16_t>(number(data, 3));
    return std::binary_search(list, list + count, code) ? GS1_SPLIT : GS1_UNKNOWN_CODE;
}

int32_t countryAlpha2(const char* data, int length) {
    if (length != 2) return GS1_BAD_DATA;
    int low = 0, high = kIsoCountryLetterCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        const int order = std::strncmp(kIsoCountryLetters + 2 * middle, data, 2);
        if (order == 0) return GS1_SPLIT;
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return GS1_UNKNOWN_CODE;
}

// An IBAN in its electronic form: country letters, two check digits, then
// capitals and digits; moved to the end, the first four make the number
// leave 1 divided by 97.
int32_t iban(const char* data, int length) {
    if (length < 5 || !isUpper(data[0]) || !isUpper(data[1]) || !isDigit(data[2]) || !isDigit(data[3])) {
        return GS1_BAD_VALUE;
    }
    int remainder = 0;
    for (int k = 0; k < length; ++k) {
        const char c = data[(k + 4) % length];
        if (isDigit(c)) {
            remainder = (remainder * 10 + (c - '0')) % kIbanModulus;
        } else if (isUpper(c)) {
            remainder = (remainder * 100 + (c - 'A' + 10)) % kIbanModulus;
        } else {
            return GS1_BAD_VALUE;
        }
    }
    return remainder == 1 ? GS1_SPLIT : GS1_BAD_CHECK_DIGIT;
}

bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int32_t percentEncoded(const char* data, int length) {
    for (int i = 0; i < length; ++i) {
        if (data[i] != '%') continue;
        if (i + 2 >= length || !isHex(data[i + 1]) || !isHex(data[i + 2])) return GS1_BAD_VALUE;
        i += 2;
    }
    return GS1_SPLIT;
}

int32_t atMost(const char* data, int length, int64_t most) {
    if (length > 18 || !allDigits(data, length)) return GS1_BAD_DATA;
    return number(data, length) <= most ? GS1_SPLIT : GS1_BAD_VALUE;
}

// "1/2": the first of two (twins), a position no greater than the count.
int32_t positionSlashCount(const char* data, int length) {
    if (length != 3 || data[1] != '/' || !isDigit(data[0]) || !isDigit(data[2])) return GS1_BAD_VALUE;
    return data[0] >= '1' && data[0] <= data[2] ? GS1_SPLIT : GS1_BAD_VALUE;
}

// Piece NN of a total NN, both counted from 1.
int32_t pieceOfTotal(const char* data, int length) {
    if (length != 4 || !allDigits(data, 4)) return GS1_BAD_DATA;
    const int64_t piece = number(data, 2), total = number(data + 2, 2);
    return piece >= 1 && piece <= total ? GS1_SPLIT : GS1_BAD_VALUE;
}

// Fields of the North American coupon codes: each a run of digits, some
// preceded by a digit that gives their length (a "length indicator").
struct CouponFields {
    const char* data;
    int length;
    int at = 0;
    bool failed = false;

    // The next count digits as a number, or -1 (and failed) when they are not there.
    int64_t take(int count) {
        if (failed || count > length - at || count > 18) {
            failed = true;
            return -1;
        }
        const int64_t value = number(data + at, count);
        at += count;
        return value;
    }
    // The next digit, which must be one of allowed.
    int64_t code(const char* allowed) {
        const int64_t value = take(1);
        if (!failed && !std::strchr(allowed, static_cast<char>('0' + value))) failed = true;
        return value;
    }
    // A length indicator from lowest to highest, then the field of that many
    // digits plus extra.
    void field(int lowest, int highest, int extra) {
        const int64_t indicator = take(1);
        if (failed || indicator < lowest || indicator > highest) {
            failed = true;
            return;
        }
        take(static_cast<int>(indicator) + extra);
    }
};

// Another qualifying purchase of a coupon: its requirement, requirement
// code, family code, and company prefix (length indicator 9: the primary's).
void couponPurchase(CouponFields* f) {
    f->field(1, 5, 0);
    f->code("012349");
    f->take(3);
    const int64_t prefix = f->code("01234569");
    if (!f->failed && prefix != 9) f->take(static_cast<int>(prefix) + 6);
}

// AI 8110: the primary company prefix, offer code, save value and primary
// purchase, then optional fields each led by its number, in rising order.
int32_t couponCode(const char* data, int length) {
    if (!allDigits(data, length)) return GS1_BAD_VALUE;
    CouponFields f{data, length};
    f.field(0, 6, 6);  // primary company prefix
    f.take(6);         // offer code
    f.field(1, 5, 0);  // save value
    f.field(1, 5, 0);  // primary purchase requirement
    f.code("012349");  // its code
    f.take(3);         // primary purchase family code
    int64_t last = 0;
    while (!f.failed && f.at < length) {
        const int64_t which = f.code("1234569");
        if (f.failed || which <= last) return GS1_BAD_VALUE;
        last = which;
        switch (which) {
        case 1:  // second qualifying purchase
            f.code("0123");  // additional purchase rules
            couponPurchase(&f);
            break;
        case 2:  // third qualifying purchase
            couponPurchase(&f);
            break;
        case 3:  // expiration date
        case 4: {  // start date
            const int from = f.at;
            f.take(6);
            if (!f.failed && date(data + from, 6, 2, false) != GS1_SPLIT) return GS1_BAD_DATE;
            break;
        }
        case 5:  // serial number
            f.field(0, 9, 6);
            break;
        case 6:  // retailer company prefix or GLN
            f.field(1, 7, 6);
            break;
        case 9:  // save value code, the item it applies to, store coupon, do not multiply
            f.code("01256");
            f.code("012");
            f.take(1);
            f.code("01");
            break;
        }
    }
    return f.failed ? GS1_BAD_VALUE : GS1_SPLIT;
}

// AI 8112: format, funder's company prefix, offer code and serial number,
// nothing after.
int32_t couponPositiveOffer(const char* data, int length) {
    if (!allDigits(data, length)) return GS1_BAD_VALUE;
    CouponFields f{data, length};
    f.code("01");
    f.field(0, 6, 6);
    f.take(6);
    f.field(0, 9, 6);
    return !f.failed && f.at == length ? GS1_SPLIT : GS1_BAD_VALUE;
}

}  // namespace

int32_t dmGs1RunCheck(Gs1Check check, const char* data, int length) {
    switch (check) {
    case Gs1Check::None: return GS1_SPLIT;
    case Gs1Check::CheckDigit: return checkDigit(data, length);
    case Gs1Check::CheckCharacterPair: return checkCharacterPair(data, length);
    case Gs1Check::CompanyPrefixAtStart: return companyPrefix(data, length);
    case Gs1Check::CompanyPrefixAfterFirst: return length < 1 ? GS1_BAD_VALUE : companyPrefix(data + 1, length - 1);
    case Gs1Check::DateYymmdd: return date(data, length, 2, false);
    case Gs1Check::DateYymmddDayZero: return date(data, length, 2, true);
    case Gs1Check::DateYyyymmdd: return date(data, length, 4, false);
    case Gs1Check::TimeHhmi: return timeHhmi(data, length);
    case Gs1Check::Hour: return upTo(data, length, 23);
    case Gs1Check::Minute:
    case Gs1Check::Second: return upTo(data, length, 59);
    case Gs1Check::CountryNumeric: return listedNumber(data, length, kIsoCountryNumbers, kIsoCountryNumberCount);
    case Gs1Check::CountryNumericOr999:
        return length == 3 && std::strncmp(data, "999", 3) == 0
                   ? GS1_SPLIT
                   : listedNumber(data, length, kIsoCountryNumbers, kIsoCountryNumberCount);
    case Gs1Check::CountryAlpha2: return countryAlpha2(data, length);
    case Gs1Check::CurrencyNumeric: return listedNumber(data, length, kIsoCurrencyNumbers, kIsoCurrencyNumberCount);
    case Gs1Check::SexCode: return oneOf(data, length, "0129") ? GS1_SPLIT : GS1_UNKNOWN_CODE;
    case Gs1Check::Iban: return iban(data, length);
    case Gs1Check::PercentEncoded: return percentEncoded(data, length);
    case Gs1Check::Latitude: return atMost(data, length, kLatitudeRange);
    case Gs1Check::Longitude: return atMost(data, length, kLongitudeRange);
    case Gs1Check::Hyphens:
        return std::all_of(data, data + length, [](char c) { return c == '-'; }) ? GS1_SPLIT : GS1_BAD_VALUE;
    case Gs1Check::ImporterIndex:
        return oneOf(data, length, "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz")
                   ? GS1_SPLIT
                   : GS1_UNKNOWN_CODE;
    case Gs1Check::PackageType: return GS1_SPLIT;
    case Gs1Check::MediaType:
        return length == 2 && allDigits(data, 2) && number(data, 2) > 0 ? GS1_SPLIT : GS1_UNKNOWN_CODE;
    case Gs1Check::PositionSlashCount: return positionSlashCount(data, length);
    case Gs1Check::NotAllZeros:
        return std::all_of(data, data + length, [](char c) { return c == '0'; }) ? GS1_BAD_VALUE : GS1_SPLIT;
    case Gs1Check::Zero:
        return length > 0 && std::all_of(data, data + length, [](char c) { return c == '0'; }) ? GS1_SPLIT
                                                                                                : GS1_BAD_VALUE;
    case Gs1Check::WindingDirection: return oneOf(data, length, "019") ? GS1_SPLIT : GS1_UNKNOWN_CODE;
    case Gs1Check::YesNo: return oneOf(data, length, "01") ? GS1_SPLIT : GS1_UNKNOWN_CODE;
    case Gs1Check::PieceOfTotal: return pieceOfTotal(data, length);
    case Gs1Check::NoLeadingZero: return length > 1 && data[0] == '0' ? GS1_BAD_VALUE : GS1_SPLIT;
    case Gs1Check::HasNonDigit: return allDigits(data, length) ? GS1_BAD_VALUE : GS1_SPLIT;
    case Gs1Check::CouponCode: return couponCode(data, length);
    case Gs1Check::CouponPositiveOffer: return couponPositiveOffer(data, length);
    }
    return GS1_BAD_DATA;
}
