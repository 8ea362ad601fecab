#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"

namespace zorv::accounts {

enum class AccountKind { microsoft, offline };
enum class AccountState { signedOut, verifying, online, failed };

[[nodiscard]] std::string_view kind_json(AccountKind kind);     // "MICROSOFT", "OFFLINE"
[[nodiscard]] std::string_view state_json(AccountState state);  // "signedOut", ...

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
    [[nodiscard]] const Account* current() const;
    [[nodiscard]] Account* current();

    // Rewrites Account.json whole (compact, tokens protected). Refused with
    // "account.storageFailure" while read-only; a failed write sets storage_failure, a good one
    // clears it.
    [[nodiscard]] Status save();
};

// The store and whether any token was read in plain text (so the file should be rewritten).
struct ReadAccounts {
    AccountStore store;
    bool has_plain_tokens = false;
};

// Account.json's bytes as start-up reads them; damage gives the empty store in failure mode.
[[nodiscard]] ReadAccounts read_account_store(std::string_view bytes);

// Start-up: reads account_file_path (missing or empty: an empty, usable store) and rewrites the
// file once when it held plain tokens; that save's outcome is kept only in the store's flags.
[[nodiscard]] AccountStore load_account_store();

[[nodiscard]] std::filesystem::path account_file_path();

// True for the stored, protected forms "dpapi:v1:", "secret-service:v2:" and "keyfile:v1:".
[[nodiscard]] bool is_protected_token(std::string_view text);

// The plain token of a stored token text. Unprefixed text is a plain token and comes back as it is
// ("" reads as "0"); a protected or unknown-version text that cannot be opened gives
// "account.storageFailure".
[[nodiscard]] Result<std::string> unprotect_token(std::string_view text);

// The stored form of a plain token; "" and "0" are stored as "0".
[[nodiscard]] Result<std::string> protect_token(std::string_view token);

struct AccountView {
    std::string name;
    AccountKind type;
    AccountState state;
    std::optional<std::string> skin;  // data URLs of the cached pictures
    std::optional<std::string> head;
};

// What the page sees of the store: the reply of every account command and the "accounts" of "boot".
struct AccountsView {
    std::optional<std::string> current;
    std::vector<AccountView> accounts;
    bool storageFailure = false;

    // Takes the store with its lock held by the caller, nothing else locked; reads the pictures.
    [[nodiscard]] static AccountsView build(const AccountStore& store);
    [[nodiscard]] nlohmann::ordered_json to_json() const;
};

}  // namespace zorv::accounts
