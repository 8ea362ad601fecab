#pragma once

// What the page's account commands do, beside the sign-in: add an offline account, make another
// account current, remove one, and pick a skin picture for a new offline account. Each answers the
// whole view, so the page replaces its list with the reply.
//
// The three changes hold the busy flags for their whole run and refuse with "repair.failure.busy"
// while a launch, a check or repair, a sign-in or an update runs. Their saves may wait on the
// Secret Service when nobody has asked it yet this run (save_may_ask_keyring): callers on the
// window's thread run them elsewhere then.

#include "accounts/accounts.hpp"

namespace zorv::accounts {

// "login.invalidName" before anything else; with a skin picture, that picture is imported as the
// name's skin before the account is added (its failure adds nothing).
[[nodiscard]] Result<AccountsView> add_offline_account(Core& core, std::string_view name,
                                                       const std::optional<std::string>& skin_path);

// "account.notFound" for a name no account has exactly. A Microsoft account's renewal starts in
// the background (it shows as verifying in the view answered).
[[nodiscard]] Result<AccountsView> switch_account(Host& host, const std::shared_ptr<Core>& core,
                                                  std::string_view name);

// Removes the accounts of exactly that name and deletes that name's cached pictures.
[[nodiscard]] Result<AccountsView> remove_account(Core& core, std::string_view name);

struct PickedSkin {
    std::string path;  // the file's full path
    std::string name;  // its file name
};

// The desktop's file dialog with one "PNG" filter; none when the player chose nothing. A file
// that is not a local regular file of at most 1 MiB holding a skin picture is "login.invalidSkin".
// Waits for the player: only for the blocking pool. `title` is the dialog's window title.
[[nodiscard]] Result<std::optional<PickedSkin>> pick_skin(Host& host, const std::string& title);

}  // namespace zorv::accounts
