// The core's commands through the real table and dispatcher, as the page calls them.

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "game/repair/results.hpp"
#include "packs/zip_fixture.hpp"
#include "support/update.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using shell::Reply;
using zorv::testing::make_call;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::TestHost;
using zorv::testing::write_file;

// Runs commands against files in a temporary folder. start() reads them into a core and puts the
// real command table over it; the tests then call commands by name and look at the reply, the
// core's state, the files and what the test host recorded.
class CoreCommands : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A fresh start over the files as they are now.
    void start() {
        // The dispatcher was built around the previous core, so it goes before that core is
        // replaced.
        dispatcher_.reset();
        core_ = app::load_core();
        dispatcher_.emplace(command_table(), app::CommandContext{core_, host_});
    }

    Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher_, name, std::move(args));
    }
    // The JSON of a value reply, keys in the order they were written.
    static ordered_json value(const Reply& reply) { return zorv::testing::answer_value<ordered_json>(reply); }
    static json error(const Reply& reply) { return zorv::testing::answer_error(reply); }

    // The order of the members matters: the variables below are built from this folder's path, and
    // members are destroyed in reverse, so the folder goes last. All of them are in place before
    // SetUp loads the first core.
    TempDir folder_;
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    // nullopt stands for an unset variable, so a value from the developer's own shell can't lead
    // the tests to another folder.
    ScopedEnv game_root_{"ZORV_GAME_ROOT", std::nullopt};
    ScopedEnv home_{"HOME", (folder_ / "home").string()};
    ScopedEnv userprofile_{"USERPROFILE", std::nullopt};
    ScopedEnv appdata_{"APPDATA", std::nullopt};
    ScopedEnv appdir_{"APPDIR", std::nullopt};
    // Loading a core doesn't create this file, so the tests take its existence as the sign that a
    // command has saved.
    std::filesystem::path config_file_ = folder_ / "data" / "config" / "Config.json";
    std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
    std::shared_ptr<Core> core_;
    std::optional<app::Dispatcher> dispatcher_;
};

TEST_F(CoreCommands, BootAnswersTheSnapshotWithItsKeysInOrder) {
    write_file(folder_ / "data" / "config" / "Account.json",
               R"({"Accounts":[{"Name":"Steve","UUID":"u","Account Type":"offline"}],"Current Account":"Steve"})");
    // SetUp has already loaded a core from the empty folder; the account is seen only after a
    // second start.
    start();
    // An ordered_json keeps the keys as they were written. A plain json would sort them and the
    // order check below would mean nothing.
    const ordered_json snapshot = value(invoke("boot"));
    std::vector<std::string> keys;
    for (const auto& item : snapshot.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "launcherBuildChannel", "platform", "config", "gameRoot",
                                              "defaultRoot", "rootOverridden", "accounts", "launch", "logs",
                                              "session"}));
    // With no override and no configured folder, the game root is derived from HOME, which the
    // fixture points into the temporary folder.
    const std::string default_root = (folder_ / "home" / ".zorvclient-qel").string();
    EXPECT_EQ(snapshot["version"], "2.0.9");
    EXPECT_EQ(snapshot["launcherBuildChannel"], "stable");
    EXPECT_EQ(snapshot["platform"], "linux-x64");
    EXPECT_EQ(snapshot["config"], config::Config::defaults().to_json());
    EXPECT_EQ(snapshot["gameRoot"], default_root);
    EXPECT_EQ(snapshot["defaultRoot"], default_root);
    EXPECT_EQ(snapshot["rootOverridden"], false);
    // Comparing the dumped text also fixes the order of the nested keys and the explicit nulls.
    // The stored "offline" comes out as "OFFLINE", and the UUID is not passed on.
    EXPECT_EQ(snapshot["accounts"].dump(),
              R"({"current":"Steve","accounts":[{"name":"Steve","type":"OFFLINE","state":"signedOut","skin":null,"head":null}],"storageFailure":false})");
    EXPECT_EQ(snapshot["launch"], nullptr);
    EXPECT_EQ(snapshot["logs"], ordered_json::array());
    EXPECT_EQ(snapshot["session"], nullptr);
    // Start-up and boot write nothing.
    EXPECT_FALSE(std::filesystem::exists(config_file_));
}

TEST_F(CoreCommands, BootReportsTheRunningLaunchTheLogAndTheLastSession) {
    const json download = {{"type", "download"}, {"percent", 40}};
    const json summary = {{"endedAt", 1700000000000}, {"seconds", 60}};
    struct Row {
        const char* name;
        std::optional<json> event;
        std::optional<json> session;
        json launch;
    };
    // A download event is passed on as it stands, while "exited" and "failed" mean the launch is
    // over and give null, even though the event is still stored.
    const Row rows[] = {
        {"running", download, std::nullopt, download},
        {"exited, with its summary", json{{"type", "exited"}, {"code", 0}}, summary, nullptr},
        {"failed", json{{"type", "failed"}, {"code", "launch.cancelled"}, {"detail", nullptr}}, std::nullopt, nullptr},
        {"nothing yet", std::nullopt, std::nullopt, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The lock is held for this block alone; it has to be released before boot reads the
            // same state.
            auto launch = core_->launch.lock();
            launch->current_event = row.event;
            launch->last_session = row.session;
            launch->lines = {{"INFO one", "l-info"}, {"WARN two", "l-warn"}};
        }
        const ordered_json snapshot = value(invoke("boot"));
        // Converted to a plain json so that both sides have the same type and the order of the
        // keys plays no part.
        EXPECT_EQ(json(snapshot["launch"]), row.launch);
        // A missing session must appear as a JSON null, not as a missing key.
        EXPECT_EQ(json(snapshot["session"]), row.session.value_or(nullptr));
        EXPECT_EQ(snapshot["logs"].dump(), R"([{"cls":"l-info","text":"INFO one"},{"cls":"l-warn","text":"WARN two"}])");
    }
    // Once the page has shown the summary it is gone for good.
    EXPECT_EQ(invoke("ack_session").body, "null");
    EXPECT_EQ(value(invoke("boot"))["session"], nullptr);
}

TEST_F(CoreCommands, BootTellsWhetherTheGameRootIsOverridden) {
    struct Row {
        std::optional<std::string> variable;
        std::string configured;
        std::string game_root;
        bool overridden;
    };
    const std::string default_root = (folder_ / "home" / ".zorvclient-qel").string();
    // A variable of blanks counts as not set. A real one wins over the configured folder and is
    // normalised, "/x/y/../z" to "/x/z". A folder from the settings is normalised too,
    // "/srv/games/./a/" to "/srv/games/a", but rootOverridden stays false, as it speaks of the
    // variable alone.
    const Row rows[] = {
        {"   ", "", default_root, false},
        {"/x/y/../z", "/srv/games", "/x/z", true},
        {std::nullopt, "/srv/games/./a/", "/srv/games/a", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variable.value_or("unset"));
        // Set after the core was loaded and still effective, so the root has to be worked out at
        // each call and not once at start-up.
        ScopedEnv variable("ZORV_GAME_ROOT", row.variable);
        // The lock is a temporary that ends with the statement, so the boot call below finds the
        // record free.
        core_->config.lock()->gameRoot = row.configured;
        const ordered_json snapshot = value(invoke("boot"));
        EXPECT_EQ(snapshot["gameRoot"], row.game_root);
        EXPECT_EQ(snapshot["defaultRoot"], default_root);
        EXPECT_EQ(snapshot["rootOverridden"], row.overridden);
    }
}

TEST_F(CoreCommands, SaveConfigKeepsFolderAndChannelsAndSanitises) {
    {
        // These values differ from both the defaults and what the page sends, so the result shows
        // where each one came from. The folder and channels must survive; themeId must not.
        auto stored = core_->config.lock();
        stored->gameRoot = "/srv/games";
        stored->gameChannel = "beta";
        stored->launcherChannel = "beta";
        stored->themeId = 5;
    }
    // The three protected keys are sent with other values and must be ignored. memoryGb 99 comes
    // down to 8, the newline and the tab vanish from jvmArgs, leaving "-Xa-Xb", and the unknown
    // key is dropped without an error.
    const json sent = {{"gameRoot", "/elsewhere"}, {"gameChannel", "stable"}, {"launcherChannel", "stable"},
                       {"memoryGb", 99},          {"jvmArgs", "-Xa\n-Xb\t"},   {"unknownKey", true}};
    const ordered_json reply = value(invoke("save_config", {{"config", sent}}));

    config::Config expected;  // keys the page left out take their defaults, not the stored values
    expected.gameRoot = "/srv/games";
    expected.gameChannel = "beta";
    expected.launcherChannel = "beta";
    expected.memoryGb = 8;
    expected.jvmArgs = "-Xa-Xb";
    // The reply, the record in memory and the file must all show the sanitised record; otherwise
    // the page would go on with settings that differ from the saved ones.
    EXPECT_EQ(reply, expected.to_json());
    EXPECT_EQ(*core_->config.lock(), expected);
    EXPECT_EQ(read_file(config_file_), config::to_pretty_json(expected));
    // Loads the file afresh, which shows that the written text reads back as the same record.
    start();
    EXPECT_EQ(*core_->config.lock(), expected);
}

TEST_F(CoreCommands, SaveConfigRefusesWhatIsNotASettingsRecord) {
    // In turn: no argument at all, a number sent as text, a fraction for a whole number, text in
    // place of the record, and null. One bad field refuses the entire record rather than falling
    // back to a default.
    const json refused[] = {json::object(), {{"config", {{"memoryGb", "4"}}}}, {{"config", {{"themeId", 1.5}}}},
                            {{"config", "memoryGb=4"}}, {{"config", nullptr}}};
    for (const json& args : refused) {
        SCOPED_TRACE(args.dump());
        const Reply reply = invoke("save_config", args);
        // A refusal is another kind of reply than an error with a code. Its text must name the
        // command and the argument, so that a wrong call can be traced.
        EXPECT_EQ(reply.kind, Reply::Kind::Refusal);
        EXPECT_NE(reply.body.find("save_config"), std::string::npos) << reply.body;
        EXPECT_NE(reply.body.find("\"config\""), std::string::npos) << reply.body;
    }
    EXPECT_FALSE(std::filesystem::exists(config_file_));
    EXPECT_EQ(*core_->config.lock(), config::Config::defaults());
}

// The window's thread hands the write on and goes on with other commands; the call is answered
// once Config.json holds the record.
TEST_F(CoreCommands, SaveConfigAnswersOnceWrittenWithoutHoldingUpTheWindow) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<std::thread::id> writer_thread;
    // Stands in for the normal writer and stops until the test lets it go, which holds the save
    // halfway. It captures locals by reference, so the test must release it and wait for the
    // answer before it returns.
    core_->config_writes.set_writer([&](const config::Config& record) {
        writer_thread = std::this_thread::get_id();
        released.wait();
        return config::save_config_file(record);
    });
    auto [call, answer] = make_call("save_config", {{"config", {{"memoryGb", 3}}}});
    EXPECT_TRUE(dispatcher_->invoke_handler(call));
    // The test gives up its own handle, so the later answer depends on what the command itself has
    // kept of the call.
    call.reset();
    EXPECT_FALSE(answer->answered()) << "the write has not happened yet";
    // This would hang if the config lock were held during the write, because boot has to read the
    // record while the writer is still waiting.
    EXPECT_EQ(value(invoke("boot"))["config"]["memoryGb"], 2) << "the old record until the file holds the new one";
    release.set_value();
    const auto reply = answer->wait();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(value(*reply)["memoryGb"], 3);
    // Writing on the calling thread would have blocked invoke_handler above; the differing id
    // confirms that another thread did the work.
    EXPECT_NE(writer_thread.load(), std::this_thread::get_id());
    // Memory and file are checked after the answer has arrived, since from then on the page may
    // rely on both.
    EXPECT_EQ(core_->config.lock()->memoryGb, 3);
    EXPECT_EQ(config::load_config_file().memoryGb, 3);
}

TEST_F(CoreCommands, FailedWritesChangeNothing) {
    // A plain file takes the place of the config folder, so Config.json can't be created and every
    // save in this test fails with a real system error.
    write_file(folder_ / "data" / "config", "a file where the folder should be");
    // Set in memory only. 6 is neither the default 2 nor the 3 sent below, so a reset or a save
    // that slipped through would show.
    core_->config.lock()->memoryGb = 6;
    // A successful change of the game channel drops this report, so its survival shows that a
    // failed one stops before its side effects.
    core_->repair.lock()->report = std::make_shared<const game::CheckReport>();
    const std::pair<const char*, json> calls[] = {
        {"save_config", {{"config", {{"memoryGb", 3}}}}},
        {"set_game_channel", {{"channel", "beta"}}},
        {"set_launcher_channel", {{"channel", "beta"}}},
        {"reset_settings", json::object()},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        const json failure = error(invoke(name, args));
        EXPECT_EQ(failure["code"], "config.saveFailed");
        ASSERT_TRUE(failure["detail"].is_string());
        // The detail carries the system's message, which tells this failure from a refused channel
        // name, where the detail is null.
        EXPECT_NE(failure["detail"].get<std::string>().find("os error"), std::string::npos);
        const config::Config stored = core_->config.copy();
        EXPECT_EQ(stored.memoryGb, 6);
        EXPECT_EQ(stored.gameChannel, "stable");
        EXPECT_EQ(stored.launcherChannel, "stable");
    }
    // What the channel commands clear or count up after a save must be untouched: the report is
    // still there and the update generation still at 0.
    EXPECT_NE(core_->repair.lock()->report, nullptr);
    EXPECT_EQ(core_->update.lock()->generation, 0u);
}

TEST_F(CoreCommands, ChannelCommandsRefuseWhileTheirJobsRun) {
    using enum BusyFlag;
    struct Row {
        const char* command;
        const char* channel;
        std::optional<BusyFlag> running;
        const char* refusal;  // nullptr: accepted
    };
    // Names must match exactly, so "Beta", "BETA" and " beta" are refused. Each channel has its
    // own set of jobs in its way: a session blocks the game channel but not the launcher's, and a
    // login the other way round. A running repair blocks both.
    const Row rows[] = {
        {"set_game_channel", "Beta", std::nullopt, "config.saveFailed"},
        {"set_game_channel", "", std::nullopt, "config.saveFailed"},
        {"set_game_channel", " beta", std::nullopt, "config.saveFailed"},
        {"set_launcher_channel", "BETA", std::nullopt, "config.saveFailed"},
        {"set_game_channel", "beta", session, "repair.failure.busy"},
        {"set_game_channel", "beta", launching, "repair.failure.busy"},
        {"set_game_channel", "beta", repair, "repair.failure.busy"},
        {"set_game_channel", "beta", directory, "repair.failure.busy"},
        {"set_game_channel", "beta", update, "repair.failure.busy"},
        {"set_game_channel", "beta", login, nullptr},
        {"set_game_channel", "beta", preparing, nullptr},
        {"set_launcher_channel", "beta", login, "repair.failure.busy"},
        {"set_launcher_channel", "beta", repair, "repair.failure.busy"},
        {"set_launcher_channel", "beta", session, nullptr},
        {"set_launcher_channel", "beta", std::nullopt, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.channel);
        // Removed before each row, so that the file's existence afterwards speaks for this row's
        // call alone.
        std::filesystem::remove(config_file_);
        if (row.running) core_->busy.set(*row.running);
        const Reply reply = invoke(row.command, {{"channel", row.channel}});
        // Cleared straight after the call, before the checks, so that no flag is carried over into
        // the next row.
        if (row.running) core_->busy.clear(*row.running);
        if (row.refusal != nullptr) {
            EXPECT_EQ(error(reply), json({{"code", row.refusal}, {"detail", nullptr}}));
            EXPECT_FALSE(std::filesystem::exists(config_file_));
        } else {
            EXPECT_EQ(value(reply), row.channel);
            EXPECT_TRUE(std::filesystem::exists(config_file_));
        }
    }
}

TEST_F(CoreCommands, SettingAChannelWritesAndDropsWhatTheOldOneFound) {
    // The first round goes from stable to beta and the second from beta to beta; both must write
    // and both must drop the old results.
    for (int round = 0; round < 2; ++round) {  // the second time the channel is unchanged
        SCOPED_TRACE(round);
        std::filesystem::remove(config_file_);
        // Filled anew in each round, since the commands empty them and a null left from the first
        // round would make the second prove nothing.
        core_->repair.lock()->report = std::make_shared<const game::CheckReport>();
        core_->repair.lock()->last_repair = std::make_shared<const game::RepairResult>();
        core_->update.lock()->found = std::make_shared<const support::UpdateInfo>();
        // Read before both commands. The count ends up exactly one higher, so set_launcher_channel
        // raises it once and set_game_channel leaves it alone.
        const auto generation = core_->update.lock()->generation;

        EXPECT_EQ(value(invoke("set_game_channel", {{"channel", "beta"}})), "beta");
        EXPECT_EQ(core_->config.lock()->gameChannel, "beta");
        EXPECT_NE(read_file(config_file_).find(R"("gameChannel": "beta")"), std::string::npos);
        {
            auto repair = core_->repair.lock();
            EXPECT_EQ(repair->report, nullptr);
            EXPECT_EQ(repair->last_repair, nullptr);
        }
        // Removed again, so that the file found below was written by the launcher command and not
        // by the game command above.
        std::filesystem::remove(config_file_);
        EXPECT_EQ(value(invoke("set_launcher_channel", {{"channel", "beta"}})), "beta");
        EXPECT_EQ(core_->config.lock()->launcherChannel, "beta");
        EXPECT_TRUE(std::filesystem::exists(config_file_));
        EXPECT_EQ(core_->update.lock()->found, nullptr);
        EXPECT_EQ(core_->update.lock()->generation, generation + 1);
    }
}

TEST_F(CoreCommands, PageReadyStartsNothingWithoutAMicrosoftAccount) {
    // The second store has a current account, but an offline one. The third has a Microsoft
    // account, but its current name "null" picks none, so having such an account in the list is
    // not enough.
    const char* stores[] = {
        "",
        R"({"Accounts":[{"Name":"Alex","UUID":"u","Account Type":"offline"}],"Current Account":"Alex"})",
        R"({"Accounts":[{"Name":"Alex","UUID":"u","Account Type":"MICROSOFT"}],"Current Account":"null"})",
    };
    for (const char* store : stores) {
        SCOPED_TRACE(store);
        write_file(folder_ / "data" / "config" / "Account.json", store);
        start();
        EXPECT_EQ(invoke("page_ready").body, "null");
        // A sign-in under way would show as the login flag or as an event to the page; neither may
        // appear.
        EXPECT_FALSE(core_->busy.is_set(BusyFlag::login));
        EXPECT_TRUE(host_->events().empty());
    }
}

TEST_F(CoreCommands, OpenUrlHandsOnlyHttpsAddressesToTheOpener) {
    struct Row {
        const char* url;
        bool opened;
    };
    const Row rows[] = {
        {"http://example.invalid/", false}, {"HTTPS://example.invalid/", false}, {" https://example.invalid/", false},
        {"https:/example.invalid", false},  {"", false},                         {"https://", true},
        {"https://example.invalid/a?b=c", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // The host collects addresses over all rows, so each row is judged by how far the list has
        // grown.
        const auto before = host_->opened().size();
        const Reply reply = invoke("open_url", {{"url", row.url}});
        if (row.opened) {
            EXPECT_EQ(value(reply), nullptr);
            ASSERT_EQ(host_->opened().size(), before + 1);
            // The address must reach the opener unchanged.
            EXPECT_EQ(host_->opened().back(), row.url);
        } else {
            EXPECT_EQ(error(reply), json({{"code", "open.failed"}, {"detail", nullptr}}));
            EXPECT_EQ(host_->opened().size(), before);
        }
    }
    // A refused address and a failing opener share one code; only the opener's failure carries a
    // message in the detail.
    host_->fail_opening("no application opens it");
    EXPECT_EQ(error(invoke("open_url", {{"url", "https://example.invalid/"}})),
              json({{"code", "open.failed"}, {"detail", "no application opens it"}}));
}

TEST_F(CoreCommands, MachineReportsMemoryAndARecommendation) {
    const ordered_json machine = value(invoke("machine"));
    // The values depend on the machine, so the test settles for the first key and the number
    // types.
    EXPECT_EQ(machine.begin().key(), "totalMemory");
    EXPECT_TRUE(machine["totalMemory"].is_number_unsigned());
    EXPECT_TRUE(machine["recommendedGb"].is_number_integer());
}

// Pushes the body a chunk at a time, never more than the stream wants queued.
void push_body(shell::BodyStream& stream, std::uint64_t size) {
    constexpr std::size_t chunk_size = 1 << 20;
    const std::string chunk(chunk_size, 'z');
    std::uint64_t sent = 0;
    while (sent < size) {
        // A new promise for every chunk, because a promise can be fulfilled only once.
        std::promise<void> room;
        // A true result means the callback will come when there is room, so the loop waits for it;
        // on false it pushes at once.
        if (stream.wait_for_room([&room] { room.set_value(); })) room.get_future().wait();
        // The last chunk is whatever is left: 1048577 bytes go out as 1048576 and then 1, and
        // 307201 bytes as a single piece.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size - sent));
        // When the stream takes no more, sending stops without finish(), as the body was never
        // completed.
        if (!stream.push(part == chunk_size ? chunk : chunk.substr(0, part))) return;
        sent += part;
    }
    stream.finish();
}

TEST_F(CoreCommands, RawBodiesAreMeasuredAgainstTheirLimitsFirst) {
    // Asks the dispatcher anew at each call, because the limits follow the environment: the same
    // dispatcher gives 1073741824 first and 1048576 once the divisor is set.
    const auto limits = [this] {
        const auto list = dispatcher_->raw_body_limits();
        return std::map<std::string, std::uint64_t>(list.begin(), list.end());
    };
    ASSERT_EQ(limits(), (std::map<std::string, std::uint64_t>{{"install_pack", 1073741824}, {"music_add", 314572800}}));
    // The same path with the limits a 1024th as large: megabytes to stream instead of gigabytes.
    const ScopedEnv smaller("ZORV_TEST_SIZE_DIVISOR", "1024");
    const auto limit_of = limits();
    ASSERT_EQ(limit_of, (std::map<std::string, std::uint64_t>{{"install_pack", 1048576}, {"music_add", 307200}}));
    struct Row {
        const char* command;
        std::uint64_t extra;
        const char* code;
    };
    // The limit itself is still allowed. With 0 extra bytes the body gets as far as the check of
    // its content, which gives a different code; one byte more gives tooLarge.
    const Row rows[] = {
        {"music_add", 0, "music.notAudio"},  // passes the size check; a.zip is no song
        {"music_add", 1, "music.tooLarge"},
        {"install_pack", 0, "pack.invalid"},  // streamed in whole, then found not to be a ZIP
        {"install_pack", 1, "pack.tooLarge"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " +" + std::to_string(row.extra));
        auto stream = std::make_shared<shell::BodyStream>(limit_of.at(row.command));
        auto [call, answer] = zorv::testing::make_raw_call(row.command, stream, {{"x-name", "a.zip"}});
        ASSERT_TRUE(dispatcher_->invoke_handler(call));
        call.reset();
        push_body(*stream, limit_of.at(row.command) + row.extra);
        // Waits for a limited time, so a command that never answers fails the row instead of
        // hanging the run.
        const auto reply = answer->wait(std::chrono::seconds(60));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(error(*reply)["code"], row.code);
    }
    // An ordinary JSON call carries no raw body; these commands answer it with an error code of
    // their own that the page can show.
    EXPECT_EQ(error(invoke("install_pack"))["code"], "pack.invalid");
    EXPECT_EQ(error(invoke("music_add"))["code"], "music.notAudio");
}

TEST_F(CoreCommands, PacksInstallListUseAndOpenTheirFolder) {
    const auto game = folder_ / "home" / ".zorvclient-qel" / "game";
    // The smallest archive this test needs: a ZIP whose one entry is the pack's description file.
    const std::string zip = zorv::testing::zip_bytes({{"pack.mcmeta", R"({"pack":{"pack_format":1,"description":"Hi"}})"}});
    auto stream = std::make_shared<shell::BodyStream>(1073741824);
    // The name header is percent-encoded, so "My%20Pack.zip" has to come out as "My Pack.zip" in
    // the reply, the list and options.txt.
    auto [call, answer] = zorv::testing::make_raw_call("install_pack", stream, {{"x-name", "My%20Pack.zip"}});
    ASSERT_TRUE(dispatcher_->invoke_handler(call));
    call.reset();
    ASSERT_TRUE(stream->push(zip));
    stream->finish();
    // The calls below work on the installed file, so the install must have been answered first.
    const auto installed = answer->wait(std::chrono::seconds(60));
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(value(*installed).dump(), R"({"kind":"resourcePack","name":"My Pack.zip"})");

    EXPECT_EQ(value(invoke("pack_list"))[0]["id"], "My Pack.zip");
    // The expected value is the number 0, which in JSON is not equal to false.
    EXPECT_EQ(value(invoke("pack_use", {{"pack", "My Pack.zip"}}))[0]["enabled"], 0);
    // Pins the exact text, with its CRLF line ends and the second list, which is written along
    // even when it is empty.
    EXPECT_EQ(read_file(game / "options.txt"), "resourcePacks:[\"My Pack.zip\"]\r\nincompatibleResourcePacks:[]\r\n");
    // The pack is installed under its plain name; with a path in front it is answered as a pack
    // that isn't there.
    EXPECT_EQ(error(invoke("pack_use", {{"pack", "../My Pack.zip"}}))["code"], "packs.gone");
    // A null pack is a valid argument, and a path that isn't found is left out of the list rather
    // than answered with an error.
    EXPECT_EQ(value(invoke("pack_files", {{"pack", nullptr}, {"paths", json::array({"textures/a.png"})}})).dump(),
              R"({"game":false,"gameUnreadable":false,"files":[]})");
    // The flag is set by hand to stand for a running game, during which the choice of packs may
    // not change.
    core_->busy.set(BusyFlag::session);
    EXPECT_EQ(error(invoke("pack_use", {{"pack", nullptr}}))["code"], "launch.alreadyRunning");
    core_->busy.clear(BusyFlag::session);

    EXPECT_EQ(invoke("open_packs_folder").body, "null");
    EXPECT_EQ(host_->opened().back(), (game / "resourcepacks").string());
}

TEST_F(CoreCommands, TheLastGamesCrashReportOpensAndThePlayHistoryIsRead) {
    // Three different states leave nothing to open: no last game, a game without a crash and a
    // crash without a report. All give the same error with a null detail, and the opener's failure
    // adds its message to that same code.
    const struct {
        const char* name;
        std::optional<json> session;
        std::optional<std::string> opener_error;
        json answer;  // null for success, else the error
    } rows[] = {
        {"no last game", std::nullopt, std::nullopt, json{{"code", "shot.gone"}, {"detail", nullptr}}},
        {"a clean game", json{{"endedAt", 1}, {"crash", nullptr}}, std::nullopt,
         json{{"code", "shot.gone"}, {"detail", nullptr}}},
        {"a crash without a report", json{{"crash", {{"cause", "unknown"}, {"detail", nullptr}, {"report", nullptr}}}},
         std::nullopt, json{{"code", "shot.gone"}, {"detail", nullptr}}},
        {"a report the desktop can't open",
         json{{"crash", {{"cause", "unknown"}, {"detail", nullptr}, {"report", "/g/crash-1.txt"}}}}, "no handler",
         json{{"code", "shot.gone"}, {"detail", "no handler"}}},
        {"a report", json{{"crash", {{"cause", "unknown"}, {"detail", nullptr}, {"report", "/g/crash-1.txt"}}}},
         std::nullopt, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        core_->launch.lock()->last_session = row.session;
        // Set in every row: nullopt takes back the failure that an earlier row asked for.
        host_->fail_opening(row.opener_error);
        const Reply reply = invoke("open_crash_report");
        if (row.answer.is_null())
            EXPECT_EQ(reply.body, "null");
        else
            EXPECT_EQ(error(reply), row.answer);
    }
    // The host also records attempts that fail, so the last two rows give two entries. The first
    // three rows must not reach the opener at all.
    EXPECT_EQ(host_->opened(), (std::vector<std::string>{"/g/crash-1.txt", "/g/crash-1.txt"}));

    // An endedAt of 1 lies far in the past, so the 40 seconds count towards the total but not
    // towards this week. The server has its own 30 seconds, which must not be mixed up with the
    // game's 40.
    write_file(folder_ / "data" / "history" / "played.jsonl",
               R"({"endedAt":1,"seconds":40,"servers":[{"address":"mc.example","seconds":30}],"crashed":false})" "\n");
    EXPECT_EQ(value(invoke("play_history")).dump(),
              R"({"totalSeconds":40,"weekSeconds":0,"games":1,"servers":[{"address":"mc.example","seconds":30,)"
              R"("games":1,"lastPlayed":1}],"lastServer":"mc.example"})");
}

// The page values are whatever the page sends: any JSON value is taken, and only an object's
// entries become lines under "Page:".
TEST_F(CoreCommands, DiagnosticsTakeAnyPageValue) {
    // Reads summary.txt back out of the finished archive. An archive that can't be opened gives a
    // plain text instead, which fails the comparison and appears in its message.
    const auto summary_of = [](const std::filesystem::path& archive) {
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        if (zip == nullptr) return std::string("unreadable archive");
        zip_stat_t stat;
        zip_stat(zip, "summary.txt", 0, &stat);
        std::string text(stat.size, '\0');
        zip_file_t* file = zip_fopen(zip, "summary.txt", 0);
        if (file != nullptr) zip_fread(file, text.data(), stat.size), zip_fclose(file);
        zip_close(zip);
        return text;
    };
    // The ending is compared, so nothing may follow "Page:" for values that are not objects, not
    // even for an object inside a list. Text values are written without their quotes.
    const struct {
        const char* page;
        const char* ending;
    } rows[] = {
        {R"({"cores":8,"language":"en_us"})", "\nPage:\n  cores: 8\n  language: en_us"},
        {"[]", "\nPage:"},
        {"null", "\nPage:"},
        {R"("x")", "\nPage:"},
        {"5", "\nPage:"},
        {R"([{"cores":8}])", "\nPage:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        const auto target = folder_ / "diag.zip";
        // The command asks where to save, so the answer must be ready before the call; the reply
        // is then the chosen path.
        host_->answer_save_dialog(target.string());
        EXPECT_EQ(value(invoke("export_diagnostics", {{"page", json::parse(row.page)}})), target.string());
        EXPECT_TRUE(summary_of(target).ends_with(row.ending)) << summary_of(target);
        // Removed so that the next row reads an archive of its own and not this one.
        std::filesystem::remove(target);
    }
    // Without the key there is no page value at all: refused like any missing argument.
    const Reply missing = invoke("export_diagnostics");
    EXPECT_EQ(missing.kind, Reply::Kind::Refusal) << missing.body;
}

// The launch commands read their arguments and answer as the page expects; none of these rows may
// begin a session or touch a flag.
TEST_F(CoreCommands, LaunchCommandsAnswerTheirRefusalsAndPlainValues) {
    // With a current account in place, the address is what the first start_launch is refused for.
    write_file(folder_ / "data" / "config" / "Account.json",
               R"({"Accounts":[{"Name":"Alex","UUID":"0","Account Type":"offline"}],"Current Account":"Alex"})");
    start();
    // An address with a user name in front, "me@", is turned down before anything starts.
    EXPECT_EQ(error(invoke("start_launch", {{"server", "me@mc.example.org"}, {"language", "en_us"}})),
              json({{"code", "server.badAddress"}, {"detail", nullptr}}));
    // Set by hand to stand for a running game. start_launch and prepare_game both refuse then, but
    // with different codes.
    core_->busy.set(BusyFlag::session);
    EXPECT_EQ(error(invoke("start_launch", {{"server", nullptr}})),
              json({{"code", "launch.alreadyRunning"}, {"detail", nullptr}}));
    EXPECT_EQ(error(invoke("prepare_game")), json({{"code", "busy"}, {"detail", nullptr}}));
    // Cancelling while no launch is under way is no error; the page gets a plain null.
    EXPECT_EQ(value(invoke("cancel_launch")), nullptr);
    core_->busy.clear(BusyFlag::session);
    core_->config.lock()->gameChannel = "beta";
    EXPECT_EQ(value(invoke("prepare_game")), false);  // only the stable channel is fetched early

    // Takes away the current account in memory only. The call below also leaves out both
    // arguments, and they are optional, so the answer is the missing account and not a refusal.
    core_->accounts.lock()->current_name.reset();
    EXPECT_EQ(error(invoke("start_launch")), json({{"code", "launch.noAccount"}, {"detail", nullptr}}));
    // A flag left behind by a refused call would block later commands as if a job were still
    // running.
    EXPECT_FALSE(core_->busy.is_set(BusyFlag::launching));
    EXPECT_FALSE(core_->busy.is_set(BusyFlag::preparing));
    EXPECT_TRUE(host_->events().empty());
}

}  // namespace
}  // namespace zorv::commands
