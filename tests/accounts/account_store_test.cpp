#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/accounts.hpp"
#include "app/startup.hpp"
#include "core/core.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::accounts {
namespace {

using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

class AccountFile : public ::testing::Test {
protected:
    TempDir root;
    ScopedEnv data_root{"ZORV_DATA_ROOT", root.path().string()};
    std::filesystem::path file = root / "config" / "Account.json";
};

Account offline(std::string name, std::string uuid = "null") {
    return Account{std::move(name), std::move(uuid), "0", "0", AccountKind::offline, AccountState::signedOut};
}

Account microsoft(std::string name, std::string uuid, std::string refresh, std::string access) {
    return Account{std::move(name), std::move(uuid), std::move(refresh), std::move(access), AccountKind::microsoft,
                   AccountState::signedOut};
}

// A token sealed under a key this run does not have.
const std::string sealed_token = "keyfile:v1:" + text::base64_encode(std::string(40, '\x07'));

TEST_F(AccountFile, LoadsByTheStartUpRules) {
    struct Row {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::vector<Account> accounts;
        std::optional<std::string> current;
        bool failure_mode;
        std::optional<std::string> rewritten;  // the file afterwards, when start-up rewrote it
    };
    const Row rows[] = {
        {"missing file", std::nullopt, {}, std::nullopt, false, std::nullopt},
        {"empty file", "", {}, std::nullopt, false, std::nullopt},
        {"empty array", "[]", {}, std::nullopt, true, std::nullopt},
        {"empty object", "{}", {}, std::nullopt, true, std::nullopt},
        {"Accounts not an array", R"({"Accounts":{}})", {}, std::nullopt, true, std::nullopt},
        {"not JSON", "Steve", {}, std::nullopt, true, std::nullopt},
        {"cut off", R"({"Accounts":[{"Name":"Steve"})", {}, std::nullopt, true, std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF{\"Accounts\":[]}", {}, std::nullopt, true, std::nullopt},
        {"repeated key", R"({"Accounts":[],"Accounts":[]})", {}, std::nullopt, true, std::nullopt},
        {"trailing text", R"({"Accounts":[]} x)", {}, std::nullopt, true, std::nullopt},
        {"no accounts", R"({"Accounts":[]})", {}, std::nullopt, false, std::nullopt},
        {"element without name or tokens", R"({"Accounts":[{"Name":"Steve"}]})", {offline("Steve")}, std::nullopt,
         false, std::nullopt},
        {"element that is not an object", R"({"Accounts":[7,null]})", {offline("null"), offline("null")},
         std::nullopt, false, std::nullopt},
        {"kind in mixed case, as 1, 1.0, and other texts",
         R"({"Accounts":[{"Name":"a","Account Type":"MiCrOsOfT"},{"Name":"b","Account Type":1},)"
         R"({"Name":"c","Account Type":1.0},{"Name":"d","Account Type":"OFFLINE"},{"Name":"e","Account Type":true}]})",
         {microsoft("a", "null", "0", "0"), microsoft("b", "null", "0", "0"), offline("c"), offline("d"), offline("e")},
         std::nullopt, false, std::nullopt},
        {"non-string members take their defaults",
         R"({"Accounts":[{"Name":5,"UUID":null,"Refresh Token":1,"Access Token":[],"Account Type":"microsoft"}]})",
         {microsoft("null", "null", "0", "0")}, std::nullopt, false, std::nullopt},
        {"current named null", R"({"Accounts":[{"Name":"null"}],"Current Account":"null"})", {offline("null")},
         std::nullopt, false, std::nullopt},
        {"current empty text is kept", R"({"Accounts":[],"Current Account":""})", {}, "", false, std::nullopt},
        {"current not compared with the list", R"({"Accounts":[],"Current Account":"Alex"})", {}, "Alex", false,
         std::nullopt},
        {"invalid UTF-8 in a name", "{\"Accounts\":[{\"Name\":\"St\xFF\"}],\"Current Account\":\"St\xFF\"}",
         {offline("St\uFFFD")}, "St\uFFFD", false, std::nullopt},
        {"duplicate names kept", R"({"Accounts":[{"Name":"Steve"},{"Name":"Steve"}]})",
         {offline("Steve"), offline("Steve")}, std::nullopt, false, std::nullopt},
        {"tokens 0 and empty are not plain", R"({"Accounts":[{"Name":"a","Refresh Token":"","Access Token":"0"}]})",
         {offline("a")}, std::nullopt, false, std::nullopt},
        {"plain tokens are kept and the file rewritten once",
         R"({"Accounts":[{"Name":"Steve","UUID":"0f0f","Account Type":"MICROSOFT","Refresh Token":"M.R3_abc","Access Token":"ey.J"}],"Current Account":"Steve","Extra":1})",
         {microsoft("Steve", "0f0f", "M.R3_abc", "ey.J")}, "Steve", false,
         R"({"Accounts":[{"Access Token":"ey.J","Account Type":"MICROSOFT","Name":"Steve","Refresh Token":"M.R3_abc","UUID":"0f0f"}],"Current Account":"Steve"})"},
        {"protected token whose key is gone",
         R"({"Accounts":[{"Name":"Steve","Refresh Token":")" + sealed_token + R"("}]})", {}, std::nullopt, true,
         std::nullopt},
        {"unknown token version", R"({"Accounts":[{"Name":"Steve","Access Token":"keyfile:v2:AAAA"}]})", {},
         std::nullopt, true, std::nullopt},
        {"token of another system", R"({"Accounts":[{"Name":"Steve","Access Token":"dpapi:v1:AAAA"}]})", {},
         std::nullopt, true, std::nullopt},
        {"one bad token among plain ones is never rewritten",
         R"({"Accounts":[{"Name":"a","Access Token":"plain"},{"Name":"b","Access Token":"keyfile:v1:!"}]})", {},
         std::nullopt, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(root / "config");
        if (row.content) write_file(file, *row.content);

        const auto core = app::load_core();
        auto store = core->accounts.lock();
        EXPECT_EQ(store->accounts, row.accounts);
        EXPECT_EQ(store->current_name, row.current);
        EXPECT_EQ(store->read_only, row.failure_mode);
        EXPECT_EQ(store->storage_failure, row.failure_mode);

        if (!row.content) {
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_EQ(read_file(file), row.rewritten.value_or(*row.content));
        }
        if (row.failure_mode) {
            const auto refused = save_account_store(*store);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), app_error("account.storageFailure"));
            EXPECT_EQ(read_file(file), *row.content);
            EXPECT_TRUE(AccountsView::build(*store).storageFailure);
        } else {
            EXPECT_TRUE(save_account_store(*store).has_value()) << "an empty or good file gives a usable store";
        }
    }
}

TEST_F(AccountFile, SavesCompactWithSortedMembers) {
    AccountStore store;
    EXPECT_TRUE(save_account_store(store).has_value());
    EXPECT_EQ(read_file(file), R"({"Accounts":[],"Current Account":null})");

    store.accounts = {offline("Steve", "0"), microsoft("Alex \"A\"", "a-b", "", "tok")};
    store.current_name = "Steve";
    EXPECT_TRUE(save_account_store(store).has_value());
    EXPECT_EQ(read_file(file),
              R"({"Accounts":[{"Access Token":"0","Account Type":"OFFLINE","Name":"Steve","Refresh Token":"0","UUID":"0"},)"
              R"({"Access Token":"tok","Account Type":"MICROSOFT","Name":"Alex \"A\"","Refresh Token":"0","UUID":"a-b"}],)"
              R"("Current Account":"Steve"})");
}

TEST_F(AccountFile, FailedSaveSetsAndGoodSaveClearsTheFailureFlag) {
    write_file(root / "config", "a file where the folder should be");
    AccountStore store;
    store.accounts = {offline("Steve", "0")};
    const auto failed = save_account_store(store);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, "account.storageFailure");
    EXPECT_TRUE(failed.error().detail.has_value());
    EXPECT_TRUE(store.storage_failure);
    EXPECT_FALSE(store.read_only);

    std::filesystem::remove(root / "config");
    EXPECT_TRUE(save_account_store(store).has_value());
    EXPECT_FALSE(store.storage_failure);
}

TEST_F(AccountFile, ViewShowsCurrentAccountsAndCachedPictures) {
    write_file(root / "cache" / "skin" / "Steve.png", "skin");
    write_file(root / "cache" / "head" / "Steve.png", "hd");
    write_file(root / "cache" / "profile-skin" / "Alex.png", "pskin");
    write_file(root / "cache" / "skin" / "Alex.png", "not used for a Microsoft account");
    write_file(root / "secret.png", "outside the cache");

    AccountStore store;
    store.accounts = {offline("Steve", "0"), microsoft("Alex", "id", "r", "a"), offline("../../secret", "0")};
    store.accounts[1].state = AccountState::online;
    store.current_name = "Alex";
    EXPECT_EQ(AccountsView::build(store).to_json().dump(),
              R"({"current":"Alex","accounts":[)"
              R"({"name":"Steve","type":"OFFLINE","state":"signedOut","skin":"data:image/png;base64,c2tpbg==","head":"data:image/png;base64,aGQ="},)"
              R"({"name":"Alex","type":"MICROSOFT","state":"online","skin":"data:image/png;base64,cHNraW4=","head":null},)"
              R"({"name":"../../secret","type":"OFFLINE","state":"signedOut","skin":null,"head":null}],)"
              R"("storageFailure":false})");

    store.current_name = "Nobody";
    store.storage_failure = true;
    const auto view = AccountsView::build(store).to_json();
    EXPECT_TRUE(view["current"].is_null());
    EXPECT_EQ(view["storageFailure"], true);
}

TEST(AccountTokens, PlainTextComesBackUnchangedProtectedFormsNeedTheirKey) {
    struct Row {
        std::string stored;
        bool is_protected;
        std::optional<std::string> plain;  // none: "account.storageFailure"
    };
    const Row rows[] = {
        {"M.R3_BAY.abc", false, "M.R3_BAY.abc"},
        {"0", false, "0"},
        {"", false, "0"},
        {"secret-service", false, "secret-service"},
        {"dpapi:v1:AAAA", true, std::nullopt},
        {sealed_token, true, std::nullopt},
        {"secret-service:v2:" + text::base64_encode("too short"), true, std::nullopt},
        {"keyfile:v1:" + text::base64_encode(std::string(40, 'x')).substr(0, 50), true, std::nullopt},
        {"keyfile:v2:AAAA", false, std::nullopt},
        {"secret-service:v1:AAAA", false, std::nullopt},
        {"dpapi:", false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(is_protected_token(row.stored), row.is_protected);
        const auto plain = unprotect_token(row.stored);
        if (row.plain) {
            EXPECT_EQ(plain, *row.plain);
        } else {
            ASSERT_FALSE(plain.has_value());
            EXPECT_EQ(plain.error(), app_error("account.storageFailure"));
        }
    }
}

}  // namespace
}  // namespace zorv::accounts
