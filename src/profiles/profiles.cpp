/*
 * Lists the profile files together with what the index says about them, and changes which profile
 * the index marks as active. Reading is forgiving: a missing or damaged file turns into an empty
 * object or empty text, so a listing still shows what it can. Writing is strict: use_profile locks
 * the index, checks that its place can be written, then reads, changes and writes it whole. The
 * lock has to span all these steps, because write_index replaces the entire file and would drop a
 * change made in between.
 */
#include "profiles/profiles.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "fs/path_lock.hpp"
#include "fs/store.hpp"
#include "text/ascii.hpp"
#include "text/json_reader.hpp"
#include "text/utf8.hpp"

namespace zorv::profiles {

namespace {

constexpr std::string_view backup_prefix = "private-backup:";

bool ends_with_json(std::string_view name) {
    // Without this, size() - 5 would wrap around for a shorter name and substr would throw.
    if (name.size() < 5) return false;
    return text::ascii_lower(name.substr(name.size() - 5)) == ".json";
}

// Strips repeated endings too: "Farm.json.json" gives "Farm".
std::string display_name(std::string name) {
    while (name.ends_with(".json")) name.resize(name.size() - 5);
    return name;
}

// Folds case for sorting. The root locale keeps the order the same whatever the user's language;
// Turkish rules, for one, lower "I" differently.
std::string lower(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace

namespace {

// The index file as a write finds it: damaged when it reads but is no JSON object.
fs::StoreFile index_file(const std::filesystem::path& game_root) {
    fs::StoreFile file = fs::read_store_file(index_path(game_root), profile_read_limit);
    if (!file.usable()) return file;
    if (const auto value = text::parse_json_strict(file.text); !value || !value->is_object())
        file.state = fs::StoreFile::State::damaged;
    return file;
}

AppError write_failed(const std::filesystem::path& game_root, const std::error_code& error) {
    return fs::store_error("profile.writeFailed", index_path(game_root), error);
}

}  // namespace

Status check_index_writable(const std::filesystem::path& game_root) {
    // Judges the same index_file result that write_index hands to the replacement, so a change can
    // be refused before it starts.
    if (auto replaceable = fs::check_replaceable(index_file(game_root)); !replaceable)
        return fail(write_failed(game_root, replaceable.error()));
    return {};
}

std::filesystem::path zorv_dir(const std::filesystem::path& game_root) { return game_root / "game" / "zorv"; }
std::filesystem::path profile_dir(const std::filesystem::path& game_root) { return zorv_dir(game_root) / "profile"; }
std::filesystem::path index_path(const std::filesystem::path& game_root) { return zorv_dir(game_root) / "profiles-index.json"; }

std::string json_str_field(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return {};
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    // Dashes at 8, 13, 18 and 23 give groups of 8-4-4-4-12 hex digits in either case. The version
    // and variant digits are not checked.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

nlohmann::json read_json_file(const std::filesystem::path& path) {
    auto bytes = fs::read_file_limited(path, profile_read_limit);
    // A discarded value is no object, so callers need only test is_object(); it also stays
    // distinct from a file that holds a plain null.
    if (!bytes) return nlohmann::json(nlohmann::json::value_t::discarded);
    auto value = text::parse_json_strict(*bytes);
    if (!value) return nlohmann::json(nlohmann::json::value_t::discarded);
    return std::move(*value);
}

nlohmann::json read_index(const std::filesystem::path& game_root) {
    auto index = read_json_file(index_path(game_root));
    return index.is_object() ? index : nlohmann::json::object();
}

// Gives a copy: editing it does not change the index. A missing or mistyped "profiles" counts as
// no entries.
nlohmann::json index_profiles(const nlohmann::json& index) {
    const auto found = index.find("profiles");
    return found != index.end() && found->is_object() ? *found : nlohmann::json::object();
}

std::unique_lock<std::mutex> lock_index(const std::filesystem::path& game_root) {
    return fs::lock_for_update(index_path(game_root));
}

Status write_index(const std::filesystem::path& game_root, const nlohmann::json& index) {
    std::string text;
    try {
        // Invalid UTF-8 becomes the replacement character instead of throwing. The text is
        // complete before the disk is touched, so a failure here leaves the old index in place.
        text = index.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& error) {
        return fail(app_error_from_json("profile.writeFailed", error.what()));
    }
    if (auto written = fs::replace_store_file(index_path(game_root), index_file(game_root), text); !written)
        return fail(write_failed(game_root, written.error()));
    return {};
}

std::string source_kind(std::string_view source_id) {
    if (source_id.empty()) return "local";
    if (source_id.starts_with(backup_prefix)) return "backup";
    return "community";
}

std::vector<LocalProfile> list_local_profiles(const std::filesystem::path& game_root) {
    const nlohmann::json index = read_index(game_root);
    const nlohmann::json entries = index_profiles(index);
    const std::string active = json_str_field(index, "active");

    std::vector<LocalProfile> list;
    std::error_code error;
    std::filesystem::directory_iterator folder(profile_dir(game_root), error);
    // A folder that is missing or cannot be opened means no profiles, not an error.
    if (error) return list;
    // increment(error) is used because ++ would throw; when reading the folder fails midway, the
    // profiles found so far are still listed.
    for (const auto end = std::filesystem::directory_iterator(); folder != end; folder.increment(error)) {
        if (error) break;
        // The decoded name serves for display and as the index key; the file itself is opened
        // through the original path, so a lossy decoding does not stop it from being read.
        const std::string name = text::decode_utf8_lossy(folder->path().filename().native());
        if (!ends_with_json(name)) continue;
        std::error_code kind_error;
        if (!std::filesystem::is_regular_file(folder->path(), kind_error)) continue;
        // Entries are keyed by file name. A file without one gets null here, from which
        // json_str_field gives empty text, so it is listed as "local" under its file name.
        const auto entry_at = entries.find(name);
        const nlohmann::json entry = entry_at == entries.end() ? nlohmann::json() : *entry_at;
        LocalProfile profile;
        profile.is_default = name == "Default.json";
        profile.id = json_str_field(entry, "id");
        // The same word use_profile accepts for the default profile.
        if (profile.id.empty() && profile.is_default) profile.id = "default";
        // Parsed only for its server; a damaged file is still listed, with the server left empty.
        const nlohmann::json file = read_json_file(folder->path());
        if (file.is_object()) {
            if (const auto data = file.find("Profile Data"); data != file.end()) profile.server = json_str_field(*data, "Server");
        }
        const std::string entry_name = json_str_field(entry, "name");
        profile.name = profile.is_default ? "Default" : !entry_name.empty() ? entry_name : display_name(name);
        // No "active" in the index means Default, which is the state use_profile leaves when it
        // erases the key.
        profile.active = active.empty() ? profile.is_default : active == profile.id;
        profile.source = source_kind(json_str_field(entry, "sourceId"));
        list.push_back(std::move(profile));
    }
    std::vector<std::pair<std::string, LocalProfile>> keyed;
    keyed.reserve(list.size());
    // The fold runs once per profile, not in each comparison. The move takes effect only when the
    // pair is constructed, after lower has read the name.
    for (auto& profile : list) keyed.emplace_back(lower(profile.name), std::move(profile));
    // Default comes first, then folded names: Default, alpha, Beta. Equal names keep the order in
    // which the folder gave them.
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
        if (a.second.is_default != b.second.is_default) return a.second.is_default;
        return a.first < b.first;
    });
    std::vector<LocalProfile> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, profile] : keyed) sorted.push_back(std::move(profile));
    return sorted;
}

nlohmann::ordered_json profiles_json(const std::vector<LocalProfile>& profiles) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& profile : profiles) {
        nlohmann::ordered_json item;
        item["id"] = profile.id;
        item["name"] = profile.name;
        item["active"] = profile.active;
        item["default"] = profile.is_default;
        item["source"] = profile.source;
        item["server"] = profile.server;
        list.push_back(std::move(item));
    }
    return list;
}

Status use_profile(const std::filesystem::path& game_root, std::string_view id) {
    const auto held = lock_index(game_root);
    // Must come before the read: read_index turns an unreadable index into an empty object, and
    // the change would then be built on that.
    ZORV_TRY_VOID(check_index_writable(game_root));
    nlohmann::json index = read_index(game_root);
    index["version"] = 1;
    if (id == "default") {
        index.erase("active");
    } else {
        // Also keeps out an empty id, which would otherwise match an entry without an "id", as
        // json_str_field gives empty text for it.
        if (!is_uuid_text(id)) return fail(app_error("profile.gone"));
        // Kept in a variable because items() only refers to the object it walks.
        const nlohmann::json entries = index_profiles(index);
        const bool known = std::ranges::any_of(entries.items(), [&](const auto& item) { return json_str_field(item.value(), "id") == id; });
        if (!known) return fail(app_error("profile.gone"));
        index["active"] = std::string(id);
    }
    return write_index(game_root, index);
}

}  // namespace zorv::profiles
