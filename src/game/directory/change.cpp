// The game folder change: "apply_directory" and the job it starts. Whatever the mode, the
// configured game root changes last and only after everything before it worked; a failure after
// the files moved puts them back.

#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "base/try.hpp"
#include "config/config.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "core/taskbar.hpp"
#include "fs/files.hpp"
#include "game/common/folder_lock.hpp"
#include "game/directory/copy.hpp"
#include "game/directory/directory.hpp"
#include "game/directory/progress.hpp"
#include "game/manifest/manifest.hpp"
#include "os/environment.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::game::directory {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::ordered_json;


ordered_json progress_event(DirectoryStage stage, std::uint64_t done, std::uint64_t total) {
    ordered_json event = ordered_json::object();
    event["type"] = "progress";
    event["stage"] = stage_name(stage);
    event["done"] = done;
    event["total"] = total;
    return event;
}

// Follows links, so a link that leads nowhere counts as absent here, while exists_itself counts it
// as present.
bool exists_following_links(const stdfs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool exists_itself(const stdfs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// What a successful change still has to tell the page. old_root_kept is the path of an old root
// that was left behind, and cleanup_failed is set only when a move by copy could not delete it.
struct Finished {
    std::optional<std::string> old_root_kept;
    bool cleanup_failed = false;
};

// Writes and removes a small file, so a folder that only looks usable fails before anything moves.
// A new file of its own: whatever is at that name (a link, a file of the player's) is not touched.
DirectoryStatus write_test(const stdfs::path& folder) {
    // The process id keeps the test files of two running launchers apart.
    if (auto tried = fs::try_writing_in(folder, ".zorv-write-test-" + std::to_string(::getpid()), "ok"); !tried)
        return std::unexpected(DirectoryError{DirectoryError::Kind::not_writable,
                                              text::path_text(folder) + ": " + io_error_text(tried.error())});
    return {};
}

// The file first, the record in memory only once the file holds it.
std::expected<void, std::string> switch_game_root(Core& core, const stdfs::path& root) {
    const stdfs::path default_root = config::default_game_root();
    // The default root is saved as an empty string instead of its path. Both the raw and the
    // normalized spellings are compared, so a roundabout spelling of the default still counts as
    // the default.
    const bool is_default = root.native() == default_root.native() ||
                            config::normalize_path(root) == config::normalize_path(default_root);
    const std::string configured = is_default ? std::string() : text::path_text(root);
    const auto saved = core.config_writes.apply([&](config::Config& record) { record.gameRoot = configured; });
    if (!saved) return std::unexpected(io_error_text(saved.error()));
    return {};
}

// The old root's path while it still holds something. Once the new root is in effect the change
// has happened: when the old folder can't even be read, it is reported as kept rather than the
// whole change as failed.
std::optional<std::string> old_root_kept(const stdfs::path& old_root) {
    const auto empty = folder_is_empty(old_root);
    if (empty && *empty) return std::nullopt;
    return text::path_text(old_root);
}

// One run of a change, made once both folder locks are held. It keeps references to the core, the
// progress and the cancel flag, so it must not outlive the job that owns them. Each mode tests
// that the target can be written before it calls switch_game_root, and nothing after a successful
// switch turns the change into a failure.
class Change {
public:
    Change(Core& core, DirectoryProgress& progress, const std::atomic<bool>& cancel, stdfs::path current,
           stdfs::path target)
        : core_(core), progress_(progress), cancel_(cancel), current_(std::move(current)), target_(std::move(target)) {}

    DirectoryResult<Finished> run(DirectoryMode mode) {
        switch (mode) {
        case DirectoryMode::move: return move();
        case DirectoryMode::use_existing: return use_existing();
        case DirectoryMode::redownload: return switch_without_copy();
        }
        return std::unexpected(directory_failed("unknown mode"));
    }

private:
    [[nodiscard]] bool cancelled() const { return cancel_.load(); }
    static DirectoryError cancel_error() { return {DirectoryError::Kind::cancelled, std::nullopt}; }

    // move() takes away an existing empty target before the rename, so a failure has to put it
    // back. Errors are ignored here because the caller reports the failure that led to this.
    void recreate_target(bool existed) {
        std::error_code ignored;
        if (existed) stdfs::create_directories(target_, ignored);
    }

    // Tries a plain rename first and falls back to a staged copy. Cancelling is possible up to the
    // removal of the empty target and then again inside the copy; a rename that worked goes
    // straight on to the switch.
    DirectoryResult<Finished> move() {
        const auto source_empty = folder_is_empty(current_);
        if (!source_empty) return std::unexpected(directory_failed_at(current_, source_empty.error()));
        // This returns before the target's emptiness is asked for, so an empty source accepts a
        // target that already holds files.
        if (*source_empty) return switch_without_copy();  // nothing to move
        const auto target_empty = folder_is_empty(target_);
        if (!target_empty) return std::unexpected(directory_failed_at(target_, target_empty.error()));
        if (!*target_empty) return std::unexpected(DirectoryError{DirectoryError::Kind::target_not_empty, std::nullopt});

        // Must be read before create_directories, after which the target would look as if it had
        // been there all along.
        const bool existed = exists_following_links(target_);
        std::error_code error;
        // This also makes the missing parents, which both the rename and the staging folder need.
        // The target itself is only made for the write test and goes again below.
        stdfs::create_directories(target_, error);
        if (error) return std::unexpected(directory_failed_at(target_, error));
        if (auto writable = write_test(target_); !writable) return std::unexpected(writable.error());
        if (cancelled()) return std::unexpected(cancel_error());
        // rmdir refuses a folder that has gained content since the emptiness check, so files that
        // arrived in between stop the move instead of being lost.
        if (::rmdir(target_.c_str()) != 0) return std::unexpected(directory_failed_at(target_, last_error()));

        progress_.report(DirectoryStage::moving, 0, 0);
        // Another file system (or anything else a rename refuses): a verified copy instead.
        const bool copied = ::rename(current_.c_str(), target_.c_str()) != 0;
        if (copied) {
            const auto report = [this](DirectoryStage stage, std::uint64_t done, std::uint64_t total) {
                progress_.report(stage, done, total);
            };
            // Recorded before the staging folder can appear and dropped once the copy returns,
            // whether it worked or not. A record that remains therefore points to a copy that was
            // cut short.
            record_unfinished_copy(target_);
            auto done = copy_via_staging(current_, target_, report, cancel_);
            drop_unfinished_copy_record(target_);
            // copy_via_staging does its own clean-up on failure and the source is untouched, so
            // only the target removed above needs restoring.
            if (!done) {
                recreate_target(existed);
                return std::unexpected(done.error());
            }
        }

        progress_.report(DirectoryStage::switching, 0, 0);
        if (auto switched = switch_game_root(core_, target_); !switched) {
            progress_.report(DirectoryStage::rolling_back, 0, 0);
            // The two undo steps are not interchangeable. After a copy the source is still whole,
            // so the copy can be deleted; after a rename the target is the only copy of the game
            // and has to be moved back.
            if (copied)
                static_cast<void>(remove_tree(target_));
            else
                static_cast<void>(::rename(target_.c_str(), current_.c_str()));
            recreate_target(existed);
            return std::unexpected(directory_failed(std::move(switched.error())));
        }
        // A rename leaves nothing at the old path, so there is no old folder to remove or report.
        if (!copied) return Finished{};

        progress_.report(DirectoryStage::removing_old, 0, 0);
        // The old folder goes only now that the saved root names the copy. If part of it can't be
        // deleted, the change still counts as done and the path is reported as kept.
        const bool removed = remove_tree(current_);
        return Finished{removed ? std::nullopt : std::optional(text::path_text(current_)), !removed};
    }

    // Takes over a folder that already holds a game. No files move on either side, so a failed
    // switch needs no undo, and the old root is reported if it still holds something.
    DirectoryResult<Finished> use_existing() {
        if (!has_installed_game(target_))
            return std::unexpected(DirectoryError{DirectoryError::Kind::not_a_game_root, std::nullopt});
        if (auto writable = write_test(target_); !writable) return std::unexpected(writable.error());
        progress_.report(DirectoryStage::switching, 0, 0);
        if (auto switched = switch_game_root(core_, target_); !switched)
            return std::unexpected(directory_failed(std::move(switched.error())));
        return Finished{old_root_kept(current_), false};
    }

    // Only the configured root changes; the next launch downloads the game into the new one.
    DirectoryResult<Finished> switch_without_copy() {
        // Whatever was there before (even a link that leads nowhere) is never removed by the undo.
        const bool existed = exists_itself(target_);
        // Removes the target only if this call made it, then passes the given error on. Parents
        // that create_directories made along the way stay.
        const auto undo = [&](DirectoryError error) -> DirectoryResult<Finished> {
            if (!existed) static_cast<void>(remove_tree(target_));
            return std::unexpected(std::move(error));
        };
        std::error_code error;
        stdfs::create_directories(target_, error);
        if (error) return undo(directory_failed_at(target_, error));
        if (auto writable = write_test(target_); !writable) return undo(writable.error());
        // The last look at the cancel flag: from the switch on, the change runs to its end.
        if (cancelled()) return undo(cancel_error());
        progress_.report(DirectoryStage::switching, 0, 0);
        if (auto switched = switch_game_root(core_, target_); !switched)
            return undo(directory_failed(std::move(switched.error())));
        return Finished{old_root_kept(current_), false};
    }

    Core& core_;
    DirectoryProgress& progress_;
    const std::atomic<bool>& cancel_;
    stdfs::path current_;
    stdfs::path target_;
};

// Takes both locks and holds them until run() returns. Neither lock waits, so two launchers
// changing the same pair of folders in opposite directions end with busy instead of blocking each
// other for good.
DirectoryResult<Finished> change(Core& core, DirectoryProgress& progress, const std::atomic<bool>& cancel,
                                 DirectoryMode mode, const stdfs::path& current, const stdfs::path& target) {
    // Lexically, before anything else: the plan compared resolved folders, this guards the job.
    const stdfs::path from = config::normalize_path(current);
    const stdfs::path to = config::normalize_path(target);
    // Asked both ways, because moving /g to /g/new and moving /g/new to /g would each put one
    // folder inside the other.
    if (lies_within(to, from) || lies_within(from, to))
        return std::unexpected(DirectoryError{DirectoryError::Kind::overlap, std::nullopt});

    // Comes before the locks, so the page sees "preparing" even when the change then ends as busy.
    progress.start();
    const auto lock = [](const stdfs::path& root) -> DirectoryResult<GameFolderLock> {
        auto held = lock_game_folder(root);
        if (held) return std::move(*held);
        if (held.error().kind() == GameTaskError::Kind::Busy)
            return std::unexpected(DirectoryError{DirectoryError::Kind::busy, std::nullopt});
        // Only Busy keeps a kind of its own; other lock errors reach the page as general failures
        // with their text as the detail.
        return std::unexpected(directory_failed(fmt_game_task_error(held.error())));
    };
    auto current_lock = lock(from);
    if (!current_lock) return std::unexpected(current_lock.error());
    auto target_lock = lock(to);  // released before the current root's lock
    if (!target_lock) return std::unexpected(target_lock.error());
    return Change(core, progress, cancel, from, to).run(mode);
}

}  // namespace

DirectoryProgress::DirectoryProgress(Host& host, Clock clock) : host_(host), clock_(std::move(clock)) {}

// Also sets the time that report() measures from, so the limit on copying updates already has a
// starting point.
void DirectoryProgress::start() {
    std::lock_guard lock(mutex_);
    last_ = clock_();
    set_taskbar_progress(host_, TaskbarProgress::busy());
    host_.emit_event(Event::directory, progress_event(DirectoryStage::preparing, 0, 0));
}

// Only copying reports are thinned out; the other stages go through at once. A report that is held
// back leaves last_ alone, so a steady stream still gets one through per interval. The final
// copying numbers may be among those held back, so the page can't count on seeing done equal
// total.
void DirectoryProgress::report(DirectoryStage stage, std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (stage == DirectoryStage::copying && last_ &&
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_) < copying_interval)
        return;
    last_ = now;
    // A total of 0 means the size is not known, which shows as busy and avoids a division by zero.
    // Otherwise 50 of 200 gives 25, and done is capped so that a source that grew during the copy,
    // say 120 of 100, stays at 100.
    set_taskbar_progress(host_, total == 0 ? TaskbarProgress::busy()
                                                : TaskbarProgress::at(std::min(done, total) * 100 / total));
    host_.emit_event(Event::directory, progress_event(stage, done, total));
}

// The body of the job: runs the change and closes with one "finished" or "failed" event.
// Exceptions derived from std::exception become failed outcomes, so they reach the page as an
// event too.
void run_directory_change(Job& job, const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host,
                          DirectoryMode mode, const stdfs::path& current, const stdfs::path& target) {
    DirectoryProgress progress(*host);
    // Starts as an error because a default-constructed result would hold a Finished and count as
    // success.
    DirectoryResult<Finished> outcome = std::unexpected(directory_failed("the change did not run"));
    try {
        outcome = change(*core, progress, job.cancel_token(), mode, current, target);
    } catch (const std::exception& error) {
        outcome = std::unexpected(directory_failed(error.what()));
    }
    // Comes before the closing event, so whoever reacts to that event finds the job already
    // finished.
    job.finish();

    ordered_json event = ordered_json::object();
    if (!outcome) {
        set_taskbar_progress(*host, TaskbarProgress::failed());
        event["type"] = "failed";
        event["code"] = outcome.error().code();
        event["detail"] = outcome.error().detail ? ordered_json(*outcome.error().detail) : ordered_json(nullptr);
    } else {
        set_taskbar_progress(*host, TaskbarProgress::none());
        ordered_json result = ordered_json::object();
        // Null when no old root is left to report; the key itself is present in each "finished"
        // event.
        result["oldRootKept"] = outcome->old_root_kept ? ordered_json(*outcome->old_root_kept) : ordered_json(nullptr);
        result["cleanupFailed"] = outcome->cleanup_failed;
        event["type"] = "finished";
        event["result"] = std::move(result);
        // Read back from the core, so the event names the root now in effect and not merely the
        // one asked for.
        event["gameRoot"] = text::path_text(game_root(*core));
    }
    host->emit_event(Event::directory, event);
}

// Checks the request and starts the job. A refusal up to that point is the returned status;
// whatever goes wrong later arrives as a directory event.
Status apply_directory(const std::shared_ptr<Core>& core, const std::shared_ptr<Host>& host, DirectoryMode mode,
                       std::string_view target) {
    // While this variable is set, a request to change the configured root is refused before
    // anything is looked at.
    if (os::env_string("ZORV_GAME_ROOT")) return fail(app_error("directory.overridden"));
    const stdfs::path current = game_root(*core);
    const auto problem = plan_directory_problem(current, target, launcher_folders());
    if (!problem) return fail(app_error_from_io("io", problem.error()));
    // The result has two layers: the outer error above means the plan could not be worked out,
    // while a value inside it names the rule that the target breaks.
    if (*problem) return fail(app_error_with_detail("directory.invalid", problem_detail_name(**problem)));
    const stdfs::path folder = *target_path(target);  // absolute, or the plan would have said so

    // The job can outlive this call, so it holds its own shared pointers and paths; target is only
    // a view of the caller's text and must not be captured.
    ZORV_TRY_VOID(core->jobs.start(Starter::apply_directory, [core, host, mode, current, folder](Job& job) {
        run_directory_change(job, core, host, mode, current, folder);
    }));
    return {};
}

}  // namespace zorv::game::directory
