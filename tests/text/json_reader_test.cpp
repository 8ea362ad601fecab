/*
 * Fixes what parse_json_strict accepts, how it reports a refusal, and which parsed numbers
 * is_json_i64 takes as signed 64-bit integers. The parser returns either a value or a JsonError,
 * so each test first asserts which one it got before reading it. Repeated keys and numbers beyond
 * a double have error kinds of their own, apart from plain invalid text.
 */
#include <gtest/gtest.h>

#include "text/json_reader.hpp"

namespace zorv::text {
namespace {

// An object with the keys k0 .. k(count-1), each holding its number.
std::string object_of(int count) {
    std::string text = "{";
    // The comma goes before each member except the first, so object_of(2) is {"k0":0,"k1":1}.
    for (int i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

TEST(JsonReader, RefusesWhatIsNotExactlyOneValue) {
    struct Row {
        const char* name;
        std::string text;
        // Empty means the text must parse.
        std::optional<JsonErrorKind> failure;
    };
    // The rows on repeated keys mark out the scope of the check: one object, not its siblings,
    // parents or children. In the row with "x" on both sides of a big nested object, the outer
    // keys must still be known once the inner object has closed. Inserting "k33" at position 1
    // puts it right after the opening brace, so the clash comes only at the generated k33, with 33
    // other keys in between. "{}\0" is given its length because a string built from the bare
    // literal would stop at the NUL.
    const Row rows[] = {
        {"plain object", R"({"a":1,"b":[true,null]})", std::nullopt},
        {"allowed white space around", " \t\r\n{}\n\r\t ", std::nullopt},
        {"repeated key", R"({"a":1,"a":1})", JsonErrorKind::duplicate_key},
        {"repeated key in a nested object", R"({"a":{"x":1,"x":2}})", JsonErrorKind::duplicate_key},
        {"same key in sibling objects is fine", R"([{"x":1},{"x":2}])", std::nullopt},
        {"same key at each depth is fine", R"({"a":{"a":{"a":1}}})", std::nullopt},
        {"repeated key far into a big object", object_of(40).insert(1, "\"k33\":0,"), JsonErrorKind::duplicate_key},
        {"big sibling objects sharing keys", "[" + object_of(40) + "," + object_of(40) + "]", std::nullopt},
        {"repeated key after a big nested object", R"({"x":1,"o":)" + object_of(40) + R"(,"x":2})",
         JsonErrorKind::duplicate_key},
        {"trailing text", "{} x", JsonErrorKind::invalid},
        {"second value", "{}{}", JsonErrorKind::invalid},
        {"form feed after the value", "{}\f", JsonErrorKind::invalid},
        {"byte order mark", "\xEF\xBB\xBF{}", JsonErrorKind::invalid},
        {"comment", "{} // note", JsonErrorKind::invalid},
        {"cut off", R"({"a":)", JsonErrorKind::invalid},
        {"empty", "", JsonErrorKind::invalid},
        {"deep nesting", std::string(100000, '['), JsonErrorKind::invalid},
        {"NUL and garbage after the value", std::string(R"({"memoryGb": 5})") + std::string("\0\0garbage", 9),
         JsonErrorKind::invalid},
        {"a lone NUL after the value", std::string("{}\0", 3), JsonErrorKind::invalid},
        {"a raw NUL inside a string", std::string("{\"a\":\"x\0y\"}", 10), JsonErrorKind::invalid},
        {"an escaped NUL is text", R"({"a":"x\u0000y"})", std::nullopt},
        {"a number too large for a double", R"({"memoryGb":1e400})", JsonErrorKind::number_out_of_range},
        {"a number too small for a double is zero", R"({"a":1e-400})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_json_strict(row.text);
        if (!row.failure) {
            // The text after << is evaluated only when the check fails, so error() is not called
            // on a successful result.
            EXPECT_TRUE(parsed.has_value()) << parsed.error().description;
        } else {
            // An ASSERT, since error() may be read only when there is no value; a failure here
            // also ends the test before the remaining rows.
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().kind, *row.failure);
            EXPECT_FALSE(parsed.error().description.empty());
        }
    }
}

TEST(JsonReader, FailuresNameTheKeyTheyHappenedAt) {
    struct Row {
        std::string text;
        JsonError expected;
    };
    // An element of an array is reported under the key that holds the array, so -1e999 is blamed
    // on "list". An array at the top has no key, which leaves the name empty and the description
    // without one. The number is quoted as it was written.
    const Row rows[] = {
        {R"({"config":{"memoryGb":5,"memoryGb":6}})",
         {JsonErrorKind::duplicate_key, R"(repeated key "memoryGb")", "memoryGb"}},
        {R"({"config":{"memoryGb":1e400}})",
         {JsonErrorKind::number_out_of_range, R"("memoryGb" holds a number out of range (1e400))", "memoryGb"}},
        {R"({"list":[1,-1e999]})",
         {JsonErrorKind::number_out_of_range, R"("list" holds a number out of range (-1e999))", "list"}},
        {"[1e400]", {JsonErrorKind::number_out_of_range, "a number out of range (1e400)", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parse_json_strict(row.text);
        ASSERT_FALSE(parsed.has_value());
        // Compares the whole error, so a change to the wording of a description must be made in
        // the table too.
        EXPECT_EQ(parsed.error(), row.expected);
    }
}

TEST(JsonReader, InvalidUtf8InsideStringsBecomesReplacementCharacters) {
    // The literal is split after \xFF because a hex escape takes every hex digit that follows and
    // would swallow the "e" of "eve".
    const auto parsed = parse_json_strict("{\"name\":\"St\xFF" "eve\"}");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["name"], "St\uFFFDeve");
}

TEST(JsonReader, WholeNumbersWithinSigned64Bits) {
    struct Row {
        const char* text;
        bool i64;
    };
    // The limits are -2^63 and 2^63 - 1, each tested with its neighbour outside.
    // 9223372036854775808 would fit an unsigned 64-bit integer but is still refused. The spelling
    // counts as well: 2.0 and 1e2 are whole in value, yet their fraction or exponent rules them
    // out.
    const Row rows[] = {
        {"0", true},  {"-0", true},   {"9223372036854775807", true},  {"-9223372036854775808", true},
        {"9223372036854775808", false}, {"-9223372036854775809", false}, {"18446744073709551616", false},
        {"2.0", false}, {"1e2", false}, {"\"2\"", false}, {"null", false}, {"true", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parse_json_strict(row.text);
        // Every row is valid JSON, the out-of-range integers included, so a false answer below is
        // about the value and not a failed parse.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(is_json_i64(*parsed), row.i64);
    }
}

}  // namespace
}  // namespace zorv::text
