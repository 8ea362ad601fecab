#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv::packs {

// Sizes the listing and the preview read at most.
inline constexpr std::uint64_t max_mcmeta_bytes = 262144;
inline constexpr std::uint64_t max_icon_bytes = 1048576;
inline constexpr std::size_t max_folder_entries = 500;
inline constexpr std::size_t max_walk_entries = 50000;
inline constexpr std::size_t max_description_chars = 400;

// An opened pack: a folder (held open, so its files are reached only beneath it) or a ZIP whose
// central directory has been read; entries are read from the file when asked for.
class OpenPack {
public:
    ~OpenPack();
    OpenPack(OpenPack&&) noexcept;
    OpenPack& operator=(OpenPack&&) noexcept;

    [[nodiscard]] bool folder() const;
    // The entry's bytes when it exists, is a file, and gives at most `limit` bytes intact.
    [[nodiscard]] std::optional<std::string> read(std::string_view name, std::uint64_t limit) const;
    // Whether the pack holds a file of exactly that name (a folder: a regular file beneath it).
    [[nodiscard]] bool has_file(std::string_view name) const;

    struct State;

private:
    friend std::optional<OpenPack> open_pack(const std::filesystem::path& path);
    friend std::optional<OpenPack> open_archive(const std::filesystem::path& path);
    explicit OpenPack(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A folder (links followed) opens as a folder pack; anything else is read as a ZIP archive.
[[nodiscard]] std::optional<OpenPack> open_pack(const std::filesystem::path& path);
// A regular file (links followed) read as a ZIP archive, as the game reads its jar; a folder, or
// anything else that is no regular file, opens as nothing.
[[nodiscard]] std::optional<OpenPack> open_archive(const std::filesystem::path& path);
[[nodiscard]] std::optional<std::string> read_pack_entry(const OpenPack& pack, std::string_view name,
                                                         std::uint64_t limit);

[[nodiscard]] std::string png_data_url(std::string_view bytes);
[[nodiscard]] std::string_view strip_utf8_bom(std::string_view bytes);
// A JSON text component as section-sign text: colours only.
[[nodiscard]] std::string text_component_to_legacy(const nlohmann::json& value);

struct OptionsLines {
    std::vector<std::string> lines;
    bool crlf = false;
};
[[nodiscard]] OptionsLines read_options_lines(std::string_view bytes);

struct PackEntry {
    std::string id;
    std::string description;
    std::optional<std::uint64_t> format;
    std::optional<std::string> icon;
    bool folder = false;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> enabled;
};
[[nodiscard]] nlohmann::ordered_json to_json(const PackEntry& entry);
[[nodiscard]] nlohmann::ordered_json to_json(const std::vector<PackEntry>& entries);

// Enabled packs first (top of the game's list first), then the rest by lower-cased name.
[[nodiscard]] std::strong_ordering pack_order(const PackEntry& a, const PackEntry& b);

// The packs of <game>/resourcepacks; never fails.
[[nodiscard]] std::vector<PackEntry> list_packs(const std::filesystem::path& game);

// <game>/resourcepacks/<name> when the name is a plain entry name that exists; "packs.gone" otherwise.
[[nodiscard]] Result<std::filesystem::path> pack_dir_entry(const std::filesystem::path& game, std::string_view name);
// A compact JSON array of strings in pure ASCII, as the game writes it.
[[nodiscard]] std::string json_string_list(const std::vector<std::string>& names);
[[nodiscard]] std::string options_line(std::string_view key, std::string_view value);
// Writes the choice into options.txt (only its two pack lines) and gives the new list.
[[nodiscard]] Result<std::vector<PackEntry>> use_resource_pack(const std::filesystem::path& game,
                                                                const std::optional<std::string>& pack);

// Asset files for the preview, from the pack when it has them, else from the game jar:
// {"game": the jar opened, "gameUnreadable": a jar is there but did not open, "files": […]}.
[[nodiscard]] Result<nlohmann::ordered_json> read_pack_files(const std::filesystem::path& game,
                                                             const std::filesystem::path& jar,
                                                             const std::optional<std::string>& pack,
                                                             const std::vector<std::string>& paths);

inline constexpr std::uint64_t max_install_bytes = 1073741824;

// What a dropped ZIP is, judged from its entry names: "resourcePack", "shaderPack", or the
// refusal "pack.nested" / "pack.invalid".
[[nodiscard]] Result<std::string> pack_kind(const std::filesystem::path& zip_file);
// The file name a dropped file is saved under ("<text>.zip").
[[nodiscard]] std::string pack_file_name(std::string_view received);

struct Installed {
    std::string kind;
    std::string name;
};
// Installs the ZIP already streamed to `part` (a temporary file in the game folder, which this
// takes over and removes). Never replaces an existing file.
[[nodiscard]] Result<Installed> install_pack_file(const std::filesystem::path& game, std::string_view name,
                                                  const std::filesystem::path& part);
// The same for bytes in memory.
[[nodiscard]] Result<Installed> install_pack_zip(const std::filesystem::path& game, std::string_view name,
                                                 std::string_view bytes);

// A fresh temporary file for a streamed install, in the game folder.
struct PartFile {
    std::filesystem::path path;
    int fd = -1;
};
[[nodiscard]] Result<PartFile> create_part_file(const std::filesystem::path& game);
// Whether the name is one create_part_file gives: ".zorv-pack-" and six ASCII letters or digits.
[[nodiscard]] bool is_part_file_name(std::string_view file_name);
// Removes what installs cut short by a crash left in the game folder: regular files of exactly
// that name, last changed before `before`. Links and everything else stay. Gives how many went.
std::size_t remove_stale_part_files(const std::filesystem::path& game, std::chrono::system_clock::time_point before);

}  // namespace zorv::packs
