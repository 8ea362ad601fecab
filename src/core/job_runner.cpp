/*
 * Starts each job on its own thread and keeps a record of it until that thread is joined or
 * detached. A start sets the busy flag, then launch lists the record; run executes the body,
 * finishes the job and marks the record exited, and a later launch or stop joins it. The flags'
 * lock is taken before the runner's mutex, never inside it, and threads are joined with that mutex
 * released.
 */
#include "core/job_runner.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace zorv {

struct JobRunner::Record {
    std::unique_ptr<Job> job;
    Body body;
    std::thread thread;
    bool exited = false;  // under the runner's mutex: the body has returned and the runner is done with it
};

void Job::finish(const std::function<void(BusyFlags::Held& busy)>& store) {
    // Switched before the lock is taken, so a second call returns at once and a cancel by flag or
    // id already skips this job while store runs.
    if (finished_.exchange(true)) return;
    auto busy = busy_.hold();
    if (store) store(busy);
    if (flag_) busy.clear(*flag_);
}

JobRunner::JobRunner(BusyFlags& busy) : busy_(busy) {}

JobRunner::~JobRunner() { stop(); }

Result<JobId> JobRunner::start(Starter starter, Body body, Prepare prepare) {
    auto busy = busy_.hold();
    return start(busy, starter, std::move(body), std::move(prepare));
}

Result<JobId> JobRunner::start(BusyFlags::Held& busy, Starter starter, Body body, Prepare prepare) {
    if (auto refused = busy.start(starter); !refused) return fail(std::move(refused.error()));
    const std::optional<BusyFlag> flag = BusyFlags::own_flag(starter);
    if (prepare) prepare(busy);
    auto started = launch(flag, std::move(body));
    // No thread will call finish for this job, so the flag set above must be released here;
    // whatever prepare changed stays changed.
    if (!started && flag) busy.clear(*flag);
    return started;
}

Result<JobId> JobRunner::start_unflagged(Body body) { return launch(std::nullopt, std::move(body)); }

Result<JobId> JobRunner::launch(std::optional<BusyFlag> flag, Body body) {
    join_exited();
    // Held until the record is listed, so stop either makes this start fail or finds the record
    // with its thread set. A body that returns at once waits here before it is marked exited.
    std::lock_guard lock(mutex_);
    if (stopping_) return fail(app_error_with_detail("unknown", "the launcher is closing"));
    auto record = std::make_shared<Record>();
    const JobId id = next_id_++;
    record->job.reset(new Job(id, flag, busy_));
    record->body = std::move(body);
    try {
        record->thread = std::thread(run, std::ref(*this), record);
    } catch (const std::system_error& error) {
        return fail(app_error_with_detail("unknown", error.what()));
    }
    records_.push_back(std::move(record));
    return id;
}

void JobRunner::run(JobRunner& runner, const std::shared_ptr<Record>& record) {
    // Moved out of the shared record so the captures are released when this function ends, not
    // when the last holder drops the record.
    Body body = std::move(record->body);
    Job& job = *record->job;
    try {
        body(job);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "a job ended with an exception: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "a job ended with an exception\n");
    }
    job.finish();
    {
        std::lock_guard lock(runner.mutex_);
        record->exited = true;
    }
    // The body's captures go last, after the runner was touched for the last time: when they held
    // the last reference to what owns the runner, its stop leaves this thread detached.
}

void JobRunner::join_exited() {
    std::vector<std::shared_ptr<Record>> exited;
    {
        std::lock_guard lock(mutex_);
        // Running records keep their order at the front: with job 1 running, 2 exited and 3
        // running, 1 and 3 stay listed and 2 is joined.
        const auto first = std::stable_partition(records_.begin(), records_.end(),
                                                 [](const auto& record) { return !record->exited; });
        exited.assign(std::make_move_iterator(first), std::make_move_iterator(records_.end()));
        records_.erase(first, records_.end());
    }
    for (const auto& record : exited) record->thread.join();
}

// A job without a flag holds an empty optional, which equals no flag, so it can be cancelled only
// by id or together with all jobs.
void JobRunner::cancel(BusyFlag flag) {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
        if (!record->exited && record->job->flag_ == flag && !record->job->finished_) record->job->cancelled_ = true;
}

void JobRunner::cancel(JobId id) {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
        if (record->job->id_ == id && !record->exited && !record->job->finished_) record->job->cancelled_ = true;
}

void JobRunner::cancel_all() {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_) record->job->cancelled_ = true;
}

bool JobRunner::is_running(JobId id) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const auto& record) { return record->job->id_ == id && !record->exited; });
}

std::size_t JobRunner::running_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [](const auto& record) { return !record->exited; }));
}

void JobRunner::stop() {
    std::vector<std::shared_ptr<Record>> records;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& record : records_) record->job->cancelled_ = true;
        // Joining must happen without the mutex, since each ending thread needs it to mark its
        // record exited. The swap leaves the list empty, so a second stop has nothing to wait for.
        records.swap(records_);
    }
    for (const auto& record : records) {
        if (!record->thread.joinable()) continue;
        if (record->thread.get_id() == std::this_thread::get_id())
            // The job's own captures are ending the runner (and the Core around it): its thread has
            // stored its outcome and only lets go of the captures and of its share of the record.
            record->thread.detach();
        else
            record->thread.join();
    }
}

}  // namespace zorv
