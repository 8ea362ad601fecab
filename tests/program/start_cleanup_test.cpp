// The start's sweep of saves cut short by a crash, in every folder the launcher saves to.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "program/start_cleanup.hpp"
#include "testing/testing.hpp"

namespace zorv::program {
namespace {

namespace stdfs = std::filesystem;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

TEST(StartCleanup, InterruptedSavesGoWhereverTheLauncherSaves) {
    TempDir folder;
    const ScopedEnv data_root("ZORV_DATA_ROOT", (folder / "data").string());
    const stdfs::path data = folder / "data";
    const stdfs::path root = folder / "root";
    const auto start = std::chrono::system_clock::now();
    const auto put = [](const stdfs::path& file, std::chrono::seconds age) {
        write_file(file, "half");
        stdfs::last_write_time(file, stdfs::file_time_type::clock::now() - age);
    };
    // Beside each file the launcher saves: its settings, skins index and pictures, caches, play
    // history; servers.dat and options.txt, the profiles index and profiles, Data.json, the
    // installed manifest.
    const std::pair<stdfs::path, const char*> saved[] = {
        {data / "config", "Config.json"},          {data / "skins", "index.json"},
        {data / "skins", "0123456789abcdef0123.png"}, {data / "cache" / "cape", "view-x.json"},
        {data / "cache" / "thumbs", "k.png"},      {data / "history", "played.jsonl"},
        {root / "game", "servers.dat"},            {root / "game", "options.txt"},
        {root / "game" / "zorv", "profiles-index.json"}, {root / "game" / "zorv" / "profile", "p.json"},
        {root / "game" / "zorv" / "cache" / "music", "Data.json"}, {root / ".launcher", "installed-manifest.json"},
    };
    for (const auto& [place, name] : saved) {
        put(place / (std::string(name) + ".0123456789abcdef.tmp"), std::chrono::hours(1));
        put(place / (std::string(name) + ".fedcba9876543210.tmp"), std::chrono::seconds(-5));  // under way
    }
    // The player's and the game's folders are not the launcher's to sweep.
    const stdfs::path others[] = {root / "game" / "mods" / "a.jar.0123456789abcdef.tmp",
                                  root / "game" / "saves" / "w" / "level.dat.0123456789abcdef.tmp"};
    for (const auto& file : others) put(file, std::chrono::hours(1));

    EXPECT_EQ(remove_interrupted_saves(root, start), std::size(saved));
    for (const auto& [place, name] : saved) {
        EXPECT_FALSE(stdfs::exists(place / (std::string(name) + ".0123456789abcdef.tmp"))) << place << " " << name;
        EXPECT_TRUE(stdfs::exists(place / (std::string(name) + ".fedcba9876543210.tmp"))) << place << " " << name;
    }
    for (const auto& file : others) EXPECT_TRUE(stdfs::exists(file)) << file;
}

// Through a player's link the launcher saves beside the file the link ends at, in a folder of the
// player's: a save cut short there leaves a temporary file that the next start removes, and nothing
// else of that folder goes. The same when the game folder itself is a link.
TEST(StartCleanup, InterruptedSavesThroughAPlayersLinkGoBesideTheFileItEndsAt) {
    TempDir folder;
    const ScopedEnv data_root("ZORV_DATA_ROOT", (folder / "data").string());
    const stdfs::path data = folder / "data";
    const stdfs::path root = folder / "root";
    const stdfs::path shared = folder / "shared";
    const auto start = std::chrono::system_clock::now();
    const auto put = [](const stdfs::path& file, std::chrono::seconds age) {
        write_file(file, "half");
        stdfs::last_write_time(file, stdfs::file_time_type::clock::now() - age);
    };
    // The game folder is a link to the player's folder; in it options.txt is a file of its own.
    stdfs::create_directories(root);
    stdfs::create_directories(shared / "game");
    stdfs::create_directory_symlink(shared / "game", root / "game");
    write_file(shared / "game" / "options.txt", "fov:70");
    // Each of the launcher's files a link to a file of another name in the player's folders.
    const std::pair<stdfs::path, stdfs::path> links[] = {
        {data / "config" / "Config.json", shared / "settings.json"},
        {data / "config" / "Account.json", shared / "accounts.json"},
        {data / "config" / "LauncherWindow.json", shared / "window.json"},
        {data / "history" / "played.jsonl", shared / "history" / "games.jsonl"},
        {data / "skins" / "index.json", shared / "skins.json"},
        {data / "cache" / "cape" / "view-0b5e1b8e3f7a4c1e9d556a3e4f1c2b7d.json", shared / "capes.json"},
        {root / "game" / "servers.dat", shared / "servers-main.dat"},
        {root / "game" / "zorv" / "profiles-index.json", shared / "profiles.json"},
        {root / "game" / "zorv" / "cape-selections.properties", shared / "capes.properties"},
        {root / "game" / "zorv" / "profile" / "p.json", shared / "p-main.json"},
        {root / "game" / "zorv" / "cache" / "music" / "Data.json", shared / "music.json"},
        {root / ".launcher" / "installed-manifest.json", shared / "manifest.json"},
    };
    std::vector<stdfs::path> ends = {shared / "game" / "options.txt"};
    for (const auto& [link, end] : links) {
        write_file(end, "the player's");
        stdfs::create_directories(link.parent_path());
        stdfs::create_symlink(end, link);
        ends.push_back(end);
    }
    for (const auto& end : ends) {
        put(end.parent_path() / (end.filename().string() + ".0123456789abcdef.tmp"), std::chrono::hours(1));
        put(end.parent_path() / (end.filename().string() + ".fedcba9876543210.tmp"), std::chrono::seconds(-5));  // under way
    }
    // Of the same form beside them, but no temporary file of the launcher's: another program's, one
    // named after a link rather than the file, the game's in the player's game folder.
    const stdfs::path others[] = {shared / "notes.txt.0123456789abcdef.tmp", shared / "Config.json.0123456789abcdef.tmp",
                                  shared / "game" / "level.dat.0123456789abcdef.tmp"};
    for (const auto& file : others) put(file, std::chrono::hours(1));

    EXPECT_EQ(remove_interrupted_saves(root, start), ends.size());
    for (const auto& end : ends) {
        EXPECT_FALSE(stdfs::exists(end.parent_path() / (end.filename().string() + ".0123456789abcdef.tmp"))) << end;
        EXPECT_TRUE(stdfs::exists(end.parent_path() / (end.filename().string() + ".fedcba9876543210.tmp"))) << end;
        EXPECT_TRUE(stdfs::exists(end)) << end;
    }
    for (const auto& file : others) EXPECT_TRUE(stdfs::exists(file)) << file;
    for (const auto& [link, end] : links) EXPECT_TRUE(stdfs::is_symlink(link)) << link;
}

// Only the launcher's own: a file of another user of exactly the launcher's temporary name stays,
// and so does a file of the player's of that form in the game folder. Where a folder of the data
// root is a link, the sweep goes beside each file the launcher writes there.
TEST(StartCleanup, InterruptedSavesAreTheLaunchersOwnFilesAlone) {
    TempDir folder;
    const ScopedEnv data_root("ZORV_DATA_ROOT", (folder / "data").string());
    const stdfs::path data = folder / "data";
    const stdfs::path root = folder / "root";
    const stdfs::path shared = folder / "shared";
    const auto start = std::chrono::system_clock::now();
    const auto put = [](const stdfs::path& file) {
        write_file(file, "half");
        stdfs::last_write_time(file, stdfs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    const std::string hex = ".0123456789abcdef.tmp";
    // The skins folder and the thumbnails' cache are links to folders of the player's.
    stdfs::create_directories(data / "cache");
    stdfs::create_directories(shared / "skins");
    stdfs::create_directories(shared / "thumbs");
    stdfs::create_directory_symlink(shared / "skins", data / "skins");
    stdfs::create_directory_symlink(shared / "thumbs", data / "cache" / "thumbs");
    const stdfs::path launchers[] = {
        shared / "skins" / ("0123456789abcdef0123.png" + hex), shared / "skins" / ("index.json" + hex),
        shared / "thumbs" / ("k.png" + hex),
        root / "game" / ("servers.dat" + hex), root / "game" / "zorv" / "cache" / "skin" / ("Alex.png" + hex),
    };
    const stdfs::path others[] = {
        root / "game" / ("backup" + hex),  // the player's, in a game folder that is no link
        root / "game" / ("world.zip" + hex),
        shared / "skins" / ("photo.jpg" + hex),  // the player's, beside the launcher's skins
        shared / "skins" / ("backup" + hex),
        shared / "thumbs" / ("notes.txt" + hex),
        data / "config" / ("Config.json" + hex),  // the launcher's name, another user's file
        root / "game" / ("options.txt" + hex),
    };
    for (const auto& file : launchers) put(file);
    for (const auto& file : others) put(file);
    const bool others_owned = ::lchown(others[5].c_str(), 65534, 65534) == 0 && ::lchown(others[6].c_str(), 65534, 65534) == 0;
    if (!others_owned) GTEST_SKIP() << "giving a file to another user was refused here (it needs root)";

    EXPECT_EQ(remove_interrupted_saves(root, start), std::size(launchers));
    for (const auto& file : launchers) EXPECT_FALSE(stdfs::exists(file)) << file;
    for (const auto& file : others) EXPECT_TRUE(stdfs::exists(file)) << file;
    EXPECT_TRUE(stdfs::is_symlink(data / "skins"));
}

}  // namespace
}  // namespace zorv::program
