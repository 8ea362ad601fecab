#include "fs/files.hpp"

#include <array>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "text/hash.hpp"

namespace zorv::fs {
namespace {

std::string random_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::array<char, 8> bytes{};
    if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
        // Without entropy the name only has to differ from other live writers'; O_EXCL does the rest.
        const std::uint64_t mix = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(mix >> (8 * i));
    }
    return text::to_hex_lower(std::string_view(bytes.data(), bytes.size()));
}

// A rename is durable only once the folder entry is; a failure here cannot undo the rename, so it
// is not reported.
void sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.is_open()) ::fsync(fd.get());
}

}  // namespace

IoStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return std::unexpected(error);
    }
    const std::string name = target.has_filename() ? target.filename().string() : std::string();

    std::filesystem::path temporary;
    FileDescriptor fd;
    for (int attempt = 0; !fd.is_open(); ++attempt) {
        temporary = folder / (name + "." + random_suffix() + ".tmp");
        fd = FileDescriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
        if (!fd.is_open() && (errno != EEXIST || attempt == 16)) return std::unexpected(last_error());
    }

    IoStatus status = write_all(fd.get(), bytes);
    if (status && ::fsync(fd.get()) != 0) status = std::unexpected(last_error());
    if (const auto closed = fd.close(); closed && status) status = std::unexpected(closed);
    if (status && ::rename(temporary.c_str(), target.c_str()) != 0) status = std::unexpected(last_error());
    if (!status) {
        ::unlink(temporary.c_str());
        return status;
    }
    sync_folder(folder);
    return {};
}

std::expected<std::string, std::error_code> read_file_limited(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(last_error());
    std::string content;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        if (content.size() + static_cast<std::size_t>(got) > max_bytes)
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return content;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path probe = path;
    for (;;) {
        std::error_code error;
        if (std::filesystem::exists(probe, error)) break;
        if (error) return std::nullopt;
        std::filesystem::path parent = probe.parent_path();
        if (parent.empty() || parent == probe) return std::nullopt;
        probe = std::move(parent);
    }
    struct statvfs stats {};
    if (::statvfs(probe.c_str(), &stats) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(stats.f_bavail) * static_cast<std::uint64_t>(stats.f_frsize);
}

}  // namespace zorv::fs
