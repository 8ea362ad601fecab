/*
 * Reads the account list from Account.json at start-up, changes it in memory and writes it back
 * whole. Bytes become a store through a strict parse in which one bad token rejects the entire
 * list; the result is then a read-only store whose saves are refused, so the damaged file
 * survives. The changing operations edit the list or the current name first and end in save(),
 * which protects the tokens and replaces the file atomically. The flags read_only and
 * storage_failure carry the outcome: the first blocks writing, the second tells the page that
 * storage failed.
 */
#include <algorithm>
#include <cstdint>

#include "accounts/accounts.hpp"
#include "accounts/keyring.hpp"
#include "accounts/tokens.hpp"
#include "base/try.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "text/json_reader.hpp"

namespace zorv::accounts {
namespace {

using json = nlohmann::json;

// Far above any real account list; a larger file is treated as damaged (and so never overwritten).
constexpr std::uint64_t max_account_file_bytes = 16 << 20;
// The file holds every account's tokens: the owner alone may read it.
constexpr unsigned account_file_mode = 0600;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds A to Z alone, so the answer does not depend on the locale. The lengths must match too.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string without_dashes(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != '-') out += c;
    return out;
}

// A member of another type counts as missing: a numeric "Name" gives the fallback.
std::string string_member(const json& object, const char* key, const char* fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

// Accepts the word in any ASCII case or the integer 1 for a Microsoft account. A missing member,
// the number 2 or some other word gives an offline one.
AccountKind kind_member(const json& object) {
    const auto found = object.find("Account Type");
    if (found == object.end()) return AccountKind::offline;
    if (found->is_string() && equals_ignoring_ascii_case(found->get_ref<const std::string&>(), "microsoft"))
        return AccountKind::microsoft;
    if (text::is_json_i64(*found) && found->get<std::int64_t>() == 1) return AccountKind::microsoft;
    return AccountKind::offline;
}

// The empty list must not reach the disk, so read_only comes with it: save() then refuses for the
// rest of the store's life.
ReadAccounts failure_mode() {
    ReadAccounts out;
    out.store.read_only = true;
    out.store.storage_failure = true;
    return out;
}

// One stored token: its plain text, and whether it was kept unprotected on disk.
struct ReadToken {
    std::string plain;
    bool was_plain = false;
};

// "0" stands for no token, and is also what a missing or non-string member gives. It does not
// count as plain text, so a file of offline accounts is not rewritten at start-up for its sake.
Result<ReadToken> read_token(const json& element, const char* key) {
    const std::string stored = element.is_object() ? string_member(element, key, "0") : std::string("0");
    auto plain = ZORV_TRY(unprotect_token(stored));
    const bool was_plain = !is_protected_token(stored) && plain != "0";
    return ReadToken{std::move(plain), was_plain};
}

// An empty token or the "0" placeholder holds nothing to protect, so a store of offline accounts
// alone never has to wait for the keyring.
bool needs_key(const std::string& token) { return !token.empty() && token != "0"; }

}  // namespace

bool is_offline_name(std::string_view name) {
    if (name.size() < 3 || name.size() > 16) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The name is compared for both kinds, so signing in as "Steve" also matches an offline "steve".
// The id catches a Microsoft account whose name has changed; the caller strips the dashes from its
// side, this method from the stored one.
bool Account::matches_sign_in(std::string_view sign_in_name, std::string_view id_without_dashes) const {
    if (equals_ignoring_ascii_case(name, sign_in_name)) return true;
    return kind == AccountKind::microsoft && equals_ignoring_ascii_case(without_dashes(uuid), id_without_dashes);
}

Status AccountStore::put_signed_in(const SignIn& sign_in) {
    const std::string id = without_dashes(sign_in.profile_id);
    // Drops all matches before adding the new entry, so one sign-in can replace several accounts:
    // the offline one of that name and the Microsoft one with that id. The new entry goes to the
    // end of the list.
    std::erase_if(accounts, [&](const Account& account) { return account.matches_sign_in(sign_in.name, id); });
    accounts.push_back(Account{sign_in.name, sign_in.profile_id, sign_in.refresh_token, sign_in.access_token,
                               AccountKind::microsoft, AccountState::online});
    current_name = sign_in.name;
    return save();
}

Status AccountStore::add_offline(std::string_view name) {
    if (!is_offline_name(name)) return fail(app_error("login.invalidName"));
    const bool known = std::ranges::any_of(accounts, [&](const Account& account) { return account.name == name; });
    // An exact name already in the list, of either kind, is not added again; it just becomes
    // current. "Steve" and "steve" are two different names here.
    if (!known)
        accounts.push_back(Account{std::string(name), "0", "0", "0", AccountKind::offline, AccountState::signedOut});
    current_name = std::string(name);
    return save();
}

Status AccountStore::select(std::string_view name) {
    const bool known = std::ranges::any_of(accounts, [&](const Account& account) { return account.name == name; });
    if (!known) return fail(app_error("account.notFound"));
    current_name = std::string(name);
    return save();
}

Status AccountStore::remove(std::string_view name) {
    std::erase_if(accounts, [&](const Account& account) { return account.name == name; });
    // When the current account goes, the first one left takes over: removing B from A, B, C makes
    // A current. An unknown name erases nothing and the list is still saved.
    if (current_name == name) {
        if (accounts.empty()) {
            current_name.reset();
        } else {
            current_name = accounts.front().name;
        }
    }
    return save();
}

// Checks the place on disk first, then read_only, then protects the tokens, and writes last, so a
// refusal at one of the earlier steps leaves the file untouched. The change already made in memory
// is not undone on failure.
Status AccountStore::save() {
    // What is there now decides, not what start-up read: a file put in its place since that can't
    // be read (a FIFO, a folder, a link to nothing) or is another user's is never written over. It
    // is also what a store read-only since start-up names, when it is what the player can set right.
    if (auto replaceable = fs::check_replaceable(fs::read_store_file(account_file_path(), max_account_file_bytes));
        !replaceable) {
        storage_failure = true;
        if (auto refused = fs::store_refusal(account_file_path(), replaceable.error())) return fail(std::move(*refused));
        if (read_only) return fail(app_error("account.storageFailure"));
        return fail(app_error_from_io("account.storageFailure", replaceable.error()));
    }
    if (read_only) return fail(app_error("account.storageFailure"));
    json list = json::array();
    for (const Account& account : accounts) {
        // Protecting may fail for a single token. The whole save then stops, as a file with that
        // account left out or its token in plain text would be worse than the old one.
        auto refresh = protect_token(account.refresh_token);
        if (!refresh) {
            storage_failure = true;
            return fail(std::move(refresh.error()));
        }
        auto access = protect_token(account.access_token);
        if (!access) {
            storage_failure = true;
            return fail(std::move(access.error()));
        }
        // json objects keep their keys sorted by byte, which is the file's member order.
        json entry = json::object();
        entry["Name"] = account.name;
        entry["UUID"] = account.uuid;
        entry["Refresh Token"] = std::move(*refresh);
        entry["Access Token"] = std::move(*access);
        entry["Account Type"] = kind_json(account.kind);
        list.push_back(std::move(entry));
    }
    json root = json::object();
    root["Accounts"] = std::move(list);
    root["Current Account"] = current_name ? json(*current_name) : json(nullptr);
    // The replace handler turns invalid UTF-8 into U+FFFD; the library's default would throw here.
    const std::string text = root.dump(-1, ' ', false, json::error_handler_t::replace);
    if (auto written = fs::write_file_atomic(account_file_path(), text, account_file_mode); !written) {
        storage_failure = true;
        return fail(fs::store_error("account.storageFailure", account_file_path(), written.error()));
    }
    // A successful write is what clears an earlier failure, so the page's warning goes away once a
    // later save gets through.
    storage_failure = false;
    return {};
}

// Takes the store's lock itself and returns copies, so the answer stays valid after the lock is
// gone. With duplicate names the first entry wins.
std::optional<std::pair<std::string, std::string>> AccountStore::identity_by_name(
    Core& core, const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const auto store = core.accounts.lock();
    for (const Account& account : store->accounts)
        if (account.name == *name) return std::pair{account.name, account.uuid};
    return std::nullopt;
}

ReadAccounts read_account_store(std::string_view bytes) {
    if (bytes.empty()) return {};
    const auto parsed = text::parse_json_strict(bytes);
    if (!parsed || !parsed->is_object()) return failure_mode();
    const json& root = *parsed;
    const auto list = root.find("Accounts");
    if (list == root.end() || !list->is_array()) return failure_mode();

    ReadAccounts out;
    for (const json& element : *list) {
        auto refresh = read_token(element, "Refresh Token");
        // One unreadable token discards the entries already read too. Keeping the rest would let
        // the next save erase this account.
        if (!refresh) return failure_mode();
        auto access = read_token(element, "Access Token");
        if (!access) return failure_mode();
        out.has_plain_tokens = out.has_plain_tokens || refresh->was_plain || access->was_plain;

        Account account;
        account.refresh_token = std::move(refresh->plain);
        account.access_token = std::move(access->plain);
        if (element.is_object()) {
            account.kind = kind_member(element);
            account.name = string_member(element, "Name", "null");
            account.uuid = string_member(element, "UUID", "null");
        } else {
            account.name = "null";
            account.uuid = "null";
        }
        out.store.accounts.push_back(std::move(account));
    }
    const auto current = root.find("Current Account");
    // "null" is the text a nameless entry gets above, so it is read as no current account.
    if (current != root.end() && current->is_string() && current->get_ref<const std::string&>() != "null")
        out.store.current_name = current->get<std::string>();
    return out;
}

AccountStore load_account_store() {
    // Only a file that is not there may start an empty list; one that is there but could not be
    // read (a folder, a link loop or to a drive not mounted, no permission) must never be replaced
    // by the first save.
    const auto bytes = fs::read_file_if_present(account_file_path(), max_account_file_bytes);
    if (!bytes) return failure_mode().store;
    if (!*bytes) return {};
    // The outer result is the read's success, the inner optional whether the file was there; both
    // have been tested by now.
    ReadAccounts read = read_account_store(**bytes);
    // Tokens found in plain text are written back through protect_token once.
    if (read.has_plain_tokens) (void)read.store.save();
    return std::move(read.store);
}

std::filesystem::path account_file_path() { return config::config_dir() / "Account.json"; }

// Once the answer is settled, protecting tokens needs no new question, whatever the store holds.
bool save_may_ask_keyring(const AccountStore& store) {
    if (keyring_key_settled()) return false;
    return std::ranges::any_of(store.accounts, [](const Account& account) {
        return needs_key(account.refresh_token) || needs_key(account.access_token);
    });
}

// The key is dropped here on purpose: the call is made for the answer that keyring_key() keeps for
// the process.
void settle_account_key() { (void)keyring_key(); }

}  // namespace zorv::accounts
