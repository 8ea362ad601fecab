// Whether the game's own Java runtime is running: the repair must not replace files under it.

#include <algorithm>

#include <dirent.h>
#include <unistd.h>

#include "game/common/folder_lock.hpp"
#include "game/manifest/managed_paths.hpp"
#include "game/repair/repair.hpp"

namespace zorv::game::repair {
namespace {

bool is_all_digits(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Strictly inside the folder's text, with either separator.
bool lies_inside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) &&
           (path[folder.size()] == '/' || path[folder.size()] == '\\');
}

// The program file a process runs, as its link reads; none when it cannot be read.
std::optional<std::string> program_of(const std::filesystem::path& process) {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink((process / "exe").c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) == buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    // A program file replaced while it runs.
    constexpr std::string_view deleted = " (deleted)";
    if (std::string_view(buffer).ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

}  // namespace

JavaState java_running_in(const std::filesystem::path& game_root) {
    const std::filesystem::path java = game_root / "java";
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(java, error);
    if (error) {
        const auto canonical_root = canonical_game_root(game_root);
        resolved = canonical_root ? *canonical_root / "java" : java;
    }
    const std::string plain = path_key(java);
    const std::string real = path_key(resolved);

    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return JavaState::Unknown;
    JavaState state = JavaState::NotRunning;
    while (const dirent* entry = ::readdir(processes)) {
        if (!is_all_digits(entry->d_name)) continue;
        const auto program = program_of(std::filesystem::path("/proc") / entry->d_name);
        if (!program) continue;
        const std::string key = path_key(*program);
        if (lies_inside(key, plain) || lies_inside(key, real)) {
            state = JavaState::Running;
            break;
        }
    }
    ::closedir(processes);
    return state;
}

}  // namespace zorv::game::repair
