// The launcher's self-update.

#include "support/self_update.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "base/try.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "core/taskbar.hpp"
#include "fs/files.hpp"
#include "game/files/download.hpp"
#include "net/net.hpp"
#include "os/environment.hpp"
#include "os/process.hpp"
#include "support/beta_manifest.hpp"

namespace zorv::support {
namespace {

constexpr std::string_view no_verified_installer = "The update does not include a verified installer";

void emit_update_event(Host& host, const nlohmann::ordered_json& event) { host.emit_event(Event::update, event); }

AppError update_error_from_download(const game::GameTaskError& error) {
    return app_error_with_string("update.failed", game::fmt_game_task_error(error));
}

// What the job works on, held by value or shared ownership, so it stays valid after start_update
// has returned and keeps the host alive while the job runs.
struct JobInput {
    UpdateInfo update;
    std::optional<accounts::Account> account;
    std::shared_ptr<Host> host;
    SelfUpdateSeams seams;
};

// Where the installer comes from and what it must be.
struct InstallerSource {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

// Picks the download by channel and applies one final check to both. Stable takes all three values
// from the update itself; beta takes digest and size from the installer object but has to ask the
// beta service for the address, which is why it needs `access`. Stable ignores `access`, so null
// is fine there.
Result<InstallerSource> installer_source(const UpdateInfo& update, game::BetaAccess* access) {
    InstallerSource source;
    if (update.channel == "beta") {
        if (!update.installerObject || access == nullptr) return fail(app_error_with_detail("update.checkFailed", no_verified_installer));
        source.sha256 = update.installerObject->sha256;
        source.size = update.installerObject->size;
        auto url = game::beta::beta_installer_url(*access, lowered(source.sha256));
        if (!url) return fail(app_error(game::beta_error_key(url.error())));
        source.url = std::move(*url);
    } else {
        if (!update.installer) return fail(app_error_with_detail("update.checkFailed", no_verified_installer));
        source = {update.installer->url, update.installer->sha256, update.installer->size};
    }
    // Digest, size and address are all required before anything is fetched, since the download job
    // is built from exactly these three.
    if (!is_sha256_text(source.sha256) || source.size == 0 || !net::parse_allowed_url(source.url))
        return fail(app_error_with_detail("update.checkFailed", no_verified_installer));
    return source;
}

// The program file to replace: an absolute path naming a regular file.
Result<std::filesystem::path> running_appimage() {
    const auto path = os::env_string("APPIMAGE");
    std::error_code error;
    if (!path || !path->starts_with('/') || !std::filesystem::is_regular_file(*path, error))
        return fail(app_error("update.notInstalled"));
    return std::filesystem::path(*path);
}

// Reads the first four bytes and compares them with the ELF signature. It looks at nothing beyond
// them, so it tells a program from, say, a web page, but not whether the program is complete.
Status check_elf(const std::filesystem::path& installer) {
    auto opened = fs::open_regular_file(installer);
    if (!opened) return fail(app_error_from_io("update.failed", opened.error()));
    const FileDescriptor file = std::move(*opened);
    std::array<char, 4> magic{};
    std::size_t got = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it repeats
    // until all four are there. A file that ends sooner, an empty one included, is an I/O error.
    while (got < magic.size()) {
        const ssize_t read = ::read(file.get(), magic.data() + got, magic.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return fail(app_error_from_io("update.failed", last_error()));
        if (read == 0) return fail(app_error_from_io("update.failed", std::make_error_code(std::errc::io_error)));
        got += static_cast<std::size_t>(read);
    }
    if (magic != std::array<char, 4>{'\x7f', 'E', 'L', 'F'})
        return fail(app_error_with_detail("update.failed", "Invalid installer executable"));
    return {};
}

// Everything from the beta re-check to the restart; the first failure ends it.
Status install_update(const JobInput& input, Core& core, const std::atomic<bool>& cancel) {
    Host& host = *input.host;
    const UpdateInfo& update = input.update;
    // Stays null on the stable channel; installer_source and the download both receive it as a
    // plain pointer, so this owner must live until the download has ended.
    std::shared_ptr<game::BetaAccess> access;
    if (update.channel == "beta") {
        if (!input.account) return fail(app_error("update.betaDenied"));
        // What the beta service offers now must be what the player agreed to.
        auto fresh = ZORV_TRY(read_beta_manifest(host, core, *input.account));
        const UpdateInfo& now = fresh.update;
        // Any difference in version, digest, size, address or installer object ends the update
        // with "update.checkFailed" instead of silently installing something else.
        if (now.latestVersion != update.latestVersion || now.sha256 != update.sha256 || now.size != update.size ||
            now.downloadUrl != update.downloadUrl || installer_object_differs(now.installerObject, update.installerObject))
            return fail(app_error("update.checkFailed"));
        access = std::move(fresh.access);
    }
    // Resolved before the download, so a launcher not running from an AppImage fails at once
    // rather than after fetching the whole installer.
    const std::filesystem::path appimage = ZORV_TRY(running_appimage());
    const std::filesystem::path folder = installer_cache_folder(config::data_root(), update);
    const InstallerSource source = ZORV_TRY(installer_source(update, access.get()));

    // An upper-case digest from the feed names the same file and verifies the same bytes.
    const game::DownloadJob job{source.url, folder / installer_file_name(source.sha256), lowered(source.sha256),
                                "launcher installer", source.size};
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return fail(app_error_from_io("update.failed", made));
    ProgressThrottle throttle;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        if (auto event = throttle.report(done, total)) {
            // The percentage is taken from the event itself, so the taskbar and the interface show
            // the same number and share one throttle.
            set_taskbar_progress(host, TaskbarProgress::at((*event)["percent"].get<std::uint64_t>()));
            emit_update_event(host, *event);
        }
    };
    if (auto downloaded = game::download::download_file(job, progress, game::download::always_passes, cancel, access.get());
        !downloaded) {
        const auto& error = downloaded.error();
        using Kind = game::GameTaskError::Kind;
        // Cancelling is kept apart from the other download errors because run_self_update
        // recognises this code and reports "cancelled" rather than a failure.
        if (error.kind() == Kind::Cancelled) return fail(app_error("update.cancelled"));
        if (error.kind() == Kind::BetaDenied || error.kind() == Kind::BetaUnavailable)
            return fail(app_error(game::beta_error_key(error)));
        return fail(update_error_from_download(error));
    }
    set_taskbar_progress(host, TaskbarProgress::busy());
    emit_update_event(host, {{"type", "verifying"}});
    ZORV_TRY_VOID(check_elf(job.target));
    // The last point at which a cancel is honoured. From here the program file is replaced and the
    // restart prepared, and the token is not looked at again.
    if (cancel) return fail(app_error("update.cancelled"));
    if (auto replaced = replace_appimage(appimage, job.target); !replaced)
        return fail(app_error_from_io("update.notWritable", replaced.error()));
    // A failure here is reported as a failed update although the new program file is already in
    // place; the old process simply keeps running.
    if (auto restarted = restart_into_update(appimage, input.seams.wait_pid); !restarted)
        return fail(app_error_from_io("update.failed", restarted.error()));
    return {};
}

// Runs the installation and reports its end in one of three ways: restarting, cancelled or failed.
// It clears the running job first and emits the final event afterwards, so whoever reacts to that
// event no longer finds this job's id in core.update.
void run_self_update(const JobInput& input, Core& core, Job& job) {
    Host& host = *input.host;
    const Status outcome = install_update(input, core, job.cancel_token());
    job.finish([&](BusyFlags::Held&) { core.update.lock()->running_job.reset(); });
    if (outcome) {
        set_taskbar_progress(host, TaskbarProgress::busy());
        emit_update_event(host, {{"type", "restarting"}});
        // Leaves time between the "restarting" event and the exit request that follows it.
        std::this_thread::sleep_for(input.seams.exit_pause);
        const bool delivered = input.seams.request_exit ? input.seams.request_exit(0) : host.request_exit(0);
        // The new program is in place and waits for this process to end.
        if (!delivered) std::_Exit(0);
    } else if (outcome.error().code == "update.cancelled") {
        set_taskbar_progress(host, TaskbarProgress::none());
        emit_update_event(host, {{"type", "cancelled"}});
    } else {
        set_taskbar_progress(host, TaskbarProgress::failed());
        const AppError& error = outcome.error();
        // "detail" is present in every failure event and is null when the error carries none, so a
        // receiver can rely on the key.
        emit_update_event(host, {{"type", "failed"},
                                 {"code", error.code},
                                 {"detail", error.detail ? nlohmann::ordered_json(*error.detail) : nullptr}});
    }
}

}  // namespace

// Decides whether a found update may still be installed with the channel and account of this
// moment. Stable always passes. Beta needs the launcher on the beta channel and a Microsoft
// account whose compact UUID equals the key stored with the update, so switching accounts after
// the search makes the found beta unusable.
bool found_update_usable(const UpdateInfo& found, std::string_view launcher_channel,
                         const std::optional<accounts::Account>& account) {
    if (found.channel == "stable") return true;
    if (found.channel != "beta" || launcher_channel != "beta" || !account) return false;
    if (account->kind != accounts::AccountKind::microsoft) return false;
    return found.accountKey == game::beta::compact_uuid(account->uuid);
}

// Two missing objects are equal, and one missing against one present is a difference. Digests are
// compared as written, so the same digest in another letter case counts as different.
bool installer_object_differs(const std::optional<InstallerObject>& a, const std::optional<InstallerObject>& b) {
    if (!a && !b) return false;
    if (!a || !b) return true;
    return a->sha256 != b->sha256 || a->size != b->size;
}

// Channel and version are both part of the path, so a beta and a stable build of the same version
// do not share a folder: "update-cache/next/beta/1.2.0" beside "update-cache/next/stable/1.2.0".
std::filesystem::path installer_cache_folder(const std::filesystem::path& data_root, const UpdateInfo& update) {
    return data_root / "update-cache" / "next" / update.channel / update.latestVersion;
}

std::string installer_file_name(std::string_view sha256) { return "installer-" + lowered(sha256) + ".AppImage"; }

// Returns an event when one is due, otherwise none. Intermediate reports are dropped until the
// interval has passed since the last one let through; the final report, with done equal to total,
// ignores the interval so that the end is not lost.
std::optional<nlohmann::ordered_json> ProgressThrottle::report(std::uint64_t done, std::uint64_t total,
                                                               Clock::time_point now) {
    if (done != total && now - last_ < interval_) return std::nullopt;
    // The downloader may report the end twice (its last chunk and its finish): once is enough.
    if (done == total && reported_ == std::pair{done, total}) return std::nullopt;
    last_ = now;
    reported_ = {done, total};
    // The maximum with 1 avoids dividing by zero when the total is unknown, and the clamp holds
    // the result at 100 if more arrives than announced. Fractions are cut off: 199 of 200 is 99.5
    // and shows as 99.
    const double fraction = static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1));
    const auto percent = static_cast<std::uint64_t>(std::clamp(fraction * 100.0, 0.0, 100.0));
    return nlohmann::ordered_json{{"type", "progress"}, {"percent", percent}, {"done", done}, {"total", total}};
}

// A hidden file in the program's own folder, because a rename can replace a file in one step only
// within the same file system. The process id keeps two launchers apart: "/opt/Zorv.AppImage" with
// id 4242 gives "/opt/.Zorv.AppImage.update-4242". An id of 0 means this process.
std::filesystem::path replacement_path(const std::filesystem::path& appimage, pid_t pid) {
    return appimage.parent_path() /
           ("." + appimage.filename().string() + ".update-" + std::to_string(pid == 0 ? ::getpid() : pid));
}

// Deletes replacement files left by launchers that ended before the rename, and returns how many
// went. A listing error ends the loop quietly with the count so far. The prefix must match the one
// replacement_path builds, or leftovers are no longer found.
std::size_t remove_abandoned_replacements(const std::filesystem::path& appimage) {
    if (!appimage.has_filename() || !appimage.has_parent_path()) return 0;
    const std::string prefix = "." + appimage.filename().string() + ".update-";
    std::error_code error;
    std::size_t removed = 0;
    for (std::filesystem::directory_iterator listing(appimage.parent_path(), error), end; !error && listing != end;
         listing.increment(error)) {
        const std::filesystem::directory_entry& entry = *listing;
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        pid_t pid = 0;
        const auto [stop, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // Accepts just the ids replacement_path can write: "4242" passes, while "4242.bak", "042",
        // "-5" and an empty ending are skipped. Refusing zero and negative numbers also matters
        // for the kill call below, where they would address process groups.
        if (parsed != std::errc() || stop != digits.data() + digits.size() || digits.starts_with('0') || pid <= 0)
            continue;
        // A process that runs (or that this one may not signal) may still be writing its file.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code kind_error;
        // The entry itself is examined without following links, so a link or folder with a
        // matching name stays where it is.
        if (entry.symlink_status(kind_error).type() != std::filesystem::file_type::regular) continue;
        if (fs::remove_own_file(entry.path())) ++removed;
    }
    return removed;
}

// Copies the installer beside the program file and then renames the copy over it. The downloaded
// file stays in the cache, and the path of the program stays the same, which restart_into_update
// depends on.
std::expected<void, std::error_code> replace_appimage(const std::filesystem::path& appimage,
                                                      const std::filesystem::path& installer, pid_t pid) {
    // A bare file name has an empty parent path and is refused before anything is written.
    if (!appimage.has_parent_path() || appimage.parent_path().empty())
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    const std::filesystem::path replacement = replacement_path(appimage, pid);
    // Whatever fails, the program file itself has not been touched; only our own file goes. The
    // copy is whole and on disk before the rename, which reaches the disk with the folder.
    if (auto copied = fs::copy_to_new_file(installer, replacement, 0755); !copied) return copied;
    if (auto replaced = fs::replace_with(replacement, appimage); !replaced) {
        (void)fs::remove_own_file(replacement);
        return replaced;
    }
    return {};
}

// Starts a separate shell that outlives this process and hands over to the new program. After "-c"
// and the script, the shell takes "zorv-update" as $0, the process id as $1, the program path as
// $2 and "--after-update" as $3. Passing the path as an argument means spaces or quotes in it need
// no escaping. Call it once the program file has been replaced.
std::expected<void, std::error_code> restart_into_update(const std::filesystem::path& appimage, pid_t wait_pid) {
    os::Environment environment = os::current_environment();
    os::clean_appimage_env(environment);
    return os::start_detached("/bin/sh",
                              {"-c", std::string(restart_script), "zorv-update",
                               std::to_string(wait_pid == 0 ? ::getpid() : wait_pid), appimage.string(),
                               "--after-update"},
                              environment, os::Session::own);
}

// Checks that an update may start, snapshots what the job needs and starts it. The busy flags are
// held from the first test to the end of the function, so no other holder of them can start
// something in between. Success means the job was started; its outcome arrives through the update
// events.
Status start_update(const std::shared_ptr<Host>& host, Core& core, SelfUpdateSeams seams) {
    auto held = core.busy.hold();
    ZORV_TRY_VOID(held.test(Starter::start_update));
    std::shared_ptr<const UpdateInfo> found = core.update.lock()->found;
    const std::string channel = core.config.lock()->launcherChannel;
    std::optional<accounts::Account> account;
    if (const accounts::Account* current = core.accounts.lock()->current()) account = *current;
    // Tested again here because the channel or the account may have changed since the update was
    // found; a missing and an unusable update give the same error.
    if (!found || !found_update_usable(*found, channel, account)) return fail(app_error("update.none"));

    auto input = std::make_shared<const JobInput>(JobInput{*found, std::move(account), host, std::move(seams)});
    // The job shares ownership of its input but refers to `core` directly, so the core must
    // outlive the job.
    const JobId id = ZORV_TRY(core.jobs.start(held, Starter::start_update,
                                              [input, &core](Job& job) { run_self_update(*input, core, job); }));
    // The job cannot end before this: its end takes the flags' lock, held here.
    core.update.lock()->running_job = id;
    return {};
}

// Asks the running update to stop and returns without waiting for it; with no update running it
// does nothing. The id is copied out first, so the update state is no longer locked when the job
// is cancelled, and the job can take that lock as it finishes.
void cancel_update(Core& core) {
    const std::optional<JobId> running = core.update.lock()->running_job;
    if (running) core.jobs.cancel(*running);
}

}  // namespace zorv::support
