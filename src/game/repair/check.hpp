#pragma once

// The stand-alone game-file check: every manifest file hashed on parallel workers (no stamps), a
// verdict per file, and what a repair would have to download. It only reads.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "game/beta/beta.hpp"
#include "game/common/errors.hpp"
#include "game/common/file_state.hpp"
#include "game/install/sync_check.hpp"
#include "game/manifest/manifest.hpp"
#include "game/repair/results.hpp"

namespace zorv::game::check {

[[nodiscard]] FileState check_file_state(const std::filesystem::path& game_root, const ManifestFile& file);

// The report of the root against the fetched (and validated) manifest, its channel key left empty
// for the caller. Cancelled once the flag is seen between files.
[[nodiscard]] GameTaskResult<CheckReport> check_game_files(const std::filesystem::path& game_root,
                                                           const FetchedManifest& fetched,
                                                           const CheckProgress& progress,
                                                           const std::atomic<bool>& cancel);

// "stable" without a beta access; "beta:" and the account's UUID, compact and lower case, with one.
[[nodiscard]] std::string channel_key(const BetaAccess* access);

}  // namespace zorv::game::check
