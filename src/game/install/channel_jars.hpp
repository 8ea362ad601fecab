#pragma once

// The channel-jar cache: verified copies of the content-hashed jars a channel switch replaces,
// named by their SHA-256 under <root>/.launcher/channel-jars, so switching back needs no download.

#include <atomic>
#include <filesystem>
#include <span>
#include <string_view>

#include "game/common/errors.hpp"
#include "game/manifest/manifest.hpp"

namespace zorv::game::sync {

[[nodiscard]] std::filesystem::path channel_jar_path(const std::filesystem::path& game_root, std::string_view sha256);
// A content-hashed jar whose cached copy sits on a plain path and verifies.
[[nodiscard]] bool channel_jar_cached(const std::filesystem::path& game_root, const ManifestFile& file);

// Before a switch installs anything: copies each intact installed jar the new release does not use.
[[nodiscard]] GameTaskStatus save_outgoing_channel_jars(const std::filesystem::path& game_root,
                                                        std::span<const ManifestFile> installed,
                                                        std::span<const ManifestFile> next,
                                                        const std::atomic<bool>& cancel);
// Puts the cached copy of a damaged jar in place; false when there is none that verifies.
[[nodiscard]] GameTaskResult<bool> restore_channel_jar(const std::filesystem::path& game_root,
                                                       const ManifestFile& file, const std::filesystem::path& target,
                                                       const std::atomic<bool>& cancel);
// After a successful switch: keeps only the jars of the two releases. Never fails.
void channel_jars(const std::filesystem::path& game_root, std::span<const ManifestFile> installed,
                  std::span<const ManifestFile> next);

}  // namespace zorv::game::sync
