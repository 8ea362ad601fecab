#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/error.hpp"

namespace zorv {

// The launcher-wide task flags, in their fixed order. All but closedDuringSession mark running jobs.
enum class BusyFlag : std::uint8_t {
    launching,
    preparing,
    session,
    repair,
    directory,
    login,
    update,
    closedDuringSession,
};

// Everything that tests the flags before it starts (or, for the last three groups, before it
// changes something). Each has a fixed list of tests, made in order with their own refusal key.
enum class Starter : std::uint8_t {
    start_launch,
    prepare_game,
    start_check,
    start_repair,
    apply_directory,
    begin_login,
    start_update,
    set_game_channel,
    set_launcher_channel,
    account_change,  // "add_offline_account", "switch_account", "remove_account"
    ensure_game_not_running,
    ensure_directory_idle,
};

class BusyFlags {
public:
    // The flags' lock, held by commands that keep it across their whole body (the channel and
    // account commands) and by callers that test and then decide.
    class Held {
    public:
        [[nodiscard]] bool is_set(BusyFlag flag) const;
        // The starter's tests in order; the first that finds a flag set gives its refusal key.
        [[nodiscard]] Status test(Starter starter) const;
        // test, then set the starter's own flag (if it has one) in the same holding of the lock.
        [[nodiscard]] Status start(Starter starter);
        void set(BusyFlag flag);
        void clear(BusyFlag flag);

    private:
        friend class BusyFlags;
        explicit Held(BusyFlags& flags) : lock_(flags.mutex_), flags_(&flags) {}
        std::unique_lock<std::mutex> lock_;
        BusyFlags* flags_;
    };

    [[nodiscard]] Held hold() { return Held(*this); }

    // The flag a starter sets when its tests pass; none for those that only test.
    [[nodiscard]] static std::optional<BusyFlag> own_flag(Starter starter);

    [[nodiscard]] Status start(Starter starter) { return hold().start(starter); }
    [[nodiscard]] Status test(Starter starter) { return hold().test(starter); }
    [[nodiscard]] bool is_set(BusyFlag flag) { return hold().is_set(flag); }
    void set(BusyFlag flag) { hold().set(flag); }
    // Jobs clear their flag when they end, whatever the outcome.
    void clear(BusyFlag flag) { hold().clear(flag); }

private:
    std::mutex mutex_;
    std::uint8_t bits_ = 0;
};

}  // namespace zorv
