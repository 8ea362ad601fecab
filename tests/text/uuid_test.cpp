/*
 * Checks the three UUID helpers: normalize_uuid turns loose spellings into the lower-case dashed
 * form, is_dashed_uuid accepts that form alone, and offline_uuid derives a UUID from a player's
 * name. The same UUID serves as the example throughout and is the one that belongs to "Steve".
 */
#include <gtest/gtest.h>

#include "text/uuid.hpp"

namespace zorv::text {
namespace {

TEST(Uuid, NormalizesAnyDashingAndCaseAndRefusesTheRest) {
    const std::string want = "5627dd98-e6be-3c21-b8a8-e92344183641";
    const std::optional<std::string> none;
    // Dashes may stand anywhere, even at the ends, since only the 32 hex digits count; braces,
    // spaces and other letters are refused and not skipped.
    const struct {
        std::string_view text;
        std::optional<std::string> expected;
    } cases[] = {
        {"5627dd98-e6be-3c21-b8a8-e92344183641", want},
        {"5627DD98E6BE3C21B8A8E92344183641", want},
        {"-5627dd98e6be-3c21b8a8e923-44183641--", want},
        {"5627dd98-e6be-3c21-b8a8-e9234418364", none},    // 31 digits
        {"5627dd98-e6be-3c21-b8a8-e923441836411", none},  // 33 digits
        {"{5627dd98-e6be-3c21-b8a8-e92344183641}", none},
        {"5627dd98-e6be-3c21-b8a8-e92344183g41", none},
        {"5627dd98 e6be-3c21-b8a8-e92344183641", none},
        {"", none},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_uuid(c.text), c.expected) << c.text;
}

TEST(Uuid, DashedFormIsExact) {
    EXPECT_TRUE(is_dashed_uuid("5627dd98-e6be-3c21-b8a8-e92344183641"));
    // Each text breaks one or more parts of the form: upper case, no dashes, a dash in place of
    // the last digit, characters that are not hex, or a dash one place too late.
    for (std::string_view text : {"5627DD98-e6be-3c21-b8a8-e92344183641", "5627dd98e6be3c21b8a8e92344183641",
                                  "5627dd98-e6be-3c21-b8a8-e9234418364-", "../../../../../../../../../x/y/zzzzz",
                                  "5627dd98-e6be-3c21-b8a8e-9234418364 1"})
        EXPECT_FALSE(is_dashed_uuid(text)) << text;
}

TEST(Uuid, OfflinePlayersGetTheGamesNameBasedUuid) {
    EXPECT_EQ(offline_uuid("Steve"), "5627dd98-e6be-3c21-b8a8-e92344183641");
    // The name is taken as written, so a change of case alone gives another UUID.
    EXPECT_NE(offline_uuid("steve"), offline_uuid("Steve"));
    const std::string other = offline_uuid("\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_TRUE(is_dashed_uuid(other));
    // Index 14 starts the third group (8 + 1 + 4 + 1) and holds the version, 3 for name-based with
    // MD5. Index 19 starts the fourth, whose top two bits are 10, which leaves 8, 9, a or b.
    EXPECT_EQ(other[14], '3');
    EXPECT_TRUE(other[19] == '8' || other[19] == '9' || other[19] == 'a' || other[19] == 'b');
}

}  // namespace
}  // namespace zorv::text
