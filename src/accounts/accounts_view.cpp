/*
 * Turns the account store into what the page shows: names, kinds, states and cached pictures as
 * data URLs, then JSON. build() copies what it needs, so the view outlives the store's lock, and
 * to_json() works from that copy alone. A missing picture becomes null and does not fail the view.
 */
#include <cstdint>

#include "accounts/accounts.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "fs/files.hpp"
#include "skins/library.hpp"
#include "skins/skins.hpp"

namespace zorv::accounts {
namespace {

// Cached skins and heads are a few kilobytes; a huge file is not shown.
constexpr std::uint64_t max_picture_bytes = 4 << 20;

// No cache path and no readable file both end as no picture.
std::optional<std::string> picture(const std::optional<std::filesystem::path>& path) {
    return path ? png_file_data_url(*path) : std::nullopt;
}

}  // namespace

// AccountStore::save() writes this text as "Account Type" and kind_member() reads it back.
// Changing "MICROSOFT" would make saved Microsoft accounts load as offline.
std::string_view kind_json(AccountKind kind) { return kind == AccountKind::microsoft ? "MICROSOFT" : "OFFLINE"; }

std::string_view kind_text(AccountKind kind) { return kind == AccountKind::microsoft ? "Microsoft" : "Offline"; }

std::string_view state_json(AccountState state) {
    switch (state) {
        case AccountState::signedOut: return "signedOut";
        case AccountState::verifying: return "verifying";
        case AccountState::online: return "online";
        case AccountState::failed: return "failed";
    }
    // Reached by a value outside the enumeration. The switch has no default, so compilers can warn
    // when a new state is not handled.
    return "signedOut";
}

std::optional<std::string> png_file_data_url(const std::filesystem::path& path) {
    const auto bytes = fs::read_file_limited(path, max_picture_bytes);
    if (!bytes) return std::nullopt;
    return skins::png_data_url(*bytes);
}

AccountsView AccountsView::build(const AccountStore& store) {
    AccountsView view;
    if (const Account* current = store.current()) view.current = current->name;
    for (const Account& account : store.accounts) {
        // The two kinds keep their skins under different cache paths, while the head's path
        // depends on the name alone.
        const auto skin = account.kind == AccountKind::microsoft ? skins::profile_skin_cache_path(account.name)
                                                                  : skins::skin_cache_path(account.name);
        view.accounts.push_back(AccountView{account.name, account.kind, account.state, picture(skin),
                                            picture(skins::head_cache_path(account.name))});
    }
    view.storageFailure = store.storage_failure;
    return view;
}

nlohmann::ordered_json AccountsView::to_json() const {
    using json = nlohmann::ordered_json;
    // Absent values are sent as null, so the keys are present in each entry.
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

void emit_accounts_changed(Host& host, Core& core) {
    // The lock is held through the emission, so two callers cannot send their views in the
    // opposite order to the states they show.
    const auto store = core.accounts.lock();
    host.emit_event(Event::accounts_changed, AccountsView::build(*store).to_json());
}

}  // namespace zorv::accounts
