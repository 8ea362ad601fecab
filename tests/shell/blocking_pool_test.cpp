/*
 * Tests a thread pool that grows while its tasks block, stays under a cap and lets idle threads
 * end. The tasks are steered with latches and flags, so a test knows what is running before it
 * looks at the pool. Waits for a result go through wait_until, because a spawned task finishes at
 * no fixed moment. Closing and destruction are covered last: no new task gets in, and accepted
 * ones still run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>

#include "shell/blocking_pool.hpp"
#include "testing/testing.hpp"

namespace zorv::shell {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, GrowsSoBlockedBodiesDoNotStarveOthers) {
    BlockingPool pool(64, 10s);
    constexpr int blocked = 40;
    std::latch all_started(blocked);
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    for (int i = 0; i < blocked; ++i)
        ASSERT_TRUE(pool.spawn([&] {
            all_started.count_down();
            std::unique_lock lock(mutex);
            release.wait(lock, [&] { return released; });
        }));
    // Every body runs at once, each blocking its own thread.
    EXPECT_TRUE(testing::wait_until([&] { return all_started.try_wait(); }));
    // None of the 40 tasks can finish yet, so the count is exact. The quick task below then needs
    // a 41st thread, which the cap of 64 allows.
    EXPECT_EQ(pool.thread_count(), static_cast<std::size_t>(blocked));
    std::atomic<bool> quick_ran = false;
    ASSERT_TRUE(pool.spawn([&] { quick_ran = true; }));
    EXPECT_TRUE(testing::wait_until([&] { return quick_ran.load(); }));
    {
        // The flag changes under the mutex, so no task can check it, find it false and then miss
        // the notification on its way to sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();
}

TEST(BlockingPool, StaysUnderItsCapAndRunsTheRestLater) {
    BlockingPool pool(3, 10s);
    std::atomic<int> running = 0, most = 0, finished = 0;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(pool.spawn([&] {
            const int now = ++running;
            int seen = most.load();
            // Raises the recorded maximum without a lock. A failed exchange reloads seen: a task
            // with now = 2 that finds 3 already stored stops, and one that finds 1 tries again.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(5ms);
            --running;
            ++finished;
        }));
    EXPECT_TRUE(testing::wait_until([&] { return finished.load() == 12; }));
    // An upper bound and not an equality, since the scheduler need not let three tasks overlap.
    EXPECT_LE(most.load(), 3);
    EXPECT_LE(pool.thread_count(), 3u);
}

TEST(BlockingPool, IdleThreadsEndAndAThrowingTaskDoesNotKillTheWorker) {
    BlockingPool pool(8, 50ms);
    std::atomic<int> ran = 0;
    ASSERT_TRUE(pool.spawn([] { throw std::runtime_error("escaped"); }));
    ASSERT_TRUE(pool.spawn([&] { ++ran; }));
    EXPECT_TRUE(testing::wait_until([&] { return ran.load() == 1; }));
    // After 50 ms without work every thread ends. The next spawn therefore starts from an empty
    // pool and must create a thread again.
    EXPECT_TRUE(testing::wait_until([&] { return pool.thread_count() == 0; }));
    ASSERT_TRUE(pool.spawn([&] { ++ran; }));
    EXPECT_TRUE(testing::wait_until([&] { return ran.load() == 2; }));
}

TEST(BlockingPool, ClosedPoolTakesNoTaskAndDrainsWhatItHas) {
    BlockingPool pool(4, 10s);
    std::latch started(1);
    std::atomic<bool> release = false, finished = false;
    ASSERT_TRUE(pool.spawn([&] {
        started.count_down();
        while (!release.load()) std::this_thread::sleep_for(1ms);
        finished = true;
    }));
    // Makes sure that the body is running before the pool closes, so the checks below concern a
    // task in progress and not one still queued.
    started.wait();
    pool.close();
    EXPECT_FALSE(pool.spawn([] {}));
    // The task cannot end before release is set, so this wait has to run into its 20 ms timeout
    // and return false.
    EXPECT_FALSE(pool.wait_idle(20ms)) << "a body still runs";
    release = true;
    EXPECT_TRUE(pool.wait_idle(10s));
    EXPECT_TRUE(finished.load());
}

// The exit frees the pool only after every task has run: a queued one too, on the one thread.
TEST(BlockingPool, TheDestructorWaitsForRunningAndQueuedTasks) {
    std::latch started(1);
    std::atomic<bool> first_done = false, second_done = false;
    {
        // One thread forces the second task to queue behind the first. The flags live outside this
        // scope because they are read after the pool is gone.
        BlockingPool pool(1, 10s);
        ASSERT_TRUE(pool.spawn([&] {
            started.count_down();
            std::this_thread::sleep_for(50ms);
            first_done = true;
        }));
        ASSERT_TRUE(pool.spawn([&] { second_done = true; }));
        // The first task now has about 50 ms of sleep left, so the destructor normally meets one
        // running task and one waiting.
        started.wait();
    }
    EXPECT_TRUE(first_done.load());
    EXPECT_TRUE(second_done.load());
}

}  // namespace
}  // namespace zorv::shell
