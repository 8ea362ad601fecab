/*
 * Reads, writes, copies and removes files for a process that must not touch what belongs to other
 * users, with failures returned as error codes. A replacing write follows the player's links to
 * the real file, fills a randomly named neighbour and renames it into place; the sweeps later
 * recognise leftovers by that name pattern and delete those older than a given time. Whatever is
 * opened is judged through its descriptor where possible, so that what was checked is what gets
 * used. The name builder, the suffix length and the pattern test depend on each other and have to
 * change together. The state shared between calls is a fallback counter for suffixes and the one
 * error category object.
 */
#include "fs/files.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "text/hash.hpp"
#include "text/utf8.hpp"

namespace zorv::fs {
namespace {

constexpr std::size_t temporary_suffix_digits = 16;  // 8 random bytes in hexadecimal
// The system stops following links after as many in one lookup (MAXSYMLINKS).
constexpr int max_link_hops = 40;

// Values start at 1 because an std::error_code of 0 reads as "no error".
enum class FsError { not_regular_file = 1, owned_by_another_user };

class FsCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "zorv.fs"; }
    [[nodiscard]] std::string message(int value) const override {
        return value == static_cast<int>(FsError::owned_by_another_user) ? "the file belongs to another user"
                                                                          : "not a regular file";
    }
};

// An error_code holds a pointer to its category and compares it by address, so one static instance
// has to serve all the errors made here.
std::error_code fs_error(FsError error) {
    static const FsCategory category;
    return {static_cast<int>(error), category};
}

// Judges a status already taken, by lstat or fstat. A directory gets its own error before the
// general type test; a link seen through lstat is neither directory nor regular file and so ends
// as not_regular_file. The owner must be the effective user, the one new files are created as.
IoStatus check_own_status(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(status.st_mode)) return std::unexpected(not_regular_file());
    if (status.st_uid != ::geteuid()) return std::unexpected(owned_by_another_user());
    return {};
}

// check_own_file for a path that is no link of the player's: a link found there is refused too.
IoStatus check_own_file_at(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // Nothing there is fine: the caller is about to create the file under this name.
        if (errno == ENOENT) return {};
        return std::unexpected(last_error());
    }
    return check_own_status(status);
}

// Gives 16 lowercase hexadecimal digits, the exact form is_atomic_temporary_name looks for.
std::string random_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::array<char, temporary_suffix_digits / 2> bytes{};
    // GRND_NONBLOCK makes the call fail early in boot instead of waiting for the entropy pool; a
    // failure and a short answer both lead to the fallback.
    if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
        // Without entropy the name only has to differ from other live writers'; O_EXCL does the rest.
        const std::uint64_t mix = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1);
        // Lowest byte first: process 1 with counter 2 gives mix 0x0000000100000002 and the suffix
        // "0200000001000000". The process id keeps two processes apart, the counter two calls in
        // one process.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(mix >> (8 * i));
    }
    return text::to_hex_lower(std::string_view(bytes.data(), bytes.size()));
}

// A rename is durable only once the folder entry is; a failure here cannot undo the rename, so it
// is not reported.
void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, and open fails on an empty string, so "." stands
    // in for the current folder.
    const FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.is_open()) ::fsync(fd.get());
}

// The sweep of remove_stale_files in a folder opened already.
std::size_t remove_stale_files_in(const FileDescriptor& directory, std::chrono::system_clock::time_point before,
                                  const std::function<bool(std::string_view)>& is_temporary_name) {
    if (!directory.is_open()) return 0;
    // The listing gets a descriptor of its own: closedir closes what fdopendir took.
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (listing == nullptr) return 0;
    // Both sides of the age test are nanoseconds since the Unix epoch: a file changed at 5 s and
    // 250 ns counts as 5000000250.
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!is_temporary_name(name)) continue;
        struct stat status {};
        // Another user's file of that name is not one of ours, whoever may remove it.
        if (::fstatat(directory.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        const auto changed = static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000LL + status.st_mtim.tv_nsec;
        if (changed >= limit) continue;  // a write that may still be under way
        // Deleting relative to the open descriptor stays in the folder that was listed, even if
        // its path has been renamed meanwhile. A file that can't be removed is left out of the
        // count and doesn't stop the sweep.
        if (::unlinkat(directory.get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace

// Follows links in the last part of the path one at a time until something that is no link is
// reached. A path with nothing there comes back as given, but a link whose target is missing is an
// error, since ENOENT is accepted for the first lookup only.
std::expected<std::filesystem::path, std::error_code> resolve_link_chain(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0) {
            if (errno == ENOENT && hops == 0) return at;  // a file not made yet
            return std::unexpected(last_error());
        }
        if (!S_ISLNK(status.st_mode)) return at;
        // Here hops is the number of links already followed, so a chain of 40 links still resolves
        // and a 41st is refused. A loop of links ends here too.
        if (hops == max_link_hops) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        std::error_code error;
        // A relative target counts from the link's folder: "a/b" naming "../c" becomes "a/../c".
        const std::filesystem::path named = std::filesystem::read_symlink(at, error);
        if (error) return std::unexpected(error);
        // Joined as text, not tidied: the system reads ".." after the folder's own links, as it would here.
        at = named.is_absolute() ? named : at.parent_path() / named;
    }
}

// Replaces the file in one step: readers see the old content or the new, not a mixture. A failure
// up to and including the rename leaves the old file as it was and removes the temporary one.
IoStatus write_file_atomic(const std::filesystem::path& link_or_target, std::string_view bytes, unsigned mode) {
    // Makes the folders of the path as given. Those of a link's target are not made; a link to a
    // missing file has already failed in resolve_link_chain.
    if (const std::filesystem::path folder = link_or_target.parent_path(); !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return std::unexpected(error);
    }
    // A player's link (to share a file between game folders, or keep it on another drive) stays:
    // the file it ends at is replaced, from its own folder, so the rename never crosses file systems.
    auto resolved = resolve_link_chain(link_or_target);
    if (!resolved) return std::unexpected(resolved.error());
    const std::filesystem::path& target = *resolved;
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.has_filename() ? target.filename().string() : std::string();

    std::filesystem::path temporary;
    FileDescriptor fd;
    for (int attempt = 0; !fd.is_open(); ++attempt) {
        // The start-up sweep knows these by this name alone (is_atomic_temporary_name).
        temporary = folder / fit_file_name(name, "." + random_suffix() + ".tmp");
        fd = FileDescriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
        // Only a name collision is worth another random suffix; any other error would repeat.
        // Attempts run from 0 to 16, which makes 17 tries.
        if (!fd.is_open() && (errno != EEXIST || attempt == 16)) return std::unexpected(last_error());
    }

    IoStatus status;
    // The new file takes the old one's permission bits, but no more than mode allows: old 0644
    // with mode 0600 gives 0600, old 0400 with mode 0644 stays 0400. Without an old file, the bits
    // from open stand, which are mode less the umask.
    if (struct stat old {}; ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
                            ::fchmod(fd.get(), old.st_mode & static_cast<mode_t>(mode) & 0777) != 0)
        status = std::unexpected(last_error());
    // From here each step runs only while status is good, so the first error is the one returned.
    if (status) status = write_all(fd.get(), bytes);
    // The data must reach the disk before the rename; otherwise a power loss could leave the real
    // name on an empty or partial file.
    if (status && ::fsync(fd.get()) != 0) status = std::unexpected(last_error());
    // Closes even after an earlier failure, and counts its own error only when there was none
    // before.
    if (const auto closed = fd.close(); closed && status) status = std::unexpected(closed);
    // As late as it can be: what took the file's place while the new one was written stays.
    if (status) status = check_own_file_at(target);
    if (status && ::rename(temporary.c_str(), target.c_str()) != 0) status = std::unexpected(last_error());
    if (!status) {
        ::unlink(temporary.c_str());
        return status;
    }
    sync_folder(folder);
    return {};
}

// Adds the bytes as a whole or takes back what went in. If even that fails, part_left tells the
// caller that the file now ends in a fragment.
std::expected<void, AppendFailure> append_whole(const std::filesystem::path& link_or_file, std::string_view bytes,
                                                unsigned mode) {
    const auto failed = [](std::error_code error, bool part_left = false) {
        return std::unexpected(AppendFailure{error, part_left});
    };
    // Non-blocking: whatever took the file's place, a FIFO never holds the writer.
    const FileDescriptor file(::open(link_or_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                     static_cast<mode_t>(mode)));
    if (!file.is_open()) return failed(last_error());
    // Checked on the open descriptor before the first byte, so a foreign file or a device in this
    // place receives nothing.
    if (auto own = check_own_file(file); !own) return failed(own.error());
    struct stat before {};
    // This size is the point to roll back to, so appends to one file must not overlap: cutting
    // back to it would also drop what another writer added since.
    if (::fstat(file.get(), &before) != 0) return failed(last_error());
    auto wrote = write_all(file.get(), bytes);
    if (wrote) return {};
    // What went in of the bytes goes again, so the next append starts where this one did.
    struct stat after {};
    // An unchanged size means nothing went in and there is nothing to cut. If the file had 100
    // bytes and 30 were written before the error, it is now 130 long and is cut back to 100.
    if (::fstat(file.get(), &after) == 0 && after.st_size == before.st_size) return failed(wrote.error());
    if (::ftruncate(file.get(), before.st_size) != 0) return failed(wrote.error(), true);
    return failed(wrote.error());
}

// Creates a file that did not exist, under the wanted name if it is free and otherwise with a
// random part added. The returned path is the name really used, so callers must go by that and not
// by what they asked for.
std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& wanted, unsigned mode) {
    const std::filesystem::path folder = wanted.parent_path();
    const std::string name = wanted.filename().string();
    if (name.empty() || name == "." || name == "..") return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // The last extension stays last, so the file still tells what it is.
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".config" is retried as ".config.<16
    // hex>", while "a.tar.gz" splits into "a.tar" and ".gz".
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path path =
            attempt == 0 ? wanted : folder / fit_file_name(stem, "." + random_suffix() + extension);
        // With O_EXCL an existing link counts as a taken name, even when its target is missing, so
        // nothing is created through it.
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 static_cast<mode_t>(mode)));
        if (fd.is_open()) return NewFile{path, std::move(fd)};
        if (errno != EEXIST || attempt == 16) return std::unexpected(last_error());
    }
}

// Returns true when this call made the file and false when the name was already taken, whatever
// holds it; the existing content is neither read nor checked.
std::expected<bool, std::error_code> write_file_if_missing(const std::filesystem::path& path, std::string_view bytes,
                                                           unsigned mode) {
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode)));
    if (!file.is_open()) {
        if (errno == EEXIST) return false;
        return std::unexpected(last_error());
    }
    IoStatus status = write_all(file.get(), bytes);
    if (status && ::fsync(file.get()) != 0) status = std::unexpected(last_error());
    if (const std::error_code closed = file.close(); closed && status) status = std::unexpected(closed);
    // The bytes go straight to the final name, so a partial file has to go: a later call would
    // find the name taken and return false as if the file were complete.
    if (!status) {
        ::unlink(path.c_str());
        return std::unexpected(status.error());
    }
    // Made once and then relied on (a key that seals tokens): its name must outlive a power loss.
    sync_folder(path.parent_path());
    return true;
}

// Tests whether a folder takes files by really writing one and deleting it again. create_new_file
// moves to another name when this one is taken, so an existing file is not overwritten.
IoStatus try_writing_in(const std::filesystem::path& folder, std::string_view file_name, std::string_view bytes) {
    auto made = create_new_file(folder / std::string(file_name));
    if (!made) return std::unexpected(made.error());
    IoStatus status = write_all(made->file.get(), bytes);
    if (const std::error_code closed = made->file.close(); closed && status) status = std::unexpected(closed);
    if (!status) {
        ::unlink(made->path.c_str());
        return status;
    }
    // A probe that can't be deleted counts as a failure as well.
    if (::unlink(made->path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

// Ends well when nothing is there, since the wanted state is reached. lstat and unlink both act on
// a link itself, so its target stays.
IoStatus remove_own_file(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(last_error());
    }
    if (S_ISDIR(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (status.st_uid != ::geteuid()) return std::unexpected(owned_by_another_user());
    // ENOENT here means someone else removed it after the lstat, which is the same result.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    return {};
}

// Both paths must be on one file system, as rename can't cross them. An existing file at the
// destination is replaced without an owner check, and the source's data is not synced here; that
// is up to whoever wrote it.
IoStatus replace_with(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    sync_folder(to.parent_path());
    return {};
}

std::string fit_file_name(std::string_view chosen, std::string_view tail) {
    // The tail is kept whole and the chosen name gives way. The comparison guards the unsigned
    // subtraction, which would wrap to a huge room; with a tail at or over the limit, the result
    // is the tail alone.
    const std::size_t room = tail.size() < max_file_name_bytes ? max_file_name_bytes - tail.size() : 0;
    std::string name(text::take_bytes(chosen, room));
    name += tail;
    return name;
}

std::error_code not_regular_file() { return fs_error(FsError::not_regular_file); }

std::error_code owned_by_another_user() { return fs_error(FsError::owned_by_another_user); }

// Checks the file a link ends at. A path with nothing there passes, but a link to nothing fails in
// resolve_link_chain.
IoStatus check_own_file(const std::filesystem::path& link_or_file) {
    const auto resolved = resolve_link_chain(link_or_file);
    if (!resolved) return std::unexpected(resolved.error());
    return check_own_file_at(*resolved);
}

// Unlike the overload for a path, this one can't be outrun by a rename: the descriptor stays with
// the file that was checked.
IoStatus check_own_file(const FileDescriptor& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(last_error());
    return check_own_status(status);
}

// Hands back a descriptor only for a regular file. The owner is not looked at, so files of other
// users can be read.
std::expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& path, Links links) {
    // Non-blocking, so a FIFO in the file's place can't hold the caller until some writer comes;
    // no controlling terminal from a terminal device either. Both only matter until fstat below.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.is_open()) {
        // Saved first, because the stat calls below may overwrite errno.
        const std::error_code error = last_error();
        // A socket (or a device without its driver) refuses the open itself, in words that say
        // nothing of what it is.
        struct stat status {};
        if ((error.value() == ENXIO || error.value() == ENODEV) &&
            (links == Links::refuse ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status)) == 0 &&
            !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return std::unexpected(not_regular_file());
        return std::unexpected(error);
    }
    struct stat status {};
    // Asks the descriptor, not the path, so a swap after the open can't change the answer.
    if (::fstat(fd.get(), &status) != 0) return std::unexpected(last_error());
    if (S_ISDIR(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(status.st_mode)) return std::unexpected(not_regular_file());
    return fd;
}

// Returns the whole content or an error, never a shortened text. A file of exactly max_bytes still
// passes.
std::expected<std::string, std::error_code> read_file_limited(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes, Links links) {
    auto opened = open_regular_file(path, links);
    if (!opened) return std::unexpected(opened.error());
    const FileDescriptor fd = std::move(*opened);
    std::string content;
    // Room for the whole file at once (one byte more shows growth past the limit without a move).
    if (struct stat status {}; ::fstat(fd.get(), &status) == 0 && status.st_size > 0)
        content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), max_bytes)) + 1);
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        // Counts the bytes really read, because the size from fstat may be outdated or 0. With a
        // limit of 100000, reads of 65536 and 40000 bytes add up to 105536, and the second is
        // refused before it is appended.
        if (content.size() + static_cast<std::size_t>(got) > max_bytes)
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return content;
}

// Keeps "no file" apart from "can't be read": an empty optional means the first, an error the
// second.
std::expected<std::optional<std::string>, std::error_code> read_file_if_present(const std::filesystem::path& path,
                                                                                std::uint64_t max_bytes) {
    auto text = read_file_limited(path, max_bytes);
    if (text) return std::optional<std::string>(std::move(*text));
    struct stat link {};
    // When opening says ENOENT but lstat finds something, the path is a link to a missing file.
    // That stays an error, so the caller doesn't take it for a file never made.
    if (text.error() == std::errc::no_such_file_or_directory && ::lstat(path.c_str(), &link) != 0)
        return std::optional<std::string>();
    return std::unexpected(text.error());
}

bool is_atomic_temporary_name(std::string_view file_name) {
    constexpr std::string_view ending = ".tmp";
    // One dot, 16 digits and the 4 bytes of ".tmp" make 21. "options.txt.0123456789abcdef.tmp"
    // passes, and so does the bare tail with no name before it.
    constexpr std::size_t tail = 1 + temporary_suffix_digits + ending.size();
    if (file_name.size() < tail || !file_name.ends_with(ending)) return false;
    const std::string_view suffix = file_name.substr(file_name.size() - tail);
    if (suffix.front() != '.') return false;
    // Uppercase digits are refused because random_suffix writes lowercase ones.
    for (const char c : suffix.substr(1, temporary_suffix_digits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::system_clock::time_point before) {
    return remove_stale_files(folder, before, is_atomic_temporary_name);
}

// Sweeps the folder and its subfolders down to the given depth: levels 0 is the folder alone, 1
// adds its direct subfolders. A folder that can't be listed ends its own branch, and what was
// removed so far still counts.
std::size_t remove_stale_temporary_files_below(const std::filesystem::path& folder,
                                               std::chrono::system_clock::time_point before, unsigned levels) {
    std::size_t removed = remove_stale_temporary_files(folder, before);
    if (levels == 0) return removed;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (const auto end = std::filesystem::directory_iterator(); !error && entries != end; entries.increment(error)) {
        std::error_code kind_error;
        // symlink_status doesn't follow links, so a linked folder is not entered; the walk stays
        // inside the tree and can't run in circles. If the type can't be read, the entry is
        // skipped.
        if (entries->symlink_status(kind_error).type() == std::filesystem::file_type::directory)
            removed += remove_stale_temporary_files_below(entries->path(), before, levels - 1);
    }
    return removed;
}

// O_NOFOLLOW refuses a folder path that is itself a link, and the result is then 0, the same as
// for a missing folder.
std::size_t remove_stale_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point before,
                               bool (*is_temporary_name)(std::string_view)) {
    return remove_stale_files_in(
        FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), before,
        is_temporary_name);
}

// Cleans up after write_file_atomic for one file. It resolves links the same way, because the
// temporary files lie beside the real file and not beside the link.
std::size_t remove_stale_temporary_files_of(const std::filesystem::path& link_or_file,
                                            std::chrono::system_clock::time_point before) {
    const auto resolved = resolve_link_chain(link_or_file);
    if (!resolved || !resolved->has_filename()) return 0;
    const std::string name = resolved->filename().string();
    const std::filesystem::path folder = resolved->parent_path();
    // The writer's name for this file's temporary files, cut as it cuts them.
    const auto is_own_temporary = [&name](std::string_view candidate) {
        constexpr std::size_t tail = 1 + temporary_suffix_digits + 4;  // ".<16 hex>.tmp"
        // The pattern test has to come first: it proves the candidate has at least 21 bytes, so
        // the subtraction can't wrap. Building the name again with the candidate's own tail also
        // matches long names that were cut to fit.
        return is_atomic_temporary_name(candidate) &&
               candidate == fit_file_name(name, candidate.substr(candidate.size() - tail));
    };
    return remove_stale_files_in(
        FileDescriptor(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), before,
        is_own_temporary);
}

// Like the sweep for one file, but the caller decides which names are its own. It gets the part
// before the tail, "options.txt" for "options.txt.0123456789abcdef.tmp"; for a long name this is
// the cut form.
std::size_t remove_stale_temporary_files_named(const std::filesystem::path& folder,
                                               std::chrono::system_clock::time_point before,
                                               const std::function<bool(std::string_view)>& is_own_name) {
    constexpr std::size_t tail = 1 + temporary_suffix_digits + 4;  // ".<16 hex>.tmp"
    const auto is_own_temporary = [&is_own_name](std::string_view candidate) {
        return is_atomic_temporary_name(candidate) && candidate.size() > tail &&
               is_own_name(candidate.substr(0, candidate.size() - tail));
    };
    return remove_stale_files_in(
        FileDescriptor(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), before,
        is_own_temporary);
}

std::expected<NewFile, std::error_code> create_unique_file(const std::filesystem::path& folder,
                                                           std::string_view prefix) {
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    // mkostemp overwrites the six X in the string itself, so pattern holds the real name
    // afterwards. The file is made with mode 0600, and the folder must exist already.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(last_error());
    return NewFile{std::move(pattern), std::move(fd)};
}

// Moves a file to a name that must be free; a taken one gives an error and both files stay.
IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL comes from a file system without support for the flag, ENOSYS from a kernel without
    // the call. Other errors, such as a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
    // A hard link also fails on an existing name, so the fallback keeps the no-replace rule. For a
    // moment the file has both names. This way works for files, not for folders.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    ::unlink(from.c_str());
    return {};
}

// Copies into a file this call creates; an existing destination is an error and is left alone. The
// copy is synced before success is reported, its folder entry is not.
IoStatus copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          std::optional<unsigned> mode, Links links) {
    auto source = open_regular_file(from, links);
    if (!source) return std::unexpected(source.error());
    struct stat info {};
    // These are the bits the copy starts with when no mode is given, less the umask.
    if (::fstat(source->get(), &info) != 0) return std::unexpected(last_error());
    // With a mode to set, the copy stays private until it is whole.
    const mode_t made_with = mode ? 0600 : info.st_mode & 07777;
    FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, made_with));
    if (!target.is_open()) return std::unexpected(last_error());
    IoStatus status;
    std::array<char, 65536> buffer{};
    while (status) {
        const ssize_t got = ::read(source->get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) status = std::unexpected(last_error());
        // Ends the loop both at the end of the file, with status still good, and after a read
        // error, with status already set.
        if (got <= 0) break;
        status = write_all(target.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    // fchmod ignores the umask, so the copy ends up with exactly the mode asked for.
    if (status && mode && ::fchmod(target.get(), static_cast<mode_t>(*mode)) != 0) status = std::unexpected(last_error());
    if (status && ::fsync(target.get()) != 0) status = std::unexpected(last_error());
    if (const std::error_code closed = target.close(); closed && status) status = std::unexpected(closed);
    // O_EXCL made sure that this call created the file, so no one's earlier file is deleted here.
    if (!status) ::unlink(to.c_str());
    return status;
}

std::expected<FileDescriptor, std::error_code> open_emptied_for_appending(const std::filesystem::path& link_or_file,
                                                                          unsigned mode) {
    // Non-blocking: a FIFO in the file's place fails the open instead of waiting for a reader.
    FileDescriptor file(::open(link_or_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                               static_cast<mode_t>(mode)));
    if (!file.is_open()) return std::unexpected(last_error());
    // Emptied only when it is the launcher's own: a FIFO that has a reader, a device or another
    // user's file in its place gets nothing.
    if (auto own = check_own_file(file); !own) return std::unexpected(own.error());
    // Emptying is a step of its own because O_TRUNC in the open would wipe the file before its
    // owner is known.
    if (::ftruncate(file.get(), 0) != 0) return std::unexpected(last_error());
    return file;
}

// Opens or creates the file without taking a lock; that is left to the caller. Existing content
// stays, and the owner is not checked, but a link in its place is refused.
std::expected<FileDescriptor, std::error_code> open_lock_file(const std::filesystem::path& path, unsigned mode) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                               static_cast<mode_t>(mode)));
    if (!file.is_open()) return std::unexpected(last_error());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(last_error());
    if (!S_ISREG(status.st_mode)) return std::unexpected(not_regular_file());
    return file;
}

namespace {

// Declared ahead because the two functions call each other, one step down the tree at a time.
IoStatus remove_own_entries(const FileDescriptor& folder);

// Removes the folder `name` in `parent`, found to be the process user's own, with what is in it.
IoStatus remove_own_folder_at(int parent, const char* name) {
    // If a link took the folder's place after it was checked, this open fails instead of leading
    // the removal somewhere else.
    const FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.is_open()) return std::unexpected(last_error());
    IoStatus status = remove_own_entries(folder);
    // Tried even when some entries stayed. The "not empty" error that follows does not replace the
    // first one, which tells the real cause.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT && status) status = std::unexpected(last_error());
    return status;
}

// Goes on past an entry it can't remove, so as much as possible is gone at the end, and returns
// the first error met.
IoStatus remove_own_entries(const FileDescriptor& folder) {
    // The listing gets a descriptor of its own: closedir closes what fdopendir took.
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (listing == nullptr) return std::unexpected(last_error());
    IoStatus status;
    const auto keep_first = [&status](std::error_code error) {
        if (status) status = std::unexpected(error);
    };
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // Links are looked at as themselves and unlinked below, so what they point to outside the
        // tree survives.
        if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) keep_first(last_error());
            continue;
        }
        if (info.st_uid != ::geteuid()) {
            keep_first(owned_by_another_user());
        } else if (S_ISDIR(info.st_mode)) {
            // Each level keeps two descriptors open until it returns, the folder's and its
            // listing's, so depth is limited by the process's descriptor limit.
            if (auto removed = remove_own_folder_at(folder.get(), entry->d_name); !removed) keep_first(removed.error());
        } else if (::unlinkat(folder.get(), entry->d_name, 0) != 0 && errno != ENOENT) {
            keep_first(last_error());
        }
    }
    ::closedir(listing);
    return status;
}

}  // namespace

// Removes a folder with its content, or a single file or link through remove_own_file. Nothing
// there is a success. Entries of other users stay and make the result an error, though the rest is
// still removed.
IoStatus remove_own_tree(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(last_error());
    }
    if (!S_ISDIR(info.st_mode)) return remove_own_file(path);
    if (info.st_uid != ::geteuid()) return std::unexpected(owned_by_another_user());
    const std::filesystem::path folder = path.has_filename() ? path : path.parent_path();  // "a/b/" is "a/b"
    // A bare name such as "b" lies in the current folder.
    const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : std::filesystem::path(".");
    const FileDescriptor holder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!holder.is_open()) return std::unexpected(last_error());
    // The temporary path from filename() lives until the call returns, so the pointer stays valid
    // throughout the removal.
    return remove_own_folder_at(holder.get(), folder.filename().c_str());
}

// Answers for a path that need not exist yet by asking its nearest existing parent: for
// "/data/games/new" with only "/data" present, it measures "/data". No value means unknown, not
// full.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
    // The system reads a path up to its first zero byte and would answer for a different, shorter
    // one.
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path probe = path;
    for (;;) {
        std::error_code error;
        if (std::filesystem::exists(probe, error)) break;
        // exists leaves error clear when a path is simply missing, so an error here is a real one,
        // such as a folder that may not be searched.
        if (error) return std::nullopt;
        std::filesystem::path parent = probe.parent_path();
        // The climb ends at the root, which is its own parent, or when a relative path runs out of
        // parts: "a/b" without an "a" gives no value.
        if (parent.empty() || parent == probe) return std::nullopt;
        probe = std::move(parent);
    }
    struct statvfs stats {};
    if (::statvfs(probe.c_str(), &stats) != 0) return std::nullopt;
    // f_bavail counts what ordinary users may still fill, without the blocks reserved for root, in
    // units of f_frsize: 1000 blocks of 4096 bytes are 4096000. Widening before the multiplication
    // prevents overflow where these fields are 32 bits wide.
    return static_cast<std::uint64_t>(stats.f_bavail) * static_cast<std::uint64_t>(stats.f_frsize);
}

}  // namespace zorv::fs
