/*
 * Reads, adds, renames and deletes songs in the music folder. An added song is checked by name,
 * size and first bytes, written to a pending file in that folder and then renamed to a free name,
 * whether it came as bytes or from the file dialog. Operations on an existing song first resolve
 * the caller's path to a track. Favourite marks are kept by file stem, so renaming and deleting
 * change the file first and the mark after it.
 */
#include "music/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.hpp"
#include "base/try.hpp"
#include "core/host.hpp"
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
    // Refuses an oversized song before any of it is read; a file of exactly the limit passes.
    if (static_cast<std::uint64_t>(info.st_size) > max_song_bytes) return fail(app_error("music.tooLarge"));
    auto bytes = fs::read_file_limited(song, max_song_bytes);
    if (!bytes) {
        // The file can grow between the size check and the read, so the reader's own limit leads
        // to the same answer.
        if (bytes.error() == std::errc::file_too_large) return fail(app_error("music.tooLarge"));
        return fail(app_error_from_io("io", bytes.error()));
    }
    return std::move(*bytes);
}

Status delete_song(const std::filesystem::path& game_root, std::string_view path) {
    const auto song = ZORV_TRY(resolve_track(game_root, path));
    // Favourites are stored as JSON text, so the file name's raw bytes are turned into UTF-8
    // before they are compared with it.
    const std::string stem = text::decode_utf8_lossy(song.stem().native());
    // The mark goes only after the file has moved, so a song that could not be trashed keeps it.
    if (!shots::move_to_trash(song)) return fail(app_error("music.deleteFailed"));
    return set_favorite(game_root, stem, false);
}

namespace {

// To be called straight after the failing call, as a later library call may overwrite errno.
std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

// A private file in the folder for a song being written: its name is no audio name, so no
// listing shows it, and it becomes the song only when whole.
using PendingSong = fs::NewFile;

Result<PendingSong> open_pending(const std::filesystem::path& folder) {
    // Created in the destination folder itself because a rename cannot cross file systems.
    auto pending = fs::create_unique_file(folder, ".zorv-add-");
    if (!pending) return fail(app_error_with_detail("music.saveFailed", pending.error().message()));
    return std::move(*pending);
}

// Finishes the pending file and gives it the first free "<stem> (n).<ext>" name; a name taken
// meanwhile by another song is skipped, never replaced. Nothing is left behind on failure.
Result<std::filesystem::path> publish_song(PendingSong& pending, std::expected<void, std::error_code> written,
                                           const std::filesystem::path& folder, const std::string& stem,
                                           const std::string& ext) {
    // `written` brings in the writer's outcome and then collects the first failure of the steps
    // here, each skipped once one has failed. fchmod is not subject to the umask, so the song ends
    // up readable by all and writable by its owner.
    if (written && ::fchmod(pending.file.get(), 0644) != 0) written = std::unexpected(last_errno());
    // Flushed before the rename, so that after a crash the song's name does not lead to contents
    // that had not reached the disk.
    if (written && ::fsync(pending.file.get()) != 0) written = std::unexpected(last_errno());
    // The close sits in the if's initializer so that it runs after an earlier failure too; its own
    // error counts only when there was none before.
    if (const auto closed = pending.file.close(); written && closed) written = std::unexpected(closed);
    if (!written) {
        (void)fs::remove_own_file(pending.path);
        return fail(app_error_with_detail("music.saveFailed", written.error().message()));
    }
    for (;;) {
        // This name is only a proposal, and the rename decides. If two adds are given the same
        // free name, one rename succeeds and the other gets file_exists and asks again.
        const std::filesystem::path target = unique_path(folder, stem, ext);
        const auto published = fs::rename_no_replace(pending.path, target);
        if (published) return target;
        if (published.error() == std::errc::file_exists) continue;
        (void)fs::remove_own_file(pending.path);
        return fail(app_error_with_detail("music.saveFailed", published.error().message()));
    }
}

Status make_music_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is no error here, so this can run before each add.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(app_error_from_io("io", error));
    return {};
}

// Copies the open file into the pending one.
std::expected<void, std::error_code> copy_into(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(last_errno());
        if (got == 0) return {};
        // A read may fill just part of the buffer, so only the bytes received are passed on:
        // 70,000 bytes could arrive as 65,536 and then 4,464.
        if (auto written = write_all(to, std::string_view(buffer, static_cast<std::size_t>(got))); !written) return written;
    }
}

// One chosen file as a new song, or none when it is skipped.
std::optional<Track> add_picked(const std::filesystem::path& folder, const std::string& chosen,
                                const std::set<std::string>& favorites) {
    const std::filesystem::path source(chosen);
    const auto split = split_audio_name(text::decode_utf8_lossy(source.filename().native()));
    if (!split) return std::nullopt;
    const auto& [stem, ext] = *split;
    auto opened = fs::open_regular_file(source);
    if (!opened) return std::nullopt;
    const FileDescriptor file = std::move(*opened);
    struct stat info {};
    // Size and content are checked on the open descriptor that is copied later, so replacing the
    // file at that path meanwhile does not swap in an unchecked one.
    if (::fstat(file.get(), &info) != 0 || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > max_song_bytes)
        return std::nullopt;
    char head[12];
    // pread leaves the file offset at 0, which copy_into relies on to start with the first byte. A
    // file shorter than the buffer is judged by the bytes it has.
    const ssize_t got = ::pread(file.get(), head, sizeof head, 0);
    if (got <= 0 || !sniff_audio(std::string_view(head, static_cast<std::size_t>(got)), ext)) return std::nullopt;
    const auto clean = sanitize_name(stem);
    if (!clean) return std::nullopt;
    auto pending = open_pending(folder);
    if (!pending) return std::nullopt;
    // The copy is an argument, so it has finished before publish_song starts; a failed copy is
    // passed in as its error, and publish_song removes the pending file.
    auto target = publish_song(*pending, copy_into(file.get(), pending->file.get()), folder, *clean, ext);
    if (!target) return std::nullopt;
    return read_track(*target, favorites);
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
    // Comes after all checks on the name and bytes, so a refused song does not create the folder.
    ZORV_TRY_VOID(make_music_folder(folder));
    auto pending = ZORV_TRY(open_pending(folder));
    const auto target = ZORV_TRY(publish_song(pending, write_all(pending.file.get(), bytes), folder, *clean, ext));
    auto track = read_track(target, favorite_set(game_root));
    if (!track) return fail(app_error("music.saveFailed"));
    return std::move(*track);
}

nlohmann::ordered_json picked_json(const PickedTracks& picked) {
    auto tracks = nlohmann::ordered_json::array();
    for (const Track& track : picked.tracks) tracks.push_back(track_json(track));
    return {{"tracks", std::move(tracks)}, {"skipped", picked.skipped}};
}

Result<std::optional<PickedTracks>> pick_songs(Host& host, const std::filesystem::path& game_root,
                                               const std::string& title) {
    const auto chosen = host.pick_files(title, "MP3, WAV, OGG", {"mp3", "wav", "ogg"});
    // Cancelling is a success without a value, distinct from a PickedTracks whose files were all
    // skipped.
    if (!chosen) return std::optional<PickedTracks>();
    const std::filesystem::path folder = music_dir(game_root);
    ZORV_TRY_VOID(make_music_folder(folder));
    const auto favorites = favorite_set(game_root);
    PickedTracks picked;
    for (const std::string& path : *chosen) {
        // A file that fails does not stop the rest: two songs and a text file give two tracks and
        // a skipped count of 1.
        if (auto track = add_picked(folder, path, favorites)) picked.tracks.push_back(std::move(*track));
        else ++picked.skipped;
    }
    return std::optional<PickedTracks>(std::move(picked));
}

Result<Track> rename_song(const std::filesystem::path& game_root, std::string_view path, std::string_view name) {
    const auto song = ZORV_TRY(resolve_track(game_root, path));
    const std::string ext = audio_ext(song).value_or("");
    const std::string old_stem = text::decode_utf8_lossy(song.stem().native());
    const auto new_stem = sanitize_name(name);
    if (!new_stem) return fail(app_error("music.badName"));
    // The extension stays the song's own: the name "B" for A.mp3 gives B.mp3 in the same folder.
    const std::filesystem::path target = song.parent_path() / (*new_stem + "." + ext);
    if (*new_stem != old_stem) {
        std::error_code error;
        const bool same_file = std::filesystem::canonical(target, error) == song && !error;
        // The new name already leads to this very song (a file system that ignores case).
        const auto renamed = same_file ? fs::replace_with(song, target) : fs::rename_no_replace(song, target);
        if (!renamed) {
            if (renamed.error() == std::errc::file_exists) return fail(app_error("music.exists"));
            return fail(app_error_from_io("music.renameFailed", renamed.error()));
        }
        // Reached only once the file has its new name, so a refused rename leaves the mark alone.
        // If saving the mark fails, the error is returned with the file already renamed.
        ZORV_TRY_VOID(rename_favorite(game_root, old_stem, *new_stem));
    }
    // The favourites are read again here, after the mark has moved, so the returned track is
    // matched against the new name.
    auto track = read_track(target, favorite_set(game_root));
    if (!track) return fail(app_error("music.gone"));
    return std::move(*track);
}

Status open_music_folder(Host& host, const std::filesystem::path& game_root) {
    return shots::create_and_open_folder(host, music_dir(game_root), "music.gone");
}

}  // namespace zorv::music
