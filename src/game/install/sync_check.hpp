#pragma once

// The launch-time check: every manifest file, on parallel workers, trusted by its stamp when it
// looks unchanged and hashed otherwise.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "game/common/errors.hpp"
#include "game/common/file_state.hpp"
#include "game/files/stamps.hpp"
#include "game/manifest/manifest.hpp"

namespace zorv::game::check {

// (files done, files total, the manifest path of the file just checked); called from the workers.
using CheckProgress = std::function<void(std::uint64_t done, std::uint64_t total, std::string_view path)>;

// The machine's parallelism (2 when unknown), at most 6: hashing is bound by the disk beyond that.
[[nodiscard]] std::size_t hashing_workers();

// Runs check_one(index) once for every file on hashing_workers() threads, handing out the largest
// files first, then progress (done, total, that file's path). Cancelled once the flag is seen
// between files; check_one must then not be relied on to have run for every index.
[[nodiscard]] GameTaskStatus check_in_parallel(std::span<const ManifestFile> files,
                                               const std::function<void(std::size_t index)>& check_one,
                                               const CheckProgress& progress, const std::atomic<bool>& cancel);

// Intact when the stamp still matches the file, or when its content verifies (stamped then).
[[nodiscard]] FileVerdict check_file_with_stamp(const std::filesystem::path& game_root, stamps::FileStamps& stamps,
                                                const ManifestFile& file);

// One verdict per file in manifest order, or Cancelled once the flag is seen between files.
[[nodiscard]] GameTaskResult<std::vector<FileVerdict>> check_files_in_sync(std::span<const ManifestFile> files,
                                                                           const std::filesystem::path& game_root,
                                                                           stamps::FileStamps& stamps,
                                                                           const CheckProgress& progress,
                                                                           const std::atomic<bool>& cancel);

}  // namespace zorv::game::check
