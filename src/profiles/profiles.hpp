#pragma once

// The game client's settings profiles: one JSON file per profile in <game root>/game/zorv/profile
// and the index profiles-index.json beside that folder, which names each installed profile, where
// it came from and which one the game opens with.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace zorv::profiles {

// A profile file or the index larger than this is read as damaged.
inline constexpr std::uint64_t profile_read_limit = std::uint64_t{4} << 20;

[[nodiscard]] std::filesystem::path zorv_dir(const std::filesystem::path& game_root);
[[nodiscard]] std::filesystem::path profile_dir(const std::filesystem::path& game_root);
[[nodiscard]] std::filesystem::path index_path(const std::filesystem::path& game_root);

// The string member of an object, or empty text.
[[nodiscard]] std::string json_str_field(const nlohmann::json& value, std::string_view key);
[[nodiscard]] bool is_uuid_text(std::string_view text);

// The file parsed (repeated keys refused), or a discarded value when missing, too large or damaged.
[[nodiscard]] nlohmann::json read_json_file(const std::filesystem::path& path);
// The index's top-level object; empty when missing or damaged.
[[nodiscard]] nlohmann::json read_index(const std::filesystem::path& game_root);
[[nodiscard]] nlohmann::json index_profiles(const nlohmann::json& index);
// Pretty-printed, keys sorted; "profile.writeFailed" on failure. The caller holds the index's
// update lock (lock_index) across its read, change and write. An index that reads but is no
// object is kept aside first; one that cannot be read is never written over.
[[nodiscard]] Status write_index(const std::filesystem::path& game_root, const nlohmann::json& index);
[[nodiscard]] std::unique_lock<std::mutex> lock_index(const std::filesystem::path& game_root);
// "profile.writeFailed" with the reason when something is at the index's place that cannot be
// read (a folder, a FIFO, a link loop, a file too large): a change must not start.
[[nodiscard]] Status check_index_writable(const std::filesystem::path& game_root);

struct LocalProfile {
    std::string id;
    std::string name;
    bool active = false;
    bool is_default = false;
    std::string source;  // "local", "community" or "backup"
    std::string server;
};

[[nodiscard]] std::string source_kind(std::string_view source_id);
[[nodiscard]] std::vector<LocalProfile> list_local_profiles(const std::filesystem::path& game_root);
[[nodiscard]] nlohmann::ordered_json profiles_json(const std::vector<LocalProfile>& profiles);

// Makes the entry of that id (or "default") the one the game opens with. The caller has made sure
// no game runs. "profile.gone" for an id the index does not hold.
[[nodiscard]] Status use_profile(const std::filesystem::path& game_root, std::string_view id);

}  // namespace zorv::profiles

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::profiles {

inline constexpr std::size_t config_download_limit = 307'200;

struct InstallRequest {
    std::string kind;  // "library", "favorite" or "backup"
    std::string id;
    std::string title;
    bool activate = true;
    std::string file_id;
    std::string record_id;
};

// Downloads a community config and installs it as a profile, or reuses the profile of the same
// unchanged config: {"name", "profiles"}.
[[nodiscard]] Result<nlohmann::ordered_json> install_config(Core& core, const InstallRequest& request);

// The display name: control characters dropped, trimmed, 72 characters, "Zorv" when empty, and
// " (n)" added when "Default" or an entry already has it (ASCII case folded).
[[nodiscard]] std::string unique_display_name(std::string_view title, const nlohmann::json& entries);

}  // namespace zorv::profiles
