#include "base/file_descriptor.hpp"

#include <unistd.h>

#include "base/system_error.hpp"

namespace zorv {

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::error_code FileDescriptor::close() {
    if (fd_ < 0) return {};
    // The descriptor is gone whatever close(2) says, so it is never closed twice.
    if (::close(std::exchange(fd_, -1)) != 0) return last_error();
    return {};
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace zorv
