#include "game/install/zip_reader.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/system_error.hpp"

namespace zorv::game::detail {

std::expected<ZipArchive, ZipOpenFailure> open_zip(const std::filesystem::path& path) {
    // Opened here first, so a missing or unreadable file is told apart from a damaged archive.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ZipOpenFailure{last_error(), {}});
    int code = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (archive == nullptr) {
        ::close(fd);
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(ZipOpenFailure{{}, std::move(message)});
    }
    return ZipArchive(archive);
}

}  // namespace zorv::game::detail
