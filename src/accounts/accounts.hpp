#pragma once

// The accounts: Account.json and its start-up reading, the page's view of the store and its event.
// The store's operations are members of AccountStore (core/account_state.hpp), defined here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/account_state.hpp"

namespace zorv {
struct Core;
class Host;
}  // namespace zorv

namespace zorv::accounts {

[[nodiscard]] std::string_view kind_json(AccountKind kind);     // "MICROSOFT", "OFFLINE"
[[nodiscard]] std::string_view kind_text(AccountKind kind);     // "Microsoft", "Offline", for people
[[nodiscard]] std::string_view state_json(AccountState state);  // "signedOut", ...

// An offline account's name: 3 to 16 characters, each an ASCII letter, digit or "_".
[[nodiscard]] bool is_offline_name(std::string_view name);

// The store and whether any token was read in plain text (so the file should be rewritten).
struct ReadAccounts {
    AccountStore store;
    bool has_plain_tokens = false;
};

// Account.json's bytes as start-up reads them; damage gives the empty store in failure mode.
[[nodiscard]] ReadAccounts read_account_store(std::string_view bytes);

// Start-up: reads account_file_path. A missing or empty file gives an empty, usable store; any
// other read failure, or damage, the empty store in failure mode with the file left as it is. A
// file that held plain tokens is rewritten once; that save's outcome shows only in the flags.
[[nodiscard]] AccountStore load_account_store();

[[nodiscard]] std::filesystem::path account_file_path();

// "data:image/png;base64," and the file's bytes, or none when it is absent or cannot be read.
[[nodiscard]] std::optional<std::string> png_file_data_url(const std::filesystem::path& path);

struct AccountView {
    std::string name;
    AccountKind type;
    AccountState state;
    std::optional<std::string> skin;  // data URLs of the cached pictures
    std::optional<std::string> head;
};

// What the page sees of the store: the reply of every account command, the "accounts" of "boot"
// and the payload of "accounts-changed".
struct AccountsView {
    std::optional<std::string> current;
    std::vector<AccountView> accounts;
    bool storageFailure = false;

    // Takes the store with its lock held by the caller, nothing else locked; reads the pictures.
    [[nodiscard]] static AccountsView build(const AccountStore& store);
    [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// Sends "accounts-changed" with the view, built and sent under the store's lock so it shows the
// store at one instant. A failed emission is ignored.
void emit_accounts_changed(Host& host, Core& core);

// Forgets the launcher update that a check found for the account before; a check still running
// drops its answer. Takes the update state's lock.
void discard_update_check(Core& core);

// Whether saving this store may have to ask the desktop's Secret Service for the account key
// first (it holds a token and nobody has asked yet this run). A caller that must not wait (the
// window's thread) runs its change elsewhere after settle_account_key().
[[nodiscard]] bool save_may_ask_keyring(const AccountStore& store);

// Asks the Secret Service now, when nobody has yet. Call with no lock held: the answer may take
// as long as a desktop prompt, and every later save only reads it.
void settle_account_key();

}  // namespace zorv::accounts
