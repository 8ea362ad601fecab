#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace zorv::text {
namespace {

TEST(Utf8, LossyDecodingReplacesEachIllFormedSequence) {
    struct Row {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Row rows[] = {
        {"valid text unchanged", "a é 日本 \xF0\x9F\x98\x80", "a é 日本 \xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80z", "a\uFFFDz"},
        {"truncated three-byte sequence is one replacement", "a\xE6\x97z", "a\uFFFDz"},
        {"truncated at the end", "ab\xE6\x97", "ab\uFFFD"},
        {"overlong encoding of '/'", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"surrogate code point", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bytes that never occur", "\xFE\xFF", "\uFFFD\uFFFD"},
        {"NUL stays a character", std::string("a\0b", 3), std::string("a\0b", 3)},
        // Long ASCII runs are read eight bytes at a time: damage on either side of such a run, and
        // sequences that straddle one, are still found.
        {"damage after two ASCII words", "0123456789abcdef\xFF", "0123456789abcdef\uFFFD"},
        {"damage inside the second word", "0123456789a\x80" "cdefgh", "0123456789a\uFFFDcdefgh"},
        {"valid sequence across a word boundary", "0123456\xE6\x97\xA5" "789abcdef", "0123456日789abcdef"},
        {"truncated sequence before a word", "0123456\xE6\x97" "89abcdefghijklmn", "0123456\uFFFD89abcdefghijklmn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string decoded = decode_utf8_lossy(row.bytes);
        EXPECT_EQ(decoded, row.expected);
        EXPECT_TRUE(is_valid_utf8(decoded));
        EXPECT_EQ(is_valid_utf8(row.bytes), decoded == row.bytes);
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsScalars) {
    EXPECT_EQ(trim_whitespace(" \t\u3000x y\u00A0\n"), "x y");
    EXPECT_EQ(trim_whitespace("\u2003\u2029"), "");
    EXPECT_EQ(trim_whitespace("\u200Bx"), "\u200Bx");  // zero-width space is not white space
    EXPECT_EQ(take_scalars("日本語", 2), "日本");
    EXPECT_EQ(take_scalars("ab", 5), "ab");
    EXPECT_EQ(remove_control_characters("a\tb\nc\u007F\u0085d\u00A0"), "abcd\u00A0");
}

TEST(Utf8, TakesBytesWithoutSplittingACharacter) {
    constexpr std::string_view text = "a\U0001F3B5\u00E9\u65E5";  // 1 + 4 + 2 + 3 bytes
    const std::pair<std::size_t, std::string_view> rows[] = {
        {0, ""},  {1, "a"}, {4, "a"}, {5, "a\U0001F3B5"}, {6, "a\U0001F3B5"}, {7, "a\U0001F3B5\u00E9"},
        {9, "a\U0001F3B5\u00E9"}, {10, text}, {100, text},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(take_bytes(text, bytes), expected) << bytes;
}

}  // namespace
}  // namespace zorv::text
