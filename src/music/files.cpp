#include "music/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.hpp"
#include "base/try.hpp"
#include "fs/files.hpp"
#include "music/favorites.hpp"
#include "music/library.hpp"
#include "shots/shots.hpp"
#include "shots/trash.hpp"
#include "text/utf8.hpp"

namespace zorv::music {

Result<std::string> song_bytes(const std::filesystem::path& game_root, std::string_view path) {
    const auto song = ZORV_TRY(resolve_track(game_root, path));
    struct stat info {};
    if (::stat(song.c_str(), &info) != 0)
        return fail(app_error_from_io("io", std::error_code(errno, std::generic_category())));
    if (static_cast<std::uint64_t>(info.st_size) > max_song_bytes) return fail(app_error("music.tooLarge"));
    auto bytes = fs::read_file_limited(song, max_song_bytes);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) return fail(app_error("music.tooLarge"));
        return fail(app_error_from_io("io", bytes.error()));
    }
    return std::move(*bytes);
}

Status delete_song(const std::filesystem::path& game_root, std::string_view path) {
    const auto song = ZORV_TRY(resolve_track(game_root, path));
    const std::string stem = text::decode_utf8_lossy(song.stem().native());
    if (!shots::move_to_trash(song)) return fail(app_error("music.deleteFailed"));
    return set_favorite(game_root, stem, false);
}

namespace {

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

// Gives a finished file its name only when that name is free; EEXIST when it is taken.
std::error_code publish_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_errno();
    // A file system without the no-replace rename: a hard link fails the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) return last_errno();
    ::unlink(from.c_str());
    return {};
}

}  // namespace

Result<Track> add_song(const std::filesystem::path& game_root, std::string_view file_name, std::string_view bytes) {
    const auto split = split_audio_name(file_name);
    if (!split) return fail(app_error("music.notAudio"));
    if (bytes.size() > max_song_bytes) return fail(app_error("music.tooLarge"));
    const auto& [stem, ext] = *split;
    if (!sniff_audio(bytes, ext)) return fail(app_error("music.notAudio"));
    const auto clean = sanitize_name(stem);
    if (!clean) return fail(app_error("music.badName"));
    const std::filesystem::path folder = music_dir(game_root);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(app_error_from_io("io", error));

    // The bytes go to a private file first; it carries no audio name, so no listing shows it.
    std::string temporary = (folder / ".zorv-add-XXXXXX").string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.is_open()) return fail(app_error_with_detail("music.saveFailed", last_errno().message()));
    auto written = write_all(file.get(), bytes);
    if (written && ::fchmod(file.get(), 0644) != 0) written = std::unexpected(last_errno());
    if (written && ::fsync(file.get()) != 0) written = std::unexpected(last_errno());
    if (const auto closed = file.close(); written && closed) written = std::unexpected(closed);
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(app_error_with_detail("music.saveFailed", written.error().message()));
    }
    for (;;) {
        const std::filesystem::path target = unique_path(folder, *clean, ext);
        const std::error_code published = publish_no_replace(temporary, target);
        if (published == std::errc::file_exists) continue;  // taken meanwhile: the next number
        if (published) {
            ::unlink(temporary.c_str());
            return fail(app_error_with_detail("music.saveFailed", published.message()));
        }
        auto track = read_track(target, favorite_set(game_root));
        if (!track) return fail(app_error("music.saveFailed"));
        return std::move(*track);
    }
}

Result<Track> rename_song(const std::filesystem::path& game_root, std::string_view path, std::string_view name) {
    const auto song = ZORV_TRY(resolve_track(game_root, path));
    const std::string ext = audio_ext(song).value_or("");
    const std::string old_stem = text::decode_utf8_lossy(song.stem().native());
    const auto new_stem = sanitize_name(name);
    if (!new_stem) return fail(app_error("music.badName"));
    const std::filesystem::path target = song.parent_path() / (*new_stem + "." + ext);
    if (*new_stem != old_stem) {
        std::error_code error;
        const bool same_file = std::filesystem::canonical(target, error) == song && !error;
        if (same_file) {
            if (::rename(song.c_str(), target.c_str()) != 0)
                return fail(app_error_from_io("music.renameFailed", last_errno()));
        } else if (const std::error_code renamed = publish_no_replace(song, target); renamed) {
            if (renamed == std::errc::file_exists) return fail(app_error("music.exists"));
            return fail(app_error_from_io("music.renameFailed", renamed));
        }
        ZORV_TRY_VOID(rename_favorite(game_root, old_stem, *new_stem));
    }
    auto track = read_track(target, favorite_set(game_root));
    if (!track) return fail(app_error("music.gone"));
    return std::move(*track);
}

Status open_music_folder(Host& host, const std::filesystem::path& game_root) {
    return shots::create_and_open_folder(host, music_dir(game_root), "music.gone");
}

}  // namespace zorv::music
