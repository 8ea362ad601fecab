// The music, screenshot and backdrop commands through the real table and dispatcher, as the page calls them.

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
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::TestHost;
using zorv::testing::write_file;

// Calls the media commands by name and checks each reply's JSON or error code, and in places the
// files left on disk. The fixture first points the data, game and XDG folders into one temporary
// folder through environment variables, and only then loads the core and builds the dispatcher.
// Members initialize in the order they are declared, so that order has to stay. A test sends
// through the invoke helper, unpacks the reply with the value or error helper, and queues answers
// on the test host before a command that opens a dialog.
class MediaCommands : public ::testing::Test {
protected:
    shell::Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(dispatcher_, name, std::move(args));
    }
    static json value(const shell::Reply& reply) { return zorv::testing::answer_value<json>(reply); }
    static json error(const shell::Reply& reply) { return zorv::testing::answer_error(reply); }

    // Declared first because the paths below are built from it; members are destroyed in reverse,
    // so it also outlives the core and the dispatcher.
    TempDir folder_;
    ScopedEnv data_root_{"ZORV_DATA_ROOT", (folder_ / "data").string()};
    ScopedEnv game_root_{"ZORV_GAME_ROOT", (folder_ / "root").string()};
    // The trash lies under this folder, so deleting a screenshot in a test leaves the user's real
    // trash alone.
    ScopedEnv data_home_{"XDG_DATA_HOME", (folder_ / "xdg").string()};
    ScopedEnv appdir_{"APPDIR", std::nullopt};
    std::filesystem::path own_ = folder_ / "root" / "game" / "zorv" / "screenshots";
    std::filesystem::path game_ = folder_ / "root" / "game" / "screenshots";
    std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
    std::shared_ptr<Core> core_ = app::load_core();
    app::Dispatcher dispatcher_{command_table(), app::CommandContext{core_, host_}};
};

TEST_F(MediaCommands, ScreenshotsAreListedShownAndMovedToTheTrash) {
    EXPECT_EQ(value(invoke("shot_list")), json::array());
    write_file(game_ / "a.jpg", "jpeg");
    std::filesystem::create_directories(own_);
    const json list = value(invoke("shot_list"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["path"], (game_ / "a.jpg").string());
    // Another spelling of the listed file, through "zorv/..". On disk it resolves only because
    // creating own_ above also made the zorv folder.
    const std::string dotted = (folder_ / "root" / "game" / "zorv" / ".." / "screenshots" / "a.jpg").string();
    EXPECT_EQ(value(invoke("shot_full", {{"path", dotted}})), "data:image/jpeg;base64,anBlZw==");
    // Four bytes of text can't be decoded as a picture, yet the thumbnail is answered: it is the
    // same data as the full image.
    EXPECT_EQ(value(invoke("shot_thumbnail", {{"path", dotted}})), "data:image/jpeg;base64,anBlZw==");
    // This file exists, but in neither screenshot folder, so it is answered like a missing one.
    write_file(folder_ / "root" / "game" / "b.png", "png");
    EXPECT_EQ(error(invoke("shot_full", {{"path", (folder_ / "root" / "game" / "b.png").string()}})),
              (json{{"code", "shot.gone"}, {"detail", nullptr}}));

    EXPECT_TRUE(value(invoke("shot_reveal", {{"path", dotted}})).is_null());
    EXPECT_TRUE(value(invoke("shot_delete", {{"path", dotted}})).is_null());
    EXPECT_EQ(read_file(folder_ / "xdg" / "Trash" / "files" / "a.jpg"), "jpeg");
    // The first delete moved the file away, so the same path now fails.
    EXPECT_EQ(error(invoke("shot_delete", {{"path", dotted}}))["code"], "shot.gone");

    EXPECT_TRUE(value(invoke("shot_folder")).is_null());
    EXPECT_TRUE(std::filesystem::is_directory(own_));
}

TEST_F(MediaCommands, TheBackdropIsSetPlacedReadAndCleared) {
    EXPECT_TRUE(value(invoke("backdrop_image")).is_null());
    EXPECT_TRUE(value(invoke("backdrop_version")).is_null());
    // A null path makes the command ask through the dialog; a cancelled dialog is answered with
    // null, not with an error.
    host_->answer_file_dialog(std::nullopt);
    EXPECT_TRUE(value(invoke("backdrop_set", {{"path", nullptr}})).is_null());

    write_file(own_ / "s.png", "png");
    EXPECT_EQ(value(invoke("backdrop_set", {{"path", (own_ / "s.png").string()}})), "data:image/png;base64,cG5n");
    EXPECT_EQ(value(invoke("backdrop_image")), "data:image/png;base64,cG5n");
    // Setting answers the image itself, while placing answers only a version number, the one
    // backdrop_version gives afterwards.
    const json version = value(invoke("backdrop_place", {{"path", (own_ / "s.png").string()}}));
    ASSERT_TRUE(version.is_number_unsigned());
    EXPECT_EQ(value(invoke("backdrop_version")), version);
    EXPECT_EQ(error(invoke("backdrop_set", {{"path", (folder_ / "elsewhere.png").string()}}))["code"], "shot.gone");

    EXPECT_TRUE(value(invoke("backdrop_clear")).is_null());
    EXPECT_TRUE(value(invoke("backdrop_image")).is_null());
}

TEST_F(MediaCommands, MusicCoversPicksAndDownloadsAnswerThePage) {
    const auto music = folder_ / "root" / "game" / "zorv" / "music";
    // Starts with the letters of an ID3 tag but holds no picture: a track in the music folder
    // without a cover is told apart from a path outside it, which is "music.gone".
    write_file(music / "plain.mp3", "ID3 and nothing else");
    EXPECT_EQ(error(invoke("music_cover", {{"path", (music / "plain.mp3").string()}})),
              (json{{"code", "music.noCover"}, {"detail", nullptr}}));
    EXPECT_EQ(error(invoke("music_cover", {{"path", (folder_ / "elsewhere.mp3").string()}}))["code"], "music.gone");

    host_->answer_files_dialog(std::nullopt);
    EXPECT_TRUE(value(invoke("music_pick")).is_null());
    write_file(folder_ / "picked" / "Picked.OGG", "OggS");
    // One real file and one that doesn't exist: the missing one is counted as skipped and doesn't
    // fail the whole pick, so the answer has one track and one skipped.
    host_->answer_files_dialog(std::vector<std::string>{(folder_ / "picked" / "Picked.OGG").string(), "/nowhere.mp3"});
    const json picked = value(invoke("music_pick"));
    EXPECT_EQ(picked["skipped"], 1);
    ASSERT_EQ(picked["tracks"].size(), 1u);
    // The track is in the music folder with its ending in lower case, while the rest of the name
    // keeps its case: Picked.OGG becomes Picked.ogg.
    EXPECT_EQ(picked["tracks"][0]["path"], (music / "Picked.ogg").string());

    EXPECT_EQ(error(invoke("music_download", {{"url", "ftp://x"}}))["code"], "music.badLink");
    // The only download so far was refused, so this cancels with nothing running, which is no
    // error.
    EXPECT_TRUE(value(invoke("music_cancel")).is_null());
    // Adding waits while the game folder is being moved.
    core_->busy.set(BusyFlag::directory);
    // No dialog answer is queued, and a cancelled dialog would give null, so the error shows that
    // the busy flag decides and not the dialog.
    EXPECT_EQ(error(invoke("music_pick"))["code"], "directory.busy");
    EXPECT_EQ(error(invoke("music_download", {{"url", "https://x"}}))["code"], "directory.busy");
    core_->busy.clear(BusyFlag::directory);
    EXPECT_TRUE(host_->events().empty());
}

}  // namespace
}  // namespace zorv::commands
