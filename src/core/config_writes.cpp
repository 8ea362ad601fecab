/*
 * Runs settings changes one at a time on a worker thread that starts with the first change and
 * drains the queue before it ends. The mutex guards the queue, both flags and the writer, while
 * one condition variable wakes the worker for new work and flush for finished work.
 */
#include "core/config_writes.hpp"

#include <future>
#include <memory>

namespace zorv {

ConfigWrites::ConfigWrites(Locked<config::Config>& config)
    : config_(config), writer_([](const config::Config& record) { return config::save_config_file(record); }) {}

ConfigWrites::~ConfigWrites() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConfigWrites::apply_later(Change change, Done done) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(change), std::move(done)});
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    changed_.notify_all();
}

// Blocks on a promise that the queued done fulfils, so calling it from a Change or Done would make
// the writer's thread wait for itself.
ConfigWrites::Outcome ConfigWrites::apply(Change change) {
    auto outcome = std::make_shared<std::promise<Outcome>>();
    auto future = outcome->get_future();
    apply_later(std::move(change), [outcome](Outcome result) { outcome->set_value(std::move(result)); });
    return future.get();
}

void ConfigWrites::flush() {
    std::unique_lock lock(mutex_);
    // The worker pops a change before writing it, so an empty queue alone is not enough; writing_
    // stays true until done has returned.
    changed_.wait(lock, [&] { return queue_.empty() && !writing_; });
}

void ConfigWrites::set_writer(Writer writer) {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
}

void ConfigWrites::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;  // stopping, with nothing left to write
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // Copied under the mutex, so set_writer can replace the writer while this write runs
        // unlocked.
        const Writer writer = writer_;
        lock.unlock();

        config::Config record = config_.copy();
        if (pending.change) pending.change(record);
        Outcome outcome = record;
        if (auto written = writer(record); !written)
            outcome = std::unexpected(written.error());
        else
            *config_.lock() = record;
        if (pending.done) pending.done(std::move(outcome));

        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

}  // namespace zorv
