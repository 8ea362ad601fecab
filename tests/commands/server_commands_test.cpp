// The server list's commands through the real table and dispatcher, as the page calls them.

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "fakes/fake_status_server.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::commands {
namespace {

using nlohmann::json;
using shell::Reply;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// Checks that changes to the server list answer the whole new list and are refused while a game is
// starting or running, and that pings wait without holding up other commands. Set-up loads the
// core once the environment variables name the temporary folders, then builds the dispatcher on
// it. Tests reach into the core's busy flags and jobs directly to bring about states that no
// command here sets.
class ServerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        core_ = app::load_core();
        // The dispatcher needs a loaded core, and core_ is null until the line above, so it is
        // held as an optional and built here.
        dispatcher_.emplace(command_table(), app::CommandContext{core_, host_});
    }

    Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher_, name, std::move(args));
    }
    static json value(const Reply& reply) { return zorv::testing::answer_value(reply); }
    static json error(const Reply& reply) { return zorv::testing::answer_error(reply); }
    [[nodiscard]] std::filesystem::path file() const { return folder_ / "root" / "game" / "servers.dat"; }

    TempDir folder_;
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    ScopedEnv game_root_{"ZORV_GAME_ROOT", (folder_ / "root").string()};
    std::shared_ptr<zorv::testing::TestHost> host_ = std::make_shared<zorv::testing::TestHost>();
    std::shared_ptr<Core> core_;
    std::optional<app::Dispatcher> dispatcher_;
};

TEST_F(ServerCommands, ListAddRemoveAndReorderAnswerTheListOnDisk) {
    EXPECT_EQ(value(invoke("server_list")), json::array());
    // The spaces around the name are dropped: " Hub " is stored as "Hub".
    EXPECT_EQ(value(invoke("server_add", {{"name", " Hub "}, {"address", "hub.example.test"}})),
              json::parse(R"([{"name":"Hub","address":"hub.example.test","icon":null}])"));
    // An empty name is accepted; the entry shows up as "Minecraft Server" in the reorder below.
    EXPECT_EQ(value(invoke("server_add", {{"name", ""}, {"address", "[::1]:25570"}})).size(), 2u);
    // Addresses are compared without regard to case, so this is the Hub entry again and the list
    // stays at two.
    EXPECT_EQ(error(invoke("server_add", {{"name", "x"}, {"address", "HUB.example.test"}})),
              json::parse(R"({"code":"server.exists","detail":null})"));
    EXPECT_EQ(error(invoke("server_add", {{"name", "x"}, {"address", "a@b"}}))["code"], "server.badAddress");
    // Only one of the two addresses is sent: it moves to the front and Hub, left out, is kept
    // behind it. Removing the first then leaves one entry, Hub.
    EXPECT_EQ(value(invoke("server_reorder", {{"addresses", {"[::1]:25570"}}}))[0]["name"], "Minecraft Server");
    EXPECT_EQ(value(invoke("server_remove", {{"address", "[::1]:25570"}})).size(), 1u);
    EXPECT_EQ(error(invoke("server_remove", {{"address", "nowhere"}}))["code"], "server.gone");
    EXPECT_EQ(value(invoke("server_list")), json::parse(R"([{"name":"Hub","address":"hub.example.test","icon":null}])"));

    // While a game runs, the game owns the file: every change is refused and the bytes stay.
    const std::string before = read_file(file());
    for (const auto flag : {BusyFlag::launching, BusyFlag::session}) {
        core_->busy.set(flag);
        // The address to add is new and the one to remove is in the list, so the flag is what
        // refuses them.
        for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
                 {"server_add", {{"name", "x"}, {"address", "x.example.test"}}},
                 {"server_remove", {{"address", "hub.example.test"}}},
                 {"server_reorder", {{"addresses", json::array()}}}})
            EXPECT_EQ(error(invoke(name, args))["code"], "launch.alreadyRunning") << name;
        EXPECT_EQ(value(invoke("server_list")).size(), 1u);
        // Cleared before the next round, so that each flag is tested on its own.
        core_->busy.hold().clear(flag);
    }
    EXPECT_EQ(read_file(file()), before);
}

// Pings run as jobs of their own: servers that accept and never answer hold no thread of the
// command pool, so other commands go on being answered while they wait.
TEST_F(ServerCommands, PingsAnswerTheStatusAndSilentOnesStarveNothing) {
    fakes::FakeStatusServer server(fakes::StatusScript{});
    const json status = value(invoke("server_ping", {{"address", "127.0.0.1:" + std::to_string(server.port())}}));
    EXPECT_EQ(status["online"], true);
    EXPECT_EQ(status["players"], 12);
    EXPECT_EQ(status["motd"], "A fake server");

    fakes::StatusScript script;
    script.silent = true;
    fakes::FakeStatusServer silent(script);
    std::vector<std::shared_ptr<zorv::testing::CallAnswer>> pending;
    for (int i = 0; i < 10; ++i) {
        // The call is made by hand because the invoke helper returns only with a reply, and these
        // ten must all be waiting at once.
        auto [call, answer] = zorv::testing::make_call("server_ping", {{"address", "127.0.0.1:" + std::to_string(silent.port())}});
        ASSERT_TRUE(dispatcher_->invoke_handler(call));
        pending.push_back(answer);
    }
    // Ten handshakes mean that all ten pings are connected at the same time; counting the jobs
    // earlier would race with their start.
    ASSERT_TRUE(zorv::testing::wait_until([&] { return silent.handshakes().size() == 10; }));
    // Exactly ten: the first ping, already answered, no longer counts as running.
    EXPECT_EQ(core_->jobs.running_count(), 10u);
    EXPECT_EQ(value(invoke("play_history"))["games"], 0);
    // Checked after the history was answered, which shows that the pings were still waiting at
    // that moment.
    EXPECT_EQ(std::ranges::count_if(pending, [](const auto& answer) { return answer->answered(); }), 0);

    // At exit the pings end at once, answered offline.
    core_->jobs.stop();
    for (const auto& answer : pending) {
        // The wait comes back empty when no answer arrives in time, so it is checked before it is
        // read.
        const auto reply = answer->wait(std::chrono::seconds(2));
        ASSERT_TRUE(reply);
        EXPECT_EQ(value(*reply)["online"], false);
    }
}

}  // namespace
}  // namespace zorv::commands
