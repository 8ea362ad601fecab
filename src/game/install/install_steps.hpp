#pragma once

// The steps that finish an installation once every file is verified in place (unpacked archives,
// executable bits, files the previous release left behind), and the classpath read back from the
// receipt at launch.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/common/errors.hpp"
#include "game/manifest/manifest.hpp"

namespace zorv::game::sync {

// Called with a path before anything is written there.
using PathCheck = std::function<GameTaskStatus(const std::filesystem::path& path)>;

// Unpacks the archive into the managed folder extractTo names. Entries under "META-INF/" and names
// with "..", a leading "/" or a ":" are skipped; existing files are overwritten. Nothing is
// written through a symbolic link: a link on the way, or at an entry's name, is refused.
[[nodiscard]] GameTaskStatus extract_archive_to(const std::filesystem::path& game_root, std::string_view extract_to,
                                                const std::filesystem::path& archive, const PathCheck& check);

// Gives rwxr-xr-x to every executable file that lacks an execute bit.
[[nodiscard]] GameTaskStatus apply_executable_bits(const std::filesystem::path& game_root,
                                                   std::span<const ManifestFile> files);

// Regular files of the previous receipt that the new files no longer name (letter case ignored),
// outside the new unpack folders, in receipt order. The caller deletes them.
[[nodiscard]] GameTaskResult<std::vector<std::filesystem::path>> remove_obsolete_files(
    const std::filesystem::path& game_root, std::span<const ManifestFile> new_files);
// The same against a receipt the caller already loaded.
[[nodiscard]] GameTaskResult<std::vector<std::filesystem::path>> remove_obsolete_files(
    const std::filesystem::path& game_root, std::span<const ManifestFile> new_files,
    const std::optional<Manifest>& receipt);

// The receipt's jars under <root>/libraries, in receipt order.
[[nodiscard]] GameTaskResult<std::vector<std::filesystem::path>> library_classpath(
    const std::filesystem::path& game_root);

}  // namespace zorv::game::sync
