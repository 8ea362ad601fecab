/*
 * Holds the percent, hash, Base64 and date helpers of zorv::text to known answers. Most cases are
 * tables of input and expected output, with a trace naming the row that failed. Where a table
 * would not cover enough, the tests compute the expectation: Base64 is compared with OpenSSL's
 * encoder for 65 body sizes, and dates are walked day by day, each checked against the one before.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "text/base64.hpp"
#include "text/date.hpp"
#include "text/hash.hpp"
#include "text/percent.hpp"

namespace zorv::text {
namespace {

TEST(Percent, EncodesAndDecodes) {
    struct Row {
        const char* decoded;
        const char* encoded;
    };
    // Pairs that go both ways.
    const Row round_trips[] = {
        {"", ""},
        {"~a-Z._", "~a-Z._"},
        {"a b", "a%20b"},
        {"é", "%C3%A9"},
        {"a+b/c?d=e&f", "a%2Bb%2Fc%3Fd%3De%26f"},
    };
    for (const Row& row : round_trips) {
        SCOPED_TRACE(row.decoded);
        EXPECT_EQ(percent_encode(row.decoded), row.encoded);
        EXPECT_EQ(percent_decode(row.encoded), row.decoded);
    }
    // The lenient decoder's own rules.
    const Row decodings[] = {
        {"a b/c", "a+b%2Fc"}, {"%zz", "%zz"}, {"100%", "100%"}, {"%4", "%4"}, {"%4g", "%4g"},
        {"AB", "%41%42"},     {"é", "%c3%a9"}, {"\uFFFD", "%FF"}, {"%A", "%%41"},
    };
    // A broken escape stays as text and reading goes on right after its percent sign: in "%%41"
    // the first "%" is kept and "%41" becomes "A", giving "%A". The lone byte FF is not UTF-8, so
    // it comes out as U+FFFD.
    for (const Row& row : decodings) {
        SCOPED_TRACE(row.encoded);
        EXPECT_EQ(percent_decode(row.encoded), row.decoded);
    }
    // The strict decoder refuses what the lenient one keeps, and leaves "+" and bytes alone.
    EXPECT_EQ(percent_decode_strict("a+b%2F%ff"), std::optional<std::string>("a+b/\xff"));
    for (const char* broken : {"%zz", "100%", "%4", "%4g", "%%41"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(percent_decode_strict(broken), std::nullopt);
    }
}

TEST(Hash, Sha256AndHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The length is passed because the literal starts with a NUL. The bytes check that small
    // values keep their leading zero and that those above 7F are not sign-extended.
    EXPECT_EQ(to_hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

TEST(Base64, AcceptsOnlyTheCanonicalForm) {
    // Lengths 0 to 6 meet each remainder of division by three, so no padding, two signs and one
    // sign all occur.
    for (const char* plain : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        SCOPED_TRACE(plain);
        const std::string encoded = base64_encode(plain);
        EXPECT_EQ(base64_decode_strict(encoded), std::optional<std::string>(plain));
    }
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
    // "Zm9vYh==" differs from the right "Zm9vYg==" only in bits that decoding drops: "g" is 100000
    // and "h" is 100001, and just the first two bits belong to the last byte. Accepting both would
    // give one value two spellings.
    for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zm9v\nYg==", "Zm9vYh==", "Zm9=Yg==", "Zm9vY===", "Zm9vYg==Zm9v", "Zm$v"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(base64_decode_strict(bad), std::nullopt);
    }
}

// Every body size around the small-string and growth steps of the buffer: the encoding alone and
// appended to a data URL's head must both equal OpenSSL's, with nothing more in the buffer.
TEST(Base64, MatchesAnIndependentEncoderAtEverySmallSize) {
    for (std::size_t size = 0; size <= 64; ++size) {
        SCOPED_TRACE(size);
        std::string body(size, '\0');
        // 37 is odd, so the bytes of a body all differ, and from i = 4 (159) some have the top bit
        // set.
        for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 37 + 11);
        // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
        // writes: 4 bytes need 4 * 2 + 1 = 9. The returned count leaves the NUL out, so the resize
        // below cuts it off.
        std::string expected(4 * ((size + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                            reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(size));
        expected.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(base64_encode(body), expected);
        std::string url = "data:image/png;base64,";
        base64_append(url, body);
        EXPECT_EQ(url, "data:image/png;base64," + expected);
        std::string appended = "x";  // within the small-string room before the append
        base64_append(appended, body);
        EXPECT_EQ(appended, "x" + expected);
    }
}

TEST(CivilDate, ConvertsDayCounts) {
    struct Row {
        std::int64_t days;
        CivilDate date;
    };
    // Day 0 is 1 January 1970, and the Gregorian rules also run backwards before 1582. Year 0
    // exists and is a leap year: day -719469 is its 29 February, and 60 days earlier comes the
    // last day of year -1.
    const Row rows[] = {
        {0, {1970, 1, 1}},        {-1, {1969, 12, 31}},     {11016, {2000, 2, 29}},    {19782, {2024, 2, 29}},
        {59, {1970, 3, 1}},       {-719468, {0, 3, 1}},     {-719469, {0, 2, 29}},     {-719529, {-1, 12, 31}},
        {2932896, {9999, 12, 31}}, {-141427, {1582, 10, 15}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.days);
        EXPECT_EQ(civil_from_days(row.days), row.date);
    }
    // Consecutive days never skip or repeat a date across four centuries, leap rules included.
    CivilDate previous = civil_from_days(-146097);
    // 146097 days are one full 400-year cycle of the calendar; the walk covers one on each side of
    // 1970.
    for (std::int64_t day = -146096; day <= 146097; ++day) {
        const CivilDate next = civil_from_days(day);
        const bool same_month = next.year == previous.year && next.month == previous.month && next.day == previous.day + 1;
        // The remainder turns December into 0, so the month expected next is 1, and only then must
        // the year grow by one.
        const bool new_month = next.day == 1 && (next.month == previous.month % 12 + 1) &&
                               next.year == previous.year + (previous.month == 12 ? 1 : 0);
        ASSERT_TRUE(same_month || new_month) << day;
        previous = next;
    }
    // The dates at the ends of the 64-bit range are thrown away: what counts is that the calls
    // come back.
    EXPECT_NO_FATAL_FAILURE((void)civil_from_days(INT64_MIN));
    EXPECT_NO_FATAL_FAILURE((void)civil_from_days(INT64_MAX));
}

}  // namespace
}  // namespace zorv::text
