#pragma once

// The one way a long job runs: the game-file check and repair and the folder change now, and the
// launch (with its watchers), the self-update, song downloads and the account-link worker as they
// come. The runner tests and sets the job's busy flag, owns its cancel token, runs it on a thread
// of its own, and clears the flag under the same lock that stores the job's outcome. At exit it
// cancels every job and waits for them, so no job reaches what the exit frees.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "core/busy_flags.hpp"

namespace zorv {

using JobId = std::uint64_t;

// A running job's side of the runner, handed to its body on the job's thread.
class Job {
public:
    [[nodiscard]] JobId id() const { return id_; }

    // Set by a cancel and at exit. Long work polls it or passes it on (downloads take it as their
    // stop flag); the job then ends as cancelled.
    [[nodiscard]] const std::atomic<bool>& cancel_token() const { return cancelled_; }
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

    // Ends the job: `store` records the outcome while the flags' lock is held (taking the job's
    // own state lock inside it, in the usual order), then the job's flag is cleared in the same
    // holding, so a job started right after finds the outcome in place. `store` may clear further
    // flags through the lock it is given (a launch that became a session). Only the first call
    // counts; a body that never calls it has its flag cleared when it returns. Events after it are
    // still delivered: the runner waits for the whole body.
    void finish(const std::function<void(BusyFlags::Held& busy)>& store = {});

private:
    friend class JobRunner;
    Job(JobId id, std::optional<BusyFlag> flag, BusyFlags& busy) : id_(id), flag_(flag), busy_(busy) {}

    const JobId id_;
    const std::optional<BusyFlag> flag_;
    BusyFlags& busy_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
};

class JobRunner {
public:
    using Body = std::function<void(Job& job)>;
    // Runs once the flag is set, in the same holding of the flags' lock and before the thread
    // starts: for what must change together with the flag (a check clears the stored results).
    using Prepare = std::function<void(BusyFlags::Held& busy)>;

    explicit JobRunner(BusyFlags& busy);
    // stop().
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Tests the starter's rules and sets its flag (when it has one) in one holding of the lock,
    // then runs the body on a new thread. Refused with the starter's key; "unknown" when the
    // runner has stopped or no thread can be started (the flag is cleared again).
    [[nodiscard]] Result<JobId> start(Starter starter, Body body, Prepare prepare = {});
    // The same in a holding of the flags' lock the caller already has, for a starter that must read
    // other state under that lock before its tests (the launch copies the current account first).
    [[nodiscard]] Result<JobId> start(BusyFlags::Held& busy, Starter starter, Body body, Prepare prepare = {});
    // A job that holds no flag (a song download, a watcher of a running game).
    [[nodiscard]] Result<JobId> start_unflagged(Body body);

    // Sets the cancel token of the running jobs holding the flag, or of one job; a job that has
    // already stored its outcome is left alone.
    void cancel(BusyFlag flag);
    void cancel(JobId id);
    void cancel_all();

    // Whether a job is still running (its body has not returned).
    [[nodiscard]] bool is_running(JobId id) const;
    [[nodiscard]] std::size_t running_count() const;

    // Refuses every later start, cancels every job and waits for their threads to end. The
    // program calls it after the event loop has ended and before the application is freed.
    void stop();

private:
    struct Record;

    [[nodiscard]] Result<JobId> launch(std::optional<BusyFlag> flag, Body body);
    void join_exited();
    static void run(JobRunner& runner, const std::shared_ptr<Record>& record);

    BusyFlags& busy_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    JobId next_id_ = 1;
    std::vector<std::shared_ptr<Record>> records_;
};

}  // namespace zorv
