#include <array>

#include "accounts/accounts.hpp"
#include "text/base64.hpp"

namespace zorv::accounts {
namespace {

constexpr std::string_view windows_prefix = "dpapi:v1:";
constexpr std::string_view keyring_prefix = "secret-service:v2:";
constexpr std::string_view keyfile_prefix = "keyfile:v1:";
// Texts that name a key source but not a version we know are never plain tokens.
constexpr std::array<std::string_view, 3> source_prefixes = {"dpapi:", "secret-service:", "keyfile:"};

constexpr std::size_t nonce_bytes = 12;

AppError storage_failure() { return app_error("account.storageFailure"); }

// Opens nonce, ciphertext and tag under the key of the token's source. No account key is
// available to this build yet, so a protected token cannot be opened.
Result<std::string> open_sealed_token(std::string_view /*prefix*/, const std::string& /*sealed*/) {
    return fail(storage_failure());
}

}  // namespace

bool is_protected_token(std::string_view text) {
    return text.starts_with(windows_prefix) || text.starts_with(keyring_prefix) || text.starts_with(keyfile_prefix);
}

Result<std::string> unprotect_token(std::string_view text) {
    if (text.empty() || text == "0") return std::string("0");
    if (text.starts_with(windows_prefix)) return fail(storage_failure());  // no such key on this system
    for (std::string_view prefix : {keyring_prefix, keyfile_prefix}) {
        if (!text.starts_with(prefix)) continue;
        const auto sealed = text::base64_decode_strict(text.substr(prefix.size()));
        if (!sealed || sealed->size() <= nonce_bytes) return fail(storage_failure());
        return open_sealed_token(prefix, *sealed);
    }
    for (std::string_view prefix : source_prefixes)
        if (text.starts_with(prefix)) return fail(storage_failure());
    return std::string(text);
}

Result<std::string> protect_token(std::string_view token) {
    if (token.empty() || token == "0") return std::string("0");
    // Sealing with the account key plugs in here; until it does, a token is stored as it was read.
    return std::string(token);
}

}  // namespace zorv::accounts
