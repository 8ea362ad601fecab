#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorv {
class Host;
}

namespace zorv::shots {

// A picture file's bytes and its media type.
struct Picture {
    std::string bytes;
    std::string content_type;
};

// Pictures larger than this are never read whole.
inline constexpr std::uint64_t max_picture_bytes = 25'165'824;

// The two folders screenshots are found in, in search order: the client's own, then the game's.
[[nodiscard]] std::array<std::filesystem::path, 2> shot_folders(const std::filesystem::path& game_root);

// png, jpg or jpeg in any letter case.
[[nodiscard]] bool is_shot_file(const std::filesystem::path& path);

// The extension without its dot, ASCII letters in lower case.
[[nodiscard]] std::string lower_extension(const std::filesystem::path& path);

// "image/jpeg" for jpg and jpeg, "image/webp" for webp, "image/png" for anything else.
[[nodiscard]] std::string picture_mime(const std::filesystem::path& path);

// The canonical path of a screenshot file directly inside one of the screenshot folders, or
// "shot.gone": a path from the page never reaches a file elsewhere, by ".." or by a link.
[[nodiscard]] Result<std::filesystem::path> resolve_shot(const std::filesystem::path& game_root, std::string_view text);

// The whole file with its media type; "shot.gone" when it cannot be read, "shot.tooLarge" above
// the limit.
[[nodiscard]] Result<Picture> read_picture(const std::filesystem::path& path);

// "data:<media type>;base64,<the bytes>" of read_picture, or its errors.
[[nodiscard]] Result<std::string> picture_data_url(const std::filesystem::path& path);
[[nodiscard]] std::string data_url(const Picture& picture);

// The gallery's small picture of a screenshot: JPEG screenshots whole, PNG screenshots scaled to
// about 360 pixels wide and cached under <cache>/thumbs by path, time and size. "shot.gone",
// "shot.tooLarge" (JPEG only), "shot.unreadable" with the decoder's text.
[[nodiscard]] Result<Picture> make_shot_thumbnail(const std::filesystem::path& game_root, std::string_view text);

// The screenshot commands' bodies.
[[nodiscard]] Status reveal_shot(Host& host, const std::filesystem::path& game_root, std::string_view text);
// Creates the folder when missing ("io") and opens it with the desktop (`failure_code` with the
// opener's text).
[[nodiscard]] Status create_and_open_folder(Host& host, const std::filesystem::path& folder, std::string_view failure_code);
// Creates the client's own screenshot folder when missing and opens it.
[[nodiscard]] Status open_shot_folder(Host& host, const std::filesystem::path& game_root);
// Moves the screenshot into the desktop's trash; "shot.deleteFailed" when that fails.
[[nodiscard]] Status delete_shot(const std::filesystem::path& game_root, std::string_view text);

}  // namespace zorv::shots
