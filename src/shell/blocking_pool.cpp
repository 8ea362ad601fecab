#include "shell/blocking_pool.hpp"

#include <system_error>
#include <thread>

namespace zorv::shell {

struct BlockingPool::State {
    const std::size_t max_threads;
    const std::chrono::milliseconds idle_timeout;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable gone;
    std::deque<std::function<void()>> tasks;
    std::condition_variable settled;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t running = 0;
    bool stopping = false;
    bool closed = false;
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>(max_threads == 0 ? 1 : max_threads, idle_timeout)) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    state_->gone.wait(lock, [&] { return state_->threads == 0; });
}

bool BlockingPool::spawn(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    state_->tasks.push_back(std::move(task));
    // One idle thread per waiting task; start a thread for every task that has none.
    if (state_->idle >= state_->tasks.size()) {
        state_->wake.notify_one();
        return true;
    }
    if (state_->threads < state_->max_threads) {
        try {
            // Detached: the thread holds nothing but its own share of the State, and the pool's
            // destructor waits until every thread has left its loop; past that it only lets go of
            // the lock and of its share.
            std::thread(work, state_).detach();
            ++state_->threads;
        } catch (const std::system_error&) {
            if (state_->threads == 0) {
                state_->tasks.pop_back();
                return false;
            }
        }
    }
    state_->wake.notify_one();
    return true;
}

void BlockingPool::close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
}

bool BlockingPool::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->settled.wait_for(lock, limit, [&] { return state_->tasks.empty() && state_->running == 0; });
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void BlockingPool::work(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (state.tasks.empty()) {
            if (state.stopping) break;
            ++state.idle;
            const bool woken = state.wake.wait_for(lock, state.idle_timeout,
                                                   [&] { return !state.tasks.empty() || state.stopping; });
            --state.idle;
            if (!woken) break;
            continue;
        }
        auto task = std::move(state.tasks.front());
        state.tasks.pop_front();
        ++state.running;
        lock.unlock();
        // Tasks catch their own failures; one that throws anyway must not end the process.
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
        --state.running;
        if (state.tasks.empty() && state.running == 0) state.settled.notify_all();
    }
    --state.threads;
    state.gone.notify_all();
}

}  // namespace zorv::shell
