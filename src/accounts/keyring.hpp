#pragma once

// The account key in the desktop's Secret Service: a 32-byte secret item ("application" =
// "zorvlauncher", "purpose" = "account-key") found in the user's keyring, or made there with fresh
// random bytes. Spoken over a private session-bus connection with an encrypted session
// ("dh-ietf1024-sha256-aes128-cbc-pkcs7") only, never a plain one.

#include <chrono>
#include <optional>
#include <string>

#include "accounts/tokens.hpp"

namespace zorv::accounts {

// The Secret Service's key for this run, or none (no service, a locked keyring, a refusal, a time
// limit passed, or ZORV_NO_KEYRING set to a non-blank value). Asked once per process; every later
// call gives the same answer. ZORV_NO_KEYRING is read at every call and keeps the service out
// whatever was found.
[[nodiscard]] std::optional<AccountKey> keyring_key();

// Whether keyring_key answers at once, without asking the Secret Service.
[[nodiscard]] bool keyring_key_settled();

struct SecretServiceLimits {
    std::chrono::milliseconds call{10'000};     // each call on the bus, and connecting
    std::chrono::milliseconds prompt{120'000};  // the desktop's prompt to store a new key
};

// The limits keyring_key uses; a test build may shorten them with ZORV_TEST_SECRET_SERVICE_CALL_MS
// and ZORV_TEST_SECRET_SERVICE_PROMPT_MS.
[[nodiscard]] SecretServiceLimits secret_service_limits();

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the "bus" socket in XDG_RUNTIME_DIR;
// none when there is neither.
[[nodiscard]] std::optional<std::string> session_bus_address();

// One whole lookup on the bus at that address, without the cache: the key found or made, or none
// when any step fails. The connection is closed before it returns.
[[nodiscard]] std::optional<AccountKey> look_up_secret_service_key(const std::string& bus_address,
                                                                   const SecretServiceLimits& limits);

#ifdef ZORV_TEST_BUILD
// Tests only: the next keyring_key asks the service again.
void forget_keyring_key();
#endif

}  // namespace zorv::accounts
