/*
 * Checks how the text helpers treat UTF-8: repairing damaged bytes, trimming, cutting by
 * characters or by bytes, reading backwards from an offset, and telling word characters from the
 * rest. The inputs sit on the edges where byte counts and character counts part, such as a limit
 * inside a sequence or a sequence cut short. Damage shows up as U+FFFD both in decode_utf8_lossy
 * and in previous_scalar, and is_word_character says no to that character, so damaged bytes do not
 * pass for part of a word.
 */
#include <gtest/gtest.h>

#include "text/utf8.hpp"
#include "text/words.hpp"

namespace zorv::text {
namespace {

TEST(Utf8, LossyDecodingReplacesEachIllFormedSequence) {
    struct Row {
        const char* name;
        // A std::string and not a pointer, so the row with a NUL keeps its full length.
        std::string bytes;
        std::string expected;
    };
    // The number of replacements follows from how far a sequence could still have become valid. E6
    // 97 is a proper start of a three-byte character, so the pair gives one. After ED only 80 to
    // 9F may follow, so in ED A0 80 each byte fails by itself and gives three.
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
        // Ties the two functions together: bytes are valid exactly when decoding leaves them
        // unchanged.
        EXPECT_EQ(is_valid_utf8(row.bytes), decoded == row.bytes);
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsScalars) {
    EXPECT_EQ(trim_whitespace(" \t\u3000x y\u00A0\n"), "x y");
    EXPECT_EQ(trim_whitespace("\u2003\u2029"), "");
    EXPECT_EQ(trim_whitespace("\u200Bx"), "\u200Bx");  // zero-width space is not white space
    // Counts characters, not bytes: the two that are kept take six bytes.
    EXPECT_EQ(take_scalars("日本語", 2), "日本");
    EXPECT_EQ(take_scalars("ab", 5), "ab");
    // Tab, line feed, U+007F and U+0085 all go, while U+00A0, just past the last control character
    // U+009F, stays.
    EXPECT_EQ(remove_control_characters("a\tb\nc\u007F\u0085d\u00A0"), "abcd\u00A0");
}

TEST(Utf8, SplitsAListAndTrimsEachItem) {
    using Items = std::vector<std::string_view>;
    // The brackets around Items{...} are needed, because the macro would take the commas inside
    // the braces as separators of its own arguments.
    EXPECT_EQ(split_trimmed("a, b ,c", ','), (Items{"a", "b", "c"}));
    // Items left empty by trimming are dropped, so ";;" and the lone tab add nothing; white space
    // within an item stays.
    EXPECT_EQ(split_trimmed("\u3000x y\u00A0;;\t;z", ';'), (Items{"x y", "z"}));
    EXPECT_EQ(split_trimmed("name = 1, 2", '='), (Items{"name", "1, 2"}));
    EXPECT_EQ(split_trimmed(" ", ','), Items{});
    EXPECT_EQ(split_trimmed("", ','), Items{});
}

TEST(Utf8, TakesBytesWithoutSplittingACharacter) {
    constexpr std::string_view text = "a\U0001F3B5\u00E9\u65E5";  // 1 + 4 + 2 + 3 bytes
    // The characters end at bytes 1, 5, 7 and 10, and a limit between two ends falls back to the
    // lower one: 4 gives 1 byte and 9 gives 7. A limit past the end gives the whole text.
    const std::pair<std::size_t, std::string_view> rows[] = {
        {0, ""},  {1, "a"}, {4, "a"}, {5, "a\U0001F3B5"}, {6, "a\U0001F3B5"}, {7, "a\U0001F3B5\u00E9"},
        {9, "a\U0001F3B5\u00E9"}, {10, text}, {100, text},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(take_bytes(text, bytes), expected) << bytes;
}

TEST(Utf8, ReadsTheScalarBeforeAnOffset) {
    struct Row {
        const char* name;
        std::string_view text;
        char32_t scalar;
    };
    // The bytes just before the offset must form exactly one character. In F0 9F 98 80 80 the
    // first four do, but the fifth belongs to nothing, so the answer is U+FFFD and not the
    // character before it.
    const Row rows[] = {
        {"ASCII", "ab", U'b'},
        {"two bytes", "a\u00EB", U'\u00EB'},
        {"three bytes", "x\u540D", U'\u540D'},
        {"four bytes", "\U0001F600", U'\U0001F600'},
        {"a lone continuation byte", "a\x80", U'\uFFFD'},
        {"a sequence cut short", "a\xE5\x90", U'\uFFFD'},
        {"a lead byte alone", "a\xC3", U'\uFFFD'},
        {"more continuation bytes than a sequence holds", "\xF0\x9F\x98\x80\x80", U'\uFFFD'},
        {"continuation bytes only", "\x80\x80\x80\x80\x80", U'\uFFFD'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The offset is the end of the range, not part of it, so the size of the text asks for its
        // last character.
        EXPECT_EQ(previous_scalar(row.text, row.text.size()), row.scalar);
    }
    // An end inside a sequence ends no scalar.
    EXPECT_EQ(previous_scalar("\u540Dx", 2), U'\uFFFD');
    // Offset 3 lies right after the three bytes of the first character; the "x" behind it plays no
    // part.
    EXPECT_EQ(previous_scalar("\u540Dx", 3), U'\u540D');
}

TEST(Words, LettersMarksAndDigitsOfEveryScriptMakeWords) {
    struct Row {
        const char* name;
        char32_t c;
        bool word;
    };
    // Combining marks and vowel signs count as word characters, so a letter followed by a separate
    // accent does not break its word. The low line is the one punctuation mark here that counts.
    const Row rows[] = {
        {"ASCII letter", U'q', true},
        {"ASCII digit", U'7', true},
        {"low line", U'_', true},
        {"Latin letter", U'\u00EB', true},
        {"Greek letter", U'\u03A9', true},
        {"Han ideograph", U'\u540D', true},
        {"hiragana", U'\u3060', true},
        {"combining acute accent", U'\u0301', true},
        {"Devanagari vowel sign", U'\u093F', true},
        {"Arabic-Indic digit", U'\u0663', true},
        {"space", U' ', false},
        {"ASCII punctuation", U'-', false},
        {"apostrophe", U'\'', false},
        {"percent sign", U'%', false},
        {"guillemet", U'\u00AB', false},
        {"low double quotation mark", U'\u201E', false},
        {"corner bracket", U'\u300C', false},
        {"ideographic full stop", U'\u3002', false},
        {"em dash", U'\u2014', false},
        {"ellipsis", U'\u2026', false},
        {"no-break space", U'\u00A0', false},
        {"ideographic space", U'\u3000', false},
        {"euro sign", U'\u20AC', false},
        {"replacement character", U'\uFFFD', false},
        {"next line control", U'\u0085', false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_word_character(row.c), row.word);
    }
}

}  // namespace
}  // namespace zorv::text
