/*
 * Holds an exclusive lock on a game root for as long as a GameFolderLock lives, so two holders
 * cannot work on one root at once. The root is resolved to a canonical path, whose key is hashed
 * into a lock file name under the data root, and flock is taken on the opened file. Closing the
 * descriptor releases the lock; the lock file itself stays on disk.
 */
#include "game/folder_lock.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/roots.hpp"
#include "app/try.hpp"
#include "game/managed_paths.hpp"
#include "text/hash.hpp"

namespace zorv::game {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

}  // namespace

GameFolderLock::~GameFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

GameFolderLock::GameFolderLock(GameFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

GameFolderLock& GameFolderLock::operator=(GameFolderLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released before the other one is taken over; the source is left
        // with -1, so its destructor closes nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Climbs to the nearest ancestor that exists, resolves its links and appends the rest again. If
// only /games exists and links to /mnt/g, /games/a/b collects b, then a, and gives /mnt/g/a/b.
std::expected<std::filesystem::path, std::error_code> canonical_game_root(const std::filesystem::path& root) {
    const std::filesystem::path normalized = app::normalize_path(root);
    std::vector<std::filesystem::path> below;  // components under the existing ancestor, nearest last
    for (std::filesystem::path current = normalized; !current.empty();) {
        struct stat status {};
        if (::stat(current.c_str(), &status) == 0) {
            std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(current.c_str(), nullptr), &std::free);
            if (!resolved) return std::unexpected(last_error());
            std::filesystem::path out = resolved.get();
            for (auto it = below.rbegin(); it != below.rend(); ++it) out /= *it;
            return out;
        }
        const std::filesystem::path parent = current.parent_path();
        if (parent == current || !current.has_filename()) break;
        below.push_back(current.filename());
        current = parent;
    }
    return normalized;
}

GameTaskResult<std::filesystem::path> game_folder_lock_path(const std::filesystem::path& root) {
    const auto canonical = canonical_game_root(root);
    if (!canonical) return task_fail(GameTaskError::io(canonical.error()));
    // Letter case never tells two game roots apart, even where the file system would.
    const std::string key = text::sha256_hex(managed_paths::path_key(*canonical));
    return app::data_root() / "game-locks" / (key + ".lock");
}

GameTaskResult<GameFolderLock> lock_game_folder(const std::filesystem::path& root) {
    const std::filesystem::path file = ZORV_TRY(game_folder_lock_path(root));
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return task_fail(GameTaskError::io(error));
    // Close-on-exec: the game must never inherit the lock and keep the root locked after we end.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return task_fail(GameTaskError::io(last_error()));
    GameFolderLock held(fd);
    // LOCK_NB turns a lock held elsewhere into an immediate busy error instead of a wait. The
    // object above already owns fd, so both failure returns close it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == ETXTBSY) return task_fail(GameTaskError::busy());
        return task_fail(GameTaskError::io(last_error()));
    }
    return held;
}

}  // namespace zorv::game
