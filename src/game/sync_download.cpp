/*
 * Downloads a list of files on several threads and reports their joint progress. The workers draw
 * job indexes from one shared counter until the list ends or the stop flag is set, by the first
 * failure or by a cancel. One more thread watches the caller's cancel flag and passes it on to
 * that stop flag. The outcome is decided only after the threads have been joined.
 */
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "game/sync.hpp"

namespace zorv::game::sync {

GameTaskStatus download_files(const std::filesystem::path&, const Manifest& manifest,
                              std::span<const DownloadTarget> jobs, SyncProgress& progress,
                              const std::atomic<bool>& cancel, BetaAccess* access, stamps::FileStamps& stamps,
                              const download::DownloadSeams& seams) {
    const std::size_t count = jobs.size();
    std::uint64_t total_bytes = 0;
    for (const auto& job : jobs) total_bytes += job.file->size;
    // Never more threads than jobs. An empty list gives zero workers, the watching thread ends at
    // once, and the call succeeds.
    const std::size_t workers = std::min(count, max_download_workers);
    progress.log_info("Downloading " + std::to_string(count) + " files (" + std::to_string(total_bytes) + " bytes), " +
                      std::to_string(workers) + " at a time");

    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> files_done{0};
    std::atomic<std::uint64_t> bytes_done{0};  // wraps through a restart's negative step and back
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    // Holds the full count before the first thread starts, so the watching thread cannot see zero
    // too early.
    std::size_t running = workers;
    std::optional<GameTaskError> failure;

    // The first real failure is the one reported; the workers it stops end with Cancelled.
    auto record = [&](GameTaskError error) {
        {
            std::lock_guard lock(mutex);
            if (!failure && error.kind() != GameTaskError::Kind::Cancelled) failure = std::move(error);
        }
        // Set for a Cancelled error too, although that one is not kept as the failure.
        stop = true;
    };

    auto work = [&] {
        while (!stop.load()) {
            // Each index goes to one worker only. The counter runs past count at the end, as each
            // worker that finds the list empty has drawn one more.
            const std::size_t index = next.fetch_add(1);
            if (index >= count) break;
            const ManifestFile& file = *jobs[index].file;
            const std::filesystem::path& target = jobs[index].target;
            progress.log_info("Downloading " + std::to_string(index + 1) + "/" + std::to_string(count) + ": " +
                              file.path);
            auto url = download::resolve_file_url(file.url, manifest);
            if (!url) {
                record(std::move(url.error()));
                break;
            }
            std::uint64_t reported = 0;  // this file's bytes already counted
            auto on_progress = [&](std::uint64_t done, std::uint64_t) {
                // Adds only what is new for this file: after 300 reported bytes, a call with 500
                // adds 200. fetch_add returns the old sum, so the step is added once more to get
                // the new one.
                const std::uint64_t bytes = bytes_done.fetch_add(done - reported) + (done - reported);
                reported = done;
                progress.download_progress(file.path, files_done.load(), count, bytes, total_bytes);
            };
            const DownloadJob job{std::move(*url), target, file.sha256, file.path, file.size};
            auto downloaded = download::download_file(job, on_progress, download::always_passes, stop, access, seams);
            if (!downloaded) {
                record(std::move(downloaded.error()));
                break;
            }
            // Reached only after the download succeeded, so the manifest's hash may be recorded
            // for the file on disk.
            stamps::record_stamp(stamps, file, target);
            // Counts what the callback did not report: with 900 of 1000 bytes reported, 100 are
            // added here, so a finished file counts with exactly its manifest size.
            const std::uint64_t bytes = bytes_done.fetch_add(file.size - reported) + (file.size - reported);
            const std::uint64_t finished = files_done.fetch_add(1) + 1;
            progress.download_progress(file.path, finished, count, bytes, total_bytes);
        }
        {
            std::lock_guard lock(mutex);
            // Changed under the mutex, so the last worker's notice cannot fall between the
            // watching thread's test of the count and its wait.
            --running;
        }
        ended.notify_all();
    };

    {
        // The jthreads join when this block ends. They use the locals above by reference, and
        // after the join failure can be read without the lock.
        std::vector<std::jthread> threads;
        threads.reserve(workers + 1);
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
        // Hands the task's cancel flag to the workers, which read only the shared stop flag.
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            while (running != 0) {
                if (cancel.load()) stop = true;
                // Releases the mutex while it sleeps, and wakes after cancel_poll to look at the
                // flag again or as soon as the last worker has ended.
                ended.wait_for(lock, cancel_poll, [&] { return running == 0; });
            }
        });
    }

    // Tested before failure, so a cancel wins over an error recorded in the same run, and also
    // when it comes after the last file was finished.
    if (cancel.load()) return task_fail(GameTaskError::cancelled());
    if (failure) return task_fail(std::move(*failure));
    return {};
}

}  // namespace zorv::game::sync
