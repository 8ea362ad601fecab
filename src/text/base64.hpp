#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::text {

// Standard alphabet with "=" padding, no line breaks.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
// The same text appended to `out` in one step (pictures of megabytes go into data URLs).
void base64_append(std::string& out, std::string_view bytes);

// Accepts only the canonical form base64_encode writes: padding present and exact, no spare bits,
// no white space. Anything else gives none.
[[nodiscard]] std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace zorv::text
