#pragma once

// What the account tests share: a data root of each case's own, kept away from any desktop
// keyring (the key comes from the key file unless a case serves a Secret Service of its own), and
// small builders of accounts and files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "accounts/accounts.hpp"
#include "accounts/keyring.hpp"
#include "base/error.hpp"
#include "testing/testing.hpp"

namespace zorv::accounts {

class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override { forget_keyring_key(); }
    void TearDown() override { forget_keyring_key(); }

    zorv::testing::TempDir root;
    zorv::testing::ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
    zorv::testing::ScopedEnv no_keyring{"ZORV_NO_KEYRING", "1"};
    zorv::testing::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    std::filesystem::path file = root / "config" / "Account.json";
    std::filesystem::path key_file = root / "config" / "account.key";
};

inline Account offline_account(std::string name, std::string uuid = "0") {
    return Account{std::move(name), std::move(uuid), "0", "0", AccountKind::offline, AccountState::signedOut};
}

inline Account microsoft_account(std::string name, std::string uuid, std::string refresh, std::string access,
                         AccountState state = AccountState::signedOut) {
    return Account{std::move(name), std::move(uuid), std::move(refresh), std::move(access), AccountKind::microsoft,
                   state};
}

// Every regular file under the folder, with its bytes.
inline std::vector<std::pair<std::filesystem::path, std::string>> files_under(const std::filesystem::path& folder) {
    std::vector<std::pair<std::filesystem::path, std::string>> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out.emplace_back(entry.path(), zorv::testing::read_file(entry.path()));
    return out;
}

// "account.storageFailure" naming its cause; for the key file, the I/O error's text.
inline AppError storage_failure(std::string_view cause) { return app_error_with_detail("account.storageFailure", cause); }
inline AppError key_file_failure(const std::error_code& error) {
    return storage_failure("account.key: " + io_error_text(error));
}
// What the player can set right in a store's place, named with the file: "store.folder",
// "store.notRegularFile", "store.anotherUser".
inline AppError store_refusal(std::string_view cause, const std::filesystem::path& file) {
    return app_error_with_string("store." + std::string(cause), file.string());
}

inline constexpr std::string_view token_damaged = "a stored token is damaged";
inline constexpr std::string_view token_of_another_key = "a token does not open with its key";
inline constexpr std::string_view token_of_another_system = "a token was sealed on another system";
inline constexpr std::string_view token_of_unknown_form = "a token is sealed in a form this launcher does not know";
inline constexpr std::string_view token_of_missing_keyring = "the keyring gives no key for a token sealed under it";

inline unsigned permission_bits(const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

}  // namespace zorv::accounts
