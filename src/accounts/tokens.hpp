#pragma once

// Token protection: every token other than "0" is stored as a prefix naming its key source and the
// Base64 of nonce, ciphertext and tag under AES-256-GCM. The key comes from the desktop's Secret
// Service (keyring.hpp) or, failing that, from the key file account.key beside Account.json.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zorv::accounts {

using AccountKey = std::array<std::uint8_t, 32>;

// True for the stored, protected forms "dpapi:v1:", "secret-service:v2:" and "keyfile:v1:".
[[nodiscard]] bool is_protected_token(std::string_view text);

// The stored form of a plain token: "" and "0" are stored as "0"; anything else sealed under the
// Secret Service key when there is one, else under the key file's. Failures are
// "account.storageFailure", its detail naming the cause (as every failure here).
[[nodiscard]] Result<std::string> protect_token(std::string_view token);

// The plain token of a stored token text. Text without a key source's prefix is a plain token and
// comes back as it is ("" reads as "0"); a protected or unknown-version text that cannot be opened
// gives "account.storageFailure".
[[nodiscard]] Result<std::string> unprotect_token(std::string_view text);

[[nodiscard]] std::filesystem::path account_key_path();

// The first 32 bytes of account.key, read afresh at every call. When the file cannot be opened it
// is created (owner-only, exclusively, flushed to disk) with 32 new random bytes; an existing file
// is never replaced. Every failure is "account.storageFailure"; an I/O error's detail is
// "account.key: " and the error's text (for something there that could not be opened, the open's).
[[nodiscard]] Result<AccountKey> keyfile_key();

// AES-256-GCM without associated data: nonce (12 bytes), ciphertext, tag (16 bytes). Sealing
// draws a fresh nonce; opening fails on any change.
[[nodiscard]] Result<std::string> seal_token(const AccountKey& key, std::string_view plain);
[[nodiscard]] Result<std::string> open_token(const AccountKey& key, std::string_view sealed);

}  // namespace zorv::accounts
