/*
 * Turns screenshot paths that arrive as text into files and acts on them: reads them whole or as a
 * data URL, shows them in the file manager, opens their folder, trashes them. Revealing and
 * deleting first pass the text through resolve_shot and work only with the canonical path it
 * returns. read_picture takes its path as given, so text from a page has to be resolved before it
 * gets there. Nothing is kept between calls, and failures come back as error codes.
 */
#include "shots/shots.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/try.hpp"
#include "core/desktop.hpp"
#include "fs/files.hpp"
#include "shots/trash.hpp"
#include "text/ascii.hpp"
#include "text/base64.hpp"
#include "text/utf8.hpp"

namespace zorv::shots {
std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = text::ascii_lower(path.extension().string());
    // ".PNG" has become ".png" and now loses its dot; a name with no extension stays empty, which
    // erase must not be asked to shorten at position 0 for nothing.
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

std::array<std::filesystem::path, 2> shot_folders(const std::filesystem::path& game_root) {
    return {game_root / "game" / "zorv" / "screenshots", game_root / "game" / "screenshots"};
}

bool is_shot_file(const std::filesystem::path& path) {
    if (!text::is_valid_utf8(path.extension().native())) return false;
    const std::string extension = lower_extension(path);
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

std::string picture_mime(const std::filesystem::path& path) {
    // An extension that is not valid UTF-8 counts as none and so ends as "image/png".
    const std::string extension = text::is_valid_utf8(path.extension().native()) ? lower_extension(path) : "";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "webp") return "image/webp";
    return "image/png";
}

Result<std::filesystem::path> resolve_shot(const std::filesystem::path& game_root, std::string_view text) {
    std::error_code error;
    // The system calls end a path at its first NUL, so text holding one would name a different
    // file than it spells.
    if (text.empty() || text.find('\0') != std::string_view::npos) return fail(app_error("shot.gone"));
    const std::filesystem::path picture = std::filesystem::canonical(std::filesystem::path(text), error);
    if (error) return fail(app_error("shot.gone"));
    // The folders are made canonical too, or a game root reached through a link would never match.
    // A missing folder just fails to match, and the other can still. Only the direct parent
    // counts, so a picture in a subfolder is refused.
    const bool in_a_folder = std::ranges::any_of(shot_folders(game_root), [&](const std::filesystem::path& folder) {
        std::error_code ignored;
        const std::filesystem::path canonical_folder = std::filesystem::canonical(folder, ignored);
        return !ignored && picture.parent_path() == canonical_folder;
    });
    // The extension tested is the link target's: a link "a.png" to "notes.txt" in the same folder
    // is refused.
    if (!in_a_folder || !is_shot_file(picture) || !std::filesystem::is_regular_file(picture, error))
        return fail(app_error("shot.gone"));
    return picture;
}

Result<Picture> read_picture(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return fail(app_error("shot.gone"));
    // Refuses by size before reading; exactly 25,165,824 bytes still passes. The read below has
    // the same limit because the file can grow in between.
    if (size > max_picture_bytes) return fail(app_error("shot.tooLarge"));
    auto bytes = fs::read_file_limited(path, max_picture_bytes);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) return fail(app_error("shot.tooLarge"));
        return fail(app_error("shot.gone"));
    }
    return Picture{std::move(*bytes), picture_mime(path)};
}

std::string data_url(const Picture& picture) {
    return "data:" + picture.content_type + ";base64," + text::base64_encode(picture.bytes);
}

Result<std::string> picture_data_url(const std::filesystem::path& path) {
    return data_url(ZORV_TRY(read_picture(path)));
}

Status reveal_shot(Host& host, const std::filesystem::path& game_root, std::string_view text) {
    const auto picture = ZORV_TRY(resolve_shot(game_root, text));
    if (auto shown = reveal_in_file_manager(host, picture); !shown)
        return fail(app_error_with_detail("shot.gone", shown.error()));
    return {};
}

Status create_and_open_folder(Host& host, const std::filesystem::path& folder, std::string_view failure_code) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that already exists sets no error, so the error is tested and not the returned
    // bool.
    if (error) return fail(app_error_from_io("io", error));
    if (auto opened = open_with_desktop(host, text::decode_utf8_lossy(folder.native())); !opened)
        return fail(app_error_with_detail(failure_code, opened.error()));
    return {};
}

Status open_shot_folder(Host& host, const std::filesystem::path& game_root) {
    return create_and_open_folder(host, shot_folders(game_root)[0], "shot.gone");
}

Status delete_shot(const std::filesystem::path& game_root, std::string_view text) {
    const auto picture = ZORV_TRY(resolve_shot(game_root, text));
    if (!move_to_trash(picture)) return fail(app_error("shot.deleteFailed"));
    return {};
}

}  // namespace zorv::shots
