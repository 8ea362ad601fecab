#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zorv::shell {

// Runs blocking work (dialogs, sign-in windows, network) off the main thread. Grows a thread
// per waiting task up to its cap, since bodies may block for many minutes and a small fixed
// pool would starve the rest; a thread idle for `idle_timeout` ends.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 256,
                          std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
    // Runs the queued tasks to the end, then waits for the threads to go.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues the task. Gives false when no thread is there to run it and none can be started, or
    // once the pool is closed.
    [[nodiscard]] bool spawn(std::function<void()> task);

    // Takes no task from now on; what is queued or running goes on to its end.
    void close();
    // Waits up to `limit` until no task is queued or running; true when none is.
    [[nodiscard]] bool wait_idle(std::chrono::milliseconds limit);

    [[nodiscard]] std::size_t thread_count() const;

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace zorv::shell
