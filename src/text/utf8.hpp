#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::text {

// Reads bytes as UTF-8, each invalid sequence (its maximal ill-formed prefix) replaced by U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar at `at` of valid UTF-8 text and moves `at` past it (damage gives U+FFFD).
char32_t next_scalar(std::string_view text, std::size_t& at);

// The scalar whose bytes end at `end` (0 < end <= size); U+FFFD when the bytes before `end` are
// not one whole well-formed sequence.
[[nodiscard]] char32_t previous_scalar(std::string_view text, std::size_t end);

// Appends the scalar's UTF-8 bytes.
void append_utf8(std::string& out, char32_t c);
// The Unicode White_Space property.
[[nodiscard]] bool is_whitespace(char32_t c);

// Unicode White_Space removed at both ends; the text must be valid UTF-8.
[[nodiscard]] std::string_view trim_whitespace(std::string_view text);

// The items of a list written in one value ("launching, session"), split at `separator` and each
// trimmed as a whole value is; blank items are left out. The text must be valid UTF-8.
[[nodiscard]] std::vector<std::string_view> split_trimmed(std::string_view text, char separator);

// The first `count` Unicode scalar values of valid UTF-8 text.
[[nodiscard]] std::string_view take_scalars(std::string_view text, std::size_t count);

// The longest start of the text of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence.
[[nodiscard]] std::string_view take_bytes(std::string_view text, std::size_t max_bytes);

// Valid UTF-8 text without the code points U+0000..U+001F and U+007F..U+009F.
[[nodiscard]] std::string remove_control_characters(std::string_view text);

}  // namespace zorv::text
