/*
 * Decides whether a path inside the game folder may be written, by walking it one component at a
 * time from the root and looking at what is on disk. classify_game_path names the state,
 * guard_game_path turns the refusing states into errors, and guard_download_paths applies that to
 * a target and its temporary file.
 */
#include <cerrno>

#include <sys/stat.h>

#include "base/system_error.hpp"
#include "game/files/download.hpp"

namespace zorv::game::download {
namespace {

// The path's components without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> components_of(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    // A "." is dropped too, so ./game and game compare equal.
    for (const auto& component : path)
        if (!component.empty() && component != ".") out.push_back(component);
    return out;
}

}  // namespace

std::expected<GamePathState, std::error_code> classify_game_path(const std::filesystem::path& game_root,
                                                                const std::filesystem::path& path) {
    struct stat status {};
    // stat follows links, so the root itself may be a link to a folder; below it links are not
    // followed.
    if (::stat(game_root.c_str(), &status) != 0) {
        if (errno == ENOENT) return GamePathState::Missing;
        return std::unexpected(last_error());
    }
    if (!S_ISDIR(status.st_mode)) return GamePathState::Blocked;

    const auto root_parts = components_of(game_root);
    const auto path_parts = components_of(path);
    // The length test comes first so that std::equal does not read past path_parts.
    if (path_parts.size() < root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin()))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));  // outside the root

    std::filesystem::path walked = game_root;
    // With root /g and path /g/a/b this looks at /g/a, which must be a folder, then at /g/a/b,
    // which must be a regular file.
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        walked /= path_parts[i];
        if (::lstat(walked.c_str(), &status) != 0) {
            if (errno == ENOENT) return GamePathState::Missing;
            return std::unexpected(last_error());
        }
        if (S_ISLNK(status.st_mode)) return GamePathState::Redirected;
        const bool last = i + 1 == path_parts.size();
        if (!last && !S_ISDIR(status.st_mode)) return GamePathState::Blocked;
        if (last && !S_ISREG(status.st_mode)) return GamePathState::Blocked;
    }
    // The root itself has no parts left to walk and ends here at once.
    return GamePathState::Usable;
}

GameTaskStatus guard_game_path(const std::filesystem::path& game_root, const std::filesystem::path& path) {
    const auto state = classify_game_path(game_root, path);
    if (!state) return task_fail(GameTaskError::io(state.error()));
    if (*state == GamePathState::Redirected)
        return task_fail(GameTaskError::unsafe_path("Refusing to use a redirected game path: " + path.string()));
    if (*state == GamePathState::Blocked)
        return task_fail(GameTaskError::unsafe_path("Refusing to use a blocked game path: " + path.string()));
    // Missing passes as well, since a download is allowed to create the path.
    return {};
}

GameTaskStatus guard_download_paths(const std::filesystem::path& game_root, const std::filesystem::path& target,
                                    std::string_view sha256) {
    if (auto guarded = guard_game_path(game_root, target); !guarded) return guarded;
    return guard_game_path(game_root, temp_download_path(target, sha256));
}

}  // namespace zorv::game::download
