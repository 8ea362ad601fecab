#include "accounts/tokens.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "accounts/keyring.hpp"
#include "base/file_descriptor.hpp"
#include "base/system_error.hpp"
#include "config/roots.hpp"
#include "fs/files.hpp"
#include "fs/store.hpp"
#include "text/base64.hpp"
#include "text/utf8.hpp"

namespace zorv::accounts {
namespace {

constexpr std::string_view windows_prefix = "dpapi:v1:";
constexpr std::string_view keyring_prefix = "secret-service:v2:";
constexpr std::string_view keyfile_prefix = "keyfile:v1:";
// Texts that name a key source but not a version we know are never plain tokens.
constexpr std::array<std::string_view, 3> source_prefixes = {"dpapi:", "secret-service:", "keyfile:"};

constexpr std::size_t nonce_bytes = 12;
constexpr std::size_t tag_bytes = 16;

// Every failure has the one key; its detail names the cause (never a token or a key).
AppError storage_failure(std::string_view cause) { return app_error_with_detail("account.storageFailure", cause); }

AppError key_file_failure(const std::error_code& error) {
    if (auto refused = fs::store_refusal(account_key_path(), error)) return std::move(*refused);
    return app_error_with_string("account.storageFailure", "account.key: " + io_error_text(error));
}

constexpr std::string_view damaged_token = "a stored token is damaged";
constexpr std::string_view no_random_bytes = "the system gave no random bytes";
constexpr std::string_view cipher_failed = "the cipher failed";

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The key in a local that is wiped when it goes.
struct WipedKey {
    AccountKey bytes{};
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Reads up to the buffer's size; fewer bytes only at the file's end.
bool read_key_bytes(int fd, AccountKey& key, std::size_t& got) {
    got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The new key reaches the disk, and so does its folder entry: tokens sealed under a key that a
// power loss took away could never be read again.
Result<AccountKey> create_key_file(const std::filesystem::path& path, const std::error_code& open_error) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(key_file_failure(error));
    AccountKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail(storage_failure(no_random_bytes));
    // Made only where nothing is, never through a link, and whole or not at all: a short key file
    // would refuse every later token.
    const auto made = fs::write_file_if_missing(
        path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
    if (made && *made) return key;
    OPENSSL_cleanse(key.data(), key.size());
    // Something there that could not be opened (a link to nothing, no permission): why it could not.
    return fail(key_file_failure(made ? open_error : made.error()));
}

Result<std::string> open_with_prefix(std::string_view prefix, std::string_view rest) {
    WipedKey key;
    if (prefix == keyring_prefix) {
        const auto found = keyring_key();
        if (!found) return fail(storage_failure("the keyring gives no key for a token sealed under it"));
        key.bytes = *found;
    } else {
        auto found = keyfile_key();
        if (!found) return fail(std::move(found.error()));
        key.bytes = *found;
    }
    const auto sealed = text::base64_decode_strict(rest);
    if (!sealed || sealed->size() <= nonce_bytes) return fail(storage_failure(damaged_token));
    auto plain = open_token(key.bytes, *sealed);
    if (!plain) return plain;
    if (!text::is_valid_utf8(*plain)) return fail(storage_failure(damaged_token));
    return plain;
}

}  // namespace

bool is_protected_token(std::string_view text) {
    return text.starts_with(windows_prefix) || text.starts_with(keyring_prefix) || text.starts_with(keyfile_prefix);
}

Result<std::string> unprotect_token(std::string_view text) {
    if (text.empty() || text == "0") return std::string("0");
    if (text.starts_with(windows_prefix)) return fail(storage_failure("a token was sealed on another system"));
    for (std::string_view prefix : {keyring_prefix, keyfile_prefix})
        if (text.starts_with(prefix)) return open_with_prefix(prefix, text.substr(prefix.size()));
    for (std::string_view prefix : source_prefixes)
        if (text.starts_with(prefix)) return fail(storage_failure("a token is sealed in a form this launcher does not know"));
    return std::string(text);
}

Result<std::string> protect_token(std::string_view token) {
    if (token.empty() || token == "0") return std::string("0");
    WipedKey key;
    std::string_view prefix = keyring_prefix;
    if (const auto found = keyring_key()) {
        key.bytes = *found;
    } else {
        auto from_file = keyfile_key();
        if (!from_file) return fail(std::move(from_file.error()));
        key.bytes = *from_file;
        prefix = keyfile_prefix;
    }
    auto sealed = seal_token(key.bytes, token);
    if (!sealed) return sealed;
    return std::string(prefix) + text::base64_encode(*sealed);
}

std::filesystem::path account_key_path() { return config::config_dir() / "account.key"; }

Result<AccountKey> keyfile_key() {
    const std::filesystem::path path = account_key_path();
    // Without blocking: a pipe in its place must not hang the caller.
    auto opened = fs::open_regular_file(path);
    if (!opened) {
        if (opened.error() == std::errc::no_such_file_or_directory) return create_key_file(path, opened.error());
        return fail(key_file_failure(opened.error()));
    }
    const FileDescriptor fd = std::move(*opened);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(key_file_failure(last_error()));
    // Another user knows a key they made: no token is sealed under it.
    if (auto own = fs::check_own_file(fd); !own) return fail(key_file_failure(own.error()));
    // A key others may read (copied in, or made by an older build) becomes the owner's alone; its
    // bytes stay as they are.
    if ((status.st_mode & 077) != 0) (void)::fchmod(fd.get(), status.st_mode & 0700);
    AccountKey key{};
    std::size_t got = 0;
    if (!read_key_bytes(fd.get(), key, got)) {
        const std::error_code error = last_error();
        OPENSSL_cleanse(key.data(), key.size());
        return fail(key_file_failure(error));
    }
    if (got < key.size()) {
        OPENSSL_cleanse(key.data(), key.size());
        return fail(storage_failure("account.key is shorter than its 32 bytes"));
    }
    return key;
}

Result<std::string> seal_token(const AccountKey& key, std::string_view plain) {
    std::string out(nonce_bytes + plain.size() + tag_bytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(bytes, static_cast<int>(nonce_bytes)) != 1) return fail(storage_failure(no_random_bytes));
    const Cipher cipher(EVP_CIPHER_CTX_new());
    int written = 0;
    if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_bytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(cipher.get(), nullptr, nullptr, key.data(), bytes) != 1 ||
        EVP_EncryptUpdate(cipher.get(), bytes + nonce_bytes, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), bytes + nonce_bytes + written, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes),
                            bytes + nonce_bytes + plain.size()) != 1)
        return fail(storage_failure(cipher_failed));
    return out;
}

Result<std::string> open_token(const AccountKey& key, std::string_view sealed) {
    if (sealed.size() < nonce_bytes + tag_bytes) return fail(storage_failure(damaged_token));
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t length = sealed.size() - nonce_bytes - tag_bytes;
    std::string plain(length, '\0');
    std::array<unsigned char, tag_bytes> tag{};
    std::copy_n(bytes + nonce_bytes + length, tag_bytes, tag.begin());
    const Cipher cipher(EVP_CIPHER_CTX_new());
    int written = 0;
    if (!cipher || EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_bytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(cipher.get(), nullptr, nullptr, key.data(), bytes) != 1 ||
        EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, bytes + nonce_bytes,
                          static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_bytes), tag.data()) != 1)
        return fail(storage_failure(cipher_failed));
    // The tag is checked here: another key, or a changed token.
    if (EVP_DecryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &written) != 1)
        return fail(storage_failure("a token does not open with its key"));
    return plain;
}

}  // namespace zorv::accounts
