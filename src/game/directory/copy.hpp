#pragma once

// Copying a game folder to a file system a rename can't reach: into a staging folder beside the
// target, counted before and after, and moved into place by one rename, so the target never holds
// a partial copy. And removing folder trees, as far as the system allows.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "game/directory/directory.hpp"

namespace zorv::game::directory {

using ProgressFunction = std::function<void(DirectoryStage stage, std::uint64_t done, std::uint64_t total)>;

struct TreeCounts {
    std::uint64_t files = 0;  // everything that is not a folder
    std::uint64_t bytes = 0;  // sizes of the regular files
    bool operator==(const TreeCounts&) const = default;
};

inline constexpr std::uint64_t copy_chunk_bytes = 1024 * 1024;
inline constexpr std::uint64_t space_margin_bytes = 64 * 1024 * 1024;

// "<target>.zorv-moving", beside the target.
[[nodiscard]] std::filesystem::path staging_path(const std::filesystem::path& target);

// The file inside a staging folder that says the launcher made it. A folder of the staging name
// without it is someone else's and is never removed.
inline constexpr std::string_view staging_marker_name = ".zorv-staging";
[[nodiscard]] bool is_own_staging(const std::filesystem::path& staging);
// Removes a staging folder the launcher made, its marker last, so one cut short stays
// recognisable. True when nothing of that name is left; false when it is not the launcher's or
// could not be removed whole.
[[nodiscard]] bool remove_own_staging(const std::filesystem::path& staging);

// Counts the tree without following links. Anything but regular files, folders and links fails:
// such an entry can't be copied.
[[nodiscard]] DirectoryResult<TreeCounts> scan_tree(const std::filesystem::path& root, const std::atomic<bool>& cancel);

// Copies source into destination: links as links with the same text, files with their
// modification times, no permission bits. `copied` counts the bytes written so far.
[[nodiscard]] DirectoryStatus copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                                        std::uint64_t total, std::uint64_t& copied, const ProgressFunction& progress,
                                        const std::atomic<bool>& cancel);

// On success the target holds the copy; on failure the staging folder is gone and neither the
// source nor the target was touched. A staging folder left by an earlier copy is cleared first
// when it carries the marker; one without it stops the copy.
[[nodiscard]] DirectoryStatus copy_via_staging(const std::filesystem::path& source, const std::filesystem::path& target,
                                               const ProgressFunction& progress, const std::atomic<bool>& cancel);

// A copy under way leaves a record in the data root naming its target, so a start after a crash
// finds the staging folder it left. Failures are ignored: the record only helps clean up.
void record_unfinished_copy(const std::filesystem::path& target);
void drop_unfinished_copy_record(const std::filesystem::path& target);

// Removes as much as it can; true when nothing is left of the path. Never follows links.
[[nodiscard]] bool remove_tree(const std::filesystem::path& path);

}  // namespace zorv::game::directory
