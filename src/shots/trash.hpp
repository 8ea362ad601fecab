#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorv::shots {

// The desktop's home trash: <XDG_DATA_HOME>/Trash when that is absolute, else
// <home>/.local/share/Trash.
[[nodiscard]] std::filesystem::path home_trash();

// The candidate trash names of a file name: itself, then <stem>.<n><ext> for n = 1 … 999; the
// stem cut on a character boundary where the info file's name would be too long.
[[nodiscard]] std::string trash_candidate(std::string_view name, unsigned n);

// "Path=" escaping: letters, digits and "/-_.~" as they are, every other byte as %XX.
[[nodiscard]] std::string trash_path_escape(std::string_view path);

// The three lines of an info file, the date in local time.
[[nodiscard]] std::string trash_info(std::string_view canonical_path, std::chrono::system_clock::time_point when);

// Moves the file into the home trash with its info file, so the file manager can restore it.
// A trash name is taken only when both its info file and its file are free; the info file is
// reserved first and removed again when the move fails. Moves across file systems copy and then
// delete. True when the file is in the trash and gone from its place.
[[nodiscard]] bool move_to_trash(const std::filesystem::path& path);

}  // namespace zorv::shots
