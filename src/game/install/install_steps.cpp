/*
 * Turns manifest file lists into the last actions of an install: execute bits on disk, a list of
 * leftovers to delete, and the library jars of the installed release. File paths from a manifest
 * go through managed_path before use, and are compared by path_key, not by their spelling.
 * remove_obsolete_files only reads the disk and returns paths, and it needs the receipt of the
 * previous release, so it has to run before a new receipt is written. library_classpath depends on
 * the receipt alone.
 */
#include <cerrno>
#include <unordered_set>

#include <sys/stat.h>

#include "base/system_error.hpp"
#include "base/try.hpp"
#include "game/common/text_rules.hpp"
#include "game/files/download.hpp"
#include "game/install/install_steps.hpp"
#include "game/manifest/managed_paths.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::game::sync {
namespace {

constexpr mode_t executable_mode = 0755;
constexpr mode_t execute_bits = 0111;

// Whether the key lies inside the folder's key, component by component.
bool is_inside_key(std::string_view key, std::string_view folder) {
    // The slash test keeps "mods/ab" out of "mods/a", where a bare prefix would match. The size
    // test comes first so the index stays in range, and a folder is not inside itself.
    return key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/';
}

// Compares names only and resolves no links. At least one component must remain after the
// folder's, so the folder itself gives false.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto part = path.begin();
    for (const auto& folder_part : folder) {
        if (folder_part.empty()) continue;  // a trailing separator
        if (part == path.end() || *part != folder_part) return false;
        ++part;
    }
    return part != path.end();
}

GameTaskError no_receipt() {
    return GameTaskError::manifest_invalid("Missing verified game installation manifest");
}

}  // namespace

GameTaskStatus apply_executable_bits(const std::filesystem::path& game_root, std::span<const ManifestFile> files) {
    for (const auto& file : files) {
        if (!file.executable) continue;
        const auto target = ZORV_TRY(managed_paths::managed_path(game_root, file.path));
        // stat and chmod below follow symbolic links, so the path is guarded before either runs.
        ZORV_TRY_VOID(download::guard_game_path(game_root, target));
        struct stat status {};
        if (::stat(target.c_str(), &status) != 0) return task_fail(GameTaskError::io(last_error()));
        // All three bits are required: 0744 has only the owner's and is still changed, while 0755
        // is left alone.
        if ((status.st_mode & execute_bits) == execute_bits) continue;
        // Adds bits without taking any away, so 0664 becomes 0775. The mask drops the file type
        // that st_mode also carries.
        if (::chmod(target.c_str(), (status.st_mode & 07777) | executable_mode) != 0)
            return task_fail(GameTaskError::io(last_error()));
    }
    return {};
}

GameTaskResult<std::vector<std::filesystem::path>> remove_obsolete_files(const std::filesystem::path& game_root,
                                                                         std::span<const ManifestFile> new_files) {
    return remove_obsolete_files(game_root, new_files, load_installed_manifest(game_root));
}

GameTaskResult<std::vector<std::filesystem::path>> remove_obsolete_files(const std::filesystem::path& game_root,
                                                                         std::span<const ManifestFile> new_files,
                                                                         const std::optional<Manifest>& receipt) {
    // Without a receipt nothing is known to be left over, so the list is empty and not an error.
    if (!receipt) return std::vector<std::filesystem::path>{};

    std::unordered_set<std::string> keep;
    std::vector<std::string> unpack_folders;
    for (const auto& file : new_files) {
        // A bad path among the new files fails the call, since a gap in the keep set could list a
        // file still in use.
        keep.insert(path_key(ZORV_TRY(managed_paths::managed_path(game_root, file.path))));
        if (file.has_unpack_folder())
            unpack_folders.push_back(
                path_key(ZORV_TRY(managed_paths::managed_path(game_root, *file.extract_to))));
    }

    std::vector<std::filesystem::path> obsolete;
    std::unordered_set<std::string> handled;
    for (const auto& file : receipt->files) {
        // A receipt entry outside the managed folders names nothing the launcher may delete.
        const auto target = managed_paths::managed_path(game_root, file.path);
        if (!target) continue;
        const std::string key = path_key(*target);
        // A file the receipt names twice is listed once.
        if (keep.contains(key) || !handled.insert(key).second) continue;
        if (std::any_of(unpack_folders.begin(), unpack_folders.end(),
                        [&](const std::string& folder) { return is_inside_key(key, folder); }))
            continue;
        struct stat status {};
        // lstat does not follow a link at the name itself, so links, folders and files already
        // gone are passed over.
        if (::lstat(target->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const auto state = download::classify_game_path(game_root, *target);
        if (!state) return task_fail(GameTaskError::io(state.error()));
        if (*state == download::GamePathState::Redirected)
            return task_fail(GameTaskError::unsafe_path(
                "Refusing to clean an obsolete file through a redirected path: " + target->string()));
        obsolete.push_back(*target);
    }
    return obsolete;
}

GameTaskResult<std::vector<std::filesystem::path>> library_classpath(const std::filesystem::path& game_root) {
    const auto receipt = load_installed_manifest(game_root);
    if (!receipt || receipt->files.empty()) return task_fail(no_receipt());
    const std::filesystem::path libraries = game_root / "libraries";
    std::vector<std::filesystem::path> classpath;
    std::unordered_set<std::string> taken;
    for (const auto& file : receipt->files) {
        auto target = ZORV_TRY(managed_paths::managed_path(game_root, file.path));
        if (!is_inside(target, libraries) || !text::ascii_lower(file.path).ends_with(".jar")) continue;
        // A repeated jar is an error here and is not quietly dropped.
        if (!taken.insert(path_key(target)).second)
            return task_fail(GameTaskError::manifest_invalid("Duplicate library: " + file.path));
        classpath.push_back(std::move(target));
    }
    return classpath;
}

}  // namespace zorv::game::sync
