#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_descriptor.hpp"

namespace zorv::fs {

using IoStatus = std::expected<void, std::error_code>;

// Linux file systems take file names of at most this many bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// A file name made of a name someone chose and a fixed `tail` (an extension, a number): the chosen
// part is cut on a character boundary so that the whole stays within max_file_name_bytes.
[[nodiscard]] std::string fit_file_name(std::string_view chosen, std::string_view tail);

// Replaces the target's content as one step: readers see the old or the new file, never a mix,
// and the new content is on disk before the rename. Creates the target's folder and its parents.
// Safe against concurrent writers of one target: each write goes through its own temporary file
// ("<name>.<random>.tmp" beside the target, the name cut so it fits), which is removed on every
// failure. A new file gets the permission bits `mode` (less the process's umask); a file replaced
// keeps its own bits, never more than `mode`, so a private file stays private.
// A target that is a symbolic link stays one: the file its chain of links ends at is the one
// replaced, through a temporary file beside that file (resolve_link_chain). A link to nothing or a
// loop is refused with that error, and nothing is written. So is whatever check_own_file refuses
// at the chain's end, looked at again just before the rename: it stays as it was.
[[nodiscard]] IoStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                         unsigned mode = 0666);

// Appends the bytes to the file as one piece, creating it (`mode`, less the umask) when missing;
// the file at the end of a chain of links is the one appended to, and whatever check_own_file
// refuses is refused. Never waits on a FIFO in the file's place. On a short write (a full disk) the
// file is cut back to its length before, so no reader ever finds part of the bytes; `part_left`
// tells that even that cut failed.
struct AppendFailure {
    std::error_code error;
    bool part_left = false;
};
[[nodiscard]] std::expected<void, AppendFailure> append_whole(const std::filesystem::path& link_or_file,
                                                             std::string_view bytes, unsigned mode = 0666);

// A file this process made, open for writing.
struct NewFile {
    std::filesystem::path path;
    FileDescriptor file;
};

// Makes a new, empty regular file for scratch work (`mode`, less the umask): at `wanted` when
// nothing is there, else, never taking an existing name nor following a link, at
// "<wanted less its last extension>.<16 hex><its last extension>" beside it. A folder on the way
// may be a link; the name itself never is followed.
[[nodiscard]] std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& wanted,
                                                                      unsigned mode = 0666);

// Makes the file with the bytes when nothing is at its name (not even a link): true when made,
// false when something was there, which stays as it is. A file cut short is removed again; a file
// made is on disk, and so is its name, when this returns.
[[nodiscard]] std::expected<bool, std::error_code> write_file_if_missing(const std::filesystem::path& path,
                                                                         std::string_view bytes, unsigned mode = 0666);

// Whether the folder takes a new file: makes "<file_name>" there (create_new_file), writes the
// bytes, and removes it again. The error of the step that failed.
[[nodiscard]] IoStatus try_writing_in(const std::filesystem::path& folder, std::string_view file_name,
                                      std::string_view bytes);

// Removes a file of the process's own user: never a folder, nor a link's target (a link is removed
// itself). Nothing there is no error.
IoStatus remove_own_file(const std::filesystem::path& path);

// Renames `from` to `to`, replacing what is at `to` (the name itself, never the file a link there
// leads to). For a scratch file made by create_new_file once its content is whole.
[[nodiscard]] IoStatus replace_with(const std::filesystem::path& from, const std::filesystem::path& to);

// Where a chain of symbolic links at the path ends: the path itself when it is no link (or
// nothing is there), else the path the last link of the chain names, each relative link read from
// the folder that holds it. Only the last component is followed: folders on the way are the
// system's to resolve. A chain of more than 40 links (the system's own bound) or a loop gives
// ELOOP; a chain that ends at nothing gives ENOENT, as opening it would.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> resolve_link_chain(
    const std::filesystem::path& path);

// Whether the last component of the path may be a symbolic link that is followed.
enum class Links { follow, refuse };

// The one reader of state and user files. The whole file, or its open/read error;
// std::errc::file_too_large as soon as it proves longer than `max_bytes`, so a huge or endless
// file never fills memory. Never waits: the open does not block, and anything in the file's place
// that is not a regular file (a FIFO, a socket, a device) is refused with `not_regular_file()`,
// a folder with std::errc::is_a_directory. With Links::refuse a link is refused with ELOOP.
[[nodiscard]] std::expected<std::string, std::error_code> read_file_limited(const std::filesystem::path& path,
                                                                          std::uint64_t max_bytes,
                                                                          Links links = Links::follow);

// The same for a file that may be missing: none when nothing at all is at the path. A link to
// nothing is something (the player's link to a drive that is not mounted): it fails with
// std::errc::no_such_file_or_directory like any file that cannot be read, so that no change
// writes a file in its place.
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_file_if_present(
    const std::filesystem::path& path, std::uint64_t max_bytes);

// Opens a regular file for reading, under the same rules as read_file_limited: never waits, and
// refuses what is not a regular file. For readers that stream the file themselves.
[[nodiscard]] std::expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& path,
                                                                              Links links = Links::follow);

// Makes a new, empty regular file of mode 0600 in the folder, named `prefix` and six random ASCII
// letters or digits (mkostemp's), never taking an existing name nor following a link: for a scratch
// file whose name a sweep knows.
[[nodiscard]] std::expected<NewFile, std::error_code> create_unique_file(const std::filesystem::path& folder,
                                                                         std::string_view prefix);

// Renames `from` to `to` only when nothing is at `to`, not even a link: EEXIST when something is,
// and both stay as they are. Where the file system has no such rename, a hard link takes the new
// name just as exclusively and the old name goes.
[[nodiscard]] IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the regular file at `from` (read as open_regular_file reads) to a new file at `to`: EEXIST
// when anything is at `to`, a link too, which is never followed. The copy gets the permission bits
// `mode` exactly once it is whole, or with none the source's, less the umask, as any new file. It is
// on disk when this returns; a copy cut short is removed again.
[[nodiscard]] IoStatus copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::optional<unsigned> mode = std::nullopt, Links links = Links::follow);

// Opens the file for appending piece by piece (a log), emptied first; made (`mode`, less the
// umask) when missing. The file at the end of a chain of links is the one written; never waits on a
// FIFO in its place, and whatever check_own_file refuses is refused and left as it is.
[[nodiscard]] std::expected<FileDescriptor, std::error_code> open_emptied_for_appending(
    const std::filesystem::path& link_or_file, unsigned mode = 0666);

// Opens a file that is only held (flock), never written: made (`mode`, less the umask) when
// missing, never truncated. A link at the name is refused with ELOOP, never followed; what is not a
// regular file is refused without waiting on it.
[[nodiscard]] std::expected<FileDescriptor, std::error_code> open_lock_file(const std::filesystem::path& path,
                                                                            unsigned mode = 0666);

// Removes a folder with everything in it that is the process's own user's; links are removed
// themselves, never followed. Another user's entries stay, and so do the folders that hold them
// (owned_by_another_user()). A file or link at the path is removed as remove_own_file removes it.
// Nothing there is no error; otherwise the first error met, after removing all it could.
IoStatus remove_own_tree(const std::filesystem::path& path);

// The error of a path that holds something other than a regular file or a folder.
[[nodiscard]] std::error_code not_regular_file();

// The error of a path that holds a file of another user.
[[nodiscard]] std::error_code owned_by_another_user();

// Whether what is at the path, at the end of its chain of links, is the launcher's to write over:
// nothing, or a regular file of the process's own user. A folder gives std::errc::is_a_directory,
// anything else that is no regular file not_regular_file(), another user's file
// owned_by_another_user() (whoever may write it: its owner decides what it holds), and a link
// that ends at nothing its error.
[[nodiscard]] IoStatus check_own_file(const std::filesystem::path& link_or_file);

// The same for a file opened already.
[[nodiscard]] IoStatus check_own_file(const FileDescriptor& file);

// Whether the file name is one write_file_atomic gives its temporary files: "<name>.<16 hex>.tmp".
[[nodiscard]] bool is_atomic_temporary_name(std::string_view file_name);

// Removes the temporary files a write_file_atomic cut short by a crash left in the folder (not
// below it): regular files of the process's own user of exactly that name pattern last changed
// before `before`. Nothing else is touched, links included. Gives how many went; a missing folder gives 0.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::system_clock::time_point before);

// The same in the folder and in its sub-folders down to `levels` below it; links are not followed.
std::size_t remove_stale_temporary_files_below(const std::filesystem::path& folder,
                                               std::chrono::system_clock::time_point before, unsigned levels);

// The same sweep beside the file the path's chain of links ends at, for that file's own temporary
// files alone ("<its name>.<16 hex>.tmp"): a player's link takes the launcher's saves into a folder
// of the player's, where nothing else is the launcher's to remove. The folders on the way may be
// links; a link that ends at nothing gives 0.
std::size_t remove_stale_temporary_files_of(const std::filesystem::path& link_or_file,
                                            std::chrono::system_clock::time_point before);

// The same sweep in a folder where the launcher writes some files among others' (the game folder,
// a folder a player's link leads to): only the temporary files of the names `is_own_name` takes
// ("<name>.<16 hex>.tmp"). The folder may be a link, and so may the folders on the way.
std::size_t remove_stale_temporary_files_named(const std::filesystem::path& folder,
                                               std::chrono::system_clock::time_point before,
                                               const std::function<bool(std::string_view)>& is_own_name);

// The same sweep for temporary files of another writer, known by `is_temporary_name`.
std::size_t remove_stale_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point before,
                               bool (*is_temporary_name)(std::string_view));

// Bytes available to an unprivileged user on the file system of the path's nearest existing
// ancestor (the path itself when it exists); none when there is no such ancestor or it can't be asked.
[[nodiscard]] std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace zorv::fs
