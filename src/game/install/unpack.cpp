/*
 * Unpacks a ZIP archive into a managed folder below the game root without passing through symbolic
 * links there. extract_archive_to resolves and opens the target folder, then hands each entry by
 * index to unpack_entry, which opens the parent folders relative to that descriptor and streams
 * the data out. Folder descriptors, not path strings, carry the location from step to step; the
 * full paths serve the check callback and the error texts. Work stops at the first error, and
 * files written before it stay on disk.
 */
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "base/try.hpp"
#include "game/install/install_steps.hpp"
#include "game/install/zip_reader.hpp"
#include "game/manifest/managed_paths.hpp"

namespace zorv::game::sync {
namespace {

constexpr std::size_t copy_buffer_size = 64 * 1024;

GameTaskError redirected(const std::filesystem::path& path) {
    return GameTaskError::unsafe_path("Refusing to use a redirected game path: " + path.string());
}

// The error of an open or create below `folder`: a symbolic link in the way is a redirection.
GameTaskError open_failure(int folder, const std::string& name, int error, const std::filesystem::path& shown) {
    struct stat status {};
    // Opening a link with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR instead of ELOOP, so
    // the name itself is examined as well. The error arrives as a value because fstatat may
    // overwrite errno.
    if (error == ELOOP || (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)))
        return redirected(shown);
    return GameTaskError::io(std::error_code(error, std::system_category()));
}

// Opens (creating where missing) the folders below `base` one component at a time, never
// following a link. `shown` names the whole path in errors.
GameTaskResult<FileDescriptor> open_folders(int base, const std::vector<std::string>& parts, std::size_t count,
                                        const std::filesystem::path& shown) {
    // Works on a duplicate, so the caller keeps its own descriptor and a count of 0 still returns
    // one that the receiver owns.
    FileDescriptor current(::dup(base));
    if (current.get() < 0) return task_fail(GameTaskError::io(last_error()));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& part = parts[i];
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), part.c_str(), flags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because something else may have made the folder since the failed
            // open; the second openat then decides whether it is a real folder or a link.
            if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return task_fail(open_failure(current.get(), part, errno, shown));
            next = ::openat(current.get(), part.c_str(), flags);
        }
        if (next < 0) return task_fail(open_failure(current.get(), part, errno, shown));
        current = FileDescriptor(next);
    }
    return current;
}

// The components of a path, without empty ones and ".".
std::vector<std::string> split_components(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= gives the text after the last slash its turn: for "a/b" the pieces end at 1 and 3,
    // then start becomes 4 and the loop ends. A ".." is kept as a component.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// The components of `path` below `root`; managed paths are the root joined with components.
std::vector<std::string> components_below(const std::filesystem::path& root, const std::filesystem::path& path) {
    const auto root_parts = split_components(root.native());
    auto parts = split_components(path.native());
    // Drops as many leading components as the root has, without comparing them, so path must begin
    // with root: root /g/z and path /g/z/java/bin leave java and bin.
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(std::min(root_parts.size(), parts.size())));
    return parts;
}

// Entries matched here are passed over without an error. The ".." test looks anywhere in the name,
// so "a..b.txt" is skipped too. Backslashes must already be turned into slashes, or a name
// starting with one would get past the tests for "/".
bool is_skipped_entry(std::string_view name) {
    return name.starts_with("META-INF/") || name.find("..") != std::string_view::npos || name.starts_with('/') ||
           name.find(':') != std::string_view::npos;
}

GameTaskStatus copy_entry(zip_t* archive, zip_uint64_t index, int out) {
    detail::ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return task_fail(GameTaskError::io(std::make_error_code(std::errc::io_error)));
    auto buffer = std::make_unique<char[]>(copy_buffer_size);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.get(), copy_buffer_size);
        if (got < 0) return task_fail(GameTaskError::io(std::make_error_code(std::errc::io_error)));
        if (got == 0) return {};
        if (auto written = write_all(out, std::string_view(buffer.get(), static_cast<std::size_t>(got))); !written)
            return task_fail(GameTaskError::io(written.error()));
    }
}

GameTaskStatus unpack_entry(zip_t* archive, zip_uint64_t index, const std::string& raw_name, int folder_fd,
                            const std::filesystem::path& folder, const PathCheck& check) {
    std::string name = raw_name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (is_skipped_entry(name)) return {};
    const std::filesystem::path out = folder / name;
    const auto parts = split_components(name);

    // A trailing separator marks a folder entry. split_components drops it, so the name has to be
    // tested rather than the parts.
    if (raw_name.ends_with('/') || raw_name.ends_with('\\')) {
        [[maybe_unused]] const FileDescriptor made = ZORV_TRY(open_folders(folder_fd, parts, parts.size(), out));
        return {};
    }
    if (check) ZORV_TRY_VOID(check(out));
    // Names such as "." leave no components, and parts.back() below needs at least one.
    if (parts.empty()) return task_fail(GameTaskError::io(std::make_error_code(std::errc::is_a_directory)));
    const FileDescriptor parent = ZORV_TRY(open_folders(folder_fd, parts, parts.size() - 1, out));
    const std::string& leaf = parts.back();
    // O_TRUNC replaces an existing file's contents, so when an archive repeats a name the later
    // entry wins. O_NOFOLLOW refuses a link standing at the leaf itself.
    FileDescriptor file(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) return task_fail(open_failure(parent.get(), leaf, errno, out));
    ZORV_TRY_VOID(copy_entry(archive, index, file.get()));
    // Closing explicitly brings out a write error that the system reports only at close, which a
    // destructor would have no way to return.
    if (const auto closed = file.close()) return task_fail(GameTaskError::io(closed));
    return {};
}

}  // namespace

GameTaskStatus extract_archive_to(const std::filesystem::path& game_root, std::string_view extract_to,
                                  const std::filesystem::path& archive, const PathCheck& check) {
    const auto folder = ZORV_TRY(managed_paths::managed_path(game_root, extract_to));
    if (check) ZORV_TRY_VOID(check(folder / "extracted"));

    // The root itself may be a link the player chose; below it, every step is taken without links.
    std::error_code error;
    std::filesystem::create_directories(game_root, error);
    if (error) return task_fail(GameTaskError::io(error));
    const FileDescriptor root(::open(game_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return task_fail(GameTaskError::io(last_error()));
    const auto folder_parts = components_below(game_root, folder);
    // Creates the target folder before the archive is opened, so a damaged archive can still leave
    // an empty folder behind.
    const FileDescriptor folder_fd = ZORV_TRY(open_folders(root.get(), folder_parts, folder_parts.size(), folder));

    auto opened = detail::open_zip(archive);
    if (!opened) {
        if (opened.error().io) return task_fail(GameTaskError::io(opened.error().io));
        return task_fail(GameTaskError::package_invalid("Invalid ZIP: " + opened.error().message));
    }
    // Borrowed pointer: opened owns the archive and has to outlive the loop.
    zip_t* zip = opened->get();
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    if (entries < 0) return task_fail(GameTaskError::package_invalid("Invalid ZIP: " + detail::zip_message(zip)));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entries); ++index) {
        zip_stat_t entry;
        zip_stat_init(&entry);
        if (zip_stat_index(zip, index, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_NAME))
            return task_fail(GameTaskError::package_invalid("Invalid ZIP: " + detail::zip_message(zip)));
        ZORV_TRY_VOID(unpack_entry(zip, index, entry.name, folder_fd.get(), folder, check));
    }
    return {};
}

}  // namespace zorv::game::sync
