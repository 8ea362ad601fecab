// The repair job: "start_repair", the refusals before anything changes, and the plan run that
// restores, downloads and verifies the damaged files.

#include "game/repair/repair.hpp"

#include <mutex>

#include "base/try.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "core/taskbar.hpp"
#include "fs/files.hpp"
#include "game/common/folder_lock.hpp"
#include "game/common/text_rules.hpp"
#include "game/install/bootstrap.hpp"
#include "game/install/channel_jars.hpp"
#include "game/install/install_steps.hpp"
#include "game/install/sync.hpp"
#include "game/manifest/managed_paths.hpp"
#include "game/repair/check.hpp"
#include "game/repair/event_throttle.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace zorv::game::repair {
namespace {

using nlohmann::ordered_json;

// Where the repair reports its progress: "progress" records and the taskbar.
class ProgressSink {
public:
    ProgressSink(Host& host, std::chrono::steady_clock::time_point start) : host_(host), throttle_(start) {}

    // Everything is built inside the callback, so no JSON is made unless the throttle runs it. The
    // first argument is true once the file counts are equal, which also holds for the 0 of 0 sent
    // while preparing.
    void report(RepairStage stage, std::uint64_t done_files, std::uint64_t total_files, std::uint64_t done_bytes,
                std::uint64_t total_bytes, std::string_view path) {
        throttle_.offer(done_files == total_files, [&] {
            // Bytes give the percentage when they yield one, then the file counts. If neither
            // does, the taskbar shows busy instead of a number.
            auto percent = detail::percent_of(done_bytes, total_bytes);
            if (!percent) percent = detail::percent_of(done_files, total_files);
            set_taskbar_progress(host_, percent ? TaskbarProgress::at(*percent) : TaskbarProgress::busy());
            const RepairProgress progress{stage, done_files, total_files, done_bytes, total_bytes, std::string(path)};
            ordered_json event = ordered_json::object();
            event["type"] = "progress";
            event["progress"] = to_json(progress);
            emit_repair_event(host_, event);
        });
    }

private:
    Host& host_;
    detail::EventThrottle throttle_;
};

// How a plan run ended, before the counters are added.
struct Ending {
    RepairOutcome outcome;
    std::optional<FailureCode> failure;
    // Set only together with PlanChanged; repair_root copies it into the result, because finish
    // does not know it.
    std::optional<PlanChange> plan_change;
};

// Everything one repair thread owns. Download workers reach the failures and the byte counters
// through the lock.
struct Context {
    Context(const std::filesystem::path& root_, const CheckReport& plan_, BetaAccess* access_, ProgressSink& sink_,
            const std::atomic<bool>& cancel_, const RepairSeams& seams_)
        : root(root_), plan(plan_), access(access_), sink(sink_), cancel(cancel_), seams(seams_) {}

    // The context borrows these and copies none of them, so they must outlive it. access is null
    // when no beta access is in use.
    const std::filesystem::path& root;
    const CheckReport& plan;
    BetaAccess* access;
    ProgressSink& sink;
    const std::atomic<bool>& cancel;
    const RepairSeams& seams;

    // Not recursive: add_failure, classify_file_failure and finish each take it themselves, so
    // none of them may be called with it held.
    std::mutex mutex;
    std::vector<RepairFailure> failures;
    // The newest completed recheck, empty until the first one ends. run_repair stores it as the
    // plan for the next try.
    std::optional<CheckReport> latest;
    // A running count during single downloads, replaced by a recount once the final check has run.
    // The running value reaches the result only when an error ends the run before that.
    std::uint64_t repaired = 0;
    std::uint64_t skipped = 0;
    std::uint64_t not_attempted = 0;
    std::uint64_t required_bytes = 0;
    std::uint64_t available_bytes = 0;
    bool receipt_written = false;
    bool receipt_deferred = false;

    std::optional<std::uint64_t> free_space() const {
        return seams.free_space ? seams.free_space(root) : fs::free_space(root);
    }

    void add_failure(std::string path, FailureCode code, std::string detail) {
        std::lock_guard lock(mutex);
        failures.push_back({std::move(path), code, std::move(detail)});
    }

    // The code of a file's failure, and whether it must stop the others.
    std::pair<FailureCode, bool> classify_file_failure(const GameTaskError& error, std::uint64_t required_size,
                                                       FailureCode default_code) {
        using Kind = GameTaskError::Kind;
        // Only a failed save or disk error leads to a space check. A 300 MB file that fails with
        // 200 MB free becomes DiskFull; with 400 MB free it keeps the code of its own error. The
        // two sizes are stored either way, replacing those of the check before the downloads.
        bool disk_full = false;
        if (error.kind() == Kind::SaveDownload || error.kind() == Kind::Io) {
            if (const auto free = free_space()) {
                std::lock_guard lock(mutex);
                required_bytes = required_size;
                available_bytes = *free;
                disk_full = *free < required_size;
            }
        }
        // Both of these kinds end up with the default code, so the code alone cannot tell a
        // refusal from a broken connection. That is why the stop rule looks at the kind again.
        const FailureCode code = error.kind() == Kind::HttpRejected || error.kind() == Kind::Network
                                     ? default_code
                                     : failure_code(error, disk_full, default_code);
        // A file the server refuses does not stop the others; a broken connection stops them all.
        const bool stop = code == FailureCode::BetaDenied || code == FailureCode::BetaUnavailable ||
                          code == FailureCode::DiskFull ||
                          (code == FailureCode::Network && error.kind() == Kind::Network);
        return {code, stop};
    }

    // Records the failure of one file (or of a step, with an empty path); true: stop the others.
    // A cancellation is no failure: it comes back as it is.
    GameTaskResult<bool> record_file_failure(std::string path, const GameTaskError& error, std::uint64_t required_size,
                                             FailureCode default_code) {
        // Callers pass this on through ZORV_TRY up to repair_root, which turns it into the
        // Cancelled outcome without a failure entry.
        if (error.kind() == GameTaskError::Kind::Cancelled) return task_fail(error);
        const auto [code, stop] = classify_file_failure(error, required_size, default_code);
        add_failure(std::move(path), code, fmt_game_task_error(error));
        return stop;
    }

    // The byte counts are reported as zero because a check only counts files. The channel key is
    // filled in here since this report can become the next plan, and repair_root compares that key
    // before it does anything else.
    GameTaskResult<CheckReport> recheck(const FetchedManifest& fresh, RepairStage stage) {
        auto progress = [this, stage](std::uint64_t done, std::uint64_t total, std::string_view path) {
            sink.report(stage, done, total, 0, 0, path);
        };
        auto report = ZORV_TRY(check::check_game_files(root, fresh, progress, cancel));
        report.channel_key = check::channel_key(access);
        return report;
    }

    // Copies the counters as they stand and leaves the context unchanged. The plan change is not
    // among them; callers with one add it to the returned result.
    RepairResult finish(RepairOutcome outcome, std::optional<FailureCode> failure) {
        std::lock_guard lock(mutex);
        RepairResult result;
        result.outcome = outcome;
        result.failure = failure;
        result.failures = failures;
        result.repaired = repaired;
        result.skipped = skipped;
        result.not_attempted = not_attempted;
        result.receipt_written = receipt_written;
        result.receipt_deferred = receipt_deferred;
        result.latest = latest;
        result.required_bytes = required_bytes;
        result.available_bytes = available_bytes;
        return result;
    }
};

// Issues in other states are never downloaded or restored, but they still count as open issues in
// the final check and so keep the repair from ending in success.
bool is_fixable(FileState state) { return state == FileState::Missing || state == FileState::ContentMismatch; }

std::vector<FileIssue> fixable_issues(const CheckReport& report) {
    std::vector<FileIssue> out;
    for (const FileIssue& issue : report.issues)
        if (is_fixable(issue.state)) out.push_back(issue);
    return out;
}

// The returned pointer leads into the manifest's own list, so the manifest must outlive it and its
// file list must not change meanwhile. The path has to match exactly.
GameTaskResult<const ManifestFile*> plan_entry(const Manifest& manifest, std::string_view path) {
    for (const ManifestFile& file : manifest.files)
        if (file.path == path) return &file;
    return task_fail(GameTaskError::manifest_invalid("Not in this plan: " + std::string(path)));
}

// One issue without a manifest entry or a usable managed path fails the whole list, before a
// single target is handed out. The order of the issues is kept, so target i belongs to issue i.
GameTaskResult<std::vector<sync::DownloadTarget>> targets_of(const std::filesystem::path& root,
                                                             const Manifest& manifest,
                                                             std::span<const FileIssue> issues) {
    std::vector<sync::DownloadTarget> out;
    out.reserve(issues.size());
    for (const FileIssue& issue : issues) {
        const ManifestFile* file = ZORV_TRY(plan_entry(manifest, issue.path));
        out.push_back({file, ZORV_TRY(managed_paths::managed_path(root, file->path))});
    }
    return out;
}

// The package path: true when the package was installed.
GameTaskResult<bool> repair_with_package(Context& context, const PackagePlan& package, const Manifest& manifest) {
    // The package counts as one file and stays at 0 of 1 throughout the download; the byte counts
    // carry the progress.
    context.sink.report(RepairStage::DownloadingPackage, 0, 1, 0, package.size, "");
    const std::filesystem::path zip = bootstrap::package_zip_path(context.root, package.sha256);
    const DownloadJob job{package.url, zip, package.sha256, "Full game package", package.size};
    auto downloaded = download::download_file(
        job,
        [&](std::uint64_t done, std::uint64_t total) {
            context.sink.report(RepairStage::DownloadingPackage, 0, 1, done, total, "");
        },
        [&] { return download::guard_download_paths(context.root, zip, package.sha256); }, context.cancel,
        context.access, context.seams.download);
    // A failed download is recorded with an empty path, as it belongs to no single file, and gives
    // false. Only a cancellation leaves this function as an error.
    if (!downloaded) {
        ZORV_TRY(context.record_file_failure("", downloaded.error(), package.size, FailureCode::Network));
        return false;
    }

    auto installed = bootstrap::install_full_package(
        context.root, zip, bootstrap::package_staging_path(zip), manifest.files, nullptr,
        [&](std::uint64_t done, std::uint64_t total) {
            context.sink.report(RepairStage::InstallingPackage, done, total, 0, 0, "");
        },
        context.cancel);
    // The default code differs from the download step: an otherwise unexplained error while
    // unpacking is blamed on the package, not on the network.
    if (!installed) {
        ZORV_TRY(context.record_file_failure("", installed.error(), package.size, FailureCode::PackageInvalid));
        return false;
    }
    return true;
}

// Single downloads on the shared workers; failures are recorded per file.
GameTaskStatus repair_downloads(Context& context, std::span<const FileIssue> list, const Manifest& manifest) {
    const auto jobs = ZORV_TRY(targets_of(context.root, manifest, list));
    const std::uint64_t count = jobs.size();
    std::uint64_t total_bytes = 0;
    for (const auto& job : jobs) total_bytes += job.file->size;
    context.sink.report(RepairStage::Repairing, 0, count, 0, total_bytes, "");

    // The first cancellation a worker meets is kept for the end, the rest are just untried files.
    sync::ParallelDownloadHooks hooks;
    hooks.progress = [&](std::string_view path, std::uint64_t files_done, std::uint64_t bytes_done) {
        context.sink.report(RepairStage::Repairing, files_done, count, bytes_done, total_bytes, path);
    };
    // This only decides whether the other downloads stop. The failure itself is recorded once, in
    // the loop after the downloads, where it is classified again.
    hooks.finished = [&](std::size_t index, const GameTaskStatus& result) {
        if (result || result.error().kind() == GameTaskError::Kind::Cancelled) return false;
        return context.classify_file_failure(result.error(), jobs[index].file->size, FailureCode::Network).second;
    };
    const auto outcomes =
        sync::download_in_parallel(manifest, jobs, context.cancel, context.access, context.seams.download, hooks);
    // A cancelled run returns before any outcome is read, so it leaves no failures or untried
    // files from this step in the counters.
    if (context.cancel.load()) return task_fail(GameTaskError::cancelled());

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ManifestFile& file = *jobs[i].file;
        const auto& outcome = outcomes[i];
        // An empty outcome is a file no worker got to, and a cancelled one was broken off; both
        // count as untried. With five files, of which two succeed, one loses the connection and
        // two never start, the result is two repaired, one failure and two not attempted.
        if (!outcome || (!*outcome && outcome->error().kind() == GameTaskError::Kind::Cancelled)) {
            ++context.not_attempted;
            continue;
        }
        if (!*outcome) {
            // The downloads are over, so there is nothing left to stop. The call is still wrapped
            // because it can return an error.
            [[maybe_unused]] const bool stop =
                ZORV_TRY(context.record_file_failure(file.path, outcome->error(), file.size, FailureCode::Network));
            continue;
        }
        // Archives are unpacked here, one after another on the repair thread. One that downloads
        // well but does not unpack is a failure and is not counted as repaired.
        if (file.has_unpack_folder()) {
            if (auto unpacked = sync::extract_archive_to(context.root, *file.extract_to, jobs[i].target, nullptr);
                !unpacked) {
                [[maybe_unused]] const bool stop =
                    ZORV_TRY(context.record_file_failure(file.path, unpacked.error(), file.size, FailureCode::Unknown));
                continue;
            }
        }
        ++context.repaired;
    }
    return {};
}

// False without an installed manifest, so callers may read the installed one whenever this is
// true.
bool is_channel_switch(const std::optional<Manifest>& installed, const Manifest& fresh) {
    return installed && sync::is_channel_switch(*installed, fresh);
}

// Installs what is left once every file verifies: executable bits, then the receipt unless files of
// the previous release are still there.
Ending complete_install(Context& context, const Manifest& fresh) {
    // Comes before the receipt, so a game whose programs could not be made executable is never
    // recorded as installed by this run.
    if (auto marked = sync::apply_executable_bits(context.root, fresh.files); !marked) {
        const FailureCode code = failure_code(marked.error(), false, FailureCode::PermissionDenied);
        context.add_failure("java/bin", code, fmt_game_task_error(marked.error()));
        return {RepairOutcome::Partial, code, std::nullopt};
    }
    // Must be read before the new receipt is written over it: the cleanup and the channel
    // comparison below both need the previous file list.
    const auto installed = load_installed_manifest(context.root);
    // A cleanup that fails is treated like one that leaves files behind. The receipt is deferred
    // in both cases and the repair still ends in success.
    const auto obsolete = sync::remove_obsolete_files(context.root, fresh.files, installed);
    if (!obsolete || !obsolete->empty()) {
        // The launch-time sync removes them and writes the receipt then.
        context.receipt_deferred = true;
    } else {
        const std::filesystem::path receipt = installed_manifest_path(context.root);
        // The write happens only if the guard accepts the path, and a refusal by the guard is
        // reported the same way as a failed write.
        GameTaskStatus written = download::guard_game_path(context.root, receipt);
        if (written) written = sync::write_installed_manifest(context.root, fresh);
        if (!written) {
            const FailureCode code = failure_code(written.error(), false, FailureCode::Unknown);
            context.add_failure(".launcher/installed-manifest.json", code, fmt_game_task_error(written.error()));
            return {RepairOutcome::Partial, code, std::nullopt};
        }
        context.receipt_written = true;
        if (is_channel_switch(installed, fresh)) sync::channel_jars(context.root, installed->files, fresh.files);
    }
    bootstrap::prune_package_cache(context.root);
    return {RepairOutcome::Success, std::nullopt, std::nullopt};
}

GameTaskResult<Ending> run_repair_plan(Context& context, const FetchedManifest& fetched) {
    const Manifest& fresh = fetched.manifest;
    const CheckReport first = ZORV_TRY(context.recheck(fetched, RepairStage::Rechecking));
    context.latest = first;
    // The user agreed to the old plan, so a folder that has since become worse ends the run here,
    // before any file is touched.
    if (files_changed(context.plan, first)) return Ending{RepairOutcome::PlanChanged, std::nullopt, PlanChange::Files};

    const std::vector<FileIssue> list = fixable_issues(first);
    const std::uint64_t planned = context.plan.missing + context.plan.mismatched;
    // Files that were damaged in the plan but are fine by now. A plan with 4 missing and 2
    // mismatched files and a list of 5 gives 1 skipped. The comparison keeps the unsigned
    // subtraction from wrapping.
    context.skipped = planned > list.size() ? planned - list.size() : 0;

    if (!list.empty()) {
        // A package needs room for itself and for the files unpacked from it: 800 MB to download
        // and 1,200 MB of listed files require 2,000 MB. If the free space cannot be read, the run
        // goes on without this check.
        std::uint64_t required = first.download_bytes;
        if (first.full_package)
            for (const FileIssue& issue : list) required += issue.size;
        if (const auto free = context.free_space()) {
            context.required_bytes = required;
            context.available_bytes = *free;
            if (*free < required) return Ending{RepairOutcome::Failed, FailureCode::DiskFull, std::nullopt};
        }

        // Has to run before the restore and the downloads, which write over the files of the
        // outgoing channel.
        const auto installed = load_installed_manifest(context.root);
        if (is_channel_switch(installed, fresh))
            ZORV_TRY_VOID(sync::save_outgoing_channel_jars(context.root, installed->files, fresh.files, context.cancel));

        // The compound assignment evaluates its right side each time, so every listed file gets
        // its chance to be restored even after one has succeeded.
        bool restored_any = false;
        for (const auto& target : ZORV_TRY(targets_of(context.root, fresh, list)))
            restored_any |= ZORV_TRY(sync::restore_channel_jar(context.root, *target.file, target.target, context.cancel));
        CheckReport current = first;
        // Restored files no longer need a download, so the list, the byte total and the need for a
        // package are worked out again. Without a restore the first report still holds.
        if (restored_any) current = ZORV_TRY(context.recheck(fetched, RepairStage::Rechecking));
        context.latest = current;
        if (files_changed(context.plan, current))
            return Ending{RepairOutcome::PlanChanged, std::nullopt, PlanChange::Files};

        const std::vector<FileIssue> downloads = fixable_issues(current);
        bool download_singly = !downloads.empty();
        if (current.full_package) {
            // After a failed package the single downloads are not tried instead; all files still
            // to be fetched count as not attempted.
            if (!ZORV_TRY(repair_with_package(context, *current.full_package, fresh))) {
                context.not_attempted = downloads.size();
                download_singly = false;
            }
        }
        // After a package every download first finds its target already verified and skips it.
        if (download_singly) ZORV_TRY_VOID(repair_downloads(context, downloads, fresh));
    }

    // Runs even after failed downloads or with an empty list, because the outcome rests on what is
    // on disk and not on what the steps reported.
    const CheckReport verified = ZORV_TRY(context.recheck(fetched, RepairStage::Verifying));
    // A listed file counts as repaired when its path is gone from the final issues, however it was
    // mended. With 6 listed and 2 still reported, 4 are repaired.
    std::uint64_t repaired = 0;
    for (const FileIssue& issue : list)
        if (std::none_of(verified.issues.begin(), verified.issues.end(),
                         [&](const FileIssue& left) { return left.path == issue.path; }))
            ++repaired;
    context.repaired = repaired;
    context.latest = verified;

    if (!verified.issues.empty()) {
        // The first recorded failure stands for the whole run. It stays empty when issues remain
        // though no step failed, as with states that cannot be fixed.
        std::optional<FailureCode> failure;
        if (!context.failures.empty()) failure = context.failures.front().failure;
        return Ending{repaired > 0 ? RepairOutcome::Partial : RepairOutcome::Failed, failure, std::nullopt};
    }
    return complete_install(context, fresh);
}

// The same folder, written either way: repeated or trailing separators and "." do not count.
bool is_same_root(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares text only: "/games/zorv/" and "/games//./zorv" both give "/", "games", "zorv".
    // Links and ".." are not resolved, so another route to the same folder counts as different.
    auto parts = [](const std::filesystem::path& path) {
        std::vector<std::string> out;
        for (const auto& part : path)
            if (!part.empty() && part != ".") out.push_back(part.native());
        return out;
    };
    return parts(a) == parts(b);
}

RepairResult failed_with(Context& context, const GameTaskError& error) {
    const FailureCode code = failure_code(error, false, FailureCode::Unknown);
    context.add_failure("", code, fmt_game_task_error(error));
    return context.finish(RepairOutcome::Failed, code);
}

RepairResult plan_changed(Context& context, PlanChange change) {
    RepairResult result = context.finish(RepairOutcome::PlanChanged, std::nullopt);
    result.plan_change = change;
    return result;
}

RepairResult repair_root(Core& core, Host& host, const CheckReport& plan, const std::atomic<bool>& cancel,
                         const RepairSeams& seams, ProgressSink& sink) {
    const std::filesystem::path root = game_root(core);
    const auto access = channel_access_for_check(core, host);
    // Declared after root and access because it refers to both. It is built before the access
    // check so that a failed access can be reported through it too.
    Context context(root, plan, access ? access->get() : nullptr, sink, cancel, seams);
    if (!access) return failed_with(context, access.error());

    sink.report(RepairStage::Preparing, 0, 0, 0, 0, "");
    // Both comparisons need neither the lock nor the network, so an outdated plan is refused
    // before either is used.
    if (check::channel_key(context.access) != plan.channel_key) return plan_changed(context, PlanChange::Channel);
    if (!is_same_root(root, plan.root)) return plan_changed(context, PlanChange::Directory);

    // Held until the plan run (or the refusal after it) ends; released before the result is stored.
    auto lock = lock_game_folder(root);
    // Busy is an expected refusal and gets a code only; other lock errors also leave an entry with
    // their text.
    if (!lock) {
        if (lock.error().kind() == GameTaskError::Kind::Busy) return context.finish(RepairOutcome::Failed, FailureCode::Busy);
        context.add_failure("", FailureCode::Unknown, fmt_game_task_error(lock.error()));
        return context.finish(RepairOutcome::Failed, FailureCode::Unknown);
    }
    // Not being able to tell is refused like a running game, since replacing files under a live
    // Java is the greater harm.
    switch (java_running_in(root)) {
        case JavaState::Running: return context.finish(RepairOutcome::Failed, FailureCode::GameRunning);
        case JavaState::Unknown: return context.finish(RepairOutcome::Failed, FailureCode::GameStateUnknown);
        case JavaState::NotRunning: break;
    }

    auto fetched = sync::fetch_manifest(context.access, &context.cancel);
    if (!fetched && fetched.error().kind() == GameTaskError::Kind::Cancelled)
        return context.finish(RepairOutcome::Cancelled, std::nullopt);
    if (!fetched) return failed_with(context, fetched.error());
    // The plan holds only for the manifest it was made from. Case is ignored because the same hash
    // can be written in upper or lower case.
    if (!text::equal_ignoring_ascii_case(fetched->manifest_sha256, plan.manifest_sha256))
        return plan_changed(context, PlanChange::Manifest);
    if (auto platform = sync::check_manifest_platform(fetched->manifest); !platform)
        return failed_with(context, platform.error());
    // Must pass before the plan run, which builds target paths from the manifest's entries.
    if (auto valid = sync::validate_manifest(root, fetched->manifest); !valid) return failed_with(context, valid.error());

    const auto ended = run_repair_plan(context, *fetched);
    if (!ended) {
        if (ended.error().kind() == GameTaskError::Kind::Cancelled)
            return context.finish(RepairOutcome::Cancelled, std::nullopt);
        const FailureCode code = failure_code(ended.error(), false, FailureCode::Unknown);
        context.add_failure("", code, fmt_game_task_error(ended.error()));
        // Files already counted make a broken-off run partial, so the result does not hide that
        // the folder has changed.
        return context.finish(context.repaired > 0 ? RepairOutcome::Partial : RepairOutcome::Failed, code);
    }
    RepairResult result = context.finish(ended->outcome, ended->failure);
    result.plan_change = ended->plan_change;
    return result;
}

void run_repair(Job& job, const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host, const CheckReport& plan,
                const RepairSeams& seams) {
    ProgressSink sink(*host, std::chrono::steady_clock::now());
    RepairResult result = repair_root(*core, *host, plan, job.cancel_token(), seams, sink);

    job.finish([&](BusyFlags::Held&) {
        // The report is replaced by a new object and never edited, so whoever still holds the old
        // plan, this job included, keeps a valid one.
        auto state = core->repair.lock();
        // A fresh recheck is the better plan for the next try; a refusal keeps the old one.
        if (result.latest) state->report = std::make_shared<const CheckReport>(*result.latest);
        state->last_repair = std::make_shared<const RepairResult>(result);
    });
    const bool failed = result.outcome == RepairOutcome::Partial || result.outcome == RepairOutcome::Failed;
    set_taskbar_progress(*host, failed ? TaskbarProgress::failed() : TaskbarProgress::none());

    // Sent after the result is stored, so a listener that reads the state on this event finds the
    // finished repair there.
    ordered_json event = ordered_json::object();
    event["type"] = "finished";
    event["result"] = to_json(result);
    emit_repair_event(*host, event);
}

}  // namespace

// One-sided on purpose: issues that have gone are no change, while a new path is. A file going
// from missing to mismatched stays fixable and is no change either, but one that crosses between
// fixable and not fixable is.
bool files_changed(const CheckReport& plan, const CheckReport& fresh) {
    auto planned = [&](const FileIssue& issue, bool fixable) {
        return std::any_of(plan.issues.begin(), plan.issues.end(), [&](const FileIssue& known) {
            return known.path == issue.path && is_fixable(known.state) == fixable;
        });
    };
    for (const FileIssue& issue : fresh.issues)
        if (!planned(issue, is_fixable(issue.state))) return true;
    // Less to download is fine, more is not: a plan of 10 MB accepts 8 MB now but not 12 MB. A
    // package the plan did not mention also counts as a change.
    return fresh.download_bytes > plan.download_bytes || (fresh.full_package && !plan.full_package);
}

}  // namespace zorv::game::repair

namespace zorv::game {

Status start_repair(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host, RepairSeams seams) {
    // The lock lasts for this statement only. The shared pointer keeps the plan alive for the job,
    // even when a newer report takes its place.
    std::shared_ptr<const CheckReport> plan = core->repair.lock()->report;
    if (!plan) return fail(app_error("repair.noPlan"));
    ZORV_TRY_VOID(core->jobs.start(Starter::start_repair, [core, host, plan, seams = std::move(seams)](Job& job) {
        repair::run_repair(job, core, host, *plan, seams);
    }));
    return {};
}

}  // namespace zorv::game
