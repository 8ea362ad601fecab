#include "fs/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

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
        sink = held.sink;
    }
    if (sink) sink(line);
}

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
}

// Renames only when nothing has the new name yet.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

StoreFile read_store_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    StoreFile file;
    auto text = read_file_if_present(path, max_bytes);
    if (!text) {
        file.state = StoreFile::State::unreadable;
        file.error = text.error();
    } else if (*text) {
        file.state = StoreFile::State::read;
        file.text = std::move(**text);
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
    return write_file_atomic(*target, bytes, mode);
}

std::expected<std::filesystem::path, std::error_code> set_aside_damaged(const std::filesystem::path& link_or_file) {
    const auto resolved = resolve_link_chain(link_or_file);
    if (!resolved) return std::unexpected(resolved.error());
    const std::filesystem::path& path = *resolved;
    const std::string name = path.filename().string();
    const std::string stamp = ".damaged-" + utc_stamp();
    for (int n = 1;; ++n) {
        const std::string tail = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        const std::filesystem::path kept = path.parent_path() / fit_file_name(name, tail);
        const int error = rename_without_replacing(path, kept);
        if (error == 0) {
            warn("Could not use " + path.string() + ": kept it as " + kept.filename().string() +
                 " and started a new one");
            return kept;
        }
        if (error != EEXIST || n == 100) return std::unexpected(std::error_code(error, std::generic_category()));
    }
}

void set_store_warning_sink(std::function<void(std::string_view line)> sink) {
    Sink& held = warning_sink();
    std::lock_guard lock(held.mutex);
    held.sink = std::move(sink);
}

}  // namespace zorv::fs
