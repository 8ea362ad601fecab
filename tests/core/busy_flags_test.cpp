#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/busy_flags.hpp"

namespace zorv {
namespace {

using enum BusyFlag;

constexpr BusyFlag all_flags[] = {launching, preparing, session, repair, directory, login, update, closedDuringSession};

struct Group {
    std::vector<BusyFlag> flags;
    const char* refusal;
};

struct StarterRow {
    const char* name;
    Starter starter;
    std::vector<Group> groups;  // tested in this order
    std::optional<BusyFlag> sets;
};

const std::vector<BusyFlag> check_flags = {launching, preparing, repair, directory, login, update};

const StarterRow starter_rows[] = {
    {"start_launch",
     Starter::start_launch,
     {{{login}, "launch.loginInProgress"},
      {{launching, preparing, session}, "launch.alreadyRunning"},
      {{directory}, "launch.directoryChanging"},
      {{repair}, "launch.repairInProgress"},
      {{update}, "launch.updating"}},
     launching},
    {"prepare_game", Starter::prepare_game, {{{launching, preparing, session, repair, directory, update}, "busy"}}, preparing},
    {"start_check", Starter::start_check, {{check_flags, "repair.failure.busy"}}, repair},
    {"start_repair",
     Starter::start_repair,
     {{{session}, "repair.failure.gameRunning"}, {check_flags, "repair.failure.busy"}},
     repair},
    {"apply_directory",
     Starter::apply_directory,
     {{{launching, preparing, session, repair, directory, update}, "directory.busy"}},
     directory},
    {"begin_login",
     Starter::begin_login,
     {{{launching, repair, update}, "login.gamePreparing"}, {{login}, "login.inProgress"}},
     login},
    {"start_update",
     Starter::start_update,
     {{{launching, preparing, session, repair, directory, login, update}, "busy"}},
     update},
    {"set_game_channel",
     Starter::set_game_channel,
     {{{launching, session, repair, directory, update}, "repair.failure.busy"}},
     std::nullopt},
    {"set_launcher_channel",
     Starter::set_launcher_channel,
     {{{launching, repair, directory, login, update}, "repair.failure.busy"}},
     std::nullopt},
    {"account commands", Starter::account_change, {{{launching, repair, login, update}, "repair.failure.busy"}},
     std::nullopt},
    {"ensure_game_not_running", Starter::ensure_game_not_running, {{{launching, session}, "launch.alreadyRunning"}},
     std::nullopt},
    {"ensure_directory_idle", Starter::ensure_directory_idle, {{{directory}, "directory.busy"}}, std::nullopt},
};

std::vector<BusyFlag> flags_set(BusyFlags& busy) {
    std::vector<BusyFlag> out;
    for (BusyFlag flag : all_flags)
        if (busy.is_set(flag)) out.push_back(flag);
    return out;
}

bool contains(const std::vector<BusyFlag>& flags, BusyFlag flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Each flag of a group refuses with that group's key, even when every flag of the later groups is
// set too; a refusal changes nothing; flags outside the tests never block, and a start sets only
// the starter's own flag.
TEST(BusyFlags, EveryStarterRefusesWithItsOwnKeyInOrder) {
    for (const StarterRow& row : starter_rows) {
        SCOPED_TRACE(row.name);
        std::vector<BusyFlag> tested;
        for (const Group& group : row.groups) tested.insert(tested.end(), group.flags.begin(), group.flags.end());

        for (std::size_t g = 0; g < row.groups.size(); ++g) {
            for (BusyFlag flag : row.groups[g].flags) {
                SCOPED_TRACE(static_cast<int>(flag));
                BusyFlags busy;
                busy.set(flag);
                for (std::size_t later = g + 1; later < row.groups.size(); ++later)
                    for (BusyFlag other : row.groups[later].flags) busy.set(other);
                const auto before = flags_set(busy);
                EXPECT_EQ(busy.start(row.starter), fail(app_error(row.groups[g].refusal)));
                EXPECT_EQ(busy.test(row.starter), fail(app_error(row.groups[g].refusal)));
                EXPECT_EQ(flags_set(busy), before);
            }
        }

        BusyFlags busy;
        std::vector<BusyFlag> untested;
        for (BusyFlag flag : all_flags)
            if (!contains(tested, flag)) {
                busy.set(flag);
                untested.push_back(flag);
            }
        EXPECT_TRUE(busy.start(row.starter).has_value());
        std::vector<BusyFlag> expected = untested;
        if (row.sets && !contains(expected, *row.sets)) expected.push_back(*row.sets);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(flags_set(busy), expected);
    }
}

TEST(BusyFlags, OnlyOneOfRacingStartersWins) {
    BusyFlags busy;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < 1000; ++round)
                if (busy.start(Starter::start_launch)) ++started;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(started, 1);
    busy.clear(launching);
    EXPECT_TRUE(busy.start(Starter::prepare_game).has_value());
}

TEST(BusyFlags, HeldLockTestsAndStartsInOneHolding) {
    BusyFlags busy;
    auto held = busy.hold();
    EXPECT_TRUE(held.test(Starter::set_game_channel).has_value());
    EXPECT_TRUE(held.start(Starter::begin_login).has_value());
    EXPECT_TRUE(held.is_set(login));
    EXPECT_EQ(held.test(Starter::set_launcher_channel), fail(app_error("repair.failure.busy")));
    held.clear(login);
    EXPECT_FALSE(held.is_set(login));
}

}  // namespace
}  // namespace zorv
