#pragma once

// The form game paths are compared in: letter case never tells two of them apart, even where the
// file system would.

#include <filesystem>
#include <string>
#include <string_view>

namespace zorv::game {

// The text (invalid UTF-8 replaced) in full Unicode lower case.
[[nodiscard]] std::string fold_case(std::string_view text);

// A path's folded text: the key of path sets.
[[nodiscard]] std::string path_key(const std::filesystem::path& path);

}  // namespace zorv::game
