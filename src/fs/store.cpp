/*
 * Reads a store's file into a StoreFile whose state later decides whether a write may replace it,
 * and turns refused writes into messages a player can act on. The value from read_store_file goes
 * back into replace_store_file, which stops on an unreadable or foreign file, writes over a
 * missing or read one, and moves a damaged one aside first. The damaged state is not set here: the
 * caller marks it between the two calls. An error from the write can go to store_error, which
 * looks at the path again to name a hazard. Warnings pass through one process-wide sink guarded by
 * a mutex.
 */
#include "fs/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "text/lossy.hpp"

namespace zorv::fs {
namespace {

struct Sink {
    std::mutex mutex;
    std::function<void(std::string_view)> sink;
};

Sink& warning_sink() {
    static Sink sink;
    return sink;
}

void warn(std::string_view line) {
    std::function<void(std::string_view)> sink;
    {
        Sink& held = warning_sink();
        std::lock_guard lock(held.mutex);
        // Calling a copy after the lock is released lets a sink call set_store_warning_sink
        // without deadlock, and keeps the function alive while another thread swaps it.
        sink = held.sink;
    }
    // An empty std::function throws when called, so without a sink the line is dropped here.
    if (sink) sink(line);
}

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[64];
    // std::tm counts years from 1900 and months from 0, so tm_mon 0 prints as 01. The fixed widths
    // make the stamps sort by time.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
}

// Renames only when nothing has the new name yet.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Just these two errors mean that the flag is not supported. Any other, EEXIST among them, is
    // the answer itself and goes back as the result.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// The owner of what is at the path (not followed), when something is there.
std::optional<uid_t> owner_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_uid;
}

bool is_no_permission(const std::error_code& error) {
    // EACCES maps to the first condition and EPERM to the second; both count as lack of
    // permission.
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace

std::string refusal_text(const Refusal& refusal) {
    const std::string path = text::path_text(refusal.path);
    switch (refusal.hazard) {
        case Hazard::another_user:
            return path + " is left as it is: it belongs to another user (uid " +
                   std::to_string(owner_of(refusal.path).value_or(0)) +
                   "), as after running the launcher with sudo; give it back to your user, or remove it";
        case Hazard::not_regular_file:
            return path + " is left as it is: it is not a regular file; remove it";
        case Hazard::folder:
            return path + " is left as it is: it is a folder where a file belongs; remove it";
    }
    return {};
}

std::optional<Refusal> refusal_of(const std::filesystem::path& path, const std::error_code& error) {
    if (!error) return std::nullopt;
    // A chain that cannot be resolved (a loop, a link to nothing) leaves the path itself to be
    // judged.
    const std::filesystem::path end = resolve_link_chain(path).value_or(path);
    if (error == owned_by_another_user()) return Refusal{Hazard::another_user, end};
    if (error == not_regular_file()) return Refusal{Hazard::not_regular_file, end};
    if (error == std::errc::is_a_directory) return Refusal{Hazard::folder, end};
    if (error == std::errc::no_such_device_or_address || error == std::errc::no_such_device) {
        // What a socket or a device without its driver answers an open.
        struct stat status {};
        // The error alone does not prove the hazard, so the entry is looked at: a regular file, a
        // folder or nothing there gives no refusal.
        if (::lstat(end.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return Refusal{Hazard::not_regular_file, end};
        return std::nullopt;
    }
    if (!is_no_permission(error)) return std::nullopt;
    // No permission: the file, or else the folder it is written in, is another user's.
    const uid_t self = ::geteuid();
    // The file is asked before its folder, so a foreign file is named itself; a missing file or
    // one's own passes the question on to the folder.
    if (const auto owner = owner_of(end); owner && *owner != self) return Refusal{Hazard::another_user, end};
    // A bare file name has an empty parent path, which lstat cannot look up, so "." stands in for
    // the current folder.
    const std::filesystem::path folder = end.parent_path().empty() ? std::filesystem::path(".") : end.parent_path();
    if (const auto owner = owner_of(folder); owner && *owner != self) return Refusal{Hazard::another_user, folder};
    return std::nullopt;
}

std::optional<AppError> store_refusal(const std::filesystem::path& path, const std::error_code& error) {
    const auto refusal = refusal_of(path, error);
    // Returns before the warning, so an error that is no hazard leaves no line in the log.
    if (!refusal) return std::nullopt;
    warn(refusal_text(*refusal));
    const char* code = refusal->hazard == Hazard::another_user       ? "store.anotherUser"
                       : refusal->hazard == Hazard::not_regular_file ? "store.notRegularFile"
                                                                     : "store.folder";
    return app_error_with_string(code, text::path_text(refusal->path));
}

AppError store_error(std::string_view code, const std::filesystem::path& path, const std::error_code& error) {
    if (auto refused = store_refusal(path, error)) return std::move(*refused);
    return app_error_from_io(code, error);
}

StoreFile read_store_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    StoreFile file;
    auto text = read_file_if_present(path, max_bytes);
    if (!text) {
        file.state = StoreFile::State::unreadable;
        file.error = text.error();
    } else if (*text) {
        // An empty file also lands here, with empty text; a missing one gives an empty optional
        // and keeps the default state.
        file.state = StoreFile::State::read;
        file.text = std::move(**text);
        // The text of a foreign file stays usable for reading; the reason noted here makes
        // check_replaceable refuse the later write.
        if (auto own = check_own_file(path); !own) file.foreign = own.error();
    }
    return file;
}

IoStatus check_replaceable(const StoreFile& file) {
    if (file.state == StoreFile::State::unreadable) return std::unexpected(file.error);
    if (file.foreign) return std::unexpected(file.foreign);
    return {};
}

IoStatus replace_store_file(const std::filesystem::path& path, const StoreFile& read, std::string_view bytes,
                            unsigned mode) {
    // Comes before the damaged branch, so a damaged file of another user is not renamed either.
    if (auto checked = check_replaceable(read); !checked) return checked;
    if (read.state != StoreFile::State::damaged) return write_file_atomic(path, bytes, mode);
    // Through a link, the damaged file is the one it ends at: that file is kept aside and replaced
    // where it is, and the link stays.
    const auto target = resolve_link_chain(path);
    if (!target) return std::unexpected(target.error());
    auto kept = set_aside_damaged(*target);
    if (!kept) return std::unexpected(kept.error());
    // The fresh file is as private as the one it follows, but its owner can always read and write it.
    if (struct stat old {}; ::stat(kept->c_str(), &old) == 0) mode &= (static_cast<unsigned>(old.st_mode) & 0777) | 0600;
    // Writes to the resolved target, not to `path`: after the rename a link at `path` ends at
    // nothing, which write_file_atomic refuses.
    return write_file_atomic(*target, bytes, mode);
}

std::expected<std::filesystem::path, std::error_code> set_aside_damaged(const std::filesystem::path& link_or_file) {
    const auto resolved = resolve_link_chain(link_or_file);
    if (!resolved) return std::unexpected(resolved.error());
    const std::filesystem::path& path = *resolved;
    const std::string name = path.filename().string();
    const std::string stamp = ".damaged-" + utc_stamp();
    // Two files of one name set aside within the same second would share a stamp: the first try
    // uses the bare stamp, the next ones add "-2", "-3" and so on up to "-100".
    for (int n = 1;; ++n) {
        const std::string tail = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        // The cut falls on the name and leaves the tail whole, so the numbered tries stay distinct
        // even for a very long name.
        const std::filesystem::path kept = path.parent_path() / fit_file_name(name, tail);
        // The rename itself refuses a taken name; a separate look beforehand would leave a gap in
        // which another process could take it.
        const int error = rename_without_replacing(path, kept);
        if (error == 0) {
            warn("Could not use " + path.string() + ": kept it as " + kept.filename().string() +
                 " and started a new one");
            return kept;
        }
        // Just a taken name is worth another try. Any other error ends the loop at once, and the
        // hundredth taken name gives EEXIST.
        if (error != EEXIST || n == 100) return std::unexpected(std::error_code(error, std::generic_category()));
    }
}

// A thread that copied the previous sink in warn may still call it after this returns, so what
// that sink captures has to outlive such a call.
void set_store_warning_sink(std::function<void(std::string_view line)> sink) {
    Sink& held = warning_sink();
    std::lock_guard lock(held.mutex);
    held.sink = std::move(sink);
}

}  // namespace zorv::fs
