#pragma once

// The skins library: up to 60 skin pictures kept under <data root>/skins, each "<id>.png" beside
// the index "index.json" that names them, newest first. Nothing is kept in memory: every
// operation reads the index anew. Ids are made from a picture's pixels, so one picture added
// twice is one entry. Changes of the index are made one at a time within the process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "core/account_state.hpp"
#include "skins/skins.hpp"

namespace zorv {
struct Core;
}  // namespace zorv

namespace zorv::skins {

inline constexpr std::size_t max_library_skins = 60;
inline constexpr std::size_t max_skin_bytes = 1'048'576;
inline constexpr std::size_t max_skin_name_chars = 32;

// One entry of index.json.
struct Saved {
    std::string id;
    std::string name;
    bool slim = false;
    bool arms_chosen = false;  // given by the player rather than detected
    std::uint64_t added_at = 0;  // milliseconds since 1970
    bool operator==(const Saved&) const = default;
};

struct SkinItem {
    std::string id;
    std::string name;
    bool slim = false;  // the arm model in effect
    std::uint64_t added_at = 0;
    std::string png;  // the picture file's bytes; the reply carries them as a data URL
};

// The reply of every skin command.
struct SkinState {
    std::vector<SkinItem> items;
    std::optional<std::string> worn;
    std::optional<std::string> own;  // the current account's skin picture file, as bytes
    bool own_slim = false;
    std::optional<accounts::AccountKind> account;
    bool full = false;
    // The reply's JSON text, pictures as data URLs, written into a buffer of its exact size: with
    // 60 pictures of 1 MiB it is over 80 MB, and growing it would touch and copy that many times.
    [[nodiscard]] std::string to_json_text() const;
};

[[nodiscard]] std::filesystem::path skins_folder();
[[nodiscard]] std::filesystem::path skins_index_path();
[[nodiscard]] std::filesystem::path skin_picture_path(std::string_view id);

// 20 lower-case hex digits: the only ids the library writes, and the only ones it reads back.
[[nodiscard]] bool is_skin_id(std::string_view id);

// The index file's text; none when it breaks the format. Entries with an id that is not a skin id
// are left out, so no name from the file ever leaves the skins folder.
[[nodiscard]] std::optional<std::vector<Saved>> parse_skins_index(std::string_view text);
[[nodiscard]] std::string skins_index_text(const std::vector<Saved>& entries);
// A missing, unreadable or damaged index is the empty list.
[[nodiscard]] std::vector<Saved> read_skins_index();
// "skin.saveFailed" with the system's text, also for an index there that cannot be read (it is
// never replaced); a damaged one is kept aside before the new one is written.
[[nodiscard]] Status write_skins_index(const std::vector<Saved>& entries);

// "skin.invalid" for more than 1 MiB, no PNG, or not 64 × 64 / 64 × 32.
[[nodiscard]] Result<Picture> decode_skin_picture(std::string_view bytes);
[[nodiscard]] std::string skin_id(const Picture& picture);
// Control characters dropped, white space trimmed, at most 32 characters; may be empty.
[[nodiscard]] std::string clean_skin_name(std::string_view name);
[[nodiscard]] bool detect_slim_arms(const Picture& picture);

// The current account's own skin picture, as its cache holds it.
struct OwnPicture {
    std::optional<accounts::AccountKind> account;  // none: no current account
    std::optional<std::string> name;
    std::optional<std::string> bytes;              // none: no readable picture
};
[[nodiscard]] OwnPicture own_skin_picture(Core& core);

[[nodiscard]] SkinState skin_library_view(Core& core);

// Adds the picture, or renames the entry that has its pixels already; "skin.invalid",
// "skin.full", "skin.saveFailed".
[[nodiscard]] Result<SkinState> add_skin(Core& core, std::string_view name, std::string_view bytes,
                                         std::optional<bool> slim);
// The current account's own picture added under the account's name; "launch.noAccount",
// "skin.noOwn", then as add_skin.
[[nodiscard]] Result<SkinState> keep_own_skin(Core& core);
// Renames (a name that cleans to nothing is ignored) and/or sets the arm model; "skin.gone".
[[nodiscard]] Result<SkinState> update_skin(Core& core, std::string_view id, const std::optional<std::string>& name,
                                            std::optional<bool> slim);
// Removes every entry of the id and its picture; "skin.gone".
[[nodiscard]] Result<SkinState> remove_skin(Core& core, std::string_view id);

// A library skin about to be worn: its file, bytes, pixels and arm model in effect.
struct LibrarySkin {
    std::string id;
    std::filesystem::path path;
    std::string bytes;
    Picture picture;
    bool slim = false;
};
// "skin.gone" when the id is not listed or its picture cannot be read, "skin.invalid" when it is
// no skin.
[[nodiscard]] Result<LibrarySkin> library_skin(std::string_view id);

// "data:image/png;base64," and the bytes.
[[nodiscard]] std::string png_data_url(std::string_view bytes);

}  // namespace zorv::skins
