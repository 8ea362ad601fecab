/*
 * Compares a game root with a fetched manifest and estimates what a repair would download.
 * check_game_files has workers fill one FileState per manifest file through check_file_state, then
 * goes through those states on its own thread to count them, list the issues and add up the
 * missing bytes. From that sum it decides whether the full package would be the smaller download,
 * and last it adds the state of the receipt. The files under the root are only read.
 */
#include "game/repair/check.hpp"

#include <cerrno>
#include <chrono>

#include <sys/stat.h>

#include "base/system_error.hpp"
#include "base/try.hpp"
#include "game/common/text_rules.hpp"
#include "game/files/download.hpp"
#include "game/install/bootstrap.hpp"
#include "game/install/channel_jars.hpp"
#include "game/manifest/managed_paths.hpp"
#include "text/ascii.hpp"

namespace zorv::game::check {
namespace {

// Sorts a failed system call into a state. A file that vanished after its path was classified
// still ends up as Missing, so it can be downloaded.
FileState state_of_error(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory) return FileState::Missing;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return FileState::PermissionDenied;
    // A file another program holds locked or is running from.
    if (error.value() == EAGAIN || error.value() == ETXTBSY) return FileState::InUse;
    return FileState::Unreadable;
}

// States a download is not expected to cure: the file could not be read or something else stands
// at its path. They are left out of the estimate and rule out the full package.
bool is_uncheckable(FileState state) { return state != FileState::Ok && state != FileState::Missing && state != FileState::ContentMismatch; }

// The length of a regular file on a usable path, capped; none when it cannot be measured.
std::optional<std::uint64_t> usable_length(const std::filesystem::path& game_root, const std::filesystem::path& path,
                                           std::uint64_t cap) {
    // The path is classified before it is measured, and lstat does not follow a final link, so a
    // link is never measured by its target's length.
    const auto state = download::classify_game_path(game_root, path);
    if (!state || *state != download::GamePathState::Usable) return std::nullopt;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // The cap keeps the callers' unsigned subtractions from wrapping: with a size of 100 and 130
    // bytes saved this gives 100, leaving 0 to fetch.
    return std::min(static_cast<std::uint64_t>(status.st_size), cap);
}

// Bytes of the file a download would still have to fetch, after what an interrupted one saved.
std::uint64_t bytes_to_fetch(const std::filesystem::path& game_root, const ManifestFile& file) {
    const auto target = managed_paths::managed_path(game_root, file.path);
    // Without a managed path there is no place to look for saved bytes, so the full size counts.
    if (!target) return file.size;
    const auto saved = usable_length(game_root, download::temp_download_path(*target, file.sha256), file.size);
    return file.size - saved.value_or(0);
}

// Bytes of the package already on disk: all of it, or what its interrupted download saved.
std::uint64_t package_bytes_present(const std::filesystem::path& game_root, const std::filesystem::path& package,
                                    const Bootstrap& bootstrap) {
    struct stat status {};
    // A package of exactly the expected length counts as present without being hashed, which is
    // enough for an estimate. With any other length the interrupted download is measured instead.
    if (::lstat(package.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) == bootstrap.size)
        return bootstrap.size;
    return usable_length(game_root, download::temp_download_path(package, bootstrap.sha256), bootstrap.size)
        .value_or(0);
}

// Separates no receipt from a damaged one: only a path classified as Missing gives the default
// Receipt. A path that is unusable, a document that does not load or one that lists no files gives
// Invalid.
Receipt read_receipt(const std::filesystem::path& game_root) {
    const auto state = download::classify_game_path(game_root, installed_manifest_path(game_root));
    if (state && *state == download::GamePathState::Missing) return {};
    if (!state || *state != download::GamePathState::Usable) return {ReceiptStatus::Invalid, {}, {}};
    const auto installed = load_installed_manifest(game_root);
    if (!installed || installed->files.empty()) return {ReceiptStatus::Invalid, {}, {}};
    return {ReceiptStatus::Present, installed->version, installed->channel};
}

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would become a huge unsigned number,
    // so it is reported as 0.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

// Runs from cheap to costly: the path, then the length, then the hash. A file of the wrong length
// is a mismatch without being read.
FileState check_file_state(const std::filesystem::path& game_root, const ManifestFile& file) {
    const auto target = managed_paths::managed_path(game_root, file.path);
    if (!target) return FileState::Unreadable;
    const auto path_state = download::classify_game_path(game_root, *target);
    if (!path_state) return state_of_error(path_state.error());
    switch (*path_state) {
        case download::GamePathState::Missing: return FileState::Missing;
        case download::GamePathState::Redirected: return FileState::Redirected;
        case download::GamePathState::Blocked: return FileState::NotAFile;
        case download::GamePathState::Usable: break;
    }
    struct stat status {};
    // stat may be used here because only a path classified as Usable gets this far; redirected and
    // blocked ones have returned above.
    if (::stat(target->c_str(), &status) != 0) return state_of_error(last_error());
    if (static_cast<std::uint64_t>(status.st_size) != file.size) return FileState::ContentMismatch;
    const auto digest = download::file_sha256(*target);
    if (!digest) return state_of_error(digest.error());
    return text::equal_ignoring_ascii_case(*digest, file.sha256) ? FileState::Ok : FileState::ContentMismatch;
}

GameTaskResult<CheckReport> check_game_files(const std::filesystem::path& game_root, const FetchedManifest& fetched,
                                             const CheckProgress& progress, const std::atomic<bool>& cancel) {
    const Manifest& manifest = fetched.manifest;
    const std::span<const ManifestFile> files = manifest.files;
    std::vector<FileState> states(files.size(), FileState::Ok);
    // Each call writes only the slot of its own index and the vector keeps its size, so the
    // workers need no lock. The issues below follow manifest order, whichever file finished first.
    ZORV_TRY_VOID(check_in_parallel(
        files, [&](std::size_t index) { states[index] = check_file_state(game_root, files[index]); }, progress,
        cancel));

    CheckReport report;
    report.platform = manifest.platform.value_or(std::string(manifest_platform));
    report.channel = manifest.channel;
    report.version = manifest.version;
    report.source = fetched.source.value_or("");
    report.manifest_sha256 = fetched.manifest_sha256;
    report.total = files.size();
    report.root = game_root;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileState state = states[i];
        switch (state) {
            case FileState::Ok: ++report.ok; continue;
            case FileState::Missing: ++report.missing; break;
            case FileState::ContentMismatch: ++report.mismatched; break;
            default: ++report.uncheckable; break;
        }
        report.issues.push_back({files[i].path, state, files[i].size});
        // The file stays listed as an issue, but one already held in the channel-jar cache adds
        // nothing to the download.
        if (is_uncheckable(state) || sync::channel_jar_cached(game_root, files[i])) continue;
        ++report.download_files;
        report.download_bytes += bytes_to_fetch(game_root, files[i]);
    }

    // The package is considered when at least half of all files need a download: of 5 files, 3
    // pass (6 >= 5) and 2 do not (4 < 5). Doubling avoids the rounding of total / 2.
    if (report.download_files > 0 && manifest.bootstrap && report.uncheckable == 0 &&
        report.download_files * 2 >= report.total) {
        const Bootstrap& bootstrap = *manifest.bootstrap;
        const std::filesystem::path package = bootstrap::package_zip_path(game_root, bootstrap.sha256);
        if (download::guard_game_path(game_root, package)) {
            const std::uint64_t remaining = bootstrap.size - package_bytes_present(game_root, package, bootstrap);
            // Compares what is left of both ways, and a tie stays with single files. With 300
            // bytes due in single files and a package of 1000 of which 800 are saved, 200 remain
            // and the package wins. download_files keeps its count either way.
            if (remaining < report.download_bytes) {
                std::string url = ZORV_TRY(sync::resolve_file_url(bootstrap.url, manifest));
                report.full_package = PackagePlan{std::move(url), bootstrap.sha256, bootstrap.size};
                report.download_bytes = remaining;
            }
        }
    }

    report.receipt = read_receipt(game_root);
    // Both versions are optional: two absent ones are equal, while one absent and one given count
    // as a change. Without a Present receipt there is nothing to compare, so the answer is false.
    report.changes_version = report.receipt.status == ReceiptStatus::Present && report.receipt.version != manifest.version;
    report.checked_at = now_ms();
    return report;
}

std::string channel_key(const BetaAccess* access) {
    if (access == nullptr) return "stable";
    return "beta:" + beta::compact_uuid(access->account.uuid);
}

}  // namespace zorv::game::check
