#pragma once

#include <string>
#include <string_view>

namespace zorv::text {

// The text with token values replaced by "***": key=value and key: value pairs of the token keys
// (in camelCase, snake_case or kebab-case), the access-token command-line options' arguments and
// bearer credentials, matched in the Unicode sense. Invalid UTF-8 comes back with U+FFFD in its
// place. Pure and never fails; callable from any thread.
[[nodiscard]] std::string redact_secrets(std::string_view text);

// The same, in place: large texts are masked without a copy when nothing matches.
void redact_secrets_in_place(std::string& text);

}  // namespace zorv::text
