#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zorv::fs {

using IoStatus = std::expected<void, std::error_code>;

// Replaces the target's content as one step: readers see the old or the new file, never a mix,
// and the new content is on disk before the rename. Creates the target's folder and its parents.
// Safe against concurrent writers of one target: each write goes through its own temporary file
// ("<name>.<random>.tmp" beside the target), which is removed on every failure. The new file gets
// the permission bits `mode` (less the process's umask), whatever the old one had.
[[nodiscard]] IoStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                         unsigned mode = 0666);

// The whole file, or its open/read error; std::errc::file_too_large as soon as it proves longer
// than `max_bytes`, so a huge or endless file never fills memory.
[[nodiscard]] std::expected<std::string, std::error_code> read_file_limited(const std::filesystem::path& path,
                                                                          std::uint64_t max_bytes);

// Bytes available to an unprivileged user on the file system of the path's nearest existing
// ancestor (the path itself when it exists); none when there is no such ancestor or it can't be asked.
[[nodiscard]] std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace zorv::fs
