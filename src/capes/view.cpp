/*
 * Builds the capes an account can pick from and the key of the one it wears, out of the online
 * library, the official capes, the built-in table and the local selection file. capes_view is the
 * entry: it settles the account, then either answers from a kept view or runs refresh_capes_view
 * and stores the outcome. Items made here are keyed as kind:id, or as the bare keys follow and
 * none, and worn uses the same form, so the two are matched by plain comparison. The last view
 * sits in Core behind its lock, backed by a file for Microsoft accounts.
 */
#include "capes/view.hpp"

#include <array>
#include <utility>

#include "accounts/refresh.hpp"
#include "capes/game_file.hpp"
#include "capes/official.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "text/uuid.hpp"

namespace zorv::capes {

namespace {

constexpr std::string_view builtin_prefix = "zorv/cosmetics/cape/";

struct BuiltinCape {
    std::string_view path, title;
};
// The path is the middle of a key: "flag/japan" becomes
// "builtin:zorv/cosmetics/cape/flag/japan.png". The array size is spelled out, so it has to change
// together with the entries.
constexpr std::array<BuiltinCape, 16> builtin_capes = {{
    {"minecon/2011", "Minecon 2011"},
    {"minecon/2012", "Minecon 2012"},
    {"minecon/2013", "Minecon 2013"},
    {"minecon/2015", "Minecon 2015"},
    {"minecon/2016", "Minecon 2016"},
    {"flag/canada", "Canada"},
    {"flag/france", "France"},
    {"flag/germany", "Germany"},
    {"flag/india", "India"},
    {"flag/indonesia", "Indonesia"},
    {"flag/italy", "Italy"},
    {"flag/japan", "Japan"},
    {"flag/korean", "Korean"},
    {"flag/united-kingdom", "United Kingdom"},
    {"flag/united-states", "United States"},
    {"qelvo/miku", "Miku"},
}};

// A view file is a few kilobytes; a damaged huge one is not read whole.
constexpr std::uint64_t view_file_limit = 4u << 20;

Item builtin_item(std::string key, std::string name) {
    return Item{.key = std::move(key), .group = CapeGroup::builtin, .name = std::move(name), .version = "1",
                .has_image = true, .wearable = true};
}

// The result is empty both when no cape is active and when the active id is not among the listed
// capes; the "follow" item then has no image.
std::optional<std::string> active_official_hash(const OfficialCapes& official) {
    if (!official.active_cape_id) return std::nullopt;
    for (const OfficialCape& cape : official.capes)
        if (cape.id == *official.active_cape_id) return cape.texture_hash;
    return std::nullopt;
}

// The table goes in before the worn cape, because add_worn_builtin_item looks for duplicates among
// the items already there. Without the client jar no built-in cape is listed, not even a worn one.
void append_builtins(std::vector<Item>& items, bool jar_present, std::string_view worn) {
    if (!jar_present) return;
    for (Item& item : builtin_cape_items()) items.push_back(std::move(item));
    add_worn_builtin_item(items, worn);
}

// Works from the game's selection file alone, with no official capes to resolve it against (the
// null argument), and offers no "follow" item.
CapesView local_view(Core& core, const accounts::Account& account) {
    const auto value = read_cape_selection(game_root(core), account_cape_uuid(account));
    CapesView view{.mode = ViewMode::local, .worn = selection_to_key(value, nullptr)};
    view.items.push_back(special_cape_item("none", std::nullopt));
    append_builtins(view.items, client_jar_present(core), view.worn);
    return view;
}

// Keeps showing the last known capes and changes only the mode; the bare fallback list appears
// when neither memory nor disk has a view for this account.
CapesView unavailable_view(Core& core, const accounts::Account& account, bool jar_present) {
    if (auto cached = read_cached_capes_view(core, account)) {
        cached->mode = ViewMode::unavailable;
        return std::move(*cached);
    }
    return fallback_capes_view(jar_present, ViewMode::unavailable);
}

}  // namespace

Item special_cape_item(std::string_view key, std::optional<std::string> version) {
    // Whether there is an image depends on a version being given, not on its text: an empty string
    // still counts, while nullopt gives an empty version and no image.
    const bool has_image = version.has_value();
    return Item{.key = std::string(key), .group = CapeGroup::basic, .version = std::move(version).value_or(""),
                .has_image = has_image, .wearable = true};
}

std::vector<Item> official_cape_items(const OfficialCapes& official) {
    std::vector<Item> items;
    for (const OfficialCape& cape : official.capes)
        items.push_back(Item{.key = "official:" + cape.id, .group = CapeGroup::official, .name = cape.alias,
                             .version = cape.texture_hash, .has_image = true, .wearable = true});
    return items;
}

std::vector<Item> builtin_cape_items() {
    std::vector<Item> items;
    for (const auto& cape : builtin_capes)
        items.push_back(builtin_item("builtin:" + std::string(builtin_prefix) + std::string(cape.path) + ".png",
                                     std::string(cape.title)));
    return items;
}

std::optional<Item> parse_builtin_key(std::string_view path) {
    // The 4 is the length of ".png". The size has to exceed prefix plus suffix, so a path with
    // nothing between them is refused.
    if (!path.starts_with(builtin_prefix) || !path.ends_with(".png") || path.size() <= builtin_prefix.size() + 4)
        return std::nullopt;
    const std::string_view middle = path.substr(builtin_prefix.size(), path.size() - builtin_prefix.size() - 4);
    // Dots, backslashes, spaces and non-ASCII bytes are all refused here, so a key cannot carry a
    // ".." segment.
    for (const char c : middle)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == '_'))
            return std::nullopt;
    // The name is the last segment: "flag/canada" gives "canada", and a middle without a slash is
    // used whole. Keys from the table get their proper title instead, here "Canada".
    const auto slash = middle.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? middle : middle.substr(slash + 1);
    return builtin_item("builtin:" + std::string(path), std::string(name));
}

// Lets a worn built-in cape outside the table still appear in the list. Nothing is added for other
// kinds, for a key already listed or for a path that parse_builtin_key refuses; the 8 cut off is
// the length of "builtin:".
void add_worn_builtin_item(std::vector<Item>& items, std::string_view worn) {
    if (!worn.starts_with("builtin:")) return;
    for (const Item& item : items)
        if (item.key == worn) return;
    if (auto item = parse_builtin_key(worn.substr(8))) items.push_back(std::move(*item));
}

CapesView fallback_capes_view(bool jar_present, ViewMode mode) {
    CapesView view{.mode = mode};
    view.items.push_back(special_cape_item("follow", std::nullopt));
    view.items.push_back(special_cape_item("none", std::nullopt));
    append_builtins(view.items, jar_present, "");
    return view;
}

CapesView library_capes_view(const CapeLibrary& library, const OfficialCapes& official, bool jar_present) {
    CapesView view{.mode = ViewMode::library, .management = library.management};
    const std::string& kind = library.selection_kind;
    if (kind == "none") {
        view.worn = "none";
    } else if (kind == "custom" || kind == "granted") {
        // A "granted" selection with id "x" gives "granted:x". A selection without its id falls
        // back to "follow", here and for animated slots, whereas a built-in one without its id
        // falls back to "none".
        view.worn = library.selection_cape_id ? kind + ":" + *library.selection_cape_id : "follow";
    } else if (kind == "animated") {
        view.worn = library.selection_slot_id ? "animated:" + *library.selection_slot_id : "follow";
    } else if (kind == "official") {
        // The id named by the selection wins over the cape active on the official side, which is
        // used only when the selection names none.
        if (library.selection_cape_id) view.worn = "official:" + *library.selection_cape_id;
        else if (official.active_cape_id) view.worn = "official:" + *official.active_cape_id;
        else view.worn = "follow";
    } else if (kind == "builtin") {
        view.worn = library.selection_builtin_id ? "builtin:" + *library.selection_builtin_id : "none";
    } else {
        view.worn = "follow";
    }
    view.items.push_back(special_cape_item("follow", active_official_hash(official)));
    view.items.push_back(special_cape_item("none", std::nullopt));
    for (Item& item : official_cape_items(official)) view.items.push_back(std::move(item));
    for (const Item& item : library.items) view.items.push_back(item);
    append_builtins(view.items, jar_present, view.worn);
    return view;
}

std::optional<OfficialCapes> official_capes_for_view(const std::optional<OfficialCapes>& fetched,
                                                     const CapeLibrary& library) {
    if (fetched) return fetched;
    return library.official;
}

std::filesystem::path client_jar_path(Core& core) { return game_root(core) / "minecraft" / "ZorvClient_special.jar"; }

// The error_code overload does not throw, so a path that cannot be examined counts as an absent
// jar.
bool client_jar_present(Core& core) {
    std::error_code error;
    return std::filesystem::is_regular_file(client_jar_path(core), error);
}

// A Microsoft account whose uuid cannot be normalized is treated like an offline one: its id is
// then derived from the name. The result names both the view cache file and the entry read for
// local views.
std::string account_cape_uuid(const accounts::Account& account) {
    if (account.kind == accounts::AccountKind::microsoft)
        if (auto uuid = text::normalize_uuid(account.uuid)) return *uuid;
    return text::offline_uuid(account.name);
}

std::filesystem::path capes_view_cache_path(std::string_view uuid) {
    return config::cache_dir() / "cape" / ("view-" + std::string(uuid) + ".json");
}

void store_capes_view(Core& core, const accounts::Account& account, const CapesView& view) {
    {
        auto last = core.cape_view.lock();
        last->account = account.name;
        last->view = std::make_shared<const CapesView>(view);
    }
    // Only views built from a full online answer reach the disk. An "unavailable" view stays in
    // memory and so cannot overwrite the last good file.
    if ((view.mode != ViewMode::library && view.mode != ViewMode::unbound) || account.kind != accounts::AccountKind::microsoft)
        return;
    // The cache is only a cache, yet what sits in its place is not ours to lose either.
    const std::filesystem::path path = capes_view_cache_path(account_cape_uuid(account));
    fs::StoreFile file = fs::read_store_file(path, view_file_limit);
    // Text that reads well but does not parse as a view is marked damaged too, so that
    // replace_store_file treats it as such.
    if (file.usable() && !read_capes_view(file.text)) file.state = fs::StoreFile::State::damaged;
    // Nothing waits for the cache: a refusal goes to the log alone.
    if (auto written = fs::replace_store_file(path, file, serialize_capes_view(view)); !written)
        (void)fs::store_refusal(path, written.error());
}

std::optional<CapesView> read_cached_capes_view(Core& core, const accounts::Account& account) {
    {
        auto last = core.cape_view.lock();
        // The name check keeps one account from getting another's view. The caller receives a
        // copy, which it may alter, as unavailable_view does with the mode.
        if (last->view && last->account == account.name) return *last->view;
    }
    // An offline account's view is never cached on disk.
    if (account.kind != accounts::AccountKind::microsoft) return std::nullopt;
    const auto text = fs::read_file_limited(capes_view_cache_path(account_cape_uuid(account)), view_file_limit);
    if (!text) return std::nullopt;
    return read_capes_view(*text);
}

CapesView refresh_capes_view(Core& core, const accounts::Account& account) {
    const bool jar_present = client_jar_present(core);
    accounts::wait_for_login(core);
    std::optional<accounts::OnlineIdentity> identity;
    {
        // The identity is taken from the stored account of that name after any login has finished,
        // not from the copy passed in. The lock ends with this block, before the network requests.
        const auto store = core.accounts.lock();
        for (const accounts::Account& stored : store->accounts)
            if (stored.name == account.name) {
                identity = accounts::online_identity(stored);
                break;
            }
    }
    if (!identity) return unavailable_view(core, account, jar_present);

    auto session = cape_session(core, *identity);
    // A refused sign-in is renewed once and the session tried once more. NotLinked passes through,
    // since it leads to the "unbound" view below; any other second error ends here.
    if (!session && session.error().kind == SessionErrorKind::AuthFailed) {
        identity = accounts::refresh_current_account(core, account);
        if (!identity) return unavailable_view(core, account, jar_present);
        session = cape_session(core, *identity);
        if (!session && session.error().kind != SessionErrorKind::NotLinked)
            return unavailable_view(core, account, jar_present);
    }
    // Fetched after the possible renewal, so the request uses the current identity. A failure is
    // not fatal: the library's synced copy, or else an empty set, takes its place.
    const auto fetched = fetch_official_capes(*identity);
    if (session) {
        const auto library = fetch_cape_library(core, *identity);
        if (!library) return unavailable_view(core, account, jar_present);
        return library_capes_view(*library, official_capes_for_view(fetched, *library).value_or(OfficialCapes{}),
                                  jar_present);
    }
    // Reached only without a session, which makes reading error() valid. Errors other than
    // AuthFailed from the first attempt are sorted out here.
    if (session.error().kind != SessionErrorKind::NotLinked) return unavailable_view(core, account, jar_present);

    const OfficialCapes official = fetched.value_or(OfficialCapes{});
    const auto value = read_cape_selection(game_root(core), identity->uuid);
    CapesView view{.mode = ViewMode::unbound, .worn = selection_to_key(value, &official)};
    view.items.push_back(special_cape_item("follow", active_official_hash(official)));
    view.items.push_back(special_cape_item("none", std::nullopt));
    for (Item& item : official_cape_items(official)) view.items.push_back(std::move(item));
    append_builtins(view.items, jar_present, view.worn);
    return view;
}

Result<CapesView> capes_view(Core& core, bool refresh) {
    auto account = accounts::current_account_for_capes(core);
    if (!account) return fail(std::move(account.error()));
    // An offline account's view is rebuilt on each call, whatever refresh says.
    if (account->kind != accounts::AccountKind::microsoft) {
        CapesView view = local_view(core, *account);
        store_capes_view(core, *account, view);
        return view;
    }
    // A running game rules out a refresh even when one was asked for. The "unread" fallback is
    // returned without being stored, so it never passes for a kept view.
    if (!refresh || accounts::game_is_running(core)) {
        if (auto cached = read_cached_capes_view(core, *account)) return std::move(*cached);
        return fallback_capes_view(client_jar_present(core), ViewMode::unread);
    }
    CapesView view = refresh_capes_view(core, *account);
    store_capes_view(core, *account, view);
    return view;
}

}  // namespace zorv::capes
