// The account commands through the real table and dispatcher, as the page calls them.

#include <gtest/gtest.h>

#include <chrono>

#include "accounts/accounts.hpp"
#include "accounts/keyring.hpp"
#include "accounts_fixture.hpp"
#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "fakes/secret_service/fake_secret_service.hpp"
#include "skins/skins.hpp"
#include "support/update.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::accounts {
namespace {

using nlohmann::json;
using shell::Reply;
using namespace std::chrono_literals;
using zorv::testing::make_call;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TestHost;
using zorv::testing::write_file;

// A PNG of one uniform colour, four bytes to a pixel. The same size is expected to give the same
// bytes again, so a test can compare an imported file with a second call.
std::string skin_file_bytes(std::uint32_t width = 64, std::uint32_t height = 64) {
    skins::Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x7f)};
    return *skins::encode_png(picture);
}

// Gives each test a core loaded from the files under the test's root and a dispatcher over the
// real command table. A test that changes the files behind the program's back calls start() to
// have them loaded anew.
class AccountCommands : public AccountsTest {
protected:
    // The base fixture goes first, as start() already loads the core.
    void SetUp() override {
        AccountsTest::SetUp();
        start();
    }

    // A fresh start over the files as they are now.
    void start() {
        // The old dispatcher goes before the core it worked on is replaced, and the new one is
        // built only once the new core is there, so commands and the tests' direct looks into
        // `core_` concern the same state.
        dispatcher_.reset();
        core_ = app::load_core();
        dispatcher_.emplace(commands::command_table(), app::CommandContext{core_, host_});
    }

    // Hands back the finished reply, so it does not suit a command that is meant to be caught
    // waiting; the keyring test uses make_call for that.
    Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher_, name, std::move(args));
    }
    static json value(const Reply& reply) { return zorv::testing::answer_value(reply); }
    static json error(const Reply& reply) { return zorv::testing::answer_error(reply); }
    // Keeps the order of the view, so comparisons also check the order of the accounts.
    static std::vector<std::string> names(const json& view) {
        std::vector<std::string> out;
        for (const auto& account : view["accounts"]) out.push_back(account["name"]);
        return out;
    }

    // Leaves exactly the given flag set, or none, whatever an earlier step or table row had set.
    void set_busy(std::optional<BusyFlag> flag) {
        // One hold spans the clearing and the setting.
        auto held = core_->busy.hold();
        for (const BusyFlag each : {BusyFlag::launching, BusyFlag::preparing, BusyFlag::session, BusyFlag::repair,
                                    BusyFlag::directory, BusyFlag::login, BusyFlag::update})
            held.clear(each);
        if (flag) held.set(*flag);
    }

    // The lock lasts for this expression only, so a command invoked afterwards can take it.
    std::uint64_t update_generation() { return core_->update.lock()->generation; }

    // Outlives a call of start(), so events recorded before a restart still count after it.
    std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
    std::shared_ptr<Core> core_;
    // Optional, so that start() can destroy it and build another in its place.
    std::optional<app::Dispatcher> dispatcher_;
};

// Follows one account from the command to the reply, the picture cache, the update state and the
// stored file.
TEST_F(AccountCommands, AddOfflineAnswersTheViewAndImportsThePickedSkin) {
    write_file(root / "picked.png", skin_file_bytes());
    // Plants a found update, so the null pointer checked below can only come from the command.
    core_->update.lock()->found = std::make_shared<const support::UpdateInfo>();
    const json view = value(invoke("add_offline_account", {{"name", "Steve"}, {"skinPath", (root / "picked.png").string()}}));
    EXPECT_EQ(view["current"], "Steve");
    ASSERT_EQ(view["accounts"].size(), 1u);
    EXPECT_EQ(view["accounts"][0]["type"], "OFFLINE");
    EXPECT_TRUE(view["accounts"][0]["skin"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_TRUE(view["accounts"][0]["head"].get<std::string>().starts_with("data:image/png;base64,"));
    // The picture is stored under the account's name, byte for byte as picked.
    EXPECT_EQ(read_file(root / "cache" / "skin" / "Steve.png"), skin_file_bytes());
    EXPECT_EQ(core_->update.lock()->found, nullptr) << "the update found for the account before is dropped";
    // The count begins at 0, so one added account makes it 1.
    EXPECT_EQ(update_generation(), 1u);
    EXPECT_TRUE(host_->events().empty()) << "the page takes the reply, no event";

    // Without a skin, a second account; the same name again only selects it.
    EXPECT_EQ(names(value(invoke("add_offline_account", {{"name", "Alex"}, {"skinPath", nullptr}}))),
              (std::vector<std::string>{"Steve", "Alex"}));
    // Here `skinPath` is left out, while the call before passed null; both add or select without a
    // skin.
    const json again = value(invoke("add_offline_account", {{"name", "Steve"}}));
    EXPECT_EQ(again["current"], "Steve");
    EXPECT_EQ(names(again), (std::vector<std::string>{"Steve", "Alex"}));
    // Compared as text, so key order and spacing count too. Selecting Steve again changed "Current
    // Account" only: he keeps his first place and is not listed twice.
    EXPECT_EQ(read_file(file),
              R"({"Accounts":[{"Access Token":"0","Account Type":"OFFLINE","Name":"Steve","Refresh Token":"0","UUID":"0"},)"
              R"({"Access Token":"0","Account Type":"OFFLINE","Name":"Alex","Refresh Token":"0","UUID":"0"}],"Current Account":"Steve"})");
}

// Each refused row must leave no trace: no account file, no cache folder, and the update count
// still at 0.
TEST_F(AccountCommands, AddOfflineChecksTheNameFirstThenTheBusyFlagsThenTheSkin) {
    write_file(root / "picked.png", skin_file_bytes());
    // A proper PNG, but of a size that is not accepted for a skin.
    write_file(root / "large.png", skin_file_bytes(128, 128));
    struct Row {
        const char* name;
        std::optional<BusyFlag> busy;
        json args;
        std::optional<std::string> refusal;
    };
    const std::string picked = (root / "picked.png").string();
    // The first row settles the order of name and flags: "ab" is too short while a launch runs,
    // and the name's error wins. In the NUL row the part before the NUL names a good picture, so a
    // path cut there would wrongly pass; the NUL is added as a std::string because a literal would
    // end at it.
    const Row rows[] = {
        {"a short name while a launch runs", BusyFlag::launching, {{"name", "ab"}}, "login.invalidName"},
        {"a 17-character name", std::nullopt, {{"name", "abcdefghijklmnopq"}}, "login.invalidName"},
        {"a hyphen", std::nullopt, {{"name", "Ste-ve"}}, "login.invalidName"},
        {"untrimmed", std::nullopt, {{"name", " Steve"}}, "login.invalidName"},
        {"during a launch", BusyFlag::launching, {{"name", "Steve"}, {"skinPath", picked}}, "repair.failure.busy"},
        {"during a check or repair", BusyFlag::repair, {{"name", "Steve"}, {"skinPath", picked}}, "repair.failure.busy"},
        {"during a sign-in", BusyFlag::login, {{"name", "Steve"}, {"skinPath", picked}}, "repair.failure.busy"},
        {"during an update", BusyFlag::update, {{"name", "Steve"}, {"skinPath", picked}}, "repair.failure.busy"},
        {"a picture that is no skin", std::nullopt, {{"name", "Steve"}, {"skinPath", (root / "large.png").string()}},
         "login.invalidSkin"},
        {"a missing picture", std::nullopt, {{"name", "Steve"}, {"skinPath", (root / "gone.png").string()}},
         "login.invalidSkin"},
        {"a path cut short by a NUL", std::nullopt, {{"name", "Steve"}, {"skinPath", picked + std::string(1, '\0') + "x"}},
         "login.invalidSkin"},
    };
    // The rows share one store and one root, so anything a row left behind would also fail the
    // rows after it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows without a flag need this call as well, since it clears the flag of the row before.
        set_busy(row.busy);
        EXPECT_EQ(error(invoke("add_offline_account", row.args))["code"], *row.refusal);
        EXPECT_FALSE(std::filesystem::exists(file)) << "no account added";
        EXPECT_FALSE(std::filesystem::exists(root / "cache")) << "no skin imported";
        EXPECT_EQ(update_generation(), 0u);
    }
    // What does not refuse: preparing the game, a game session, a folder change.
    for (const BusyFlag flag : {BusyFlag::preparing, BusyFlag::session, BusyFlag::directory}) {
        // The first round adds Steve and the next two only select him; the answer is the same.
        set_busy(flag);
        EXPECT_EQ(value(invoke("add_offline_account", {{"name", "Steve"}}))["current"], "Steve");
    }
}

// Covers a name in the wrong case, a refusal by a flag and a switch that goes through.
TEST_F(AccountCommands, SwitchSelectsExactNamesOnly) {
    // Adding an account also selects it, so Alex is the current one once both are added.
    ASSERT_TRUE(value(invoke("add_offline_account", {{"name", "Steve"}}))["current"] == "Steve");
    ASSERT_TRUE(value(invoke("add_offline_account", {{"name", "Alex"}}))["current"] == "Alex");
    // The two additions have already raised the count, so the checks below compare with this value
    // and not with 0.
    const std::uint64_t generation = update_generation();

    // Differs from the stored name in its first letter's case only.
    EXPECT_EQ(error(invoke("switch_account", {{"name", "steve"}})), json({{"code", "account.notFound"}, {"detail", nullptr}}));
    EXPECT_EQ(core_->accounts.lock()->current_name, "Alex");
    EXPECT_EQ(update_generation(), generation) << "a refused switch keeps the update found";

    set_busy(BusyFlag::login);
    EXPECT_EQ(error(invoke("switch_account", {{"name", "Steve"}}))["code"], "repair.failure.busy");
    // A running game session does not stand in the way of a switch, unlike the sign-in just
    // before.
    set_busy(BusyFlag::session);
    const json view = value(invoke("switch_account", {{"name", "Steve"}}));
    EXPECT_EQ(view["current"], "Steve");
    // One successful switch adds exactly one; the two refused ones added nothing.
    EXPECT_EQ(update_generation(), generation + 1);
    EXPECT_TRUE(host_->events().empty()) << "an offline account needs no renewal";
    EXPECT_EQ(nlohmann::json::parse(read_file(file))["Current Account"], "Steve");
}

// Removal deletes files named after the account, so names that would lead out of the picture
// folders are tried as well.
TEST_F(AccountCommands, RemoveDeletesThePicturesOfPlainNamesOnly) {
    for (const char* name : {"Aa1", "Bb2", "Cc3"}) value(invoke("add_offline_account", {{"name", name}}));
    // Makes the middle account the current one, so its removal also has to choose a successor:
    // Aa1, the first of those left.
    value(invoke("switch_account", {{"name", "Bb2"}}));
    for (const char* folder : {"head", "skin", "profile-skin"}) {
        write_file(root / "cache" / folder / "Bb2.png", "picture");
        write_file(root / "cache" / folder / "Gone.png", "picture");
    }
    // From a picture folder, "../escape" with ".png" added leads to this file, and "../../keep" to
    // the one below.
    write_file(root / "cache" / "escape.png", "outside the picture folders");
    write_file(root / "keep.png", "outside the cache");

    const json view = value(invoke("remove_account", {{"name", "Bb2"}}));
    EXPECT_EQ(view["current"], "Aa1");
    EXPECT_EQ(names(view), (std::vector<std::string>{"Aa1", "Cc3"}));
    // A name no account has still loses its pictures and still rewrites the file.
    std::filesystem::remove(file);
    // The account file was deleted just before, so finding it again shows that the store was saved
    // although no account was removed.
    EXPECT_EQ(names(value(invoke("remove_account", {{"name", "Gone"}}))), (std::vector<std::string>{"Aa1", "Cc3"}));
    EXPECT_TRUE(std::filesystem::exists(file));
    for (const char* folder : {"head", "skin", "profile-skin"}) {
        EXPECT_FALSE(std::filesystem::exists(root / "cache" / folder / "Bb2.png"));
        EXPECT_FALSE(std::filesystem::exists(root / "cache" / folder / "Gone.png"));
    }
    // A name that is a path deletes nothing anywhere.
    for (const char* name : {"../escape", "../../keep", "..", "/etc/hostname"})
        EXPECT_EQ(names(value(invoke("remove_account", {{"name", name}}))), (std::vector<std::string>{"Aa1", "Cc3"}));
    EXPECT_TRUE(std::filesystem::exists(root / "cache" / "escape.png"));
    EXPECT_TRUE(std::filesystem::exists(root / "keep.png"));

    set_busy(BusyFlag::update);
    EXPECT_EQ(error(invoke("remove_account", {{"name", "Aa1"}}))["code"], "repair.failure.busy");
    // The refused removal left both Aa1 and Cc3 in memory.
    EXPECT_EQ(core_->accounts.lock()->accounts.size(), 2u);
    set_busy(std::nullopt);
    value(invoke("remove_account", {{"name", "Aa1"}}));
    const json last = value(invoke("remove_account", {{"name", "Cc3"}}));
    // With the last account gone the current name is null, not an empty string.
    EXPECT_EQ(last, json::parse(R"({"current":null,"accounts":[],"storageFailure":false})"));
}

// Pins the event's name and its exact JSON text.
TEST_F(AccountCommands, AccountsChangedCarriesTheWholeView) {
    value(invoke("add_offline_account", {{"name", "Steve"}}));
    // Called directly, as adding an offline account sends no event; the list below therefore holds
    // this one alone.
    emit_accounts_changed(*host_, *core_);
    // Without pictures `skin` and `head` are present as null, and an offline account's state reads
    // "signedOut".
    EXPECT_EQ(host_->events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"accounts-changed",
                   R"({"current":"Steve","accounts":[{"name":"Steve","type":"OFFLINE","state":"signedOut","skin":null,"head":null}],"storageFailure":false})"}}));
}

// The store in memory and the file part ways here: the change is answered with an error, yet it
// shows in the view, while the damaged file stays as it was.
TEST_F(AccountCommands, ChangesToAStoreSetAsideAnswerTheStorageFailure) {
    write_file(file, "{damaged");
    // SetUp has already loaded the core, so the damaged file needs a second start to be seen.
    start();
    EXPECT_EQ(error(invoke("add_offline_account", {{"name", "Steve"}})),
              json({{"code", "account.storageFailure"}, {"detail", nullptr}}));
    const json boot = value(invoke("boot"));
    // Steve is current although the command answered an error: the change holds for this run and
    // is only not saved.
    EXPECT_EQ(boot["accounts"]["current"], "Steve");
    EXPECT_EQ(boot["accounts"]["storageFailure"], true);
    EXPECT_EQ(read_file(file), "{damaged");
}

// Each change reads the file again: one put in its place since start-up that can't be read (too
// large for an account list, here) is never written over.
TEST_F(AccountCommands, AFileThatCannotBeReadSinceStartUpIsNeverWrittenOver) {
    start();
    (void)value(invoke("add_offline_account", {{"name", "Steve"}}));
    std::filesystem::remove(file);
    write_file(file, "x");
    // 17 << 20 is 17,825,792 bytes; resizing fills the file up with zeros, so no such text has to
    // be built.
    std::filesystem::resize_file(file, std::uintmax_t{17} << 20);
    // The detail passes on the system's reason, whereas the store set aside at start-up answers
    // null there.
    EXPECT_EQ(error(invoke("add_offline_account", {{"name", "Alex"}})),
              json({{"code", "account.storageFailure"}, {"detail", "File too large (os error 27)"}}));
    // The size is proof enough: a saved list of two accounts would be far smaller than 17 MiB.
    EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t{17} << 20);
    EXPECT_EQ(value(invoke("boot"))["accounts"]["storageFailure"], true);
}

TEST_F(AccountCommands, PickSkinOffersPngsAndChecksTheChoice) {
    // 64 by 32 is accepted too, and the space in the file name must come back unchanged.
    write_file(root / "good skin.png", skin_file_bytes(64, 32));
    write_file(root / "large.png", skin_file_bytes(128, 128));
    // Over the 1 MiB limit, though a valid skin at its start: refused by its size alone.
    write_file(root / "huge.png", skin_file_bytes() + std::string(2 << 20, '\0'));
    // Its name passes a test by extension, so only a look at what it is can refuse it.
    std::filesystem::create_directories(root / "folder.png");
    struct Row {
        const char* name;
        std::optional<std::string> chosen;
        // An empty optional and a JSON null differ here: cancelling the dialog is a normal answer
        // with the value null, not an error.
        std::optional<json> reply;  // none: "login.invalidSkin"
    };
    const Row rows[] = {
        {"cancelled", std::nullopt, json(nullptr)},
        {"a skin", (root / "good skin.png").string(),
         json({{"path", (root / "good skin.png").string()}, {"name", "good skin.png"}})},
        {"too large", (root / "huge.png").string(), std::nullopt},
        {"not a skin", (root / "large.png").string(), std::nullopt},
        {"a folder", (root / "folder.png").string(), std::nullopt},
        {"missing", (root / "gone.png").string(), std::nullopt},
        {"not a local path", "relative.png", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the command runs, as the command asks for the file while it is being invoked.
        host_->answer_file_dialog(row.chosen);
        const Reply reply = invoke("pick_skin");
        if (row.reply) {
            EXPECT_EQ(value(reply), *row.reply);
        } else {
            EXPECT_EQ(error(reply), json({{"code", "login.invalidSkin"}, {"detail", nullptr}}));
        }
    }
    const auto shown = host_->file_dialogs_shown();
    // One dialog for each row: a refused choice does not open a second one.
    ASSERT_EQ(shown.size(), std::size(rows));
    EXPECT_EQ(shown[0], (std::pair<std::string, std::vector<std::string>>{"PNG", {"png"}}));
}

// The account key is asked for with no lock held and off the window's thread: while the desktop's
// prompt waits, the window still answers, and the change goes on once the prompt's time is up.
TEST_F(AccountCommands, APendingKeyringPromptNeverHoldsUpTheWindow) {
    // A Microsoft account sealed under the key file, so the start asks no keyring.
    {
        AccountStore store;
        store.accounts = {microsoft_account("Alex", "id", "refresh-token", "access-token")};
        store.current_name = "Alex";
        // Saved before the fake service exists, and loaded by the start() further down.
        ASSERT_TRUE(store.save().has_value());
    }
    fakes::FakeSecretService service;
    fakes::FakeSecretService::Scenario scenario;
    scenario.collections = {{"login", false, {}}};
    scenario.aliases = {{"default", {"login"}}};
    // The prompt is raised but never completed, so only the time limit can end the wait.
    scenario.prompt = fakes::FakeSecretService::Prompt::never;
    service.serve(scenario);
    ScopedEnv fake_bus{"DBUS_SESSION_BUS_ADDRESS", service.address()};
    ScopedEnv keyring_allowed{"ZORV_NO_KEYRING", std::nullopt};
    // 1500 ms has to be long enough for the boot call below to run while the prompt is open; a
    // smaller value could let the change finish first and fail the checks.
    ScopedEnv prompt_limit{"ZORV_TEST_SECRET_SERVICE_PROMPT_MS", "1500"};
    // Comes after the saved file and the environment, so the new core meets both.
    start();
    ASSERT_FALSE(keyring_key_settled()) << "nobody asked the keyring at start";

    // Started without waiting for its reply, as the test has to act while the command is held up.
    auto [call, answer] = make_call("add_offline_account", {{"name", "Steve"}});
    ASSERT_TRUE(dispatcher_->invoke_handler(call));
    // The test lets go of its own hold on the call and keeps `answer` alone, through which the
    // reply is read.
    call.reset();
    // Waits until the service has recorded the prompt; without this the checks below might run
    // before the command got as far as the keyring.
    ASSERT_TRUE(zorv::testing::wait_until([&] {
        const auto calls = service.calls();
        return std::ranges::any_of(calls, [](const std::string& each) { return each.starts_with("Prompt "); });
    }));
    EXPECT_FALSE(answer->answered()) << "the change waits for the key";
    const auto started = std::chrono::steady_clock::now();
    // Boot reads the accounts, so it would be stuck as well if the waiting change held their lock.
    const json boot = value(invoke("boot"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "the store's lock is free meanwhile";
    // Still Alex: the waiting change has not touched the store yet.
    EXPECT_EQ(boot["accounts"]["current"], "Alex");
    // Asked again after boot, which shows that boot really ran during the wait and not after it.
    EXPECT_FALSE(answer->answered());

    // Well above the 1500 ms prompt limit, so a slow machine does not fail the test.
    const auto reply = answer->wait(10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(value(*reply)["current"], "Steve");
    // The first entry is Alex, whose token is a real one to seal; an offline account has only "0"
    // there.
    const std::string refresh = nlohmann::json::parse(read_file(file))["Accounts"][0]["Refresh Token"];
    EXPECT_TRUE(refresh.starts_with("keyfile:v1:")) << "a time-out counts as no key: " << refresh;
    // The time-out settles the question for this run, in contrast to the same check after the
    // start.
    EXPECT_TRUE(keyring_key_settled());

    // From now on the answer is known, so a change runs at once.
    const json switched = value(invoke("switch_account", {{"name", "Alex"}}));
    EXPECT_EQ(switched["current"], "Alex");
}

}  // namespace
}  // namespace zorv::accounts
