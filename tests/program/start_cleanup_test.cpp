// The start's sweep of saves cut short by a crash, in every folder the launcher saves to.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

}  // namespace
}  // namespace zorv::program
