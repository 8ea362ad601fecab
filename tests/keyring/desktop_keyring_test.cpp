// The account key in a real desktop keyring: the gnome-keyring that the test run unlocks with a
// throwaway password on its private session bus. Never run against a developer's own keyring.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "accounts/accounts.hpp"
#include "accounts/keyring.hpp"
#include "accounts/tokens.hpp"
#include "app/startup.hpp"
#include "core/core.hpp"
#include "testing/testing.hpp"

namespace zorv::accounts {
namespace {

using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

const std::string attributes = "application zorvlauncher purpose account-key";

std::string text_of(const AccountKey& key) { return {key.begin(), key.end()}; }

// What another Secret Service client (libsecret's secret-tool) finds under the key's attributes.
std::string secret_tool_lookup(const TempDir& folder) {
    const auto out = folder / "looked-up";
    EXPECT_EQ(std::system(("secret-tool lookup " + attributes + " > '" + out.string() + "'").c_str()), 0);
    return read_file(out);
}

TEST(DesktopKeyring, StoresTheKeyWhereOtherClientsFindItAndFindsItAgain) {
    if (std::getenv("ZORV_TEST_THROWAWAY_KEYRING") == nullptr)
        GTEST_SKIP() << "runs only inside scripts/test, whose keyring is a throwaway one";
    TempDir root;
    ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
    ScopedEnv keyring_allowed{"ZORV_NO_KEYRING", std::nullopt};

    // An item of the right attributes but the wrong size (an older or damaged key) is replaced.
    write_file(root / "short", std::string(16, 's'));
    ASSERT_EQ(std::system(("secret-tool store --label=old " + attributes + " < '" + (root / "short").string() + "'").c_str()), 0);
    ASSERT_EQ(secret_tool_lookup(root).size(), 16u);

    forget_keyring_key();
    const auto key = keyring_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(secret_tool_lookup(root), text_of(*key)) << "the key made is the one the keyring holds";

    forget_keyring_key();
    EXPECT_EQ(keyring_key(), key) << "found again, not made again";

    AccountStore store;
    store.accounts = {Account{"Alex", "id", "refresh-token", "access-token", AccountKind::microsoft,
                              AccountState::signedOut}};
    store.current_name = "Alex";
    ASSERT_TRUE(store.save().has_value());
    const std::string saved = read_file(root / "config" / "Account.json");
    EXPECT_NE(saved.find("\"Refresh Token\":\"secret-service:v2:"), std::string::npos) << saved;
    EXPECT_FALSE(std::filesystem::exists(root / "config" / "account.key"));

    forget_keyring_key();
    const auto core = app::load_core();
    EXPECT_EQ(core->accounts.lock()->accounts, store.accounts);
    EXPECT_EQ(read_file(root / "config" / "Account.json"), saved);
}

}  // namespace
}  // namespace zorv::accounts
