/*
 * Builds the shared state from a configuration and an account store, and answers two questions
 * about it through its members' own locks.
 */
#include "core/core.hpp"

#include "config/roots.hpp"

namespace zorv {

Core::Core(config::Config config_record, accounts::AccountStore account_store)
    : config(std::move(config_record)), accounts(std::move(account_store)) {}

std::filesystem::path game_root(Core& core) {
    const auto config = core.config.lock();
    return config::game_root_for(*config);
}

Status ensure_game_not_running(Core& core) { return core.busy.test(Starter::ensure_game_not_running); }

}  // namespace zorv
