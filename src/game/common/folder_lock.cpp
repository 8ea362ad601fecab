/*
 * Maps a game root to one lock file under the data root and takes an exclusive flock on it without
 * waiting. The root is resolved through its links, case-folded and hashed, so different spellings
 * of one folder meet at the same file. The returned GameFolderLock owns the open descriptor, and
 * the lock lasts as long as that does.
 */
#include "game/common/folder_lock.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system_error.hpp"
#include "base/try.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "game/common/path_key.hpp"
#include "text/hash.hpp"

namespace zorv::game {
std::expected<std::filesystem::path, std::error_code> canonical_game_root(const std::filesystem::path& root) {
    const std::filesystem::path normalized = config::normalize_path(root);
    std::vector<std::filesystem::path> below;  // components under the existing ancestor, nearest last
    for (std::filesystem::path current = normalized; !current.empty();) {
        struct stat status {};
        if (::stat(current.c_str(), &status) == 0) {
            std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(current.c_str(), nullptr), &std::free);
            if (!resolved) return std::unexpected(last_error());
            std::filesystem::path out = resolved.get();
            // With only /a present, /a/new/game collects "game", then "new"; appending them in
            // reverse gives /a/new/game again.
            for (auto it = below.rbegin(); it != below.rend(); ++it) out /= *it;
            return out;
        }
        const std::filesystem::path parent = current.parent_path();
        if (parent == current || !current.has_filename()) break;
        below.push_back(current.filename());
        current = parent;
    }
    // Reached when the walk runs out of parents without finding one that stat accepts, as a
    // relative name can.
    return normalized;
}

GameTaskResult<std::filesystem::path> game_folder_lock_path(const std::filesystem::path& root) {
    const auto canonical = canonical_game_root(root);
    if (!canonical) return task_fail(GameTaskError::io(canonical.error()));
    // Letter case never tells two game roots apart, even where the file system would.
    const std::string key = text::sha256_hex(path_key(*canonical));
    return config::data_root() / "game-locks" / (key + ".lock");
}

GameTaskResult<GameFolderLock> lock_game_folder(const std::filesystem::path& root) {
    const std::filesystem::path file = ZORV_TRY(game_folder_lock_path(root));
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return task_fail(GameTaskError::io(error));
    // Close-on-exec, as every file fs opens: the game must never inherit the lock and keep the root
    // locked after we end.
    auto opened = fs::open_lock_file(file);
    if (!opened) return task_fail(GameTaskError::io(opened.error()));
    // flock belongs to the open file description, so a second open of the same file conflicts even
    // inside this process.
    if (::flock(opened->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == ETXTBSY) return task_fail(GameTaskError::busy());
        return task_fail(GameTaskError::io(last_error()));
    }
    return GameFolderLock(std::move(*opened));
}

}  // namespace zorv::game
