#pragma once

// The one rule of the launcher's own stores (its settings, the skins index, the favourites, the
// profiles index, the capes cache, the play history) for a file they cannot use: a file that is
// there but cannot be read, or is another user's, is never written over, and one that reads but is
// damaged is kept under another name before a fresh store takes its place. Files shared with the
// game don't use this: they are refused and left as they are.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"
#include "fs/files.hpp"

namespace zorv::fs {

struct StoreFile {
    enum class State {
        missing,
        read,        // `text` holds the file
        damaged,     // read, but the store could not use it: set by the store
        unreadable,  // something is there that cannot be read: `error` says why
    };
    State state = State::missing;
    std::string text;
    std::error_code error;
    // A file that read but is not the launcher's to replace (another user's): why (check_own_file).
    std::error_code foreign;

    [[nodiscard]] bool usable() const { return state == State::read; }
};

// Reads a store's file of at most `max_bytes`, never waiting. Unreadable: a folder, a FIFO or a
// device, a link loop or a link to nothing, a file too large, a failed read.
[[nodiscard]] StoreFile read_store_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Why a change of the store must not replace its file (an unreadable one, another user's); none
// when it may.
[[nodiscard]] IoStatus check_replaceable(const StoreFile& file);

// Writes the store's new content (write_file_atomic) in place of the file as it was read: an
// unreadable or another user's file refuses with its error and stays; a damaged one is set aside
// first, and stays when that fails. The new file keeps the permission bits of the one it replaces
// or follows, never more than `mode`. A link stays: what is replaced (or set aside) is the file it
// ends at.
[[nodiscard]] IoStatus replace_store_file(const std::filesystem::path& path, const StoreFile& read,
                                          std::string_view bytes, unsigned mode = 0666);

// Renames the file to "<name>.damaged-<UTC time>" beside it, never over another file, and tells
// the warning sink; for a link, the file its chain ends at, beside that file. The new path, or the
// error (the file then stays where it was).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> set_aside_damaged(
    const std::filesystem::path& path);

// What stands in a store's place that the player can set right: the refusal names it, and the
// way out (give it back to your user, or remove it).
enum class Hazard {
    another_user,      // a file (or the folder it is written in) of another user, as after a run with sudo
    not_regular_file,  // a FIFO, a socket, a device
    folder,            // a folder where the file belongs
};

struct Refusal {
    Hazard hazard;
    std::filesystem::path path;  // what to give back or remove: the end of the store's chain of links, or its folder
};

// Whether the error a store's change met is one of those hazards, and where. Errors that don't say
// (no permission) are judged by what is at the end of the path's chain of links, then its folder.
[[nodiscard]] std::optional<Refusal> refusal_of(const std::filesystem::path& path, const std::error_code& error);

// The log's words for it: the file, the cause and the way out.
[[nodiscard]] std::string refusal_text(const Refusal& refusal);

// The page's error for a change of a store refused for a hazard: "store.anotherUser",
// "store.notRegularFile" or "store.folder", with the path refusal_of names as detail; the
// warning sink is told, one line. None for any other error: the store answers its own. Called once
// per refused change, so that the log says each refusal once.
[[nodiscard]] std::optional<AppError> store_refusal(const std::filesystem::path& path, const std::error_code& error);

// store_refusal, else the store's own `code` with the I/O error's text.
[[nodiscard]] AppError store_error(std::string_view code, const std::filesystem::path& path,
                                   const std::error_code& error);

// Where the line about a file set aside or a refusal goes (the launch log, given at start-up);
// before that and after an empty sink, nowhere. Callable from any thread; the sink is called outside
// this module's lock, but may be inside a store's (the accounts' among them), so it takes no lock of
// the launcher's state there.
void set_store_warning_sink(std::function<void(std::string_view line)> sink);

}  // namespace zorv::fs
