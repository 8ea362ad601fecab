#pragma once

// The account store as Core holds it; reading and writing Account.json, token protection and the
// page's view of the store live in accounts/.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorv::accounts {

enum class AccountKind { microsoft, offline };
enum class AccountState { signedOut, verifying, online, failed };

// Tokens are plain text in memory only; "0" stands for a missing token.
struct Account {
    std::string name;
    std::string uuid;
    std::string refresh_token = "0";
    std::string access_token = "0";
    AccountKind kind = AccountKind::offline;
    AccountState state = AccountState::signedOut;
    bool operator==(const Account&) const = default;
};

// Lives in Core behind its own lock; every operation expects the caller to hold it.
struct AccountStore {
    std::vector<Account> accounts;
    std::optional<std::string> current_name;
    // Set when Account.json existed but could not be understood: the file is kept as it is for
    // the rest of the run, so every save is refused.
    bool read_only = false;
    bool storage_failure = false;

    // The first account named exactly as the current name, or none. Valid while the lock is held.
    [[nodiscard]] const Account* current() const {
        if (!current_name) return nullptr;
        for (const Account& account : accounts)
            if (account.name == *current_name) return &account;
        return nullptr;
    }
    [[nodiscard]] Account* current() { return const_cast<Account*>(std::as_const(*this).current()); }
};

}  // namespace zorv::accounts
