#include <cstdint>

#include "accounts/accounts.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "text/base64.hpp"

namespace zorv::accounts {
namespace {

// Cached skins and heads are a few kilobytes; a huge file is not shown.
constexpr std::uint64_t max_picture_bytes = 4 << 20;

// Account names come from the file and the profile service: only a plain file name may pick a
// cache file, never a path.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string> cached_picture(std::string_view folder, const std::string& name) {
    if (!is_plain_file_name(name)) return std::nullopt;
    const auto bytes = fs::read_file_limited(config::cache_dir() / folder / (name + ".png"), max_picture_bytes);
    if (!bytes) return std::nullopt;
    return "data:image/png;base64," + text::base64_encode(*bytes);
}

}  // namespace

std::string_view kind_json(AccountKind kind) { return kind == AccountKind::microsoft ? "MICROSOFT" : "OFFLINE"; }

std::string_view state_json(AccountState state) {
    switch (state) {
        case AccountState::signedOut: return "signedOut";
        case AccountState::verifying: return "verifying";
        case AccountState::online: return "online";
        case AccountState::failed: return "failed";
    }
    return "signedOut";
}

AccountsView AccountsView::build(const AccountStore& store) {
    AccountsView view;
    if (const Account* current = store.current()) view.current = current->name;
    for (const Account& account : store.accounts) {
        const std::string_view skin_folder = account.kind == AccountKind::microsoft ? "profile-skin" : "skin";
        view.accounts.push_back(AccountView{account.name, account.kind, account.state,
                                            cached_picture(skin_folder, account.name),
                                            cached_picture("head", account.name)});
    }
    view.storageFailure = store.storage_failure;
    return view;
}

nlohmann::ordered_json AccountsView::to_json() const {
    using json = nlohmann::ordered_json;
    const auto optional_text = [](const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); };
    json list = json::array();
    for (const AccountView& account : accounts) {
        json entry = json::object();
        entry["name"] = account.name;
        entry["type"] = kind_json(account.type);
        entry["state"] = state_json(account.state);
        entry["skin"] = optional_text(account.skin);
        entry["head"] = optional_text(account.head);
        list.push_back(std::move(entry));
    }
    json out = json::object();
    out["current"] = optional_text(current);
    out["accounts"] = std::move(list);
    out["storageFailure"] = storageFailure;
    return out;
}

}  // namespace zorv::accounts
