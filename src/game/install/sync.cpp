/*
 * Brings the game root in line with a manifest and returns the release that is ready to start.
 * sync_game_files fetches the manifest and hands over to Run::online, or to Run::offline when the
 * fetch fails for a reason other than cancellation. The online path narrows one list of damaged
 * flags step by step, through the check, cached jars, the full package and single downloads, then
 * finishes the install and writes the receipt. Flags, targets and manifest files share one index
 * throughout. The receipt is replaced only after the earlier steps succeed, so an interrupted run
 * still finds the old one.
 */
#include "game/install/sync.hpp"

#include <sys/stat.h>

#include "base/try.hpp"
#include "game/install/bootstrap.hpp"
#include "game/install/channel_jars.hpp"
#include "game/install/install_steps.hpp"
#include "game/install/sync_check.hpp"
#include "game/manifest/managed_paths.hpp"
#include "text/utf8.hpp"

namespace zorv::game::sync {
namespace {

constexpr std::string_view stable_runtime = "stable-runtime";

std::string or_unknown(const std::optional<std::string>& text) { return text ? *text : "?"; }

// Anything at all at the path, a dangling link included.
bool path_exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The whole state of one sync, so its steps read as the steps they are.
struct Run {
    // These members only refer to the caller's objects, which have to outlive the run. A null
    // access stands for the stable channel.
    const std::filesystem::path& root;
    SyncProgress& progress;
    const std::atomic<bool>& cancel;
    BetaAccess* access;
    const SyncSeams& seams;

    // Updates the stamps in memory only; the caller decides when they are written.
    GameTaskResult<std::vector<FileVerdict>> check(std::span<const ManifestFile> files, stamps::FileStamps& stamps) {
        return check::check_files_in_sync(
            files, root, stamps,
            [this](std::uint64_t done, std::uint64_t total, std::string_view path) {
                progress.check_progress(done, total, path);
            },
            cancel);
    }

    // The stamp-assisted check, with the stamps written whatever it found.
    GameTaskResult<std::vector<FileVerdict>> check_and_write(std::span<const ManifestFile> files,
                                                             stamps::FileStamps& stamps) {
        auto verdicts = check(files, stamps);
        // Written before the caller looks at the result, so a cancelled check still keeps the
        // stamps of files already hashed.
        stamps::write_file_stamps(stamps, root, files);
        return verdicts;
    }

    GameTaskStatus unpack_archives(std::span<const ManifestFile> files,
                                   std::span<const std::filesystem::path> targets) {
        // Archives are unpacked on each run, even when the archive itself was intact, which puts
        // back unpacked files that were changed or deleted.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i].has_unpack_folder())
                ZORV_TRY_VOID(extract_archive_to(root, *files[i].extract_to, targets[i], nullptr));
        return {};
    }

    // The manifest must have a bootstrap, which is dereferenced unchecked. Success here does not
    // clear any damaged flag; the caller checks the files again.
    GameTaskStatus install_package(const Manifest& manifest) {
        const Bootstrap& bootstrap = *manifest.bootstrap;
        progress.log_info("Downloading full installation package (resumes saved progress)");
        std::string url = ZORV_TRY(sync::resolve_file_url(bootstrap.url, manifest));
        // The name is derived from the package's hash, so a later run for the same package looks
        // at the same place and can resume.
        const std::filesystem::path package = bootstrap::package_zip_path(root, bootstrap.sha256);
        const DownloadJob job{std::move(url), package, bootstrap.sha256, "Full game package", bootstrap.size};
        ZORV_TRY_VOID(download::download_file(
            job,
            [this](std::uint64_t done, std::uint64_t total) {
                progress.package_progress(PackageStage::Download, done, total);
            },
            download::always_passes, cancel, access, seams.download));
        progress.log_info("Extracting and verifying full installation package");
        return bootstrap::install_full_package(
            root, package, bootstrap::package_staging_path(package), manifest.files, nullptr,
            [this](std::uint64_t done, std::uint64_t total) {
                progress.package_progress(PackageStage::Extract, done, total);
            },
            cancel);
    }

    bool package_leftover(const Bootstrap& bootstrap) const {
        const std::filesystem::path package = bootstrap::package_zip_path(root, bootstrap.sha256);
        return path_exists(package) || path_exists(download::temp_download_path(package, bootstrap.sha256));
    }

    GameTaskStatus remove_obsolete(std::span<const ManifestFile> files, const std::optional<Manifest>& receipt) {
        const auto obsolete = ZORV_TRY(remove_obsolete_files(root, files, receipt));
        std::size_t removed = 0;
        for (const auto& path : obsolete) {
            std::error_code error;
            // A file that is already gone gives false without an error, so it is neither counted
            // nor a failure. A real error stops the loop; the receipt is still the old one then,
            // so the next run lists the remaining files again.
            if (std::filesystem::remove(path, error)) ++removed;
            if (error) return task_fail(GameTaskError::io(error));
        }
        if (removed > 0) progress.log_info("Removed " + std::to_string(removed) + " obsolete game files");
        return {};
    }

    GameTaskResult<SyncOutcome> online(Manifest manifest);
    GameTaskResult<SyncOutcome> offline(const GameTaskError& fetch_error);
};

std::vector<bool> not_intact(std::span<const FileVerdict> verdicts) {
    std::vector<bool> out(verdicts.size());
    for (std::size_t i = 0; i < verdicts.size(); ++i) out[i] = !verdicts[i].intact;
    return out;
}

GameTaskResult<SyncOutcome> Run::online(Manifest manifest) {
    // Platform and content are checked before any game file is touched.
    ZORV_TRY_VOID(check_manifest_platform(manifest));
    progress.log_info("Game release: " + or_unknown(manifest.version) + " (" + or_unknown(manifest.channel) + ")");
    ZORV_TRY_VOID(validate_manifest(root, manifest));
    const auto targets = ZORV_TRY(managed_paths::managed_targets(root, manifest.files));
    // A view into the manifest, as are the job pointers below, so the manifest may be moved only
    // in the final return.
    const std::span<const ManifestFile> files = manifest.files;

    auto stamps = stamps::read_file_stamps(root, seams.stamp_meta);
    const auto checked = ZORV_TRY(check_and_write(files, stamps));
    std::vector<bool> damaged = not_intact(checked);

    const auto installed = load_installed_manifest(root);
    const bool switching = installed && is_channel_switch(*installed, manifest);
    // Has to run before remove_obsolete, which would delete the very jars being saved.
    if (switching) ZORV_TRY_VOID(save_outgoing_channel_jars(root, installed->files, files, cancel));
    // Tried on every run, not just on a switch, so a damaged jar can also be repaired from the
    // cache. Each restored jar lowers the count that decides on the package.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!damaged[i] || !is_content_hashed_jar(files[i])) continue;
        if (ZORV_TRY(restore_channel_jar(root, files[i], targets[i], cancel))) {
            stamps::record_stamp(stamps, files[i], targets[i]);
            damaged[i] = false;
        }
    }

    const auto count = static_cast<std::uint64_t>(std::count(damaged.begin(), damaged.end(), true));
    if (manifest.bootstrap && wants_full_package(count, files.size(), package_leftover(*manifest.bootstrap),
                                                 path_exists(installed_manifest_path(root)))) {
        ZORV_TRY_VOID(install_package(manifest));
        // Finds what the package did not put right; those files fall through to single downloads.
        const auto rechecked = ZORV_TRY(check(files, stamps));
        damaged = not_intact(rechecked);
    }

    std::vector<DownloadTarget> jobs;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (damaged[i]) jobs.push_back({&files[i], targets[i]});
    if (!jobs.empty()) {
        auto downloaded = download_files(root, manifest, jobs, progress, cancel, access, stamps, seams.download);
        if (!downloaded) {
            // Files finished so far keep their stamps for the next run.
            stamps::write_file_stamps(stamps, root, files);
            return task_fail(std::move(downloaded.error()));
        }
    }

    ZORV_TRY_VOID(unpack_archives(files, targets));
    ZORV_TRY_VOID(apply_executable_bits(root, files));
    // The receipt read before anything was installed is still the one on disk: it is replaced only below.
    ZORV_TRY_VOID(remove_obsolete(files, installed));
    // Comes after every step that can fail. Written earlier, it would hide the previous release's
    // leftovers from the next run.
    ZORV_TRY_VOID(write_installed_manifest(root, manifest));
    stamps::write_file_stamps(stamps, root, files);
    bootstrap::prune_package_cache(root);
    // Trims the jar cache only once the new release is recorded.
    if (switching) channel_jars(root, installed->files, files);
    progress.log_info("Game files are ready");
    return SyncOutcome{std::move(manifest), false};
}

// Starts the installed release as it stands. Refusals give back the original fetch error, so the
// caller learns why the network was needed.
GameTaskResult<SyncOutcome> Run::offline(const GameTaskError& fetch_error) {
    using Kind = GameTaskError::Kind;
    // Only the stable channel may start without asking; a beta grant must be current.
    if (access != nullptr || (fetch_error.kind() != Kind::ManifestUnavailable && fetch_error.kind() != Kind::ManifestInvalid))
        return task_fail(fetch_error);
    auto installed = load_installed_manifest(root);
    // A receipt without a channel passes the beta test, because an empty optional equals no value.
    if (!installed || installed->files.empty() || installed->channel == beta_manifest_channel ||
        !check_manifest_platform(*installed) || !validate_manifest(root, *installed))
        return task_fail(fetch_error);

    progress.log_warn("Game manifest unavailable (" + fmt_game_task_error(fetch_error) +
                      "); starting the installed release " + or_unknown(installed->version) +
                      " without checking for updates");
    auto stamps = stamps::read_file_stamps(root, seams.stamp_meta);
    const auto checked = ZORV_TRY(check_and_write(installed->files, stamps));
    // One damaged file is enough to refuse; neither the jar cache nor a download is tried here.
    if (const std::uint64_t damaged = count_not_intact(checked); damaged > 0) {
        progress.log_warn(std::to_string(damaged) + " game files need repair, which needs the network");
        return task_fail(fetch_error);
    }
    const auto targets = ZORV_TRY(managed_paths::managed_targets(root, installed->files));
    // Unpacking and execute bits are redone as online, but the receipt is left alone since the
    // release has not changed.
    ZORV_TRY_VOID(unpack_archives(installed->files, targets));
    ZORV_TRY_VOID(apply_executable_bits(root, installed->files));
    progress.log_info("Game files are ready");
    return SyncOutcome{std::move(*installed), true};
}

}  // namespace

// True in both directions between the two channels. A missing channel, an unchanged one or any
// other name gives false.
bool is_channel_switch(const Manifest& installed, const Manifest& next) {
    if (!installed.channel || !next.channel) return false;
    const std::string_view from = *installed.channel, to = *next.channel;
    return (from == stable_runtime && to == beta_manifest_channel) ||
           (from == beta_manifest_channel && to == stable_runtime);
}

// Without a receipt or leftover, 130 of 1000 is enough by the fixed limit and 60 of 100 by the
// half rule, while 40 of 100 goes to single downloads. With a receipt, all three do.
bool wants_full_package(std::uint64_t damaged, std::uint64_t total, bool package_leftover, bool receipt_exists) {
    // Tested first, because with zero files in total the next line would find damaged equal to
    // total and ask for a package.
    if (damaged == 0) return false;
    if (package_leftover || damaged == total) return true;
    return (damaged >= many_files || 2 * damaged >= total) && !receipt_exists;
}

GameTaskResult<SyncOutcome> sync_game_files(const std::filesystem::path& game_root, SyncProgress& progress,
                                            const std::atomic<bool>& cancel, BetaAccess* access,
                                            const SyncSeams& seams) {
    std::error_code error;
    // An existing folder is not an error here.
    std::filesystem::create_directories(game_root, error);
    if (error) return task_fail(GameTaskError::io(error));
    Run run{game_root, progress, cancel, access, seams};
    progress.log_info("Fetching game manifest");
    auto fetched = fetch_manifest(access, &cancel);
    // A cancelled fetch must end the sync and not be taken for a missing network.
    if (!fetched && fetched.error().kind() == GameTaskError::Kind::Cancelled) return task_fail(fetched.error());
    if (!fetched) return run.offline(fetched.error());
    return run.online(std::move(fetched->manifest));
}

}  // namespace zorv::game::sync
