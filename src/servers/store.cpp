/*
 * Reads the game's servers.dat into an NBT tree, shows its list elements as server entries and
 * writes changed lists back. A change holds file_mutex while it reads the raw elements, edits them
 * and hands them to write_servers_dat; raw tags keep the keys that ServerEntry doesn't know. The
 * writer reads the file a second time, to refuse one it can't rewrite without loss and to keep the
 * root's other tags. Plain loading takes no lock and shows an unusable file as an empty list.
 */
#include "servers/store.hpp"

#include <algorithm>
#include <mutex>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "servers/servers.hpp"
#include "text/ascii.hpp"
#include "text/lossy.hpp"
#include "text/utf8.hpp"

namespace zorv::servers {
namespace {

// Far above any real list (a server's icon is at most 200 kB); a larger file is not read.
constexpr std::uint64_t max_file_bytes = 256ULL << 20;
// Measured on the stored text with its line breaks: at 200000 bytes the icon is dropped, the
// server still listed.
constexpr std::size_t max_icon_bytes = 199999;
constexpr std::size_t max_name_characters = 64;
constexpr std::string_view default_name = "Minecraft Server";
constexpr std::string_view servers_key = "servers";

// One change at a time reads, changes and writes the file.
std::mutex file_mutex;

enum class FileState {
    missing,
    empty,
    read,
    trailing,  // read, with bytes after the root that a rewrite would lose
    unusable,
};

// The root stays an empty Compound unless state is read or trailing, so loading ignores state. An
// unusable file carries error or refusal: the writer tests error first and otherwise dereferences
// refusal.
struct ReadFile {
    FileState state = FileState::missing;
    NbtTag root{NbtCompound{}};
    std::optional<AppError> refusal{};  // why an unusable file is not rewritten
    std::error_code error{};            // or the error it could not be read with
};

ReadFile unusable(AppError why) { return {.state = FileState::unusable, .refusal = std::move(why)}; }

ReadFile read_file(const std::filesystem::path& game_root) {
    const auto bytes = fs::read_file_if_present(servers_dat_path(game_root), max_file_bytes);
    if (!bytes) return {.state = FileState::unusable, .error = bytes.error()};
    if (!*bytes) return {.state = FileState::missing};
    // A file of zero bytes holds nothing to lose, so unlike one that fails to parse it may be
    // rewritten.
    if ((*bytes)->empty()) return {.state = FileState::empty};
    std::size_t end = 0;
    auto root = read_nbt_root(**bytes, &end);
    // The game writes it uncompressed; other tools may not.
    if (!root && (*bytes)->starts_with("\x1F\x8B"))
        return unusable(app_error_with_detail("server.saveFailed", "servers.dat is compressed"));
    if (!root) return unusable(app_error_with_detail("server.saveFailed", "servers.dat does not read as NBT"));
    // The game reads the list and ignores what follows it, but a rewrite would drop it.
    if (end != (*bytes)->size()) return {.state = FileState::trailing, .root = std::move(*root)};
    return {.state = FileState::read, .root = std::move(*root)};
}

// The element's "ip" trimmed, when it is a String.
std::optional<std::string> trimmed_ip(const NbtTag& element) {
    const NbtTag* ip = nbt_compound_get(element, "ip");
    const auto* string = ip ? std::get_if<NbtString>(&ip->value) : nullptr;
    if (!string) return std::nullopt;
    return std::string(text::trim_whitespace(nbt_text(*string)));
}

// The base64 alphabet and padding, plus the line breaks that server_entry strips before it builds
// the data URL.
bool is_icon_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '\r' || c == '\n';
}

// Decoding comes first so that the later steps work on valid UTF-8, and control characters go
// before trimming so that blanks they shielded are trimmed too. A name of 70 characters keeps its
// first 64; one of blanks alone becomes "Minecraft Server".
std::string clean_name(std::string_view name) {
    const std::string visible = text::remove_control_characters(text::decode_utf8_lossy(name));
    const std::string_view kept = text::take_scalars(text::trim_whitespace(visible), max_name_characters);
    return kept.empty() ? std::string(default_name) : std::string(kept);
}


}  // namespace

nlohmann::ordered_json to_json(const ServerEntry& entry) {
    return {{"name", entry.name},
            {"address", entry.address},
            {"icon", entry.icon ? nlohmann::ordered_json(*entry.icon) : nlohmann::ordered_json(nullptr)}};
}

nlohmann::ordered_json to_json(const std::vector<ServerEntry>& entries) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const ServerEntry& entry : entries) out.push_back(to_json(entry));
    return out;
}

std::filesystem::path servers_dat_path(const std::filesystem::path& game_root) {
    return game_root / "game" / "servers.dat";
}

NbtTag read_servers_dat(const std::filesystem::path& game_root) { return read_file(game_root).root; }

std::vector<NbtTag> servers_list_tag(const NbtTag& root) {
    const NbtTag* servers = nbt_compound_get(root, servers_key);
    const auto* list = servers ? std::get_if<NbtList>(&servers->value) : nullptr;
    return list ? list->items : std::vector<NbtTag>{};
}

// Only the "ip" decides whether the element counts. A name that is missing or no String becomes
// the default, an empty String name stays empty, and an icon failing a check is left out.
std::optional<ServerEntry> server_entry(const NbtTag& element) {
    auto address = trimmed_ip(element);
    if (!address || address->empty()) return std::nullopt;
    ServerEntry entry{std::string(default_name), std::move(*address), std::nullopt};
    if (const NbtTag* name = nbt_compound_get(element, "name"))
        if (const auto* string = std::get_if<NbtString>(&name->value)) entry.name = nbt_text(*string);
    if (const NbtTag* icon = nbt_compound_get(element, "icon")) {
        const auto* string = std::get_if<NbtString>(&icon->value);
        if (string && !string->bytes.empty() && string->bytes.size() <= max_icon_bytes &&
            std::ranges::all_of(string->bytes, is_icon_byte)) {
            std::string base64 = string->bytes;
            std::erase_if(base64, [](char c) { return c == '\r' || c == '\n'; });
            entry.icon = "data:image/png;base64," + base64;
        }
    }
    return entry;
}

std::vector<ServerEntry> load_server_list(const std::filesystem::path& game_root) {
    std::vector<ServerEntry> out;
    for (const NbtTag& element : servers_list_tag(read_servers_dat(game_root)))
        if (auto entry = server_entry(element)) out.push_back(std::move(*entry));
    return out;
}

// The caller holds file_mutex: this function doesn't lock it, and a std::mutex can't be taken
// twice by one thread.
Result<std::vector<ServerEntry>> write_servers_dat(const std::filesystem::path& game_root,
                                                   const std::vector<NbtTag>& elements) {
    ReadFile file = read_file(game_root);
    // A file the reader can't use may still be the player's list in a form this reader does not
    // know: it is kept, not replaced by the new list alone.
    if (file.state == FileState::unusable && file.error)
        return fail(fs::store_error("server.saveFailed", servers_dat_path(game_root), file.error));
    if (file.state == FileState::unusable) return fail(std::move(*file.refusal));
    if (file.state == FileState::trailing)
        return fail(app_error_with_detail("server.saveFailed", "servers.dat holds more than its list"));
    // For a missing or zero-byte file this is the empty Compound of ReadFile, so the new root
    // holds nothing but "servers".
    auto& entries = std::get<NbtCompound>(file.root.value).entries;
    // An empty list keeps the element id it had (the game writes 0 for it).
    std::uint8_t element_id = nbt_compound_id;
    if (const NbtTag* old = nbt_compound_get(file.root, servers_key))
        if (const auto* list = std::get_if<NbtList>(&old->value); list && list->items.empty()) element_id = list->element_id;
    // Lookup finds the first "servers" only, so every entry of that name goes, or a stale
    // duplicate would remain. The old list's element id has to be read before this.
    std::erase_if(entries, [](const NbtEntry& entry) { return entry.name == servers_key; });
    entries.push_back(NbtEntry{std::string(servers_key), NbtTag{NbtList{element_id, elements}}});
    const auto bytes = write_nbt_root(file.root);
    if (!bytes) return fail(app_error_with_detail("server.saveFailed", "servers list holds non-server entries"));
    if (const auto written = fs::write_file_atomic(servers_dat_path(game_root), *bytes); !written)
        return fail(fs::store_error("server.saveFailed", servers_dat_path(game_root), written.error()));
    return load_server_list(game_root);
}

Result<std::vector<ServerEntry>> add_server(const std::filesystem::path& game_root, std::string_view name,
                                            std::string_view address) {
    // Checked before the lock, so a bad address costs no file access. The trimmed form is stored
    // and compared: " host. " becomes "host", a duplicate of "HOST" but not of "host:25565".
    const std::string stored = ZORV_TRY(validate_server_address(address));
    // Held from the read to the write, or two changes at once could start from the same list and
    // the later write would undo the earlier.
    const std::lock_guard lock(file_mutex);
    std::vector<NbtTag> elements = servers_list_tag(read_servers_dat(game_root));
    for (const NbtTag& element : elements) {
        const auto entry = server_entry(element);
        if (entry && text::equal_ignoring_ascii_case(entry->address, stored)) return fail(app_error("server.exists"));
    }
    elements.push_back(NbtTag{NbtCompound{{NbtEntry{"name", NbtTag{nbt_string(clean_name(name))}},
                                           NbtEntry{"ip", NbtTag{nbt_string(stored)}}}}});
    return write_servers_dat(game_root, elements);
}

Result<std::vector<ServerEntry>> remove_server(const std::filesystem::path& game_root, std::string_view address) {
    // Trimmed but not validated, so an entry whose address add_server would refuse can still be
    // removed.
    const std::string wanted = text::trimmed(address);
    const std::lock_guard lock(file_mutex);
    std::vector<NbtTag> elements = servers_list_tag(read_servers_dat(game_root));
    // Takes out every element that matches, duplicates included; without a match the file is not
    // rewritten.
    const auto removed = std::erase_if(elements, [&wanted](const NbtTag& element) {
        const auto ip = trimmed_ip(element);
        return ip && text::equal_ignoring_ascii_case(*ip, wanted);
    });
    if (removed == 0) return fail(app_error("server.gone"));
    return write_servers_dat(game_root, elements);
}

// Sorts the elements by the position of their address in the wanted order. For a file of A, B, C
// and the order C, A the keys are 1, 2, 0, which writes C, A, B: a server the caller left out
// moves behind the listed ones instead of being lost.
Result<std::vector<ServerEntry>> reorder_servers(const std::filesystem::path& game_root,
                                                 const std::vector<std::string>& addresses) {
    std::vector<std::string> order;
    order.reserve(addresses.size());
    for (const std::string& address : addresses) order.push_back(text::trimmed(address));
    const std::lock_guard lock(file_mutex);
    std::vector<NbtTag> elements = servers_list_tag(read_servers_dat(game_root));
    std::vector<std::pair<std::size_t, NbtTag>> keyed;
    keyed.reserve(elements.size());
    for (NbtTag& element : elements) {
        std::size_t key = order.size();
        if (const auto ip = trimmed_ip(element)) {
            const auto found = std::ranges::find_if(order, [&](const std::string& a) { return text::equal_ignoring_ascii_case(a, *ip); });
            key = static_cast<std::size_t>(found - order.begin());
        }
        keyed.emplace_back(key, std::move(element));
    }
    // Stability keeps elements of equal key, such as all unlisted ones, in file order.
    std::ranges::stable_sort(keyed, {}, [](const auto& pair) { return pair.first; });
    elements.clear();
    for (auto& [key, element] : keyed) elements.push_back(std::move(element));
    return write_servers_dat(game_root, elements);
}

}  // namespace zorv::servers
