#pragma once

#include <string>
#include <string_view>

namespace zorv::text {

// The text with token values replaced by "***": key=value and key: value pairs of the token keys,
// the access-token command-line options' arguments and bearer credentials. Never fails.
[[nodiscard]] std::string redact_secrets(std::string_view text);

}  // namespace zorv::text
