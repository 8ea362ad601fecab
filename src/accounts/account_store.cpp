#include <cstdint>

#include "accounts/accounts.hpp"
#include "base/try.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "text/json_reader.hpp"

namespace zorv::accounts {
namespace {

using json = nlohmann::json;

// Far above any real account list; a larger file is treated as damaged (and so never overwritten).
constexpr std::uint64_t max_account_file_bytes = 16 << 20;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string string_member(const json& object, const char* key, const char* fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

AccountKind kind_member(const json& object) {
    const auto found = object.find("Account Type");
    if (found == object.end()) return AccountKind::offline;
    if (found->is_string() && equals_ignoring_ascii_case(found->get_ref<const std::string&>(), "microsoft"))
        return AccountKind::microsoft;
    if (text::is_json_i64(*found) && found->get<std::int64_t>() == 1) return AccountKind::microsoft;
    return AccountKind::offline;
}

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

Result<ReadToken> read_token(const json& element, const char* key) {
    const std::string stored = element.is_object() ? string_member(element, key, "0") : std::string("0");
    auto plain = ZORV_TRY(unprotect_token(stored));
    const bool was_plain = !is_protected_token(stored) && plain != "0";
    return ReadToken{std::move(plain), was_plain};
}

}  // namespace

Status save_account_store(AccountStore& store) {
    if (store.read_only) return fail(app_error("account.storageFailure"));
    json list = json::array();
    for (const Account& account : store.accounts) {
        auto refresh = protect_token(account.refresh_token);
        if (!refresh) {
            store.storage_failure = true;
            return fail(std::move(refresh.error()));
        }
        auto access = protect_token(account.access_token);
        if (!access) {
            store.storage_failure = true;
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
    root["Current Account"] = store.current_name ? json(*store.current_name) : json(nullptr);
    const std::string text = root.dump(-1, ' ', false, json::error_handler_t::replace);
    if (auto written = fs::write_file_atomic(account_file_path(), text); !written) {
        store.storage_failure = true;
        return fail(app_error_from_io("account.storageFailure", written.error()));
    }
    store.storage_failure = false;
    return {};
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
    if (current != root.end() && current->is_string() && current->get_ref<const std::string&>() != "null")
        out.store.current_name = current->get<std::string>();
    return out;
}

AccountStore load_account_store() {
    const auto bytes = fs::read_file_limited(account_file_path(), max_account_file_bytes);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) return failure_mode().store;
        return {};
    }
    ReadAccounts read = read_account_store(*bytes);
    // Tokens found in plain text are written back through protect_token once.
    if (read.has_plain_tokens) (void)save_account_store(read.store);
    return std::move(read.store);
}

std::filesystem::path account_file_path() { return config::config_dir() / "Account.json"; }

}  // namespace zorv::accounts
