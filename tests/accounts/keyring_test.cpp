// The account key in the Secret Service, against a fake service on a bus of its own: which
// collection, which item, when a key is made, and every way the lookup ends without one.

#include <gtest/gtest.h>

#include <chrono>

#include "accounts/accounts.hpp"
#include "accounts/keyring.hpp"
#include "accounts/tokens.hpp"
#include "accounts_fixture.hpp"
#include "app/startup.hpp"
#include "core/core.hpp"
#include "fakes/secret_service/fake_secret_service.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::accounts {
namespace {

using fakes::FakeSecretService;
using Scenario = FakeSecretService::Scenario;
using Item = FakeSecretService::Item;
using namespace std::chrono_literals;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::write_file;

// Start of the call strings that the fake records for this collection. A call on an item puts a
// slash and a number after it, as in the row with a locked item.
const std::string login_path = "/org/freedesktop/secrets/collection/login";
// The two keys differ in their fill, so a test can tell which item a lookup chose, and both have
// the full length of an AccountKey.
const std::string key_a(32, 'A');
const std::string key_b(32, 'B');

// Sets only the secret and the lock; label, content type and attributes keep the defaults of Item.
Item item(std::string secret, bool locked = false) {
    Item out;
    out.secret = std::move(secret);
    out.locked = locked;
    return out;
}

// The plain case that tests start from and then bend: one unlocked collection, reached through the
// default alias. An alias maps to a list because it can answer differently each time it is asked.
Scenario login_keyring(std::vector<Item> items = {}) {
    Scenario scenario;
    scenario.collections = {{"login", false, std::move(items)}};
    scenario.aliases = {{"default", {"login"}}};
    return scenario;
}

std::string text_of(const AccountKey& key) { return {key.begin(), key.end()}; }

// Copies exactly key.size() bytes without checking the length, so the caller must pass at least
// that many. The callers here pass 32-byte secrets.
AccountKey key_of_text(std::string_view bytes) {
    AccountKey key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return key;
}

// Compares whole strings, so a call must be given with its full object path; a bare method name
// matches nothing.
bool has_call(const std::vector<std::string>& calls, const std::string& call) {
    return std::ranges::find(calls, call) != calls.end();
}

// In each row the lookup must end with a key, either read from an item or newly made. The rows
// differ in what the service holds and in how the right collection is found.
TEST(SecretServiceLookup, FindsOrMakesTheKeyByTheService) {
    struct Row {
        const char* name;
        Scenario scenario;
        std::optional<std::string> key;  // the key given; "new" rows check the made item instead
        bool makes_item;
        // Tells replacing from adding. The keyring with a lone 16-byte item still holds 1 item
        // after the creation, while the row with a 16-byte and a 32-byte item keeps both.
        std::size_t items_after;
    };
    Scenario second_default = login_keyring({item(key_a)});
    // The alias gives no collection on the first ask and login on the second, so a lookup that
    // asks once would miss it here.
    second_default.aliases = {{"default", {"", "login"}}};
    Scenario listed_only = login_keyring({item(key_b)});
    listed_only.aliases = {};
    // The session collection is listed first, is the default alias and holds a usable key. Getting
    // key_b instead of key_a therefore proves that it was skipped, not that it had nothing to
    // offer.
    Scenario session_and_login;
    session_and_login.collections = {{"session", false, {item(key_a)}}, {"login", false, {item(key_b)}}};
    session_and_login.aliases = {{"default", {"session"}}, {"session", {"session"}}};
    Scenario prompted = login_keyring();
    prompted.prompt = FakeSecretService::Prompt::complete;
    const Row rows[] = {
        {"a 32-byte item", login_keyring({item(key_a)}), key_a, false, 1},
        {"a 16-byte item, then a 32-byte one", login_keyring({item(std::string(16, 's')), item(key_b)}), key_b, false, 2},
        {"an empty keyring gets a new item", login_keyring(), std::nullopt, true, 1},
        {"a 16-byte item alone is replaced", login_keyring({item(std::string(16, 's'))}), std::nullopt, true, 1},
        {"the default alias answers the second time", second_default, key_a, false, 1},
        {"no alias: the first listed collection", listed_only, key_b, false, 1},
        {"the transient session collection is passed over", session_and_login, key_b, false, 1},
        {"a creation prompt that completes", prompted, std::nullopt, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSecretService service;
        service.serve(row.scenario);
        const auto key = look_up_secret_service_key(service.address(), {});
        ASSERT_TRUE(key.has_value());
        const auto calls = service.calls();
        // The session is negotiated before anything else, and with the encrypted algorithm, so no
        // secret is asked for ahead of it.
        EXPECT_EQ(calls.front(), "OpenSession dh-ietf1024-sha256-aes128-cbc-pkcs7");
        if (row.key) {
            EXPECT_EQ(text_of(*key), *row.key);
        }
        // The last listed collection is the one the lookup should settle on. This matters in the
        // row with session and login, so a new row with several collections must put the expected
        // one last.
        const std::string collection = row.scenario.collections.back().name;
        const auto items = service.items(collection);
        EXPECT_EQ(items.size(), row.items_after);
        // Works in both directions: rows that find a key must not create an item, and rows that
        // find none must create it in this very collection.
        EXPECT_EQ(has_call(calls, "CreateItem /org/freedesktop/secrets/collection/" + collection), row.makes_item);
        if (row.makes_item) {
            const Item& made = items.back();
            EXPECT_EQ(made.secret, text_of(*key)) << "the key given is the one stored";
            EXPECT_EQ(made.label, "Zorv Launcher account key");
            EXPECT_EQ(made.content_type, "application/octet-stream");
            // The whole map is compared, so an extra attribute fails the test just as a missing
            // one does.
            EXPECT_EQ(made.attributes,
                      (std::map<std::string, std::string>{{"application", "zorvlauncher"}, {"purpose", "account-key"}}));
        }
    }
}

// All rows must give nullopt. The calls in never_called show where the lookup has to stop; a row
// with an empty list checks the result alone.
TEST(SecretServiceLookup, EndsWithoutAKeyWhereTheServiceCannotGiveOne) {
    struct Row {
        const char* name;
        Scenario scenario;
        std::vector<std::string> never_called;
    };
    // The locked item stands between a 16-byte item and a good one. Skipping it would return
    // key_b, and treating it as absent would make a second key, so the lookup has to stop there.
    Scenario locked_first = login_keyring({item(std::string(16, 's')), item(key_a, true), item(key_b)});
    Scenario locked_collection = login_keyring();
    locked_collection.collections[0].locked = true;
    Scenario dismissed = login_keyring();
    dismissed.prompt = FakeSecretService::Prompt::dismiss;
    Scenario plain_only = login_keyring({item(key_a)});
    // The stored key is usable, so only the missing encrypted algorithm can end this lookup.
    // Falling back to a plain session would show up in the calls.
    plain_only.algorithms = {"plain"};
    Scenario session_only;
    session_only.collections = {{"session", false, {}}};
    session_only.aliases = {{"session", {"session"}}};
    Scenario no_collection;
    // The alias answers with no collection and none are listed either, so both ways of finding one
    // fail.
    no_collection.aliases = {{"default", {""}}};
    const Row rows[] = {
        {"a locked item ends the lookup", locked_first, {"GetSecret " + login_path + "/2", "CreateItem " + login_path}},
        {"a locked collection is not written", locked_collection, {"CreateItem " + login_path}},
        {"a dismissed prompt", dismissed, {}},
        {"a service offering only plain sessions", plain_only, {"OpenSession plain", "SearchItems " + login_path}},
        {"only the transient session collection",
         session_only,
         {"SearchItems /org/freedesktop/secrets/collection/session",
          "CreateItem /org/freedesktop/secrets/collection/session"}},
        {"no collection at all", no_collection, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSecretService service;
        service.serve(row.scenario);
        EXPECT_EQ(look_up_secret_service_key(service.address(), {}), std::nullopt);
        const auto calls = service.calls();
        for (const std::string& call : row.never_called) EXPECT_FALSE(has_call(calls, call)) << call;
    }

    SCOPED_TRACE("no service on the bus");
    // This bus runs but serve() is never called, so nothing owns the service there. The address
    // after it cannot even be connected to, and both cases give nullopt instead of an error.
    FakeSecretService empty_bus;
    EXPECT_EQ(look_up_secret_service_key(empty_bus.address(), {}), std::nullopt);
    EXPECT_EQ(look_up_secret_service_key("unix:path=/nonexistent/bus", {}), std::nullopt);
}

// A service that never answers, or a prompt nobody answers, costs the time limit and no more.
TEST(SecretServiceLookup, TimeLimitsEndAStalledServiceAndAnUnansweredPrompt) {
    // Together the limits come to 800 ms, far below the 5 s allowed further down, so a slow
    // machine does not fail the test but a lookup without limits does.
    const SecretServiceLimits limits{300ms, 500ms};
    Scenario hung = login_keyring({item(key_a)});
    hung.hang = true;
    Scenario unanswered = login_keyring();
    unanswered.prompt = FakeSecretService::Prompt::never;
    for (const auto& [name, scenario] : {std::pair{"a service that never answers", hung},
                                         std::pair{"a prompt that never completes", unanswered}}) {
        SCOPED_TRACE(name);
        FakeSecretService service;
        service.serve(scenario);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(look_up_secret_service_key(service.address(), limits), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        if (scenario.prompt == FakeSecretService::Prompt::never) {
            // Polled, because the fake may record the dismissal only after the lookup has
            // returned.
            EXPECT_TRUE(zorv::testing::wait_until([&] {
                const auto calls = service.calls();
                return std::ranges::any_of(calls, [](const std::string& call) { return call.starts_with("Dismiss "); });
            })) << "the abandoned prompt is dismissed";
            // Giving up on the prompt must not leave a key behind that no caller was given.
            EXPECT_TRUE(service.items("login").empty());
        }
    }
}

// Points the session bus variable at a private fake, so that keyring_key(), which takes no
// address, finds it. Nothing is served until a test calls serve().
class KeyringKey : public AccountsTest {
protected:
    FakeSecretService service;
    // Declared after service because it needs its address; members are destroyed in reverse, so
    // the variable is let go before the bus it names.
    ScopedEnv fake_bus{"DBUS_SESSION_BUS_ADDRESS", service.address()};
};

// The steps build on each other: a refusal by the variable, then the one real lookup, then its
// kept answer, then a refusal again although a key is kept.
TEST_F(KeyringKey, AskedOncePerRunAndKeptOutByTheEnvironment) {
    service.serve(login_keyring({item(key_a)}));
    {
        ScopedEnv keep_out{"ZORV_NO_KEYRING", "yes"};
        EXPECT_EQ(keyring_key(), std::nullopt);
        // A refusal counts as settled too, although no lookup ran. It is not kept as the answer
        // for the run, since the loop below still gets the key.
        EXPECT_TRUE(keyring_key_settled());
        EXPECT_TRUE(service.calls().empty()) << "the bus is never contacted";
    }
    // Empty or only whitespace counts as not set. The first pass does the lookup and the second
    // gets the kept key.
    for (const char* blank : {"", "  \t"}) {
        ScopedEnv keep_out{"ZORV_NO_KEYRING", blank};
        EXPECT_EQ(keyring_key().transform(text_of), key_a);
    }
    ScopedEnv keep_out{"ZORV_NO_KEYRING", std::nullopt};
    EXPECT_EQ(keyring_key().transform(text_of), key_a);
    // The key was given three times by now, twice in the loop and once after it, yet only one
    // session may have been opened.
    const auto opened = std::ranges::count_if(service.calls(), [](const auto& call) { return call.starts_with("OpenSession"); });
    EXPECT_EQ(opened, 1) << "one lookup per run";
    ScopedEnv keep_out_again{"ZORV_NO_KEYRING", "1"};
    EXPECT_EQ(keyring_key(), std::nullopt) << "the variable wins over the kept key";
}

// Which key protects the tokens, and what a later start makes of them, by what the desktop has.
TEST_F(KeyringKey, TokensAreSealedUnderTheKeyringKeyWhenThereIsOne) {
    ScopedEnv keep_out{"ZORV_NO_KEYRING", std::nullopt};
    service.serve(login_keyring());  // empty: the key is made
    AccountStore store;
    store.accounts = {microsoft_account("Alex", "id", "refresh-token", "access-token")};
    ASSERT_TRUE(store.save().has_value());
    const std::string saved = read_file(file);
    const auto stored = nlohmann::json::parse(saved)["Accounts"][0];
    const std::string refresh = stored["Refresh Token"];
    ASSERT_TRUE(refresh.starts_with("secret-service:v2:")) << refresh;
    EXPECT_FALSE(std::filesystem::exists(key_file)) << "no key file while the keyring gives a key";
    const auto made = service.items("login");
    ASSERT_EQ(made.size(), 1u);
    // The prefix is 18 characters, 15 for "secret-service:" and 3 for "v2:", so substr(18) leaves
    // the base64 text. Opening it with the secret held by the fake proves that the stored key is
    // the one that sealed the token.
    EXPECT_EQ(open_token(key_of_text(made[0].secret), *text::base64_decode_strict(refresh.substr(18))), "refresh-token");

    // A later run finds the same item and reads the file as it is.
    forget_keyring_key();
    // With the kept key forgotten, this load has to ask the service again, as a new process would.
    auto core = app::load_core();
    EXPECT_EQ(core->accounts.lock()->accounts, store.accounts);
    // Loading must not seal the tokens anew: the file stays the same byte for byte.
    EXPECT_EQ(read_file(file), saved);

    // A run without the keyring cannot read those tokens: the file is set aside, unchanged.
    forget_keyring_key();
    ScopedEnv no_keyring_now{"ZORV_NO_KEYRING", "1"};
    core = app::load_core();
    EXPECT_TRUE(core->accounts.lock()->read_only);
    // The accounts are not shown with missing tokens; the store stays empty and read-only, so
    // nothing can be saved over the file.
    EXPECT_TRUE(core->accounts.lock()->accounts.empty());
    EXPECT_EQ(read_file(file), saved);
}

// A locked item has two effects: new tokens fall back to the key file, and tokens already sealed
// under the keyring's key block the store rather than being dropped.
TEST_F(KeyringKey, ALockedKeyringLeavesTheKeyFileForNewTokensAndItsOwnTokensUnread) {
    ScopedEnv keep_out{"ZORV_NO_KEYRING", std::nullopt};
    service.serve(login_keyring({item(key_a, true)}));
    AccountStore store;
    store.accounts = {microsoft_account("Alex", "id", "refresh-token", "0")};
    ASSERT_TRUE(store.save().has_value());
    const std::string refresh = nlohmann::json::parse(read_file(file))["Accounts"][0]["Refresh Token"];
    EXPECT_TRUE(refresh.starts_with("keyfile:v1:")) << refresh;
    EXPECT_EQ(read_file(key_file).size(), 32u);

    // A file sealed under the keyring's key while the keyring stays locked.
    const auto sealed = seal_token(key_of_text(key_a), "refresh-token");
    const std::string locked_out = R"({"Accounts":[{"Name":"Alex","Account Type":"MICROSOFT","Refresh Token":"secret-service:v2:)" +
                                   text::base64_encode(*sealed) + R"("}],"Current Account":"Alex"})";
    write_file(file, locked_out);
    // Without this the load would use the answer kept from the save above instead of meeting the
    // locked item again.
    forget_keyring_key();
    const auto core = app::load_core();
    auto loaded = core->accounts.lock();
    EXPECT_TRUE(loaded->read_only);
    EXPECT_TRUE(loaded->storage_failure);
    // Saving is refused because it would replace tokens that can be read again once the keyring is
    // unlocked.
    EXPECT_FALSE(loaded->save().has_value());
    EXPECT_EQ(read_file(file), locked_out);
}

}  // namespace
}  // namespace zorv::accounts
