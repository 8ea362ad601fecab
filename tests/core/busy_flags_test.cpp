/*
 * Checks which actions may start while others are under way. The runner and the test share one
 * BusyFlags: a start through the runner is let in or refused by the flags, and a refusal has an
 * error code that tells the user what is in the way. The first test walks through pairs of
 * actions, the second shows that a finished job stops blocking, and the last two use the flags
 * directly, from racing threads and under a held lock. Jobs that run until cancelled have to be
 * stopped before the objects they use go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/busy_flags.hpp"
#include "core/job_runner.hpp"
#include "job_fixture.hpp"
#include "testing/testing.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using enum BusyFlag;
using zorv::testing::run_until_cancelled;
using zorv::testing::wait_until;

// What a second start gets while a job runs: the job is started through the runner and ends only
// when cancelled; a game session is a flag the launch leaves set.
TEST(BusyFlags, ASecondStartWhileAJobRunsGetsTheRunningJobsRefusal) {
    struct Case {
        const char* name;
        std::vector<Starter> running;  // started in this order, each as a job
        bool game_session = false;
        Starter second;
        const char* refusal;  // nullptr: the second start passes
    };
    // The code depends on both sides. While a check runs, a launch hears
    // "launch.repairInProgress", a sign-in "login.gamePreparing" and an update just "busy". The
    // relation is not symmetric either: a sign-in refuses a check, yet lets a game channel change
    // pass.
    const std::vector<Case> cases = {
        {"check, then a check", {Starter::start_check}, false, Starter::start_check, "repair.failure.busy"},
        {"check, then a repair", {Starter::start_check}, false, Starter::start_repair, "repair.failure.busy"},
        {"check, then a launch", {Starter::start_check}, false, Starter::start_launch, "launch.repairInProgress"},
        {"check, then a sign-in", {Starter::start_check}, false, Starter::begin_login, "login.gamePreparing"},
        {"check, then an update", {Starter::start_check}, false, Starter::start_update, "busy"},
        {"check, then a channel change", {Starter::start_check}, false, Starter::set_game_channel, "repair.failure.busy"},
        {"launch, then a launch", {Starter::start_launch}, false, Starter::start_launch, "launch.alreadyRunning"},
        {"launch, then a preparation", {Starter::start_launch}, false, Starter::prepare_game, "busy"},
        {"launch, then an account change", {Starter::start_launch}, false, Starter::account_change, "repair.failure.busy"},
        {"preparation, then a folder change", {Starter::prepare_game}, false, Starter::apply_directory, "directory.busy"},
        {"sign-in, then a launch", {Starter::begin_login}, false, Starter::start_launch, "launch.loginInProgress"},
        {"sign-in, then a sign-in", {Starter::begin_login}, false, Starter::begin_login, "login.inProgress"},
        {"sign-in, then a check", {Starter::begin_login}, false, Starter::start_check, "repair.failure.busy"},
        {"sign-in, then a game channel change", {Starter::begin_login}, false, Starter::set_game_channel, nullptr},
        {"folder change, then a launch", {Starter::apply_directory}, false, Starter::start_launch, "launch.directoryChanging"},
        {"folder change, then a song added", {Starter::apply_directory}, false, Starter::ensure_directory_idle, "directory.busy"},
        {"update, then a launch", {Starter::start_update}, false, Starter::start_launch, "launch.updating"},
        {"update, then a sign-in", {Starter::start_update}, false, Starter::begin_login, "login.gamePreparing"},
        // A sign-in is named before the running game.
        {"sign-in during a game, then a launch", {Starter::begin_login}, true, Starter::start_launch, "launch.loginInProgress"},
        {"a game, then a check", {}, true, Starter::start_check, nullptr},
        {"a game, then a repair", {}, true, Starter::start_repair, "repair.failure.gameRunning"},
        {"a game, then a sign-in", {}, true, Starter::begin_login, nullptr},
        {"a game, then a file change", {}, true, Starter::ensure_game_not_running, "launch.alreadyRunning"},
        // A folder change names the game that is starting or running, not a folder being moved.
        {"a game, then a folder change", {}, true, Starter::apply_directory, "launch.alreadyRunning"},
        {"launch, then a folder change", {Starter::start_launch}, false, Starter::apply_directory, "launch.alreadyRunning"},
        {"update, then a folder change", {Starter::start_update}, false, Starter::apply_directory, "directory.busy"},
        {"a game, then a launcher channel change", {}, true, Starter::set_launcher_channel, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags and runner are new for each case, so nothing set by one row can refuse the next.
        // The runner refers to the flags and is therefore declared after them.
        BusyFlags busy;
        JobRunner runner(busy);
        // Set before the jobs start, because the sign-in in the mixed row has to begin while a
        // game is already running.
        if (c.game_session) busy.set(BusyFlag::session);
        // These starts must pass; if one were refused, the second start would be tested against
        // the wrong state.
        for (Starter running : c.running) ASSERT_TRUE(runner.start(running, run_until_cancelled));
        // Atomic because the job may set it from another thread while the test reads it.
        std::atomic<bool> second_ran = false;
        const auto second = runner.start(c.second, [&](Job&) { second_ran = true; });
        if (c.refusal) {
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error(), app_error(c.refusal));
            // A refusal must also mean that the job's function was not called.
            EXPECT_FALSE(second_ran.load());
        } else {
            EXPECT_TRUE(second) << second.error().code;
        }
        // Ends the jobs here, since the second one writes to second_ran, which is destroyed before
        // the runner at the end of the pass.
        runner.stop();
    }
}

// Once the running job has ended, the start it refused passes.
TEST(BusyFlags, TheRefusedStartPassesOnceTheJobHasEnded) {
    BusyFlags busy;
    JobRunner runner(busy);
    const auto update = runner.start(Starter::start_update, run_until_cancelled);
    ASSERT_TRUE(update);
    // Asks whether a launch could start without starting it, so the flags stay as they are.
    EXPECT_EQ(busy.test(Starter::start_launch), fail(app_error("launch.updating")));
    runner.cancel(*update);
    // Cancelling only asks the job to end. The flag may still be set until the runner reports that
    // the job is over, so the test waits for that.
    ASSERT_TRUE(wait_until([&] { return !runner.is_running(*update); }));
    EXPECT_TRUE(busy.test(Starter::start_launch));
    EXPECT_TRUE(runner.start(Starter::start_launch, [](Job&) {}));
}

TEST(BusyFlags, OnlyOneOfRacingStartersWins) {
    BusyFlags busy;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // No thread clears the flag, so of the 8000 attempts exactly one may succeed. Were the
            // check and the setting two separate steps, two threads could both get through.
            for (int round = 0; round < 1000; ++round)
                if (busy.start(Starter::start_launch)) ++started;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(started, 1);
    // No job stands behind this start to clear the flag when it ends, so the test does it; a
    // preparation would be refused while a launch is marked.
    busy.clear(launching);
    EXPECT_TRUE(busy.start(Starter::prepare_game).has_value());
}

TEST(BusyFlags, HeldLockTestsAndStartsInOneHolding) {
    BusyFlags busy;
    // The calls below go through this one holding of the lock, so no other thread can change a
    // flag between a test and the start that relies on it.
    auto held = busy.hold();
    EXPECT_TRUE(held.test(Starter::set_game_channel).has_value());
    EXPECT_TRUE(held.start(Starter::begin_login).has_value());
    EXPECT_TRUE(held.is_set(login));
    // The launcher channel is refused once the sign-in has started, which shows that a test sees
    // flags set earlier in the same holding.
    EXPECT_EQ(held.test(Starter::set_launcher_channel), fail(app_error("repair.failure.busy")));
    held.clear(login);
    EXPECT_FALSE(held.is_set(login));
}

}  // namespace
}  // namespace zorv
