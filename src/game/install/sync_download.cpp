/*
 * Downloads a list of manifest files with a small pool of threads that draw job indices from one
 * shared counter. download_files supplies the hooks, which log starts, pass on progress, stamp
 * finished files and remember the first real error; download_in_parallel runs the pool and calls
 * them from its worker threads. A separate polling thread copies the caller's cancel flag into the
 * pool's stop flag, which also rises when the finished hook returns true. The result is judged
 * only after the threads have been joined.
 */
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "game/install/sync.hpp"

namespace zorv::game::sync {

// The result lines up with jobs by index; a slot stays empty when its job was never started
// because stop rose first. The starting and finished hooks run without a lock and may overlap on
// several workers, while progress calls come one at a time.
std::vector<std::optional<GameTaskStatus>> download_in_parallel(const Manifest& manifest,
                                                                std::span<const DownloadTarget> jobs,
                                                                const std::atomic<bool>& cancel, BetaAccess* access,
                                                                const download::DownloadSeams& seams,
                                                                const ParallelDownloadHooks& hooks) {
    const std::size_t count = jobs.size();
    const std::size_t workers = std::min(count, max_download_workers);
    std::vector<std::optional<GameTaskStatus>> outcomes(count);  // each slot written by one worker only

    std::atomic<std::size_t> next{0};
    // Counted and reported under one lock: a worker that counted first also reports first, so the
    // counts shown never step back.
    std::mutex reporting;
    std::uint64_t files_done = 0;
    std::uint64_t bytes_done = 0;  // wraps through a restart's negative step and back
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    // Set to the full worker count before a thread starts, so the polling thread can't read zero
    // while workers are still being launched. With no jobs it is zero at once and polling ends.
    std::size_t running = workers;

    auto work = [&] {
        while (!stop.load()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) break;
            const ManifestFile& file = *jobs[index].file;
            if (hooks.starting) hooks.starting(index);
            std::uint64_t reported = 0;  // this file's bytes already counted, under the reporting lock
            auto add_bytes = [&](std::uint64_t file_done) {
                // Unsigned arithmetic carries the correction: with 80 bytes reported, a restart at
                // 0 adds 0 - 80 and takes the 80 back out, and a later 30 adds 30. The caller must
                // hold the reporting lock.
                bytes_done += file_done - reported;
                reported = file_done;
            };
            GameTaskStatus result = [&]() -> GameTaskStatus {
                auto url = sync::resolve_file_url(file.url, manifest);
                if (!url) return task_fail(std::move(url.error()));
                const DownloadJob job{std::move(*url), jobs[index].target, file.sha256, file.path, file.size};
                auto on_progress = [&](std::uint64_t done, std::uint64_t) {
                    std::lock_guard lock(reporting);
                    add_bytes(done);
                    if (hooks.progress) hooks.progress(file.path, files_done, bytes_done);
                };
                return download::download_file(job, on_progress, download::always_passes, stop, access, seams);
            }();
            const bool succeeded = result.has_value();
            if (hooks.finished && hooks.finished(index, result)) stop = true;
            outcomes[index] = std::move(result);
            std::lock_guard lock(reporting);
            // Tops the file up to its manifest size, so a last report of 80 out of 100 still adds
            // the missing 20.
            if (succeeded) add_bytes(file.size);
            ++files_done;
            if (hooks.progress) hooks.progress(file.path, files_done, bytes_done);
        }
        {
            // The count changes under the mutex so the polling thread can't miss the notification
            // between testing the count and going to sleep.
            std::lock_guard lock(mutex);
            --running;
        }
        ended.notify_all();
    };

    {
        // Leaving this block joins the threads, so outcomes is complete on return and the captured
        // locals outlive the workers that use them.
        std::vector<std::jthread> threads;
        threads.reserve(workers + 1);
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
        // Hands the task's cancel flag to the workers, which read only the shared stop flag.
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            while (running != 0) {
                if (cancel.load()) stop = true;
                ended.wait_for(lock, cancel_poll, [&] { return running == 0; });
            }
        });
    }
    return outcomes;
}

GameTaskStatus download_files(const std::filesystem::path&, const Manifest& manifest,
                              std::span<const DownloadTarget> jobs, SyncProgress& progress,
                              const std::atomic<bool>& cancel, BetaAccess* access, stamps::FileStamps& stamps,
                              const download::DownloadSeams& seams) {
    const std::size_t count = jobs.size();
    std::uint64_t total_bytes = 0;
    for (const auto& job : jobs) total_bytes += job.file->size;
    progress.log_info("Downloading " + std::to_string(count) + " files (" + std::to_string(total_bytes) + " bytes), " +
                      std::to_string(std::min(count, max_download_workers)) + " at a time");

    std::mutex mutex;
    std::optional<GameTaskError> failure;
    ParallelDownloadHooks hooks;
    hooks.starting = [&](std::size_t index) {
        progress.log_info("Downloading " + std::to_string(index + 1) + "/" + std::to_string(count) + ": " +
                          jobs[index].file->path);
    };
    hooks.progress = [&](std::string_view path, std::uint64_t files_done, std::uint64_t bytes_done) {
        progress.download_progress(path, files_done, count, bytes_done, total_bytes);
    };
    // The first real failure is the one reported and stops the rest, which then end with Cancelled.
    hooks.finished = [&](std::size_t index, const GameTaskStatus& result) {
        if (result) {
            stamps::record_stamp(stamps, *jobs[index].file, jobs[index].target);
            return false;
        }
        std::lock_guard lock(mutex);
        // Keeps the first error in order of finishing, not of index. Cancelled is passed over
        // because it may only be the echo of another job's failure.
        if (!failure && result.error().kind() != GameTaskError::Kind::Cancelled) failure = result.error();
        return true;
    };
    [[maybe_unused]] const auto outcomes = download_in_parallel(manifest, jobs, cancel, access, seams, hooks);

    // The caller's cancel flag is tested first, so it wins over a recorded failure and even over a
    // run in which all files arrived.
    if (cancel.load()) return task_fail(GameTaskError::cancelled());
    if (failure) return task_fail(std::move(*failure));
    return {};
}

}  // namespace zorv::game::sync
