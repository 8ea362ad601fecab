/*
 * Checks files on disk by size and SHA-256. verify_file looks at type and size first and calls
 * file_sha256 only when both fit; is_file_verified reduces the outcome to yes or no. An error is
 * kept apart from a mismatch until that last step.
 */
#include <array>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "base/try.hpp"
#include "fs/files.hpp"
#include "game/common/text_rules.hpp"
#include "game/files/download.hpp"
#include "text/ascii.hpp"
#include "text/hash.hpp"

namespace zorv::game::download {
namespace {

constexpr std::size_t hash_read_size = 256 * 1024;

}  // namespace

std::expected<std::string, std::error_code> file_sha256(const std::filesystem::path& path) {
    // A FIFO put in a game file's place after the caller looked must not hold the check forever.
    auto opened = fs::open_regular_file(path);
    if (!opened) return std::unexpected(opened.error());
    const FileDescriptor file = std::move(*opened);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // The deleter frees the context on each of the early returns below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    auto buffer = std::make_unique<char[]>(hash_read_size);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.get(), hash_read_size);
        if (got < 0) {
            // A signal interrupted the read before any byte came; the same read is repeated.
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    return text::to_hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

std::expected<bool, std::error_code> verify_file(const std::filesystem::path& path, std::string_view sha256,
                                                 std::uint64_t size) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // A missing file is an ordinary no; other stat failures are errors.
        if (errno == ENOENT) return false;
        return std::unexpected(last_error());
    }
    // The cheap test comes first: a file of the wrong length is turned down without reading it.
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != size) return false;
    const std::string digest = ZORV_TRY(file_sha256(path));
    // Manifests may write hashes in upper case; the digest is always lower case.
    return digest == text::ascii_lower(sha256);
}

bool is_file_verified(const std::filesystem::path& path, std::string_view sha256, std::uint64_t size) {
    const auto verified = verify_file(path, sha256, size);
    // A file that cannot be read counts as unverified here, so download_file goes on to fetch it
    // instead of failing.
    return verified && *verified;
}

}  // namespace zorv::game::download
