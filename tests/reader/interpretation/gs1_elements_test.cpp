// GS1 element strings: the human-readable form of GS1 data, and data that
// does not split into valid elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/reader.h"

namespace {

const std::string GS = "\x1d";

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

TEST(Gs1Elements, SplitsIntoApplicationIdentifiers) {
    struct Case {
        std::string data, text;
    };
    const Case cases[] = {
        {"0109506000134352" "17201225" "10ABC123", "(01)09506000134352(17)201225(10)ABC123"},
        {"0109506000134352" "10ABC123" + GS + "17201225", "(01)09506000134352(10)ABC123(17)201225"},
        {"10ABC123" + GS, "(10)ABC123"},                                    // a separator at the end
        {"0109506000134352" + GS + "17201225", "(01)09506000134352(17)201225"},  // after a fixed field
        {"3103000500" "3922499", "(3103)000500(3922)499"},                  // decimal point in the AI
        {"2531234567890123ABC" + GS + "8200http://www.gs1.org/demo/",
         "(253)1234567890123ABC(8200)http://www.gs1.org/demo/"},
        {"7007201225" + GS + "7007201225201231", "(7007)201225(7007)201225201231"},  // optional part
        {"91" + std::string(90, 'x'), "(91)" + std::string(90, 'x')},                // longest company field
        {"8010A-B/#1", "(8010)A-B/#1"},
        {"00123456789012345675" "21!\"%&'()*+,-./:;<=>?_", "(00)123456789012345675(21)!\"%&'()*+,-./:;<=>?_"},
    };
    for (const Case& c : cases) {
        const Split s = split(c.data);
        EXPECT_STREQ(dmGs1StatusName(s.status), dmGs1StatusName(GS1_SPLIT)) << c.text;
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
        {"unknown two-digit AI", "0109506000134352" "23ABC", GS1_UNKNOWN_AI, 16},
        {"decimal digit out of range", "3106000500", GS1_UNKNOWN_AI, 0},
        {"fixed field too short", "01123", GS1_BAD_DATA, 0},
        {"variable field too long", "10" + std::string(21, 'A'), GS1_BAD_DATA, 0},
        {"letters in a numeric field", "17ABCDEF", GS1_BAD_DATA, 0},
        {"space outside set 82", "10A B", GS1_BAD_DATA, 0},
        {"control byte outside set 82", "10AB\x01", GS1_BAD_DATA, 0},
        {"empty variable field", "10" + GS + "17201225", GS1_BAD_DATA, 0},
        {"two separators", "10A" + GS + GS + "17201225", GS1_UNKNOWN_AI, 4},
        {"AI cut short", "0109506000134352" "7", GS1_UNKNOWN_AI, 16},
        {"no data", "", GS1_EMPTY, 0},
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
