#pragma once

// The account store as Core holds it. Its operations are defined in accounts/ (Account.json,
// token protection, the view), which whoever calls them links.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::accounts {

enum class AccountKind { microsoft, offline };
enum class AccountState { signedOut, verifying, online, failed };

// A completed Microsoft sign-in: the Minecraft profile and the tokens that go with it.
struct SignIn {
    std::string name;        // the profile name
    std::string profile_id;  // as the profile answer gave it
    std::string refresh_token;  // Microsoft's
    std::string access_token;   // Minecraft's
    std::optional<std::string> skin_url;  // the active skin's address, when the profile has one
};

// Tokens are plain text in memory only; "0" stands for a missing token.
struct Account {
    std::string name;
    std::string uuid;
    std::string refresh_token = "0";
    std::string access_token = "0";
    AccountKind kind = AccountKind::offline;
    AccountState state = AccountState::signedOut;
    bool operator==(const Account&) const = default;

    // Whether a sign-in of this profile replaces the account: the same name ignoring ASCII case,
    // or a Microsoft account whose UUID without dashes is the id (given without dashes) ignoring
    // ASCII case.
    [[nodiscard]] bool matches_sign_in(std::string_view name, std::string_view id_without_dashes) const;
};

// Lives in Core behind its own lock; every operation but identity_by_name expects the caller to
// hold it. The operations that change the store end with save() and give its outcome; a failed
// save keeps the change in memory.
struct AccountStore {
    std::vector<Account> accounts;
    std::optional<std::string> current_name;
    // Set when Account.json existed but could not be read or understood: the file is kept as it is
    // for the rest of the run, so every save is refused.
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

    // Replaces every account the sign-in matches with it, online, at the end of the list, current.
    [[nodiscard]] Status put_signed_in(const SignIn& sign_in);
    // Adds an offline account of that name (3 to 16 of A-Z, a-z, 0-9, "_"; else "login.invalidName"
    // and nothing changes) unless one of either kind has it, and makes it current.
    [[nodiscard]] Status add_offline(std::string_view name);
    // Makes the account of exactly that name current; "account.notFound" changes and saves nothing.
    [[nodiscard]] Status select(std::string_view name);
    // Removes every account of exactly that name; a removed current account passes to the first
    // one left. Saves even when nothing was removed.
    [[nodiscard]] Status remove(std::string_view name);
    // Rewrites Account.json whole with every token protected. "account.storageFailure" at once
    // while read-only; a failure sets storage_failure, a success clears it.
    [[nodiscard]] Status save();

    // Locks the store and copies the name and UUID of the first account of exactly that name.
    [[nodiscard]] static std::optional<std::pair<std::string, std::string>> identity_by_name(
        Core& core, const std::optional<std::string>& name);
};

}  // namespace zorv::accounts
