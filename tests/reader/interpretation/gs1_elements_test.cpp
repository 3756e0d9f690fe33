// GS1 element strings: the human-readable form of GS1 data, and the reason
// and place for data that does not split into valid elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/reader.h"

namespace {

const std::string GS = "\x1d";
// Valid keys, check digits and all.
#define GTIN "0109506000134352"
#define SSCC "006141411234567890"
#define GLN "9501101530003"
#define GSRN "950123456789012341"

struct Split {
    int32_t status;
    std::string text;
    int32_t errorOffset;
};

Split split(const std::string& data, int32_t outBytes = -1) {
    std::vector<char> out(outBytes < 0 ? 2 * data.size() + 1 : static_cast<size_t>(outBytes) + 1, '#');
    Split result{};
    result.errorOffset = -1;
    result.status = dmGs1HumanReadable(data.data(), static_cast<int32_t>(data.size()), out.data(),
                                       outBytes < 0 ? static_cast<int32_t>(out.size()) : outBytes,
                                       &result.errorOffset);
    result.text = out.data();
    return result;
}

// Valid data of every kind of AI: fixed and variable length, predefined or
// not, optional components, the character sets, and data that passes each
// kind of check (check digits, dates, times, codes, ranges, coupons).
TEST(Gs1Elements, SplitsIntoApplicationIdentifiers) {
    struct Case {
        std::string data, text;
    };
    const Case cases[] = {
        {GTIN "17201225" "10ABC123", "(01)09506000134352(17)201225(10)ABC123"},
        {GTIN "10ABC123" + GS + "17201225", "(01)09506000134352(10)ABC123(17)201225"},
        {GTIN "10ABC123" + GS, "(01)09506000134352(10)ABC123"},  // a separator at the end
        {GTIN + GS + "17201225", "(01)09506000134352(17)201225"},  // after a predefined length
        {GTIN "3103000500" "3922499", "(01)09506000134352(3103)000500(3922)499"},  // decimal point in the AI
        {GTIN "2531234567890128ABC" + GS + "8200http://www.gs1.org/demo/",
         "(01)09506000134352(253)1234567890128ABC(8200)http://www.gs1.org/demo/"},
        {GTIN "7007201225201231", "(01)09506000134352(7007)201225201231"},  // the optional second date
        {"91" + std::string(90, 'x'), "(91)" + std::string(90, 'x')},      // longest company field
        {"80100614141A-B/#1", "(8010)0614141A-B/#1"},                       // set 39
        {GTIN "21!\"%&'()*+,-./:;<=>?_", "(01)09506000134352(21)!\"%&'()*+,-./:;<=>?_"},  // set 82
        // The newest AIs, with their check character pair.
        {GTIN "80140614141ABC4V", "(01)09506000134352(8014)0614141ABC4V"},
        {"80131987654Ad4X4bL5ttr2310c2K", "(8013)1987654Ad4X4bL5ttr2310c2K"},
        // Day 00 (the month's last) where allowed, 29 February of leap years.
        {GTIN "11250200" "17240229", "(01)09506000134352(11)250200(17)240229"},
        {"8018" GSRN + GS + "725020000229", "(8018)950123456789012341(7250)20000229"},
        {GTIN "70032512312359", "(01)09506000134352(7003)2512312359"},
        // Codes: a country, a currency, an IBAN.
        {GTIN "422276", "(01)09506000134352(422)276"},
        {"00" SSCC "4307DE" + GS + "4330001250-", "(00)006141411234567890(4307)DE(4330)001250-"},
        {"415" GLN "8020REF42" + GS + "39119781234" + GS + "8007GB82WEST12345698765432",
         "(415)9501101530003(8020)REF42(3911)9781234(8007)GB82WEST12345698765432"},
        // Ranges and forms.
        {"8006095060001343520102" + GS + "10LOT", "(8006)095060001343520102(10)LOT"},
        {"00" SSCC "43090900000000" "3600000000", "(00)006141411234567890(4309)09000000003600000000"},
        {"70401A2_", "(7040)1A2_"},
        {"80100614141" + GS + "80110", "(8010)0614141(8011)0"},
        // Coupons: company prefix, offer, save value, purchase, expiry date.
        {"81100123456123456151101233261231", "(8110)0123456123456151101233261231"},
        {"8112001234561234560123456", "(8112)001234561234560123456"},
        // One AI twice with the same data.
        {GTIN GTIN, "(01)09506000134352(01)09506000134352"},
    };
    for (const Case& c : cases) {
        const Split s = split(c.data);
        EXPECT_STREQ(dmGs1StatusName(s.status), dmGs1StatusName(GS1_SPLIT)) << c.text << " at " << s.errorOffset;
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(Gs1Elements, DataThatDoesNotSplitSaysWhereAndWhy) {
    struct Case {
        const char* what;
        std::string data;
        int32_t status, errorOffset;
    };
    const Case cases[] = {
        {"unknown two-digit AI", GTIN "23ABC", GS1_UNKNOWN_AI, 16},
        {"decimal digit out of range", "3106000500", GS1_UNKNOWN_AI, 0},
        {"fixed field too short", "01123", GS1_BAD_DATA, 0},
        {"variable field too long", "10" + std::string(21, 'A'), GS1_BAD_DATA, 0},
        {"letters in a numeric field", "17ABCDEF", GS1_BAD_DATA, 0},
        {"space outside set 82", "10A B", GS1_BAD_DATA, 0},
        {"control byte outside set 82", "10AB\x01", GS1_BAD_DATA, 0},
        {"empty variable field", "10" + GS + "17201225", GS1_BAD_DATA, 0},
        {"two separators", "10A" + GS + GS + "17201225", GS1_UNKNOWN_AI, 4},
        {"AI cut short", GTIN "7", GS1_UNKNOWN_AI, 16},
        {"no data", "", GS1_EMPTY, 0},
        {"fixed length but not predefined, no separator", GTIN "8005000123" "10ABC", GS1_BAD_DATA, 16},
        {"lower case in set 39", "80100614141abc", GS1_BAD_DATA, 0},
        // Check digits.
        {"wrong GTIN check digit", "0109506000134353", GS1_BAD_CHECK_DIGIT, 0},
        {"wrong check character pair", GTIN "80140614141ABC4W", GS1_BAD_CHECK_DIGIT, 16},
        {"wrong IBAN check digits", "415" GLN "8020REF42" + GS + "8007GB83WEST12345698765432",
         GS1_BAD_CHECK_DIGIT, 26},
        // Dates and times.
        {"month 13", GTIN "17201332", GS1_BAD_DATE, 16},
        {"29 February of a common year", GTIN "17210229", GS1_BAD_DATE, 16},
        {"31 April", GTIN "17210431", GS1_BAD_DATE, 16},
        {"day 00 where a day is needed", GTIN "7006201200", GS1_BAD_DATE, 16},
        {"1900 was not a leap year", "8018" GSRN + GS + "725019000229", GS1_BAD_DATE, 23},
        {"hour 24", GTIN "70032512312400", GS1_BAD_DATE, 16},
        {"minute 60", GTIN "80082512311260", GS1_BAD_DATE, 16},
        // Codes.
        {"unknown numeric country", GTIN "422999", GS1_UNKNOWN_CODE, 16},
        {"unknown country letters", "00" SSCC "4307XX", GS1_UNKNOWN_CODE, 20},
        {"unknown currency", "415" GLN "8020REF42" + GS + "39110001234", GS1_UNKNOWN_CODE, 26},
        {"winding direction 2", GTIN "800100100012505021", GS1_UNKNOWN_CODE, 16},
        // Values the AI rules out.
        {"piece 3 of 2", "8006095060001343520302", GS1_BAD_VALUE, 0},
        {"not a hyphen", "00" SSCC "4330001250+", GS1_BAD_VALUE, 20},
        {"zero width", GTIN "800100000012505001", GS1_BAD_VALUE, 16},
        {"GRAI not led by a zero", "800319506000134000", GS1_BAD_VALUE, 0},
        {"no company prefix", "8010ABC", GS1_BAD_VALUE, 0},
        {"model number of digits alone", GTIN "801406141410199822", GS1_BAD_VALUE, 16},
        {"serial with a leading zero", "80100614141" + GS + "801101", GS1_BAD_VALUE, 12},
        {"percent not followed by two hex digits", "00" SSCC "4300ACME%2", GS1_BAD_VALUE, 20},
        {"latitude beyond the pole", "00" SSCC "43091800000001" "0000000000", GS1_BAD_VALUE, 20},
        {"coupon with a digit too many", "81120012345612345601234567", GS1_BAD_VALUE, 0},
        {"coupon fields out of order", "8110012345612345615110123" "50123456" "3261231", GS1_BAD_VALUE, 0},
        {"coupon expiry on 30 February", "81100123456123456151101233260230", GS1_BAD_DATE, 0},
        // The elements together.
        {"batch without a GTIN", "10ABC123", GS1_MISSING_AI, 0},
        {"secondary serial without a serial", GTIN "250SER", GS1_MISSING_AI, 16},
        {"GTIN and content GTIN", GTIN "0209506000134352", GS1_EXCLUDED_AI, 16},
        {"net weight in two decimal places", GTIN "3100000500" "3101000050", GS1_EXCLUDED_AI, 26},
        {"two GTINs", GTIN "0109506000134369", GS1_REPEATED_AI, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Split s = split(c.data);
        EXPECT_STREQ(dmGs1StatusName(s.status), dmGs1StatusName(c.status));
        EXPECT_EQ(s.errorOffset, c.errorOffset);
        EXPECT_EQ(s.text, "");
    }
}

TEST(Gs1Elements, NeverWritesBeyondTheBuffer) {
    const std::string data = "0109506000134352" "17201225" "10ABC123";
    const std::string text = "(01)09506000134352(17)201225(10)ABC123";
    // The buffer one byte past outBytes holds '#': it must stay.
    for (int32_t room : {0, 1, 10, static_cast<int32_t>(text.size())}) {
        std::vector<char> out(static_cast<size_t>(room) + 1, '#');
        const int32_t status = dmGs1HumanReadable(data.data(), static_cast<int32_t>(data.size()), out.data(), room,
                                                  nullptr);
        EXPECT_EQ(status, GS1_NO_ROOM) << room;
        EXPECT_EQ(out[room], '#') << room;
        if (room > 0) {
            EXPECT_EQ(out[0], '\0') << room;
        }
    }
    EXPECT_EQ(split(data, static_cast<int32_t>(text.size()) + 1).text, text);
    // Twice the data and one byte hold any element string: many one-byte fields.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "91x" + GS;
    EXPECT_EQ(split(many).status, GS1_SPLIT);
}

}  // namespace
