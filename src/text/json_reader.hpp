#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv::text {

enum class JsonErrorKind {
    invalid,             // not one JSON value followed only by space, tab, line feed or carriage return
    duplicate_key,       // an object repeats a key
    number_out_of_range, // a number too large for a double (1e400)
};

struct JsonError {
    JsonErrorKind kind;
    std::string description;  // names the key for the last two kinds
    std::string key;          // the last object key read before the failure; empty when none
    bool operator==(const JsonError&) const = default;
};

// Reads a file's or a message's bytes as exactly one JSON value. Invalid UTF-8 becomes U+FFFD first,
// so damage inside a string never fails the parse; a byte order mark, comments, trailing text
// (a NUL byte included) and repeated keys do. Nothing is thrown.
[[nodiscard]] std::expected<nlohmann::json, JsonError> parse_json_strict(std::string_view bytes);

// What a reader that builds its own records instead of a document is told, in text order. Strings
// and keys may be moved from. The reading goes on to the end of the text whatever the reader makes
// of the values, so a broken text is always reported as such.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void signed_integer(std::int64_t value) = 0;    // negative whole numbers
    virtual void unsigned_integer(std::uint64_t value) = 0;  // whole numbers from 0 to 2^64-1
    virtual void floating(double value) = 0;                 // every other number
    virtual void string(std::string& value) = 0;
    virtual void start_object() = 0;
    virtual void key(std::string& name) = 0;
    virtual void end_object() = 0;
    virtual void start_array() = 0;
    virtual void end_array() = 0;
};

// The same rules as parse_json_strict, telling `events` instead of building a document; valid
// UTF-8 is read in place, without a copy.
[[nodiscard]] std::optional<JsonError> read_json_strict(std::string_view bytes, JsonEvents& events);

// A JSON number that is a whole number from -2^63 to 2^63-1 (so 2.0 and 2^63 are not).
[[nodiscard]] bool is_json_i64(const nlohmann::json& value);

}  // namespace zorv::text
