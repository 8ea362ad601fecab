// Account.json: the start-up reading, the compact file, the store's operations and the view.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "accounts/accounts.hpp"
#include "accounts/tokens.hpp"
#include "accounts_fixture.hpp"
#include "app/startup.hpp"
#include "core/core.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::accounts {
namespace {

using zorv::testing::read_file;
using zorv::testing::write_file;

// A token sealed under a key this run does not have.
const std::string sealed_token = "keyfile:v1:" + text::base64_encode(std::string(40, '\x07'));

// The fixture adds nothing to AccountsTest; it only gives these cases a suite name of their own.
// GoogleTest builds a new fixture object for each test, so each has its own temporary root. Inside
// one test the root stays the same, which is why the table loops clear the config folder
// themselves before every row.
class AccountFile : public AccountsTest {};

// Each row puts a file in place, runs the real start-up through load_core, and then compares both
// the store in memory and the bytes on disk. The outcomes fall into three groups: a usable store
// with the file untouched, a usable store with the file rewritten, and a store set aside whose
// file must not change.
TEST_F(AccountFile, LoadsByTheStartUpRules) {
    struct Row {
        const char* name;
        // An empty text is not the same as none: it makes a file of zero bytes, while std::nullopt
        // leaves no file at all. Both load as a usable empty store.
        std::optional<std::string> content;  // none: no file
        std::vector<Account> accounts;
        std::optional<std::string> current;
        // One expectation for two flags, since a file that cannot be used sets read_only and
        // storage_failure together at start-up. It also decides whether the save at the end of the
        // row must be refused.
        bool failure_mode;
        bool rewritten = false;  // start-up rewrote the file with its tokens protected
    };
    // The rows pin down where tolerance ends. Anything wrong with the document itself, even "[]"
    // or "{}", sets the store aside, while odd members inside a sound "Accounts" array only take
    // defaults. For the kind, the text "MiCrOsOfT" and the integer 1 give Microsoft, but 1.0, true
    // and other texts give offline. A single token that cannot be opened rejects the whole file,
    // so the good accounts beside it are not loaded either.
    const Row rows[] = {
        {"missing file", std::nullopt, {}, std::nullopt, false},
        {"empty file", "", {}, std::nullopt, false},
        {"empty array", "[]", {}, std::nullopt, true},
        {"empty object", "{}", {}, std::nullopt, true},
        {"Accounts not an array", R"({"Accounts":{}})", {}, std::nullopt, true},
        {"not JSON", "Steve", {}, std::nullopt, true},
        {"cut off", R"({"Accounts":[{"Name":"Steve"})", {}, std::nullopt, true},
        {"byte order mark", "\xEF\xBB\xBF{\"Accounts\":[]}", {}, std::nullopt, true},
        {"repeated key", R"({"Accounts":[],"Accounts":[]})", {}, std::nullopt, true},
        {"trailing text", R"({"Accounts":[]} x)", {}, std::nullopt, true},
        {"no accounts", R"({"Accounts":[]})", {}, std::nullopt, false},
        {"element without name or tokens", R"({"Accounts":[{"Name":"Steve"}]})", {offline_account("Steve", "null")},
         std::nullopt, false},
        {"element that is not an object", R"({"Accounts":[7,null]})", {offline_account("null", "null"), offline_account("null", "null")},
         std::nullopt, false},
        {"kind in mixed case, as 1, 1.0, and other texts",
         R"({"Accounts":[{"Name":"a","Account Type":"MiCrOsOfT"},{"Name":"b","Account Type":1},)"
         R"({"Name":"c","Account Type":1.0},{"Name":"d","Account Type":"OFFLINE"},{"Name":"e","Account Type":true}]})",
         {microsoft_account("a", "null", "0", "0"), microsoft_account("b", "null", "0", "0"), offline_account("c", "null"),
          offline_account("d", "null"), offline_account("e", "null")},
         std::nullopt, false},
        {"non-string members take their defaults",
         R"({"Accounts":[{"Name":5,"UUID":null,"Refresh Token":1,"Access Token":[],"Account Type":"microsoft"}]})",
         {microsoft_account("null", "null", "0", "0")}, std::nullopt, false},
        {"current named null", R"({"Accounts":[{"Name":"null"}],"Current Account":"null"})", {offline_account("null", "null")},
         std::nullopt, false},
        {"current empty text is kept", R"({"Accounts":[],"Current Account":""})", {}, "", false},
        {"current not compared with the list", R"({"Accounts":[],"Current Account":"Alex"})", {}, "Alex", false},
        {"invalid UTF-8 in a name", "{\"Accounts\":[{\"Name\":\"St\xFF\"}],\"Current Account\":\"St\xFF\"}",
         {offline_account("St\uFFFD", "null")}, "St\uFFFD", false},
        {"duplicate names kept", R"({"Accounts":[{"Name":"Steve"},{"Name":"Steve"}]})",
         {offline_account("Steve", "null"), offline_account("Steve", "null")}, std::nullopt, false},
        {"tokens 0 and empty are not plain", R"({"Accounts":[{"Name":"a","Refresh Token":"","Access Token":"0"}]})",
         {offline_account("a", "null")}, std::nullopt, false},
        {"plain tokens are kept and the file rewritten once",
         R"({"Accounts":[{"Name":"Steve","UUID":"0f0f","Account Type":"MICROSOFT","Refresh Token":"M.R3_abc","Access Token":"ey.J"}],"Current Account":"Steve","Extra":1})",
         {microsoft_account("Steve", "0f0f", "M.R3_abc", "ey.J")}, "Steve", false, true},
        {"protected token whose key is gone",
         R"({"Accounts":[{"Name":"Steve","Refresh Token":")" + sealed_token + R"("}]})", {}, std::nullopt, true},
        {"keyring token while the keyring is kept out",
         R"({"Accounts":[{"Name":"Steve","Refresh Token":"secret-service:v2:)" +
             text::base64_encode(std::string(40, 'k')) + R"("}]})",
         {}, std::nullopt, true},
        {"unknown token version", R"({"Accounts":[{"Name":"Steve","Access Token":"keyfile:v2:AAAA"}]})", {},
         std::nullopt, true},
        {"token of another system", R"({"Accounts":[{"Name":"Steve","Access Token":"dpapi:v1:AAAA"}]})", {},
         std::nullopt, true},
        {"one bad token among plain ones is never rewritten",
         R"({"Accounts":[{"Name":"a","Access Token":"plain"},{"Name":"b","Access Token":"keyfile:v1:!"}]})", {},
         std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both Account.json and account.key of the row before go with the folder. Without this the
        // "missing file" row could find an older file.
        std::filesystem::remove_all(root / "config");
        if (row.content) write_file(file, *row.content);

        const auto core = app::load_core();
        // The locked store is declared after the core, so it is destroyed first and the lock is
        // released while the core still exists.
        auto store = core->accounts.lock();
        EXPECT_EQ(store->accounts, row.accounts);
        EXPECT_EQ(store->current_name, row.current);
        EXPECT_EQ(store->read_only, row.failure_mode);
        EXPECT_EQ(store->storage_failure, row.failure_mode);

        if (!row.content) {
            // Start-up alone must not create the file; that is left to the first save.
            EXPECT_FALSE(std::filesystem::exists(file));
        } else if (row.rewritten) {
            // The row with plain tokens is the one case where loading may write. Neither token may
            // be found in the new text.
            const std::string now = read_file(file);
            EXPECT_EQ(now.find("M.R3_abc"), std::string::npos) << now;
            EXPECT_EQ(now.find("ey.J"), std::string::npos) << now;
            // Comparing with row.accounts shows that the sealed tokens open again to "M.R3_abc"
            // and "ey.J", so sealing them lost nothing.
            EXPECT_EQ(read_account_store(now).store.accounts, row.accounts) << "the rewritten file reads the same";
            // With no plain tokens reported, the next start has no cause to rewrite the file
            // again.
            EXPECT_FALSE(read_account_store(now).has_plain_tokens);
        } else {
            // The bytes are compared, not the parsed content. In the invalid UTF-8 row the store
            // holds U+FFFD while the file must still hold the original \xFF byte.
            EXPECT_EQ(read_file(file), *row.content);
        }
        if (row.failure_mode) {
            // A store set aside has to refuse saving even though nothing stops the disk write
            // itself; otherwise the first change would replace a file the player might still
            // repair.
            const auto refused = store->save();
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), app_error("account.storageFailure"));
            // The check further up covers loading only. This one shows that the refused save left
            // the bytes alone as well.
            EXPECT_EQ(read_file(file), *row.content);
            EXPECT_TRUE(AccountsView::build(*store).storageFailure);
        } else {
            // This has to come last in the row, because a successful save replaces the very
            // content compared above.
            EXPECT_TRUE(store->save().has_value()) << "an empty or good file gives a usable store";
        }
    }
}

// A file that is there but cannot be read must never be replaced by the first save.
TEST_F(AccountFile, UnreadableFileSetsTheStoreAsideAndStaysAsItIs) {
    // Describes what stands at the path without following links: symlink_status reports the link
    // itself, where status would try to resolve the loop or the missing drive. A folder is told by
    // the file inside it, a plain file by its size.
    const auto fingerprint = [&] {
        const auto type = std::filesystem::symlink_status(file).type();
        if (type == std::filesystem::file_type::symlink) return "link to " + std::filesystem::read_symlink(file).string();
        if (type == std::filesystem::file_type::directory) return "folder holding " + read_file(file / "inside");
        return "file of " + std::to_string(std::filesystem::file_size(file)) + " bytes";
    };
    struct Row {
        const char* name;
        // Runs after the config folder has been removed, so each maker has to create the parent
        // folder itself or leave that to write_file.
        std::function<void()> make;
        AppError refusal;  // what the player can set right is named, with the file
    };
    // Only the folder gets a refusal that names the path; the others give the general storage
    // failure. The loop is a link whose relative target is its own name. The large file is 17 <<
    // 20, or 17,825,792, spaces, which is too much to be read at all.
    const Row rows[] = {
        {"a folder in its place",
         [&] {
             std::filesystem::create_directories(file);
             write_file(file / "inside", "kept");
         },
         store_refusal("folder", file)},
        {"a link loop",
         [&] {
             std::filesystem::create_directories(file.parent_path());
             std::filesystem::create_symlink("Account.json", file);
         },
         app_error("account.storageFailure")},
        {"larger than any account list", [&] { write_file(file, std::string(17 << 20, ' ')); },
         app_error("account.storageFailure")},
        {"a link to a drive not mounted",
         [&] {
             std::filesystem::create_directories(file.parent_path());
             std::filesystem::create_symlink("/media/not-mounted/Account.json", file);
         },
         app_error("account.storageFailure")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // remove_all deletes a symbolic link itself and does not follow it, so clearing up after
        // the link rows touches nothing outside the temporary root.
        std::filesystem::remove_all(root / "config");
        row.make();
        // Taken before start-up, so the last comparison covers both loading and the refused save.
        const std::string before = fingerprint();

        const auto core = app::load_core();
        auto store = core->accounts.lock();
        EXPECT_TRUE(store->read_only);
        EXPECT_TRUE(store->storage_failure);
        // add_offline changes the list first and saves afterwards. The error returned is therefore
        // that of the save, and the new account is still in the list below.
        const auto added = store->add_offline("Steve");
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), row.refusal);
        EXPECT_EQ(store->accounts, std::vector<Account>{offline_account("Steve")}) << "the change stays in memory";
        EXPECT_EQ(fingerprint(), before);
    }
}

// The exact text is the contract here: no spaces, members in alphabetical order, and "Current
// Account" present as null when there is none. Tokens are the one part that cannot be written out
// in advance.
TEST_F(AccountFile, SavesCompactWithSortedMembers) {
    AccountStore store;
    // Saving a store with nothing in it still creates the file and the folder around it.
    EXPECT_TRUE(store.save().has_value());
    EXPECT_EQ(read_file(file), R"({"Accounts":[],"Current Account":null})");

    ASSERT_TRUE(store.add_offline("Steve").has_value());
    EXPECT_EQ(read_file(file),
              R"({"Accounts":[{"Access Token":"0","Account Type":"OFFLINE","Name":"Steve","Refresh Token":"0","UUID":"0"}],"Current Account":"Steve"})");
    EXPECT_FALSE(std::filesystem::exists(key_file)) << "offline accounts need no key";

    // The quotes in the name test the escaping, and the empty refresh token tests that "no token"
    // is written as "0", not sealed. Only "tok" has to be protected, so this is the first save
    // here that needs a key.
    store.accounts.push_back(microsoft_account("Alex \"A\"", "a-b", "", "tok"));
    EXPECT_TRUE(store.save().has_value());
    const std::string text = read_file(file);
    const auto parsed = nlohmann::json::parse(text);
    // The sealed text differs on every save, so it is read out of the file and set into the
    // expected text. Everything around it is still compared byte for byte.
    const std::string access = parsed["Accounts"][1]["Access Token"];
    ASSERT_TRUE(access.starts_with("keyfile:v1:")) << access;
    EXPECT_EQ(text,
              R"({"Accounts":[{"Access Token":"0","Account Type":"OFFLINE","Name":"Steve","Refresh Token":"0","UUID":"0"},)"
              R"({"Access Token":")" + access + R"(","Account Type":"MICROSOFT","Name":"Alex \"A\"","Refresh Token":"0","UUID":"a-b"}],)"
              R"("Current Account":"Steve"})");

    // Each save seals again with a fresh nonce; a store of offline accounts saves the same bytes.
    EXPECT_TRUE(store.save().has_value());
    EXPECT_NE(read_file(file), text);
    // Taking the Microsoft account away leaves no token to seal, and the next two saves must then
    // agree to the byte.
    store.accounts.pop_back();
    EXPECT_TRUE(store.save().has_value());
    const std::string offline_only = read_file(file);
    EXPECT_TRUE(store.save().has_value());
    EXPECT_EQ(read_file(file), offline_only);
}

// The two flags are told apart here. An ordinary failed save raises storage_failure only, and the
// next good save lowers it; read_only stays false throughout, which is what allows that second
// attempt.
TEST_F(AccountFile, FailedSaveSetsAndGoodSaveClearsTheFailureFlag) {
    // With a plain file in the folder's place, Account.json cannot be created below it. This fails
    // for every user, while a folder without write permission would not stop root.
    write_file(root / "config", "a file where the folder should be");
    AccountStore store;
    // The list is set directly, as add_offline would already try to save.
    store.accounts = {offline_account("Steve")};
    const auto failed = store.save();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, "account.storageFailure");
    EXPECT_TRUE(failed.error().detail.has_value());
    EXPECT_TRUE(store.storage_failure);
    EXPECT_FALSE(store.read_only);

    // Once the obstacle is gone the same store object saves again, with no need to load it anew.
    std::filesystem::remove(root / "config");
    EXPECT_TRUE(store.save().has_value());
    EXPECT_FALSE(store.storage_failure);
}

// Without any key, a store with a Microsoft account cannot be saved, while one of offline
// accounts still can: its tokens need none.
TEST_F(AccountFile, WithoutAKeyOnlyOfflineAccountsSave) {
    AccountStore store;
    store.accounts = {offline_account("Steve")};
    // This save leaves a good file to compare with later. Having only offline accounts it creates
    // no key file, so the key's path is still free for the folder made below.
    ASSERT_TRUE(store.save().has_value());
    const std::string before = read_file(file);
    std::filesystem::create_directories(key_file);  // can be neither read nor created

    // The tokens "r" and "a" are real ones, as neither is empty nor "0", so saving now needs the
    // key.
    store.accounts.push_back(microsoft_account("Alex", "id", "r", "a"));
    const auto failed = store.save();
    ASSERT_FALSE(failed.has_value());
    // The refusal names the key file and not Account.json, because that is the path the player has
    // to clear.
    EXPECT_EQ(failed.error(), store_refusal("folder", key_file));
    EXPECT_TRUE(store.storage_failure);
    // Sealing fails before the account file is replaced, so the earlier list is still there whole.
    EXPECT_EQ(read_file(file), before);

    // The folder still blocks the key file. The save succeeds only because no token is left that
    // would need it.
    store.accounts.pop_back();
    EXPECT_TRUE(store.save().has_value());
    EXPECT_FALSE(store.storage_failure);
}

TEST_F(AccountFile, FilesAreOwnerOnlyAndWiderOnesAreNarrowedOnSave) {
    // Under a mask of 022 a file created with the usual mode 0666 would end up as 0644. Finding
    // 0600 below therefore shows that the save sets the mode itself. The mask belongs to the whole
    // process, hence the copy of the old one.
    const mode_t old_mask = ::umask(022);
    AccountStore store;
    // An account with real tokens is needed for the key file to be created along with the account
    // file.
    store.accounts = {microsoft_account("Alex", "id", "r", "a")};
    ASSERT_TRUE(store.save().has_value());
    EXPECT_EQ(permission_bits(file), 0600u);
    EXPECT_EQ(permission_bits(key_file), 0600u);

    // Narrowing the key file must keep its bytes. A new key would leave tokens sealed under the
    // old one impossible to open.
    const std::string key = read_file(key_file);
    // Both files are widened by hand, the account file to 0644 and the key file to 0664, so that
    // the second save has something to narrow.
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    std::filesystem::permissions(key_file, std::filesystem::perms(0664));
    ASSERT_TRUE(store.save().has_value());
    EXPECT_EQ(permission_bits(file), 0600u);
    EXPECT_EQ(permission_bits(key_file), 0600u);
    EXPECT_EQ(read_file(key_file), key);
    ::umask(old_mask);
}

// No token, in any form a reader could use, stays anywhere in the data root after a save, be it
// the first rewrite at start-up or a later change.
TEST_F(AccountFile, NoTokenTextIsLeftInTheDataRoot) {
    const std::string refresh = "M.C512_refresh-token-in-plain";
    const std::string access = "eyJhbGciOi.access-token-in-plain";
    // The tokens are written in plain, so start-up has to seal them. The two changes further down
    // then save again, which covers both paths to the disk.
    write_file(file, R"({"Accounts":[{"Name":"Alex","UUID":"id","Account Type":"MICROSOFT","Refresh Token":")" +
                         refresh + R"(","Access Token":")" + access + R"("}],"Current Account":"Alex"})");
    const auto core = app::load_core();
    auto store = core->accounts.lock();
    // A store set aside would leave the plain file as it is, and the search below would then
    // report the wrong cause.
    ASSERT_FALSE(store->read_only);
    ASSERT_TRUE(store->add_offline("Steve").has_value());
    // Adding Steve made him current, so Alex is selected again before his token is read through
    // current().
    ASSERT_TRUE(store->select("Alex").has_value());
    // In memory the token stays in plain, ready for use; only the copy on disk is sealed.
    EXPECT_EQ(store->current()->refresh_token, refresh);
    // The whole root is searched, not just Account.json, so a backup or temporary file left behind
    // by a save would be found too.
    for (const auto& [path, bytes] : files_under(root.path())) {
        SCOPED_TRACE(path.string());
        for (const std::string& secret : {refresh, access}) {
            EXPECT_EQ(bytes.find(secret), std::string::npos);
            // A token that was merely encoded would pass the search above, so its base64 form is
            // looked for as well.
            EXPECT_EQ(bytes.find(text::base64_encode(secret)), std::string::npos);
        }
    }
}

// Each row sets up a store in memory, makes one change and checks the list, its order, the current
// name and what reached the disk. Offline adding, selecting and removing compare names exactly,
// while a sign-in compares them without regard to case.
TEST_F(AccountFile, StoreOperationsFollowTheirRules) {
    using Accounts = std::vector<Account>;
    // The tokens are the same in every sign-in and differ from the "r" and "a" of the stored
    // accounts, so the expected list shows whether the old entry was really replaced.
    const auto sign_in = [](std::string name, std::string id) {
        return SignIn{std::move(name), std::move(id), "new-refresh", "new-access", std::nullopt};
    };
    struct Row {
        const char* name;
        Accounts before;
        std::optional<std::string> current_before;
        // Works on the row's own store and returns the result of the change, which includes the
        // save it makes.
        std::function<Status(AccountStore&)> change;
        std::optional<std::string> refused;  // the error code, when the change is refused
        Accounts after;
        std::optional<std::string> current_after;
    };
    // In the sign-in rows matching accounts are removed first, then the new one is appended and
    // made current, so it always stands last. The id "01234567-89AB-CDEF-0123-456789ABCDEF" equals
    // "0123456789abcdef0123456789abcdef" once dashes and case are dropped. That comparison is for
    // Microsoft accounts only: an offline account with UUID "0" survives a sign-in whose id is
    // also "0".
    const Row rows[] = {
        {"offline: a 16-character name of every allowed kind", {}, std::nullopt,
         [](AccountStore& store) { return store.add_offline("Az09_Az09_Az09_x"); }, std::nullopt,
         {offline_account("Az09_Az09_Az09_x")}, "Az09_Az09_Az09_x"},
        {"offline: the same name only becomes current", {offline_account("Steve"), offline_account("Alex")}, "Alex",
         [](AccountStore& store) { return store.add_offline("Steve"); }, std::nullopt,
         {offline_account("Steve"), offline_account("Alex")}, "Steve"},
        {"offline: names differing in case are two accounts", {offline_account("Steve")}, "Steve",
         [](AccountStore& store) { return store.add_offline("steve"); }, std::nullopt,
         {offline_account("Steve"), offline_account("steve")}, "steve"},
        {"offline: a Microsoft account of that name is selected", {microsoft_account("Steve", "id", "r", "a")}, std::nullopt,
         [](AccountStore& store) { return store.add_offline("Steve"); }, std::nullopt,
         {microsoft_account("Steve", "id", "r", "a")}, "Steve"},
        {"select: exact names only", {offline_account("Steve")}, std::nullopt,
         [](AccountStore& store) { return store.select("steve"); }, "account.notFound", {offline_account("Steve")},
         std::nullopt},
        {"remove: the current one of three passes to the first left",
         {offline_account("Aa1"), offline_account("Bb2"), offline_account("Cc3")}, "Bb2",
         [](AccountStore& store) { return store.remove("Bb2"); }, std::nullopt, {offline_account("Aa1"), offline_account("Cc3")},
         "Aa1"},
        {"remove: the only one leaves no current", {offline_account("Steve")}, "Steve",
         [](AccountStore& store) { return store.remove("Steve"); }, std::nullopt, {}, std::nullopt},
        {"remove: every account of the name", {offline_account("Steve"), offline_account("Alex"), offline_account("Steve")}, "Alex",
         [](AccountStore& store) { return store.remove("Steve"); }, std::nullopt, {offline_account("Alex")}, "Alex"},
        {"remove: another current stays", {offline_account("Steve"), offline_account("Alex")}, "Alex",
         [](AccountStore& store) { return store.remove("Steve"); }, std::nullopt, {offline_account("Alex")}, "Alex"},
        {"sign-in: the same name in other cases goes, of either kind",
         {offline_account("steve"), offline_account("Alex"), microsoft_account("STEVE", "other", "r", "a")}, "Alex",
         [&](AccountStore& store) { return store.put_signed_in(sign_in("Steve", "0123456789abcdef0123456789abcdef")); },
         std::nullopt,
         {offline_account("Alex"), microsoft_account("Steve", "0123456789abcdef0123456789abcdef", "new-refresh", "new-access",
                                     AccountState::online)},
         "Steve"},
        {"sign-in: a Microsoft account of the same id under another name goes, dashes and case aside",
         {microsoft_account("OldName", "01234567-89AB-CDEF-0123-456789ABCDEF", "r", "a"), offline_account("Alex")}, "OldName",
         [&](AccountStore& store) { return store.put_signed_in(sign_in("Steve", "0123456789abcdef0123456789abcdef")); },
         std::nullopt,
         {offline_account("Alex"), microsoft_account("Steve", "0123456789abcdef0123456789abcdef", "new-refresh", "new-access",
                                     AccountState::online)},
         "Steve"},
        {"sign-in: an offline account is never matched by its UUID", {offline_account("Alex", "0")}, std::nullopt,
         [&](AccountStore& store) { return store.put_signed_in(sign_in("Steve", "0")); }, std::nullopt,
         {offline_account("Alex", "0"), microsoft_account("Steve", "0", "new-refresh", "new-access", AccountState::online)}, "Steve"},
        {"sign-in: the profile id is stored as given", {}, std::nullopt,
         [&](AccountStore& store) { return store.put_signed_in(sign_in("Steve", "ab-CD")); }, std::nullopt,
         {microsoft_account("Steve", "ab-CD", "new-refresh", "new-access", AccountState::online)}, "Steve"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An Account.json left by the row before would make the "saves nothing" check of a refused
        // change fail.
        std::filesystem::remove_all(root / "config");
        AccountStore store;
        // Writing the members directly sets the starting point without a save, so any file found
        // later comes from the change under test.
        store.accounts = row.before;
        store.current_name = row.current_before;
        const auto outcome = row.change(store);
        if (row.refused) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error(), app_error(*row.refused));
            EXPECT_FALSE(std::filesystem::exists(file)) << "a refused change saves nothing";
        } else {
            ASSERT_TRUE(outcome.has_value());
            // The file is read back to show that the change saved itself. Only the current name is
            // compared there; the accounts are compared in memory, since their state is not among
            // the members written.
            EXPECT_EQ(read_account_store(read_file(file)).store.current_name, row.current_after);
        }
        // Checked for refused changes too, whose expected list equals the one they started with.
        EXPECT_EQ(store.accounts, row.after);
        EXPECT_EQ(store.current_name, row.current_after);
    }
}

// The second name has 17 characters, one more than the longest name accepted in the table above.
// In "ab\n" the line break must not pass as a third character, and the accented letters show that
// only ASCII ones count.
TEST_F(AccountFile, OfflineNamesOutsideTheRuleAreRefused) {
    for (const std::string name : {"ab", "a234567890123456x", "two words", "dash-name", "\u00e9l\u00e8ve", "", "ab\n"}) {
        SCOPED_TRACE(name);
        AccountStore store;
        const auto added = store.add_offline(name);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), app_error("login.invalidName"));
        // A refused name is turned away before the list is touched, unlike a storage failure,
        // where the change stays in memory.
        EXPECT_TRUE(store.accounts.empty());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// The store is set aside because its file is not JSON. The player can still use the new account
// for this run, and the view carries the flag that tells of the failure.
TEST_F(AccountFile, ReadOnlyStoreKeepsChangesInMemoryOnly) {
    write_file(file, "damaged");
    const auto core = app::load_core();
    auto store = core->accounts.lock();
    const auto added = store->add_offline("Steve");
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), app_error("account.storageFailure"));
    // The view already shows Steve as current although nothing was saved. Both pictures are null
    // because the cache is empty.
    EXPECT_EQ(AccountsView::build(*store).to_json().dump(),
              R"({"current":"Steve","accounts":[{"name":"Steve","type":"OFFLINE","state":"signedOut","skin":null,"head":null}],"storageFailure":true})");
    EXPECT_EQ(read_file(file), "damaged");
}

TEST_F(AccountFile, IdentityByNameTakesTheFirstOfExactlyThatName) {
    auto core = app::load_core();
    {
        // The inner block ends the lock before identity_by_name is called, since that takes the
        // whole core and not a store already locked.
        auto store = core->accounts.lock();
        store->accounts = {microsoft_account("Steve", "first", "r", "a"), microsoft_account("Steve", "second", "r", "a")};
    }
    // Both accounts are named Steve, and the UUID "first" shows that list order decides. The two
    // lines below give nothing for a name in another case and for no name.
    EXPECT_EQ(AccountStore::identity_by_name(*core, "Steve"), (std::pair<std::string, std::string>{"Steve", "first"}));
    EXPECT_EQ(AccountStore::identity_by_name(*core, "steve"), std::nullopt);
    EXPECT_EQ(AccountStore::identity_by_name(*core, std::nullopt), std::nullopt);
}

// Offline accounts take their skin from cache/skin and Microsoft accounts from cache/profile-skin;
// heads come from cache/head. A picture that is not there becomes null, while one that is found is
// embedded as a data URL.
TEST_F(AccountFile, ViewShowsCurrentAccountsAndCachedPictures) {
    write_file(root / "cache" / "skin" / "Steve.png", "skin");
    write_file(root / "cache" / "head" / "Steve.png", "hd");
    write_file(root / "cache" / "profile-skin" / "Alex.png", "pskin");
    write_file(root / "cache" / "skin" / "Alex.png", "not used for a Microsoft account");
    // Joined to cache/skin without a check, the name "../../secret" would lead to exactly this
    // file. Its skin must still come out as null.
    write_file(root / "secret.png", "outside the cache");

    AccountStore store;
    store.accounts = {offline_account("Steve"), microsoft_account("Alex", "id", "r", "a"), offline_account("../../secret")};
    store.accounts[1].state = AccountState::online;
    store.current_name = "Alex";
    // The members keep the order they are written in here, not the alphabetical one of the saved
    // file. The encoded parts are the bytes written above: "skin" gives c2tpbg==, "hd" gives aGQ=
    // and "pskin" gives cHNraW4=.
    EXPECT_EQ(AccountsView::build(store).to_json().dump(),
              R"({"current":"Alex","accounts":[)"
              R"({"name":"Steve","type":"OFFLINE","state":"signedOut","skin":"data:image/png;base64,c2tpbg==","head":"data:image/png;base64,aGQ="},)"
              R"({"name":"Alex","type":"MICROSOFT","state":"online","skin":"data:image/png;base64,cHNraW4=","head":null},)"
              R"({"name":"../../secret","type":"OFFLINE","state":"signedOut","skin":null,"head":null}],)"
              R"("storageFailure":false})");

    // A current name that matches no account is allowed in the store, as loading does not compare
    // it with the list. The view turns it into null.
    store.current_name = "Nobody";
    store.storage_failure = true;
    const auto view = AccountsView::build(store).to_json();
    EXPECT_TRUE(view["current"].is_null());
    EXPECT_EQ(view["storageFailure"], true);
    // These are the texts for display; the file and the view use MICROSOFT and OFFLINE.
    EXPECT_EQ(kind_text(AccountKind::microsoft), "Microsoft");
    EXPECT_EQ(kind_text(AccountKind::offline), "Offline");
}

}  // namespace
}  // namespace zorv::accounts
