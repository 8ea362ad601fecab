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

    // Queues the task. Gives false when no thread is there to run it and none can be started.
    [[nodiscard]] bool spawn(std::function<void()> task);

    [[nodiscard]] std::size_t thread_count() const;

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace zorv::shell
