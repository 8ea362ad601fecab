/*
 * Decides which activities may start while others are under way. Each BusyFlag is one bit, and the
 * rules table gives each Starter the flags that refuse it, the error key for each refusal and the
 * flag it sets, if any. Held works on the bits of the BusyFlags it points to: start looks up the
 * rule, tests it and then sets the flag, which stays until clear removes it.
 */
#include "core/busy_flags.hpp"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace zorv {
namespace {

// A flag of value 3 gives 8. The mask has eight bits, so a flag of value 8 or more would be cut to
// 0 and never block anything.
constexpr std::uint8_t bit(BusyFlag flag) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(flag)); }

constexpr std::uint8_t flags(std::initializer_list<BusyFlag> list) {
    std::uint8_t mask = 0;
    for (BusyFlag flag : list) mask |= bit(flag);
    return mask;
}

// One set flag out of the mask is enough to refuse.
struct BusyTest {
    std::uint8_t flags = 0;
    std::string_view refusal;
};

struct StarterRule {
    Starter starter;
    std::array<BusyTest, 5> tests;  // in order; unused entries have no flags
    // When empty, start only tests and leaves no mark.
    std::optional<BusyFlag> sets;
};

using enum BusyFlag;

// Shared by check and repair. It contains `repair`, the flag both of them set, so neither starts
// while the other runs. `session` is left out, and start_repair tests it separately under its own
// key.
constexpr std::uint8_t check_set = flags({launching, preparing, repair, directory, login, update});

// Who tests what, in which order, with which key. The channel and account commands set nothing:
// they hold the lock across their body instead.
constexpr std::array<StarterRule, 12> rules = {{
    {Starter::start_launch,
     {{{flags({login}), "launch.loginInProgress"},
       {flags({launching, preparing, session}), "launch.alreadyRunning"},
       {flags({directory}), "launch.directoryChanging"},
       {flags({repair}), "launch.repairInProgress"},
       {flags({update}), "launch.updating"}}},
     launching},
    {Starter::prepare_game, {{{flags({launching, preparing, session, repair, directory, update}), "busy"}}}, preparing},
    // A running game does not block a check.
    {Starter::start_check, {{{check_set, "repair.failure.busy"}}}, repair},
    {Starter::start_repair,
     {{{flags({session}), "repair.failure.gameRunning"}, {check_set, "repair.failure.busy"}}},
     repair},
    // A starting or running game is named as such, not as a folder being moved.
    {Starter::apply_directory,
     {{{flags({launching, session}), "launch.alreadyRunning"},
       {flags({preparing, repair, directory, update}), "directory.busy"}}},
     directory},
    {Starter::begin_login,
     {{{flags({launching, repair, update}), "login.gamePreparing"}, {flags({login}), "login.inProgress"}}},
     login},
    {Starter::start_update,
     {{{flags({launching, preparing, session, repair, directory, login, update}), "busy"}}},
     update},
    {Starter::set_game_channel,
     {{{flags({launching, session, repair, directory, update}), "repair.failure.busy"}}},
     std::nullopt},
    {Starter::set_launcher_channel,
     {{{flags({launching, repair, directory, login, update}), "repair.failure.busy"}}},
     std::nullopt},
    {Starter::account_change, {{{flags({launching, repair, login, update}), "repair.failure.busy"}}}, std::nullopt},
    {Starter::ensure_game_not_running, {{{flags({launching, session}), "launch.alreadyRunning"}}}, std::nullopt},
    {Starter::ensure_directory_idle, {{{flags({directory}), "directory.busy"}}}, std::nullopt},
}};

// rule_of indexes the table by the Starter's value, so each row must stand at that position. A new
// Starter needs its row there and a larger array size.
constexpr bool rules_are_indexed_by_starter() {
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (static_cast<std::size_t>(rules[i].starter) != i) return false;
    return true;
}
static_assert(rules_are_indexed_by_starter());

const StarterRule& rule_of(Starter starter) { return rules[static_cast<std::size_t>(starter)]; }

}  // namespace

bool BusyFlags::Held::is_set(BusyFlag flag) const { return (flags_->bits_ & bit(flag)) != 0; }

// The first matching test gives the key, so row order is priority: with login and update both set,
// start_launch answers "launch.loginInProgress".
Status BusyFlags::Held::test(Starter starter) const {
    for (const BusyTest& test : rule_of(starter).tests) {
        // An unused entry has an empty mask, so it can never refuse and needs no special case.
        if ((flags_->bits_ & test.flags) != 0) return fail(app_error(test.refusal));
    }
    return {};
}

// A refusal returns before anything is set, so a caller that was refused has no flag to clear.
Status BusyFlags::Held::start(Starter starter) {
    if (auto refused = test(starter); !refused) return refused;
    if (const auto own = rule_of(starter).sets) set(*own);
    return {};
}

// Empty for starters that only test, such as the channel and account commands.
std::optional<BusyFlag> BusyFlags::own_flag(Starter starter) { return rule_of(starter).sets; }

void BusyFlags::Held::set(BusyFlag flag) { flags_->bits_ |= bit(flag); }

// The complement is computed as int, hence the cast back to eight bits: for bit 4 the mask is 251.
// Clearing a flag that is not set changes nothing.
void BusyFlags::Held::clear(BusyFlag flag) { flags_->bits_ &= static_cast<std::uint8_t>(~bit(flag)); }

}  // namespace zorv
