#pragma once

// One exclusive lock file per game root, shared by every launcher process with the same data root:
// only one task at a time changes or runs a root. The lock goes with its holder, even on a crash.

#include <expected>
#include <filesystem>
#include <system_error>

#include "base/file_descriptor.hpp"
#include "game/common/errors.hpp"

namespace zorv::game {

// The held lock; dropping it releases the lock. The lock file itself stays for good.
class GameFolderLock {
public:
    explicit GameFolderLock(FileDescriptor fd) : fd_(std::move(fd)) {}

private:
    FileDescriptor fd_;
};

// The folder as the system resolves it, for roots that need not exist yet: the nearest existing
// ancestor resolved through its links, with the rest of the path appended unchanged.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> canonical_game_root(
    const std::filesystem::path& root);

// <data root>/game-locks/<sha256 of the lower-cased canonical root>.lock
[[nodiscard]] GameTaskResult<std::filesystem::path> game_folder_lock_path(const std::filesystem::path& root);

// Never waits: Busy while another holder, in this process or another, has the root.
[[nodiscard]] GameTaskResult<GameFolderLock> lock_game_folder(const std::filesystem::path& root);

}  // namespace zorv::game
