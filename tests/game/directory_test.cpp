// The game folder change through its commands, as the page drives it: plans, refusals, and the job
// on real folders, ending with one "directory-event" of type "finished" or "failed".

#include <unistd.h>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "config/config.hpp"
#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/taskbar.hpp"
#include "game/common/folder_lock.hpp"
#include "game/directory/copy.hpp"
#include "game/directory/directory.hpp"
#include "game/directory/progress.hpp"
#include "game/directory_fixture.hpp"
#include "testing/tmpfs_mount.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::game::directory {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using shell::Reply;
using testing::make_game_root;
using testing::ScopedEnv;
using testing::snapshot_tree;
using testing::TempDir;
using testing::TestHost;
using testing::TmpfsMount;
using testing::write_file;
using TaskbarUpdate = TestHost::TaskbarUpdate;

// Drives the commands against a real settings file and game root in a temporary folder, with a
// test host that records events, taskbar updates and opened folders. The order of the members
// matters: `folder` comes first because the paths and environment values are built from it, and
// the environment is in place before SetUp loads the core. Members are destroyed in reverse, so
// the dispatcher ends before the core and the host.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reached through a free function and not owned by the fixture, so it is reset here to
        // keep an earlier test's taskbar state out of this one.
        taskbar_progress().forget();
        make_game_root(current);
        // Written before load_core, so the core starts with this root. The memory value lets the
        // move test show that other settings survive a change of root.
        write_file(config_file, json{{"gameRoot", current.string()}, {"memoryGb", 6}}.dump());
        core = app::load_core();
        // Built here and not with the members, because it needs the core loaded just above.
        dispatcher.emplace(commands::command_table(), app::CommandContext{core, host});
    }

    Reply invoke(const std::string& name, json args = json::object()) {
        return testing::invoke_command(*dispatcher, name, std::move(args));
    }
    static json value(const Reply& reply) { return testing::answer_value(reply); }
    static json error(const Reply& reply) { return testing::answer_error(reply); }

    // Returns a parsed copy of the events so far, so code that waits has to call it again to see
    // newer ones.
    std::vector<json> events() const {
        std::vector<json> out;
        for (const auto& [name, payload] : host->events())
            if (name == "directory-event") out.push_back(json::parse(payload));
        return out;
    }
    // Starts a change and waits for its end; the last event, or null when the command refused.
    json change(const json& mode, const fs::path& target) {
        // Counted before the command is sent: the job may send events before the reply is looked
        // at, and a later count could include the end that is waited for.
        const std::size_t before = events().size();
        const Reply reply = invoke("apply_directory", {{"mode", mode}, {"target", target.string()}});
        EXPECT_EQ(reply.kind, Reply::Kind::Value) << reply.body;
        if (reply.kind != Reply::Kind::Value) return nullptr;
        EXPECT_TRUE(testing::wait_until([&] {
            const auto all = events();
            // Both conditions are needed. After an earlier change the last event is already an
            // end, and only the larger count tells that a new one has come.
            return all.size() > before && all.back()["type"] != "progress";
        })) << "the change never ended";
        const auto all = events();
        return all.empty() ? json() : all.back();
    }
    // The stages reported, each run of one stage shown once.
    std::vector<std::string> stages() const {
        // Covers the events since the start of the test, so a test with several changes notes the
        // size beforehand and cuts the earlier stages off.
        std::vector<std::string> out;
        for (const json& event : events())
            if (event["type"] == "progress" && (out.empty() || out.back() != event["stage"])) out.push_back(event["stage"]);
        return out;
    }
    // Reads the file and not the core's copy, to see what a later start would load.
    std::string stored_root() {
        return json::parse(testing::read_file(config_file))["gameRoot"].get<std::string>();
    }
    // `old_root_kept` is null when there is nothing to report as kept, otherwise the old root's
    // path as text.
    json finished(const json& old_root_kept, bool cleanup_failed, const fs::path& root) const {
        return {{"type", "finished"},
                {"result", {{"oldRootKept", old_root_kept}, {"cleanupFailed", cleanup_failed}}},
                {"gameRoot", root.string()}};
    }
    // The detail key is there even when null, because tests compare the whole event object.
    static json failed(const std::string& code, const json& detail = nullptr) {
        return {{"type", "failed"}, {"code", code}, {"detail", detail}};
    }
    // Empty as long as the host has had no update, so a comparison with an expected update fails
    // cleanly and does not read the end of an empty list.
    std::optional<TaskbarUpdate> last_taskbar() const {
        const auto updates = host->taskbar_updates();
        if (updates.empty()) return std::nullopt;
        return updates.back();
    }

    TempDir folder;
    // Settings, locks and copy records go below this folder and not into the user's own data root.
    ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
    // No value: a ZORV_GAME_ROOT from outside would override the stored root, and apply_directory
    // would refuse with "directory.overridden".
    ScopedEnv game_root_override{"ZORV_GAME_ROOT", std::nullopt};
    // The default game root lies below HOME, so here it is home/.zorvclient-qel in the test
    // folder.
    ScopedEnv home{"HOME", (folder / "home").string()};
    ScopedEnv userprofile{"USERPROFILE", std::nullopt};
    ScopedEnv appdata{"APPDATA", std::nullopt};
    ScopedEnv appdir{"APPDIR", std::nullopt};
    const fs::path current = folder / "games/current";
    const fs::path config_file = folder / "data/config/Config.json";
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<Core> core;
    std::optional<app::Dispatcher> dispatcher;
};

// Plans

TEST_F(DirectoryTest, PlanRulesInTheirOrder) {
    write_file(folder / "file.txt", "x");
    write_file(folder / "full/notes.txt", "x");
    write_file(folder / "with-game/.launcher/installed-manifest.json", "{}");
    write_file(folder / "with-jar/minecraft/ZorvClient_special.jar", "jar");
    // A game outweighs clutter: notes.txt alone makes "full" a not_empty target, but next to a
    // receipt it does no harm.
    write_file(folder / "with-game-and-clutter/.launcher/installed-manifest.json", "{}");
    write_file(folder / "with-game-and-clutter/notes.txt", "x");
    fs::create_directories(folder / "empty");
    fs::create_symlink(current, folder / "current-link");
    // "bin" is never created, so the rule has to work on paths and not on what exists.
    const std::vector<fs::path> launcher = {folder / "data", folder / "bin"};
    // "current2" begins with the text of "current" without lying inside it, so overlap has to be
    // judged by whole path parts and not by a text prefix.
    const struct {
        const char* name;
        // Kept as text, so that padding, dots and NUL bytes reach the function as typed.
        std::string target;
        // No value means the target can be used. Where several rules apply, the first one counts:
        // the data root is not empty either, yet the row expects overlaps_launcher.
        std::optional<DirectoryProblem> problem;
    } rows[] = {
        {"the root itself", current.string(), DirectoryProblem::same_as_current},
        {"in other letter case", (folder / "games/CURRENT").string(), DirectoryProblem::same_as_current},
        {"through a link", (folder / "current-link").string(), DirectoryProblem::same_as_current},
        {"written with dots", (folder / "games/x/../current/.").string(), DirectoryProblem::same_as_current},
        {"inside it", (current / "game/sub").string(), DirectoryProblem::overlaps_current},
        {"its parent", (folder / "games").string(), DirectoryProblem::overlaps_current},
        {"a name it starts with", (folder / "games/current2").string(), std::nullopt},
        {"the data root", (folder / "data").string(), DirectoryProblem::overlaps_launcher},
        {"inside the program's folder", (folder / "bin/games").string(), DirectoryProblem::overlaps_launcher},
        {"a file", (folder / "file.txt").string(), DirectoryProblem::not_a_directory},
        {"a folder with other files", (folder / "full").string(), DirectoryProblem::not_empty},
        {"a folder with a game", (folder / "with-game").string(), std::nullopt},
        {"a folder with the client's jar", (folder / "with-jar").string(), std::nullopt},
        {"a game among other files", (folder / "with-game-and-clutter").string(), std::nullopt},
        {"an empty folder", (folder / "empty").string(), std::nullopt},
        {"a folder not there yet", (folder / "new/deeper").string(), std::nullopt},
        {"padded with spaces", "  " + (folder / "new").string() + " \n", std::nullopt},
        {"relative", "games/elsewhere", DirectoryProblem::not_absolute},
        {"the file-system root padded", " /", DirectoryProblem::overlaps_current},
        {"home shorthand", "~/games", DirectoryProblem::not_absolute},
        {"blank", "   ", DirectoryProblem::not_absolute},
        {"the file-system root", "/", DirectoryProblem::overlaps_current},
        // The folder the job would use, not the one the system reads: "missing/.." does not exist
        // for the system, and a NUL ends the path there.
        {"through a missing folder and back", (folder / "missing/../full").string(), DirectoryProblem::not_empty},
        {"a NUL inside", (folder / "nope").string() + std::string("\0", 1) + "/../full", DirectoryProblem::not_absolute},
        {"a NUL climbing out", (folder / "nope").string() + std::string("\0", 1) + "/../../../escape",
         DirectoryProblem::not_absolute},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Two layers: the outer result tells whether the check itself worked, the inner optional
        // holds the problem found, if there is one.
        const auto problem = plan_directory_problem(current, row.target, launcher);
        ASSERT_TRUE(problem) << problem.error().message();
        EXPECT_EQ(*problem, row.problem);
    }
}

TEST_F(DirectoryTest, PlanReplyDescribesBothFolders) {
    write_file(folder / "with-game/.launcher/installed-manifest.json", "{}");
    write_file(folder / "full/notes.txt", "x");
    // Where a null target leads, since HOME points into the test folder.
    const fs::path default_root = folder / "home/.zorvclient-qel";
    const struct {
        const char* name;
        json target;
        // A folder that is not there counts as empty, as nothing stands in the way. For the
        // relative path both target flags are false, since the folder is not looked at.
        json expected;
    } rows[] = {
        {"a folder not there yet", (folder / "new").string(),
         {{"current", current.string()}, {"target", (folder / "new").string()}, {"problem", nullptr},
          {"targetHasGame", false}, {"targetEmpty", true}, {"sourceEmpty", false}}},
        {"a folder with a game", (folder / "with-game").string(),
         {{"current", current.string()}, {"target", (folder / "with-game").string()}, {"problem", nullptr},
          {"targetHasGame", true}, {"targetEmpty", false}, {"sourceEmpty", false}}},
        {"a folder with other files", (folder / "full").string(),
         {{"current", current.string()}, {"target", (folder / "full").string()}, {"problem", "notEmpty"},
          {"targetHasGame", false}, {"targetEmpty", false}, {"sourceEmpty", false}}},
        {"none: the default root", nullptr,
         {{"current", current.string()}, {"target", default_root.string()}, {"problem", nullptr},
          {"targetHasGame", false}, {"targetEmpty", true}, {"sourceEmpty", false}}},
        {"relative: never read beside the working folder", "with-game",
         {{"current", current.string()}, {"target", "with-game"}, {"problem", "notAbsolute"},
          {"targetHasGame", false}, {"targetEmpty", false}, {"sourceEmpty", false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Reply reply = invoke("plan_directory", {{"target", row.target}});
        ASSERT_EQ(reply.kind, Reply::Kind::Value) << reply.body;
        // ordered_json keeps the keys in the order of the reply, which the next check needs.
        // Converted to plain json further down, the values are compared without regard to order.
        const auto plan = ordered_json::parse(reply.body);
        std::vector<std::string> keys;
        for (const auto& item : plan.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"current", "target", "problem", "targetHasGame", "targetEmpty",
                                                  "sourceEmpty"}));
        EXPECT_EQ(json(plan), row.expected);
    }

    SCOPED_TRACE("planned while the launch option sets the root");
    // Set after the core was loaded, so the override must be read when the command runs.
    ScopedEnv overridden("ZORV_GAME_ROOT", (folder / "forced").string());
    const json plan = value(invoke("plan_directory", {{"target", (folder / "new").string()}}));
    EXPECT_EQ(plan["current"], (folder / "forced").string());
    // The forced folder does not exist, which counts as an empty source.
    EXPECT_EQ(plan["sourceEmpty"], true);
}

TEST_F(DirectoryTest, PickedFoldersBecomeTheFolderToUse) {
    write_file(folder / "full/notes.txt", "x");
    write_file(folder / "with-game/minecraft/ZorvClient_special.jar", "jar");
    fs::create_directories(folder / "empty");
    const struct {
        const char* name;
        // No value stands for a dialog closed without a choice; the command then answers null and
        // not an error.
        std::optional<std::string> chosen;
        json expected;  // the reply, or the error object
        Reply::Kind kind = Reply::Kind::Value;
    } rows[] = {
        {"cancelled", std::nullopt, nullptr},
        {"an empty folder", (folder / "empty").string(), (folder / "empty").string()},
        {"a folder not there", (folder / "missing/").string(), (folder / "missing").string()},
        {"a folder with a game", (folder / "with-game").string(), (folder / "with-game").string()},
        {"a folder with other files", (folder / "full").string(), (folder / "full/ZorvClient").string()},
        {"written with dots", (folder / "x/../full/.").string(), (folder / "full/ZorvClient").string()},
        {"the file-system root", "/", "/ZorvClient"},
        {"an address, not a local path", "file:///tmp/x", {{"code", "directory.failed"}, {"detail", nullptr}},
         Reply::Kind::Error},
        {"a relative path", "games", {{"code", "directory.failed"}, {"detail", nullptr}}, Reply::Kind::Error},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes the place of a real dialog. A folder with other files in it leads to a ZorvClient
        // folder inside, so "full" becomes "full/ZorvClient", also when written as "x/../full/."
        // with no "x" there. Empty folders and folders with a game are used as they are.
        host->answer_folder_dialog(row.chosen);
        const Reply reply = invoke("pick_directory");
        ASSERT_EQ(reply.kind, row.kind) << reply.body;
        // Values and errors both carry JSON in the body, so one comparison serves both kinds of
        // row.
        EXPECT_EQ(json::parse(reply.body), row.expected);
    }
    EXPECT_FALSE(fs::exists(folder / "full/ZorvClient")) << "the folder is not made by picking it";
}

// Refusals of "apply_directory"

TEST_F(DirectoryTest, ApplyRefusesBeforeAnyJobStarts) {
    write_file(folder / "full/notes.txt", "x");
    const std::string fresh = (folder / "fresh").string();
    const struct {
        const char* name;
        json args;
        bool overridden = false;
        bool game_running = false;
        // For a text, just the kind of the reply is checked, not its wording. The detail is
        // spelled "NotEmpty" here, while plan_directory reports the same problem as "notEmpty".
        json expected;  // the error object; a text for the shell's refusal
    } rows[] = {
        {"set by the launch option, even for a usable target", {{"mode", "move"}, {"target", fresh}}, true, false,
         {{"code", "directory.overridden"}, {"detail", nullptr}}},
        {"not empty", {{"mode", "move"}, {"target", (folder / "full").string()}}, false, false,
         {{"code", "directory.invalid"}, {"detail", "NotEmpty"}}},
        {"the current root", {{"mode", "redownload"}, {"target", current.string()}}, false, false,
         {{"code", "directory.invalid"}, {"detail", "SameAsCurrent"}}},
        {"relative", {{"mode", "move"}, {"target", "fresh"}}, false, false,
         {{"code", "directory.invalid"}, {"detail", "NotAbsolute"}}},
        {"a NUL hiding a full folder", {{"mode", "move"}, {"target", (folder / "nope").string() + std::string("\0", 1) + "/../full"}},
         false, false, {{"code", "directory.invalid"}, {"detail", "NotAbsolute"}}},
        {"a NUL climbing out", {{"mode", "redownload"}, {"target", (folder / "nope").string() + std::string("\0", 1) + "/../../../escape"}},
         false, false, {{"code", "directory.invalid"}, {"detail", "NotAbsolute"}}},
        {"a missing folder and back into a full one", {{"mode", "redownload"}, {"target", (folder / "nope/../full").string()}},
         false, false, {{"code", "directory.invalid"}, {"detail", "NotEmpty"}}},
        {"the rules come before a running game", {{"mode", "move"}, {"target", (folder / "full").string()}}, false,
         true, {{"code", "directory.invalid"}, {"detail", "NotEmpty"}}},
        {"a running game", {{"mode", "move"}, {"target", fresh}}, false, true,
         {{"code", "launch.alreadyRunning"}, {"detail", nullptr}}},
        {"an unknown mode", {{"mode", "teleport"}, {"target", fresh}}, false, false, "refused"},
        {"a mode object with a value", {{"mode", {{"move", true}}}, {"target", fresh}}, false, false, "refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<ScopedEnv> override_root;
        // Set to the root already in use: the refusal is for the override being there at all, not
        // for a difference between the two.
        if (row.overridden) override_root.emplace("ZORV_GAME_ROOT", current.string());
        // The flag stands in for a running game, so no process is needed.
        if (row.game_running) core->busy.set(BusyFlag::session);
        const Reply reply = invoke("apply_directory", row.args);
        // Cleared before the checks whatever the row did; if it stayed up, later rows with a
        // usable target would be refused for a running game.
        core->busy.clear(BusyFlag::session);
        if (row.expected.is_string()) {
            EXPECT_EQ(reply.kind, Reply::Kind::Refusal) << reply.body;
        } else {
            EXPECT_EQ(error(reply), row.expected);
        }
        // A refused command starts no job that could clear the flag later, so it must not leave it
        // set.
        EXPECT_FALSE(core->busy.is_set(BusyFlag::directory));
    }
    EXPECT_TRUE(events().empty()) << "refusals are replies, never events";
    EXPECT_FALSE(fs::exists(folder / "fresh"));
    // The system would end the path at the NUL and see "nope", while the whole text climbs out of
    // it. Neither reading may have made a folder.
    EXPECT_FALSE(fs::exists(folder / "nope"));
    // The three ".." parts cancel "nope", the test folder and its parent, so this is "escape" two
    // levels above the test folder.
    EXPECT_FALSE(fs::exists(config::normalize_path(folder / "nope/../../../escape")));
    EXPECT_EQ(stored_root(), current.string());
}

// Changes that finish

TEST_F(DirectoryTest, MoveRenamesWithinAFileSystemAndCopiesAcrossThem) {
    // The space check wants 64 MiB on top of the tree, so the mount has to be well above that for
    // the copy to go through.
    TmpfsMount tmpfs(folder / "tmpfs", "128m");
    const struct {
        const char* name;
        fs::path target;
        // "moving" comes first in both rows; across file systems a rename cannot work, so scanning
        // and copying follow. "removingOld" comes after "switching": the old tree stays whole
        // until the new root is saved.
        std::vector<std::string> stages;
    } rows[] = {
        {"renamed", folder / "elsewhere/client", {"preparing", "moving", "switching"}},
        {"copied", folder / "tmpfs/client", {"preparing", "moving", "scanning", "copying", "switching", "removingOld"}},
    };
    // Follows the game: the second row moves it from where the first one left it, and a skipped
    // row changes nothing.
    fs::path root = current;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.target.string().find("tmpfs") != std::string::npos && !tmpfs.mounted()) {
            std::cout << "[ SKIPPED  ] " << tmpfs.refusal() << "\n";
            continue;
        }
        const auto before = snapshot_tree(root);
        const std::size_t seen = stages().size();
        const json end = change("move", row.target);
        // Null for the old root, because a moved game leaves nothing behind there.
        EXPECT_EQ(end, finished(nullptr, false, row.target));
        auto shown = stages();
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(seen));
        // The copy may be quicker than one progress interval: then no "copying" reaches the page.
        if (row.stages.size() == 6 && shown.size() == 5) shown.insert(shown.begin() + 3, "copying");
        // The insertion above cannot hide another gap: if a stage other than "copying" were
        // missing, the list would still differ from the expected one.
        EXPECT_EQ(shown, row.stages);
        EXPECT_EQ(snapshot_tree(row.target), before);
        EXPECT_FALSE(fs::exists(root));
        EXPECT_FALSE(fs::exists(staging_path(row.target)));
        for (const auto& entry : fs::directory_iterator(folder / "data/game-locks"))
            EXPECT_NE(entry.path().extension(), ".copying") << "a finished copy leaves no record";
        // The file and the core's memory hold the root separately, so both are checked: one counts
        // for the next start, the other for the commands that follow.
        EXPECT_EQ(stored_root(), row.target.string());
        EXPECT_EQ(core->config.copy().gameRoot, row.target.string());
        EXPECT_EQ(core->config.copy().memoryGb, 6) << "only the root changes";
        EXPECT_FALSE(core->busy.is_set(BusyFlag::directory));
        // The bar is taken down after success; a failed change leaves it in the error state.
        EXPECT_EQ(last_taskbar(), (TaskbarUpdate{TaskbarStatus::none, std::nullopt}));
        root = row.target;
    }
}

TEST_F(DirectoryTest, SwitchingWithoutMovingKeepsTheOldRoot) {
    TmpfsMount tmpfs(folder / "tmpfs", "16m");
    // The receipt alone makes this folder count as a game; on the tmpfs below, the client's jar
    // does the same.
    write_file(folder / "existing/.launcher/installed-manifest.json", "{}");
    if (tmpfs.mounted()) write_file(folder / "tmpfs/existing/minecraft/ZorvClient_special.jar", "jar");
    // The write test's name taken by a link to a file of the player's: the test makes a file of its
    // own, and the link and what it leads to stay.
    const std::string write_test_name = ".zorv-write-test-" + std::to_string(::getpid());
    write_file(folder / "players.txt", "the player's");
    // The name holds this process's id, which the job shares because it runs in the same process.
    fs::create_symlink(folder / "players.txt", folder / "existing" / write_test_name);
    const auto before = snapshot_tree(current);
    const fs::path default_root = folder / "home/.zorvclient-qel";
    const struct {
        const char* name;
        // Either a bare name or an object with the name as key and null as value, as in the last
        // row. An object with a real value, such as {"move": true}, is refused.
        json mode;
        fs::path target;
        std::string stored;
    } rows[] = {
        {"use the game there", "useExisting", folder / "existing", (folder / "existing").string()},
        {"download again into a new folder", "redownload", folder / "new/client", (folder / "new/client").string()},
        {"use the game on another file system", "useExisting", folder / "tmpfs/existing",
         (folder / "tmpfs/existing").string()},
        {"download again onto another file system", "redownload", folder / "tmpfs/new",
         (folder / "tmpfs/new").string()},
        {"the default location is stored as none", {{"redownload", nullptr}}, default_root, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.target.string().find("tmpfs") != std::string::npos && !tmpfs.mounted()) {
            std::cout << "[ SKIPPED  ] " << tmpfs.refusal() << "\n";
            continue;
        }
        // Asked for before the change, because afterwards game_root gives the new folder.
        const fs::path old_root = game_root(*core);
        // An empty old root is not reported as kept. A redownload leaves its target empty, so the
        // change after "new/client" expects null, while the one after "existing" expects that
        // folder's path.
        const json kept = fs::is_empty(old_root) ? json(nullptr) : json(old_root.string());
        EXPECT_EQ(change(row.mode, row.target), finished(kept, false, row.target));
        EXPECT_TRUE(fs::is_directory(row.target));
        EXPECT_EQ(stored_root(), row.stored);
        EXPECT_EQ(game_root(*core), row.target);
        // Write test files still lying in the target. The job's own must be gone; in "existing"
        // the link made beforehand must be the one entry left.
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(row.target))
            if (entry.path().filename().string().starts_with(".zorv-write-test-")) left.insert(entry.path().filename().string());
        EXPECT_EQ(left, row.target == folder / "existing" ? std::set<std::string>{write_test_name} : std::set<std::string>{});
    }
    // A write test could do harm in two ways, by replacing the link or by writing through it into
    // players.txt, so the link and the file are checked separately.
    EXPECT_TRUE(fs::is_symlink(folder / "existing" / write_test_name));
    EXPECT_EQ(testing::read_file(folder / "players.txt"), "the player's");
    EXPECT_EQ(snapshot_tree(current), before) << "the old root is left as it was";
}

// Once the new root is saved, the change has happened: an old root that can't be read is reported
// as kept, not the change as failed.
TEST_F(DirectoryTest, AnOldRootThatCannotBeReadStillFinishes) {
    write_file(folder / "existing/.launcher/installed-manifest.json", "{}");
    const fs::path loop = folder / "games/loop";
    // A link to itself cannot be resolved, so reading this folder fails even for root, which
    // permission bits would not ensure.
    fs::create_symlink("loop", loop);
    for (const char* mode : {"useExisting", "redownload"}) {
        SCOPED_TRACE(mode);
        // The core was loaded in SetUp, before this rewrite, so the root is set in the file and in
        // memory.
        write_file(config_file, json{{"gameRoot", loop.string()}}.dump());
        core->config.lock()->gameRoot = loop.string();
        // "useExisting" goes to "existing", which holds a receipt. "redownload" starts with an r
        // and goes to "existing-new", which is not there yet.
        const fs::path target = folder / (std::string("existing") + (mode[0] == 'r' ? "-new" : ""));
        const json end = change(mode, target);
        EXPECT_EQ(end, finished(loop.string(), false, target));
        EXPECT_EQ(stored_root(), target.string());
    }
}

// Changes that fail: the old root keeps the game and stays configured.

TEST_F(DirectoryTest, EachFailureEndsWithItsKeyAndLeavesTheOldRoot) {
    // Smaller than the margin the space check adds, so a move to this mount is refused whatever
    // the size of the game.
    TmpfsMount small(folder / "small", "16m");
    write_file(folder / "with-game/.launcher/installed-manifest.json", "{}");
    // A folder that takes no new file, even for root: a file system mounted read-only.
    TmpfsMount read_only(folder / "locked-by-write-test", "1m");
    // Has to be written before the mount turns read-only. The receipt makes the folder a valid
    // game, so the write test is what fails and not the search for a game.
    write_file(folder / "locked-by-write-test/.launcher/installed-manifest.json", "{}");
    const bool made_read_only = read_only.set_read_only(true);
    write_file(current / "game/big.bin", std::string(5'000'000, 'b'));
    // Declared outside the rows, so that the lock one of them takes lasts through its change. The
    // loop lets it go afterwards.
    std::optional<GameFolderLock> held;
    const struct {
        const char* name;
        std::string mode;
        fs::path target;
        // Called just before the change. It returns the expected end and in some rows also sets
        // the scene, by taking a lock or installing an event hook.
        std::function<json()> expected;
        bool needs_tmpfs = false;
    } rows[] = {
        {"no game where one is to be used", "useExisting", folder / "nothing-here",
         [] { return failed("directory.notAGameRoot"); }},
        {"a game in the way of a move", "move", folder / "with-game",
         [] { return failed("directory.targetNotEmpty"); }},
        {"a folder that can't be written", "useExisting", folder / "locked-by-write-test",
         [&] {
             return failed("directory.notWritable",
                           (folder / "locked-by-write-test").string() + ": Read-only file system (os error 30)");
         },
         true},
        {"another task holds the new root", "redownload", folder / "held",
         [&] {
             // Takes the lock on the new root as another task would, so the job finds it held.
             held.emplace(std::move(*lock_game_folder(folder / "held")));
             return failed("directory.busy");
         }},
        {"not enough space", "move", folder / "small/client",
         [&] {
             const auto free = zorv::fs::free_space(small.path());
             // 5000000 + 15 + 3000 + 7 + 10 = 5003032 bytes of game. With the margin of 67108864
             // the message asks for 72111896.
             const std::uint64_t bytes = testing::read_file(current / "game/big.bin").size() + 15 + 3000 + 7 + 10;
             return failed("directory.notEnoughSpace",
                           std::to_string(bytes + space_margin_bytes) + "/" + std::to_string(free.value_or(0)));
         },
         true},
        {"cancelled as the copy starts", "move", folder / "small2/client",
         [&] {
             // Cancels from within the delivery of the event, so the request arrives during
             // scanning and not at some moment that depends on timing.
             host->on_event([this](const std::string&, const ordered_json& event) {
                 if (event.value("stage", "") == "scanning") static_cast<void>(invoke("cancel_directory"));
             });
             return failed("directory.cancelled");
         },
         true},
    };
    // Large enough that a lack of space cannot be what ends the cancelled move.
    TmpfsMount roomy(folder / "small2", "128m");
    const auto before = snapshot_tree(current);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_tmpfs && !(small.mounted() && roomy.mounted() && made_read_only)) {
            std::cout << "[ SKIPPED  ] " << small.refusal() << "\n";
            continue;
        }
        // Taken before the row sets its scene. "with-game" and the read-only folder are there
        // beforehand and have to stay; a target that was not there has to be gone again.
        const bool existed = fs::exists(row.target);
        const json expected = row.expected();
        EXPECT_EQ(change(row.mode, row.target), expected);
        // The cancelling hook would otherwise stay and stop the closing move too, if that one came
        // to scan.
        host->on_event(nullptr);
        held.reset();
        EXPECT_EQ(snapshot_tree(current), before);
        EXPECT_EQ(fs::exists(row.target), existed) << "a folder made for the change goes again";
        EXPECT_FALSE(fs::exists(staging_path(row.target)));
        EXPECT_EQ(stored_root(), current.string());
        EXPECT_EQ(game_root(*core), current);
        EXPECT_FALSE(core->busy.is_set(BusyFlag::directory));
        EXPECT_EQ(last_taskbar(), (TaskbarUpdate{TaskbarStatus::error, 100.0}));
    }
    SCOPED_TRACE("the old root is still usable: nothing is left locked or flagged");
    EXPECT_EQ(change("move", folder / "after"), finished(nullptr, false, folder / "after"));
    EXPECT_EQ(snapshot_tree(folder / "after"), before);
}

TEST_F(DirectoryTest, ASettingsFileThatCannotBeWrittenPutsTheGameBack) {
    TmpfsMount tmpfs(folder / "tmpfs", "128m");
    // A folder in the settings file's place: the new root can't be saved.
    fs::remove(config_file);
    // The child file makes config_file a folder, and writing a file in its place then fails with
    // error 21, "Is a directory" on Linux.
    write_file(config_file / "in-the-way", "x");
    const auto before = snapshot_tree(current);
    const struct {
        const char* name;
        fs::path target;
        // An empty folder may take the game; after the rollback it has to be there again, and
        // empty. A target made for the change has to vanish.
        bool existed;
        // "removingOld" is missing because saving fails during "switching", while the old tree of
        // a copied game still stands. Undoing a copy then means deleting the copy; a rename has to
        // be turned round.
        std::vector<std::string> stages;
    } rows[] = {
        {"renamed back", folder / "elsewhere", true, {"preparing", "moving", "switching", "rollingBack"}},
        {"copy deleted", folder / "tmpfs/client", false,
         {"preparing", "moving", "scanning", "copying", "switching", "rollingBack"}},
    };
    fs::create_directories(folder / "elsewhere");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.target.string().find("tmpfs") != std::string::npos && !tmpfs.mounted()) {
            std::cout << "[ SKIPPED  ] " << tmpfs.refusal() << "\n";
            continue;
        }
        host->on_event(nullptr);
        const std::size_t seen = stages().size();
        const json end = change("move", row.target);
        EXPECT_EQ(end["code"], "directory.failed");
        EXPECT_NE(end["detail"].get<std::string>().find("os error 21"), std::string::npos) << end;
        auto shown = stages();
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(seen));
        // The small tree may be copied too quickly for a "copying" event, so a list short by one
        // gets it at index 3, after "scanning".
        if (row.stages.size() == 6 && shown.size() == 5) shown.insert(shown.begin() + 3, "copying");
        EXPECT_EQ(shown, row.stages);
        EXPECT_EQ(snapshot_tree(current), before);
        EXPECT_EQ(fs::is_directory(row.target), row.existed);
        if (row.existed) {
            EXPECT_TRUE(fs::is_empty(row.target));
        }
        // The settings file is a folder here and cannot be read back, so the root is checked in
        // memory.
        EXPECT_EQ(core->config.copy().gameRoot, current.string());
    }
}

TEST_F(DirectoryTest, TheJobRefusesOverlappingFoldersBeforeAnythingElse) {
    // Starts the job without the command, whose plan rules would refuse this target first; the job
    // has to find the overlap by itself.
    const auto job = core->jobs.start(Starter::apply_directory, [&](Job& running) {
        run_directory_change(running, core, host, DirectoryMode::move, current, current / "game/inside");
    });
    ASSERT_TRUE(job);
    // The lambda refers to the fixture's members, so the test must not end while the job still
    // runs.
    ASSERT_TRUE(zorv::testing::wait_until([&] { return !core->jobs.is_running(*job); }));
    // A single event: the refusal comes even before "preparing" is reported.
    EXPECT_EQ(events(), (std::vector<json>{failed("directory.overlap")}));
    EXPECT_FALSE(core->busy.is_set(BusyFlag::directory));
    EXPECT_FALSE(fs::exists(current / "game/inside"));
}

TEST_F(DirectoryTest, CopyingProgressReachesThePageAtMostEverySixtyMilliseconds) {
    using namespace std::chrono_literals;
    // A clock moved by hand. The progress object reads it through the lambda, so the intervals are
    // exact and nothing has to sleep.
    std::chrono::steady_clock::time_point now{};
    DirectoryProgress progress(*host, [&] { return now; });
    progress.start();
    const struct {
        // Added to the clock before the report, so it counts from the row above. The reports fall
        // at 0, 59, 60, 60, 60 and 120 ms.
        std::chrono::milliseconds after;
        DirectoryStage stage;
        std::uint64_t done, total;
        // Scanning and rolling back pass at once, whereas copying has to wait: hidden 59 ms after
        // the scanning event, shown at 60, hidden again straight after that.
        bool shown;
        // No value means the taskbar is not checked for the row. 50 of 200 gives 25.0; 300 of 200
        // is held at 100.0, although the event itself still carries 300.
        std::optional<TaskbarUpdate> taskbar;
    } rows[] = {
        {0ms, DirectoryStage::scanning, 0, 0, true, std::nullopt},
        {59ms, DirectoryStage::copying, 10, 200, false, std::nullopt},
        {1ms, DirectoryStage::copying, 50, 200, true, TaskbarUpdate{TaskbarStatus::normal, 25.0}},
        {0ms, DirectoryStage::copying, 60, 200, false, std::nullopt},
        {0ms, DirectoryStage::rolling_back, 0, 0, true, TaskbarUpdate{TaskbarStatus::indeterminate, std::nullopt}},
        {60ms, DirectoryStage::copying, 300, 200, true, TaskbarUpdate{TaskbarStatus::normal, 100.0}},
    };
    // Starts at 1 because start() has already sent "preparing".
    std::size_t expected_events = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(stage_name(row.stage)) + " " + std::to_string(row.done));
        now += row.after;
        progress.report(row.stage, row.done, row.total);
        if (row.shown) ++expected_events;
        const auto all = events();
        // An exact count proves that a hidden row sent nothing. It has to stop the test on
        // failure, since back() below would otherwise be another row's event.
        ASSERT_EQ(all.size(), expected_events);
        if (row.shown) {
            EXPECT_EQ(all.back(), (json{{"type", "progress"}, {"stage", stage_name(row.stage)}, {"done", row.done},
                                        {"total", row.total}}));
        }
        if (row.taskbar) {
            EXPECT_EQ(last_taskbar(), row.taskbar);
        }
    }
    EXPECT_EQ(events().front(), (json{{"type", "progress"}, {"stage", "preparing"}, {"done", 0}, {"total", 0}}));
}

TEST_F(DirectoryTest, OpenGameDirMakesTheRootAndOpensIt) {
    const fs::path missing = folder / "not-yet/root";
    // Changes the root in memory alone. The temporary from lock() ends with this statement, before
    // the command needs the settings itself.
    core->config.lock()->gameRoot = missing.string();
    EXPECT_EQ(value(invoke("open_game_dir")), nullptr);
    // A folder that is not there could not be shown, so the command makes it, missing parent
    // included.
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_EQ(host->opened(), (std::vector<std::string>{missing.string()}));

    // From here on the host refuses to open folders, and its text has to come through as the
    // detail.
    host->fail_opening("no handler");
    EXPECT_EQ(error(invoke("open_game_dir")), (json{{"code", "open.failed"}, {"detail", "no handler"}}));

    write_file(folder / "a-file", "x");
    // A file stands where the parent folder should be, so the root cannot be made. The code is
    // "io" and not "open.failed", which tells a folder that could not be made from one the host
    // would not open.
    core->config.lock()->gameRoot = (folder / "a-file/root").string();
    EXPECT_EQ(error(invoke("open_game_dir"))["code"], "io");
}

}  // namespace
}  // namespace zorv::game::directory
