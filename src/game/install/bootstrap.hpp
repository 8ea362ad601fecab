#pragma once

// The full installation package: one ZIP of every managed file, installed through a staging folder
// that survives an interruption. The manifest alone decides what the package may touch.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "game/common/errors.hpp"
#include "game/manifest/manifest.hpp"

struct zip_file;

namespace zorv::game::bootstrap {

// Files a package may lack before single downloads would take over most of the work.
inline constexpr std::uint64_t max_missing_files = 32;

// <root>/.launcher/bootstrap/<sha256 in lower case>.zip
[[nodiscard]] std::filesystem::path package_zip_path(const std::filesystem::path& game_root, std::string_view sha256);
// "<package>.unpacked" beside the package.
[[nodiscard]] std::filesystem::path package_staging_path(const std::filesystem::path& package);

// (archive entries done, archive entries total)
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Called with a target in the game root before it is replaced.
using TargetCheck = std::function<GameTaskStatus(const std::filesystem::path& target)>;

// Stages every entry that verifies and then moves the staged files into the root, in manifest
// order. Files already intact stay untouched; up to max_missing_files may be left for the
// caller to download. The stop flag is read between entries and between moves.
[[nodiscard]] GameTaskStatus install_full_package(const std::filesystem::path& game_root,
                                                  const std::filesystem::path& package,
                                                  const std::filesystem::path& staging,
                                                  std::span<const ManifestFile> files, const TargetCheck& check,
                                                  const Progress& progress, const std::atomic<bool>& stop);

// Writes an open entry's content to the path, refusing more than limit bytes.
[[nodiscard]] GameTaskStatus extract_entry(zip_file* entry, const std::filesystem::path& path, std::uint64_t limit);

// Removes every package, staging folder and partial package download; anything else stays.
void prune_package_cache(const std::filesystem::path& game_root);

}  // namespace zorv::game::bootstrap
