#pragma once

#include <expected>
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

// A JSON number that is a whole number from -2^63 to 2^63-1 (so 2.0 and 2^63 are not).
[[nodiscard]] bool is_json_i64(const nlohmann::json& value);

}  // namespace zorv::text
