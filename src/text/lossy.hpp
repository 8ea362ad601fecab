#pragma once

// Text for the page or a message from bytes of no known encoding (names, paths, tool output):
// invalid UTF-8 replaced (decode_utf8_lossy).

#include <filesystem>
#include <string>
#include <string_view>

namespace zorv::text {

// The bytes as valid UTF-8, white space removed at both ends.
[[nodiscard]] std::string trimmed(std::string_view bytes);

// A path's bytes as valid UTF-8.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace zorv::text
