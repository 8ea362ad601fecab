#pragma once

// The account pictures: the check that a picture is a usable skin, the three per-account picture
// caches under <data root>/cache (a Microsoft profile's skin, an offline account's chosen skin, the
// head cut from either) and the making of the head picture.
//
// Account names come from the account file, the page and the profile service, so a name picks a
// cache file only when "<name>.png" is one plain file name in its folder; for any other name the
// picture operations are skipped (nothing is read, written or deleted).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zorv::skins {

// A decoded picture: 8-bit RGBA, rows top to bottom, not premultiplied.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    bool operator==(const Picture&) const = default;
};

// A PNG of 64 × 64 or 64 × 32, as RGBA; "login.invalidSkin" (no detail) for anything else. The size
// is read from the header before anything is decoded.
[[nodiscard]] Result<Picture> check_skin_picture(std::string_view bytes);

// True when "<name>.png" is a single plain file name: not empty, no "/" or NUL, not "." or "..",
// at most 255 bytes.
[[nodiscard]] bool is_picture_name(std::string_view account_name);

// <data root>/cache/profile-skin, cache/skin and cache/head, then "<name>.png"; computed only.
// None for a name that is_picture_name refuses.
[[nodiscard]] std::optional<std::filesystem::path> profile_skin_cache_path(std::string_view account_name);
[[nodiscard]] std::optional<std::filesystem::path> skin_cache_path(std::string_view account_name);
[[nodiscard]] std::optional<std::filesystem::path> head_cache_path(std::string_view account_name);

// Reads the picture file, checks it and stores its bytes unchanged as the account's offline skin,
// then its head picture. "login.invalidSkin" when the file cannot be read or is no skin; "io" with
// the system's text when a picture cannot be written (a skin written before a failed head stays).
[[nodiscard]] Status store_offline_skin(std::string_view account_name, const std::filesystem::path& file);

// The same for a Microsoft account's profile skin, from its bytes.
[[nodiscard]] Status store_profile_skin(std::string_view account_name, std::string_view bytes);

// Writes the account's 128 × 128 head picture cut from the skin; "io" with the error's text.
[[nodiscard]] Status write_head_picture(std::string_view account_name, const Picture& skin);

// The head picture's pixels: the face square at (8, 8) with the hat square at (40, 8) laid over
// it, each pixel scaled up to a 16 × 16 block. The skin must be 64 wide and at least 16 high.
[[nodiscard]] Picture head_picture(const Picture& skin);

// The picture as an RGBA PNG; the encoder's message on failure.
[[nodiscard]] std::expected<std::string, std::string> encode_png(const Picture& picture);

}  // namespace zorv::skins
