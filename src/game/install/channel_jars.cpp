/*
 * Keeps jars that an update is about to drop, so that a later return to them can copy from disk.
 * The cache is one folder under the game root whose file names are the lower-case content hashes,
 * so a jar is found by content whatever path it had. Saving must run while the installed files are
 * still in place; restoring copies a cached jar to its target, and pruning removes hashes that
 * neither manifest names. Copies in both directions go through a temporary file that is verified
 * before it takes the final name.
 */
#include "game/install/channel_jars.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "base/try.hpp"
#include "game/common/text_rules.hpp"
#include "game/files/download.hpp"
#include "game/manifest/managed_paths.hpp"
#include "text/ascii.hpp"

namespace zorv::game::sync {
namespace {

std::filesystem::path cache_folder(const std::filesystem::path& game_root) {
    return game_root / ".launcher" / "channel-jars";
}

bool is_lower_sha256(std::string_view name) {
    return name.size() == 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

GameTaskStatus copy_to(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    // Overwriting lets a temporary file left by an interrupted copy be replaced instead of failing
    // the next one.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return task_fail(GameTaskError::io(error));
    return {};
}

// Copies `from` to a temporary name beside `to`, and moves it over `to` only once it verifies.
GameTaskResult<bool> copy_verified(const std::filesystem::path& game_root, const std::filesystem::path& from,
                                   const std::filesystem::path& to, const ManifestFile& file) {
    const std::filesystem::path temporary = download::temp_download_path(to, file.sha256);
    ZORV_TRY_VOID(download::guard_game_path(game_root, temporary));
    ZORV_TRY_VOID(copy_to(from, temporary));
    // The copy is verified, not the source, so a source that changed or a copy that went wrong is
    // noticed. An error while checking fails the call; a plain mismatch gives false.
    const auto verified = download::verify_file(temporary, file.sha256, file.size);
    if (!verified) return task_fail(GameTaskError::io(verified.error()));
    if (!*verified) {
        std::error_code error;
        std::filesystem::remove(temporary, error);
        if (error) return task_fail(GameTaskError::io(error));
        return false;
    }
    // Checked again because the folders may have changed while the copy and the hashing ran.
    ZORV_TRY_VOID(download::guard_game_path(game_root, to));
    ZORV_TRY_VOID(download::replace_with_retry(temporary, to));
    return true;
}

GameTaskStatus create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return task_fail(GameTaskError::io(error));
    return {};
}

}  // namespace

std::filesystem::path channel_jar_path(const std::filesystem::path& game_root, std::string_view sha256) {
    return cache_folder(game_root) / text::ascii_lower(sha256);
}

// A file under the right name is not enough, its content must verify too. A path the guard refuses
// simply counts as not cached.
bool channel_jar_cached(const std::filesystem::path& game_root, const ManifestFile& file) {
    if (!is_content_hashed_jar(file)) return false;
    const std::filesystem::path cached = channel_jar_path(game_root, file.sha256);
    return download::guard_game_path(game_root, cached) && download::is_file_verified(cached, file.sha256, file.size);
}

GameTaskStatus save_outgoing_channel_jars(const std::filesystem::path& game_root,
                                          std::span<const ManifestFile> installed, std::span<const ManifestFile> next,
                                          const std::atomic<bool>& cancel) {
    // Compared by hash, not path: a jar that the next manifest merely moves elsewhere is not
    // saved.
    std::unordered_set<std::string> next_hashes;
    for (const auto& file : next) next_hashes.insert(text::ascii_lower(file.sha256));

    for (const auto& file : installed) {
        if (!is_content_hashed_jar(file) || next_hashes.contains(text::ascii_lower(file.sha256))) continue;
        if (cancel.load()) return task_fail(GameTaskError::cancelled());
        const auto target = managed_paths::managed_path(game_root, file.path);
        // A path that cannot be managed skips only this jar, while a refusal by the guard below
        // ends the whole save.
        if (!target) continue;
        ZORV_TRY_VOID(download::guard_game_path(game_root, *target));
        const std::filesystem::path cached = channel_jar_path(game_root, file.sha256);
        ZORV_TRY_VOID(download::guard_game_path(game_root, cached));
        // Nothing is copied when the cache already has the jar, or when the installed file is
        // itself damaged or missing.
        if (channel_jar_cached(game_root, file) || !download::is_file_verified(*target, file.sha256, file.size))
            continue;
        ZORV_TRY_VOID(create_folders(cache_folder(game_root)));
        ZORV_TRY_VOID(download::guard_game_path(game_root, cached));
        // A copy that does not verify is dropped; the next jar still gets its chance.
        [[maybe_unused]] const bool saved = ZORV_TRY(copy_verified(game_root, *target, cached, file));
    }
    return {};
}

// False means that the cache had no usable copy and the target was not replaced; errors are kept
// for refused paths, I/O and cancellation. The cached jar is copied, not moved, so it can be
// restored again.
GameTaskResult<bool> restore_channel_jar(const std::filesystem::path& game_root, const ManifestFile& file,
                                         const std::filesystem::path& target, const std::atomic<bool>& cancel) {
    if (!is_content_hashed_jar(file)) return false;
    const std::filesystem::path cached = channel_jar_path(game_root, file.sha256);
    // Guarded here as well because channel_jar_cached turns a refused path into false, which would
    // hide the error.
    ZORV_TRY_VOID(download::guard_game_path(game_root, cached));
    if (!channel_jar_cached(game_root, file)) return false;
    if (cancel.load()) return task_fail(GameTaskError::cancelled());
    ZORV_TRY_VOID(download::guard_game_path(game_root, target));
    ZORV_TRY_VOID(create_folders(target.parent_path()));
    return copy_verified(game_root, cached, target, file);
}

// Prunes the cache, keeping the jars of both the installed and the next manifest. Failures are
// dropped, since a stale jar only takes up space.
void channel_jars(const std::filesystem::path& game_root, std::span<const ManifestFile> installed,
                  std::span<const ManifestFile> next) {
    const std::filesystem::path folder = cache_folder(game_root);
    // Asks about a name inside the folder, so that the folder itself is part of the path being
    // judged before it is listed.
    const auto state = download::classify_game_path(game_root, folder / "probe");
    if (!state || *state == download::GamePathState::Redirected || *state == download::GamePathState::Blocked) return;

    std::unordered_set<std::string> keep;
    for (const auto files : {installed, next})
        for (const auto& file : files)
            if (is_content_hashed_jar(file)) keep.insert(text::ascii_lower(file.sha256));

    std::error_code error;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat status {};
        // Only regular files named by a bare lower-case hash qualify; links, folders and temporary
        // names stay.
        if (is_lower_sha256(name) && !keep.contains(name) && ::lstat(it->path().c_str(), &status) == 0 &&
            S_ISREG(status.st_mode))
            stale.push_back(it->path());
    }
    // Deletion starts only after a complete listing, so an error midway removes nothing.
    if (error) return;
    for (const auto& path : stale) std::filesystem::remove(path, error);
}

}  // namespace zorv::game::sync
