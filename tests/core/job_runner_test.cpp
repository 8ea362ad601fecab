/*
 * Runs real jobs on a JobRunner and checks how the busy flags follow them: set before the body
 * runs, cleared together with the stored outcome or after a throw, and not set by a refused start.
 * Jobs end on other threads, so the tests hold them on a latch or in run_until_cancelled and then
 * poll the runner through wait_until. In each test the BusyFlags object comes before the runner
 * that refers to it, so the runner is destroyed first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>

#include "core/job_runner.hpp"
#include "job_fixture.hpp"
#include "testing/testing.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using zorv::testing::run_until_cancelled;
using zorv::testing::wait_until;

TEST(JobRunner, AJobHoldsItsFlagUntilItsOutcomeIsStored) {
    BusyFlags busy;
    JobRunner runner(busy);
    // Keeps the job inside its body, so the checks between start and count_down cannot race with
    // its end.
    std::latch release(1);
    bool flag_set_while_storing = false;
    int stored = 0;
    const auto started = runner.start(Starter::start_check, [&](Job& job) {
        release.wait();
        job.finish([&](BusyFlags::Held& held) {
            // Reads the flag through the view that finish hands in, at the moment the outcome is
            // stored. False here would mean another job could start before this result was there.
            flag_set_while_storing = held.is_set(BusyFlag::repair);
            stored = 1;
        });
    });
    ASSERT_TRUE(started);
    EXPECT_TRUE(busy.is_set(BusyFlag::repair));
    // A different starter is refused too: the repair flag that start_check set also blocks
    // start_repair.
    EXPECT_EQ(runner.start(Starter::start_repair, [](Job&) {}).error(), app_error("repair.failure.busy"));
    release.count_down();
    ASSERT_TRUE(wait_until([&] { return !runner.is_running(*started); }));
    EXPECT_TRUE(flag_set_while_storing) << "the flag goes in the same holding of the lock, after the outcome";
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(busy.is_set(BusyFlag::repair));
}

TEST(JobRunner, PrepareRunsWithTheFlagSetBeforeTheJobAndARefusalRunsNothing) {
    BusyFlags busy;
    JobRunner runner(busy);
    std::vector<std::string> order;
    std::mutex mutex;
    // The notes come from prepare and from the job body, which need not run on the same thread, so
    // the vector has a lock.
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    const auto started = runner.start(
        Starter::apply_directory, [&](Job&) { note("body"); },
        [&](BusyFlags::Held& held) { note(held.is_set(BusyFlag::directory) ? "prepare, flag set" : "prepare"); });
    ASSERT_TRUE(started);
    ASSERT_TRUE(wait_until([&] { return !runner.is_running(*started); }));
    EXPECT_EQ(order, (std::vector<std::string>{"prepare, flag set", "body"}));

    // The update flag blocks a directory job although it is a different flag. Both lambdas write
    // the same bool, so false rules out the body as well as prepare.
    busy.set(BusyFlag::update);
    bool ran = false;
    const auto refused = runner.start(Starter::apply_directory, [&](Job&) { ran = true; }, [&](BusyFlags::Held&) { ran = true; });
    EXPECT_EQ(refused.error(), app_error("directory.busy"));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(busy.is_set(BusyFlag::directory));
}

TEST(JobRunner, CancelReachesOnlyTheJobsItNames) {
    BusyFlags busy;
    JobRunner runner(busy);
    const auto check = runner.start(Starter::start_check, run_until_cancelled);
    const auto song = runner.start_unflagged(run_until_cancelled);
    const auto other = runner.start_unflagged(run_until_cancelled);
    ASSERT_TRUE(check && song && other);

    // None of the three jobs holds the directory flag. If this cancel reached the unflagged jobs,
    // the later check that other is still running would fail.
    runner.cancel(BusyFlag::directory);
    runner.cancel(BusyFlag::repair);
    ASSERT_TRUE(wait_until([&] { return !runner.is_running(*check); }));
    EXPECT_FALSE(busy.is_set(BusyFlag::repair));
    runner.cancel(*song);
    ASSERT_TRUE(wait_until([&] { return !runner.is_running(*song); }));
    EXPECT_TRUE(runner.is_running(*other));
    EXPECT_EQ(runner.running_count(), 1u);
    runner.cancel_all();
    ASSERT_TRUE(wait_until([&] { return runner.running_count() == 0; }));
}

TEST(JobRunner, AJobThatThrowsStillClearsItsFlag) {
    BusyFlags busy;
    JobRunner runner(busy);
    ::testing::internal::CaptureStderr();
    const auto first = runner.start(Starter::start_update, [](Job&) { throw std::runtime_error("broken"); });
    // An int is not a std::exception, so this covers a throw that a handler for std::exception
    // alone would let escape and end the process.
    const auto second = runner.start_unflagged([](Job&) { throw 7; });
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(wait_until([&] { return runner.running_count() == 0; }));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("broken"), std::string::npos) << errors;
    EXPECT_FALSE(busy.is_set(BusyFlag::update));
    // This start succeeds only if the throwing job gave the update flag back.
    EXPECT_TRUE(runner.start(Starter::start_update, [](Job&) {}));
}

TEST(JobRunner, StopCancelsWaitsForEveryJobAndRefusesNewOnes) {
    BusyFlags busy;
    JobRunner runner(busy);
    std::atomic<int> ended = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runner.start_unflagged([&](Job& job) {
            run_until_cancelled(job);
            std::this_thread::sleep_for(20ms);  // work after the cancel is still waited for
            ++ended;
        }));
    }
    ASSERT_TRUE(runner.start(Starter::start_check, [&](Job& job) {
        run_until_cancelled(job);
        // A job may try to start another on its way out; the runner takes none once it stops.
        EXPECT_FALSE(runner.start_unflagged([](Job&) {}));
        ++ended;
    }));
    runner.stop();
    // Three unflagged jobs and one check make 4. A stop that returned during the 20 ms sleeps
    // would give a lower count.
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(runner.running_count(), 0u);
    EXPECT_FALSE(busy.is_set(BusyFlag::repair));
    const auto refused = runner.start(Starter::start_check, [](Job&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "unknown");
    EXPECT_FALSE(busy.is_set(BusyFlag::repair)) << "a refused start leaves no flag behind";
}

// A job holding the last reference to what owns the runner ends that owner on its own thread.
TEST(JobRunner, AJobMayOutliveEveryOtherOwnerOfItsRunner) {
    // Members are destroyed in reverse order, so jobs goes first, while the flags it refers to
    // still exist.
    struct Owner {
        BusyFlags busy;
        JobRunner jobs{busy};
    };
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> watched = owner;
    std::latch release(1);
    // The lambda copies the shared_ptr, so the job itself keeps the Owner, and with it the runner,
    // alive after the reset below.
    ASSERT_TRUE(owner->jobs.start(Starter::start_check, [owner, &release](Job&) { release.wait(); }));
    owner.reset();
    release.count_down();
    EXPECT_TRUE(wait_until([&] { return watched.expired(); }));
}

}  // namespace
}  // namespace zorv
