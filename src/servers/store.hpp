#pragma once

// The game's multiplayer list, <game root>/game/servers.dat, read and rewritten in place so the
// launcher's list and the game's are one. A rewrite replaces only the root's "servers" List and
// keeps every other tag, and every other key of each server, as the file held it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "servers/nbt.hpp"

namespace zorv::servers {

struct ServerEntry {
    std::string name;
    std::string address;
    std::optional<std::string> icon;  // a PNG data URL
    bool operator==(const ServerEntry&) const = default;
};

// {"name","address","icon"}, icon null when absent.
[[nodiscard]] nlohmann::ordered_json to_json(const ServerEntry& entry);
[[nodiscard]] nlohmann::ordered_json to_json(const std::vector<ServerEntry>& entries);

[[nodiscard]] std::filesystem::path servers_dat_path(const std::filesystem::path& game_root);

// The file's root Compound; an empty Compound when the file is missing or can't be used.
[[nodiscard]] NbtTag read_servers_dat(const std::filesystem::path& game_root);

// A copy of the elements of the root's first "servers" entry, when it is a List.
[[nodiscard]] std::vector<NbtTag> servers_list_tag(const NbtTag& root);

// One list element as a usable server: a Compound with a non-blank String "ip".
[[nodiscard]] std::optional<ServerEntry> server_entry(const NbtTag& element);

[[nodiscard]] std::vector<ServerEntry> load_server_list(const std::filesystem::path& game_root);

// Rewrites the file with `elements` as its "servers" List, last in the root, and gives the list
// read back. "server.saveFailed", its detail naming the cause, when the write fails (the old file
// stays), when the file can't be read (the I/O error's text: a link to nothing, a FIFO, …) or holds
// something that does not read as NBT, or bytes after it (it is never replaced by a list alone),
// and when the elements are not all of one kind (no such List can be written).
[[nodiscard]] Result<std::vector<ServerEntry>> write_servers_dat(const std::filesystem::path& game_root,
                                                                 const std::vector<NbtTag>& elements);

// The list changes behind "server_add", "server_remove" and "server_reorder"; the caller checks
// that no game runs.
[[nodiscard]] Result<std::vector<ServerEntry>> add_server(const std::filesystem::path& game_root, std::string_view name,
                                                          std::string_view address);
[[nodiscard]] Result<std::vector<ServerEntry>> remove_server(const std::filesystem::path& game_root,
                                                             std::string_view address);
[[nodiscard]] Result<std::vector<ServerEntry>> reorder_servers(const std::filesystem::path& game_root,
                                                               const std::vector<std::string>& addresses);

}  // namespace zorv::servers
