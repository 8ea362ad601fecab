#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/account_state.hpp"

namespace zorv::accounts {

[[nodiscard]] std::string_view kind_json(AccountKind kind);     // "MICROSOFT", "OFFLINE"
[[nodiscard]] std::string_view state_json(AccountState state);  // "signedOut", ...

// Rewrites Account.json whole (compact, tokens protected). Refused with "account.storageFailure"
// while the store is read-only; a failed write sets storage_failure, a good one clears it.
[[nodiscard]] Status save_account_store(AccountStore& store);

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
