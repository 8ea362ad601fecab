/*
 * Copies a game folder to a new place by way of a marked staging folder beside the target, and
 * removes folder trees. copy_via_staging leads: it clears an earlier staging folder of its own,
 * counts the source, checks the space, copies, syncs, counts the copy and only then renames it
 * onto the target. Until that rename a failure deletes the staging folder, while the source is
 * only read. The marker tells a folder made here from one that merely has the same name, so it is
 * written first and removed last.
 */
#include "game/directory/copy.hpp"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.hpp"
#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "fs/files.hpp"

namespace zorv::game::directory {
namespace {

namespace stdfs = std::filesystem;

DirectoryError cancelled() { return DirectoryError{DirectoryError::Kind::cancelled, std::nullopt}; }

// A FIFO would block the copy until some writer came, a device would never end: only files,
// folders and links are copied.
DirectoryError special_entry(const stdfs::path& path) {
    return directory_failed("Cannot copy " + path.string() + ": not a file, folder or symbolic link");
}

// The type is the one seen while listing. The entry can be replaced before it is copied, which is
// why copy_file checks again on the opened file.
struct Entry {
    stdfs::path path;
    stdfs::file_type type;
};

// A folder's entries with their types (links not followed), read before any of them is touched,
// so the listing's descriptor is closed again before the walk goes deeper.
DirectoryResult<std::vector<Entry>> list_folder(const stdfs::path& folder, const std::atomic<bool>* cancel) {
    std::vector<Entry> out;
    std::error_code error;
    stdfs::directory_iterator entries(folder, error);
    if (error) return std::unexpected(directory_failed_at(folder, error));
    for (; entries != stdfs::directory_iterator(); entries.increment(error)) {
        // remove_own_staging passes null, because a clean-up has to go on after the player has
        // cancelled.
        if (cancel != nullptr && cancel->load()) return std::unexpected(cancelled());
        const stdfs::file_status status = entries->symlink_status(error);
        if (error) return std::unexpected(directory_failed_at(entries->path(), error));
        out.push_back({entries->path(), status.type()});
    }
    // A failed increment turns the iterator into the end iterator, so the loop ends as if the
    // listing were complete; only this check tells the two apart.
    if (error) return std::unexpected(directory_failed_at(folder, error));
    return out;
}

// Copies one regular file to a name that must not exist yet. copied runs on across files, so the
// progress is that of the whole tree; a file left half written is for the caller's roll-back to
// remove.
DirectoryStatus copy_file(const stdfs::path& source, const stdfs::path& destination, std::vector<char>& buffer,
                          std::uint64_t total, std::uint64_t& copied, const ProgressFunction& progress,
                          const std::atomic<bool>& cancel) {
    // Never through a link, and never blocking on a FIFO that appeared since the scan.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return std::unexpected(directory_failed_at(source, last_error()));
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return std::unexpected(directory_failed_at(source, last_error()));
    // Asked of the open descriptor, so the answer holds for the very file that is read below.
    if (!S_ISREG(status.st_mode)) return std::unexpected(special_entry(source));

    // O_EXCL makes an existing name an error, so the copy can't overwrite a file or write through
    // a link.
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) return std::unexpected(directory_failed_at(destination, last_error()));
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before it delivered anything, so it is simply tried
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(directory_failed_at(source, last_error()));
        }
        if (got == 0) break;
        // A read may fill only part of the buffer, so just the bytes received are written.
        if (auto written = write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            !written)
            return std::unexpected(directory_failed_at(destination, written.error()));
        copied += static_cast<std::uint64_t>(got);
        progress(DirectoryStage::copying, copied, total);
        // Looked at after each chunk, so cancelling doesn't have to wait for the end of a large
        // file.
        if (cancel.load()) return std::unexpected(cancelled());
    }
    // The modification time only; failures here lose nothing.
    if (::fstat(in.get(), &status) == 0) {
        // The first entry is the access time, left as it is, and the second the modification time.
        // This must follow the last write, which would set a new modification time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        [[maybe_unused]] const int ignored = ::futimens(out.get(), times);
    }
    return {};
}

// Copies the entries of source into destination, going down into subfolders. The destination may
// already exist: on the first call it is the staging folder with its marker inside.
DirectoryStatus copy_folder(const stdfs::path& source, const stdfs::path& destination, std::vector<char>& buffer,
                            std::uint64_t total, std::uint64_t& copied, const ProgressFunction& progress,
                            const std::atomic<bool>& cancel) {
    std::error_code error;
    stdfs::create_directories(destination, error);
    if (error) return std::unexpected(directory_failed_at(destination, error));
    auto entries = list_folder(source, &cancel);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (const Entry& entry : *entries) {
        if (cancel.load()) return std::unexpected(cancelled());
        const stdfs::path target = destination / entry.path.filename();
        switch (entry.type) {
        case stdfs::file_type::directory:
            if (auto done = copy_folder(entry.path, target, buffer, total, copied, progress, cancel); !done) return done;
            break;
        case stdfs::file_type::symlink: {
            // The same text: a relative link stays relative.
            const stdfs::path link = stdfs::read_symlink(entry.path, error);
            if (error) return std::unexpected(directory_failed_at(entry.path, error));
            // A link can be made before the thing it points to, so the order of the entries
            // doesn't matter.
            stdfs::create_symlink(link, target, error);
            if (error) return std::unexpected(directory_failed_at(target, error));
            break;
        }
        case stdfs::file_type::regular:
            if (auto done = copy_file(entry.path, target, buffer, total, copied, progress, cancel); !done) return done;
            break;
        default: return std::unexpected(special_entry(entry.path));
        }
    }
    return {};
}

// Removing one entry of a tree: as a file, else as an empty folder, else once more after making
// it writable for its owner (never for anyone else, and never through a link).
bool remove_entry(const stdfs::path& path, mode_t mode) {
    // unlink fails on a folder and rmdir on anything else or on a folder with content, so trying
    // both needs no look at the type.
    if (::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0) return true;
    // Adds the owner's write bit to the existing ones, so 0444 becomes 0644. The result is not
    // needed: the second attempt shows whether it helped.
    [[maybe_unused]] const int ignored =
        ::fchmodat(AT_FDCWD, path.c_str(), (mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
    return ::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0;
}

// Staging and source sharing any folder would have the clean-up of the one delete the other.
DirectoryStatus check_staging_apart(const stdfs::path& source, const stdfs::path& staging) {
    const auto source_form = comparable_folder(source);
    if (!source_form) return std::unexpected(directory_failed_at(source, source_form.error()));
    const auto staging_form = comparable_folder(staging);
    if (!staging_form) return std::unexpected(directory_failed_at(staging, staging_form.error()));
    // Target /g/a has its staging at /g/a.zorv-moving, so a source at /g/a.zorv-moving/old would
    // be deleted along with it. The opposite case would have the copy read its own output.
    if (lies_within(*source_form, *staging_form) || lies_within(*staging_form, *source_form))
        return std::unexpected(
            directory_failed("The staging folder " + staging.string() + " overlaps the game folder " + source.string()));
    return {};
}

// copy_via_staging takes the size of this text off the copy's byte count, so the marker must hold
// exactly these bytes.
constexpr std::string_view staging_marker_text = "A game folder copy the Zorv Launcher has not finished.\n";

// Made with the folder itself (which must not exist yet), so the marker only ever stands in a
// folder this copy created.
DirectoryStatus make_own_staging(const stdfs::path& staging) {
    std::error_code error;
    stdfs::create_directories(staging.parent_path(), error);
    if (error) return std::unexpected(directory_failed_at(staging.parent_path(), error));
    // Unlike create_directories, mkdir fails on a name that already exists, which is what makes
    // the folder surely this copy's own.
    if (::mkdir(staging.c_str(), 0777) != 0) return std::unexpected(directory_failed_at(staging, last_error()));
    const stdfs::path marker = staging / staging_marker_name;
    FileDescriptor fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    std::error_code failure;
    if (!fd.is_open()) {
        failure = last_error();
    } else {
        auto written = write_all(fd.get(), staging_marker_text);
        // The result of close counts too, since some file systems report a failed write only then.
        failure = written ? fd.close() : written.error();
    }
    // A folder left without its marker would count as someone else's and block later copies to
    // this target, so a half-made one is taken away at once.
    if (!failure) return {};
    ::unlink(marker.c_str());
    ::rmdir(staging.c_str());
    return std::unexpected(directory_failed_at(marker, failure));
}

}  // namespace

// Extends the name, so /games/a gives /games/a.zorv-moving in the same parent, where the final
// rename can normally stay within one file system. A target ending in a slash would put the
// staging folder inside itself.
stdfs::path staging_path(const stdfs::path& target) {
    stdfs::path staging = target;
    staging += ".zorv-moving";
    return staging;
}

// Goes by the marker's name and type, not its content. lstat keeps a link from passing for either
// the folder or the marker.
bool is_own_staging(const stdfs::path& staging) {
    struct stat folder {};
    struct stat marker {};
    const stdfs::path marker_path = staging / staging_marker_name;
    return ::lstat(staging.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
           ::lstat(marker_path.c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
}

// Returns true when nothing is there to remove, and false without touching anything when the
// folder lacks the marker.
bool remove_own_staging(const stdfs::path& staging) {
    struct stat status {};
    if (::lstat(staging.c_str(), &status) != 0) return true;
    if (!is_own_staging(staging)) return false;
    const auto entries = list_folder(staging, nullptr);
    if (!entries) return false;
    bool all_removed = true;
    // The marker is left for last, so a removal that stops partway leaves a folder the next
    // attempt still recognises as its own.
    for (const Entry& entry : *entries)
        if (entry.path.filename() != staging_marker_name) all_removed = remove_tree(entry.path) && all_removed;
    return all_removed && remove_tree(staging);
}

// Walks the tree with a list of pending folders instead of recursion. Files of 10 and 5 bytes plus
// one link give 3 files and 15 bytes: links add no bytes, and folders are not counted.
DirectoryResult<TreeCounts> scan_tree(const stdfs::path& root, const std::atomic<bool>& cancel) {
    TreeCounts counts;
    std::vector<stdfs::path> folders{root};
    while (!folders.empty()) {
        const stdfs::path folder = std::move(folders.back());
        folders.pop_back();
        auto entries = list_folder(folder, &cancel);
        if (!entries) return std::unexpected(std::move(entries.error()));
        for (Entry& entry : *entries) {
            switch (entry.type) {
            case stdfs::file_type::directory: folders.push_back(std::move(entry.path)); break;
            case stdfs::file_type::symlink: ++counts.files; break;
            case stdfs::file_type::regular: {
                struct stat status {};
                if (::lstat(entry.path.c_str(), &status) != 0)
                    return std::unexpected(directory_failed_at(entry.path, last_error()));
                ++counts.files;
                counts.bytes += static_cast<std::uint64_t>(status.st_size);
                break;
            }
            // Because the source is scanned first, a FIFO or device already in it ends the change
            // before a single file is copied.
            default: return std::unexpected(special_entry(entry.path));
            }
        }
    }
    return counts;
}

DirectoryStatus copy_tree(const stdfs::path& source, const stdfs::path& destination, std::uint64_t total,
                          std::uint64_t& copied, const ProgressFunction& progress, const std::atomic<bool>& cancel) {
    std::vector<char> buffer(copy_chunk_bytes);  // one for the whole copy
    return copy_folder(source, destination, buffer, total, copied, progress, cancel);
}

DirectoryStatus copy_via_staging(const stdfs::path& source, const stdfs::path& target, const ProgressFunction& progress,
                                 const std::atomic<bool>& cancel) {
    const stdfs::path staging = staging_path(target);
    // Has to come before the clean-up below, which could otherwise delete files of the source.
    if (auto apart = check_staging_apart(source, staging); !apart) return apart;
    struct stat existing {};
    if (::lstat(staging.c_str(), &existing) == 0) {
        if (!is_own_staging(staging))
            return std::unexpected(directory_failed("Cannot copy through " + staging.string() +
                                                    ": something the launcher did not make has that name"));
        if (!remove_own_staging(staging))
            return std::unexpected(directory_failed("Cannot clear an earlier unfinished copy in " + staging.string()));
    }

    progress(DirectoryStage::scanning, 0, 0);
    // Returns the error it was given, whatever becomes of the clean-up. It also works before the
    // staging folder is made, and it leaves a folder without the marker alone.
    const auto roll_back = [&](DirectoryError error) -> DirectoryStatus {
        progress(DirectoryStage::rolling_back, 0, 0);
        static_cast<void>(remove_own_staging(staging));
        return std::unexpected(std::move(error));
    };

    const auto counts = scan_tree(source, cancel);
    if (!counts) return roll_back(counts.error());
    // Measured where the staging folder goes, before its marker takes a block of the space.
    const std::uint64_t required = counts->bytes + space_margin_bytes;
    // Free space that can't be determined doesn't stop the copy; running out of space then shows
    // as a write error. The detail reads "required/free", both in bytes.
    if (const auto free = fs::free_space(staging); free && *free < required)
        return roll_back({DirectoryError::Kind::not_enough_space, std::to_string(required) + "/" + std::to_string(*free)});
    if (auto made = make_own_staging(staging); !made) return roll_back(made.error());

    std::uint64_t copied = 0;
    if (auto done = copy_tree(source, staging, counts->bytes, copied, progress, cancel); !done)
        return roll_back(done.error());

    // The old folder goes once the change is saved: the copy must be on disk by then.
    {
        // syncfs flushes the whole file system that holds this folder, so one descriptor stands
        // for all the copied files.
        FileDescriptor folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0 || ::syncfs(folder.get()) != 0) return roll_back(directory_failed_at(staging, last_error()));
    }

    // Counts what is really in the staging folder rather than trusting the running total. For a
    // source of 3 files and 100 bytes it finds 4 files and 100 bytes plus the marker's, and must
    // match once the marker is taken off. Contents are not compared.
    auto copy_counts = scan_tree(staging, cancel);
    if (!copy_counts) return roll_back(copy_counts.error());
    copy_counts->files -= 1;  // the marker
    copy_counts->bytes -= staging_marker_text.size();
    if (*copy_counts != *counts)
        return roll_back({DirectoryError::Kind::copy_mismatch,
                          "Copied " + std::to_string(copy_counts->files) + " files / " +
                              std::to_string(copy_counts->bytes) + " bytes, expected " + std::to_string(counts->files) +
                              " / " + std::to_string(counts->bytes)});

    // The marker must not move into the game folder; the copy is unmarked only for this moment.
    const stdfs::path marker = staging / staging_marker_name;
    // After this roll_back would no longer recognise the folder, so the failure branch below
    // removes it directly.
    if (::unlink(marker.c_str()) != 0) return roll_back(directory_failed_at(marker, last_error()));
    // rename takes the place of a missing or empty target folder but fails on one with content, so
    // files that appeared there meanwhile are kept.
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        // Saved first, because reporting and removing make further system calls that can overwrite
        // errno.
        const std::error_code failure = last_error();
        progress(DirectoryStage::rolling_back, 0, 0);
        static_cast<void>(remove_tree(staging));  // made by this copy, marker or not
        return std::unexpected(directory_failed_at(target, failure));
    }
    return {};
}

// Removes a file, a link itself or a whole folder, and goes on past entries that fail so that as
// much as possible is gone. A false result means something was left.
bool remove_tree(const stdfs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return true;
    if (!S_ISDIR(status.st_mode)) return remove_entry(path, status.st_mode);

    // The names are collected and the listing closed before anything is deleted, since removing
    // entries during a listing can affect what it returns.
    std::vector<stdfs::path> children;
    {
        std::error_code error;
        stdfs::directory_iterator entries(path, error);
        if (error) return false;
        for (; entries != stdfs::directory_iterator(); entries.increment(error)) children.push_back(entries->path());
        if (error) return false;
    }
    bool all_removed = true;
    // The call stands to the left of &&, so an earlier failure doesn't keep the remaining children
    // from being tried.
    for (const stdfs::path& child : children) all_removed = remove_tree(child) && all_removed;
    return all_removed && remove_entry(path, status.st_mode);
}

}  // namespace zorv::game::directory
