// What GS1 data may hold: the table of Application Identifiers generated
// from GS1's Barcode Syntax Dictionary (gs1/gs1_ai_table.cpp, made by
// gs1/generate_ai_table.py; never edited by hand), and the checks its
// components name (gs1_checks.cpp). gs1_elements.cpp splits data with them.
#pragma once

#include <cstdint>

#include "reader/reader.h"

constexpr int kGs1MaxComponents = 5;
constexpr int kGs1MaxChecks = 3;

// The check routines the dictionary names on components (its name after
// each value); each is code of ours in gs1_checks.cpp.
enum class Gs1Check : uint8_t {
    None = 0,
    CheckDigit,               // csum: GS1 mod 10 check digit last
    CheckCharacterPair,       // csumalpha: two check characters last, over set 82
    CompanyPrefixAtStart,     // gcppos1: a GS1 Company Prefix starts the component
    CompanyPrefixAfterFirst,  // gcppos2: one starts at its second character
    DateYymmdd,               // yymmdd
    DateYymmddDayZero,        // yymmd0: day 00 stands for the month's last day
    DateYyyymmdd,             // yyyymmdd
    TimeHhmi,                 // hhmi
    Hour,                     // hh
    Minute,                   // mi
    Second,                   // ss
    CountryNumeric,           // iso3166
    CountryNumericOr999,      // iso3166999
    CountryAlpha2,            // iso3166alpha2
    CurrencyNumeric,          // iso4217
    SexCode,                  // iso5218
    Iban,                     // iban
    PercentEncoded,           // pcenc
    Latitude,                 // latitude
    Longitude,                // longitude
    Hyphens,                  // hyphen
    ImporterIndex,            // importeridx
    PackageType,              // packagetype
    MediaType,                // mediatype
    PositionSlashCount,       // posinseqslash
    NotAllZeros,              // nonzero
    Zero,                     // zero
    WindingDirection,         // winding
    YesNo,                    // yesno
    PieceOfTotal,             // pieceoftotal
    NoLeadingZero,            // nozeroprefix
    HasNonDigit,              // hasnondigit
    CouponCode,               // couponcode
    CouponPositiveOffer,      // couponposoffer
};

// One component of an AI's data: a character set ('N' digits, 'X' set 82,
// 'Y' set 39, 'Z' set 64), its length (minLength == maxLength when fixed),
// whether it may be left out (then so may all after it), and its checks.
struct Gs1Component {
    char set;
    uint8_t minLength;
    uint8_t maxLength;
    bool optional;
    Gs1Check checks[kGs1MaxChecks];
};

// One AI or a range of them sharing a format. required and excluded keep the
// dictionary's notation: AIs or patterns ('n' for any digit), "+" joins AIs
// that must all be there, "," separates alternatives, and " " separates
// requirements that must each hold; "" for none.
struct Gs1AiEntry {
    char first[5];
    char last[5];
    bool predefinedLength;  // its data has a fixed length and needs no separator after it
    uint8_t componentCount;
    Gs1Component components[kGs1MaxComponents];
    const char* required;
    const char* excluded;
};

extern const Gs1AiEntry kGs1AiTable[];
extern const int kGs1AiTableSize;
extern const uint16_t kIsoCountryNumbers[];
extern const int kIsoCountryNumberCount;
extern const char kIsoCountryLetters[];
extern const int kIsoCountryLetterCount;
extern const uint16_t kIsoCurrencyNumbers[];
extern const int kIsoCurrencyNumberCount;

// GS1_SPLIT when the component's length bytes at data pass the check, else
// the Gs1Status that says why not.
int32_t dmGs1RunCheck(Gs1Check check, const char* data, int length);
