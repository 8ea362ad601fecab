/*
 * Builds the application state: reads the configuration, then the accounts, and moves both into
 * one shared Core whose other members start at their defaults.
 */
#include "app/core.hpp"

namespace zorv {

Core::Core(config::Config config_record, accounts::AccountStore account_store)
    : config(std::move(config_record)), accounts(std::move(account_store)) {}

std::shared_ptr<Core> Core::load() {
    config::Config config = config::load_config_file();
    accounts::AccountStore accounts = accounts::load_account_store();
    return std::make_shared<Core>(std::move(config), std::move(accounts));
}

}  // namespace zorv
