// The commands that open a file dialog give it the window title the page sends, in the page's
// words: through the real table and dispatcher, as the page calls them.

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "core/core.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::commands {
namespace {

using nlohmann::json;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::TestHost;

class DialogCommands : public ::testing::Test {
protected:
    TempDir folder_;
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    ScopedEnv game_root_{"ZORV_GAME_ROOT", (folder_ / "root").string()};
    ScopedEnv home_{"HOME", (folder_ / "home").string()};
    std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
    std::shared_ptr<Core> core_ = app::load_core();
    app::Dispatcher dispatcher_{command_table(), app::CommandContext{core_, host_}};
};

TEST_F(DialogCommands, EveryDialogShowsTheTitleThePageGives) {
    struct Row {
        const char* command;
        json args;
    };
    // The cape's download, the one other, needs the cape service: its test is with the capes.
    const Row rows[] = {
        {"pick_directory", json::object()},
        {"pick_skin", json::object()},
        {"music_pick", json::object()},
        {"backdrop_set", {{"path", nullptr}}},
        {"backdrop_place", {{"path", nullptr}}},
        {"export_diagnostics", {{"page", json::object()}}},
    };
    std::vector<std::string> titles;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        json args = row.args;
        // Words of every script the page shows, sent as they are.
        args["dialogTitle"] = std::string("选择 · ") + row.command;
        titles.push_back(args["dialogTitle"]);
        // No answer queued: the dialog is cancelled.
        EXPECT_TRUE(zorv::testing::answer_value(zorv::testing::invoke_command(dispatcher_, row.command, args)).is_null());
    }
    EXPECT_EQ(host_->dialog_titles(), titles);

    // Without a title the desktop gives the dialog its own.
    EXPECT_TRUE(zorv::testing::answer_value(zorv::testing::invoke_command(dispatcher_, "pick_skin")).is_null());
    EXPECT_EQ(host_->dialog_titles().back(), "");
    // A title that is no text is refused like any argument of the wrong type.
    EXPECT_EQ(zorv::testing::invoke_command(dispatcher_, "pick_skin", {{"dialogTitle", 5}}).kind, shell::Reply::Kind::Refusal);
}

}  // namespace
}  // namespace zorv::commands
