#include "shots/shots.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/try.hpp"
#include "fs/files.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

}  // namespace

std::array<std::filesystem::path, 2> shot_folders(const std::filesystem::path& game_root) {
    return {game_root / "game" / "zorv" / "screenshots", game_root / "game" / "screenshots"};
}

bool is_shot_file(const std::filesystem::path& path) {
    if (!text::is_valid_utf8(path.extension().native())) return false;
    const std::string extension = lower_extension(path);
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

std::string picture_mime(const std::filesystem::path& path) {
    const std::string extension = text::is_valid_utf8(path.extension().native()) ? lower_extension(path) : "";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "webp") return "image/webp";
    return "image/png";
}

Result<std::filesystem::path> resolve_shot(const std::filesystem::path& game_root, std::string_view text) {
    std::error_code error;
    if (text.empty() || text.find('\0') != std::string_view::npos) return fail(app_error("shot.gone"));
    const std::filesystem::path picture = std::filesystem::canonical(std::filesystem::path(text), error);
    if (error) return fail(app_error("shot.gone"));
    const bool in_a_folder = std::ranges::any_of(shot_folders(game_root), [&](const std::filesystem::path& folder) {
        std::error_code ignored;
        const std::filesystem::path canonical_folder = std::filesystem::canonical(folder, ignored);
        return !ignored && picture.parent_path() == canonical_folder;
    });
    if (!in_a_folder || !is_shot_file(picture) || !std::filesystem::is_regular_file(picture, error))
        return fail(app_error("shot.gone"));
    return picture;
}

Result<Picture> read_picture(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return fail(app_error_from_io("shot.gone", error));
    if (size > max_picture_bytes) return fail(app_error("shot.tooLarge"));
    auto bytes = fs::read_file_limited(path, max_picture_bytes);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) return fail(app_error("shot.tooLarge"));
        return fail(app_error_from_io("shot.gone", bytes.error()));
    }
    return Picture{std::move(*bytes), picture_mime(path)};
}

Result<Picture> make_shot_thumbnail(const std::filesystem::path& game_root, std::string_view text) {
    const auto picture = ZORV_TRY(resolve_shot(game_root, text));
    if (picture_mime(picture) != "image/png") return read_picture(picture);
    return fail(app_error_with_detail("shot.unreadable", "screenshot thumbnails are not available yet"));
}

}  // namespace zorv::shots
