/*
 * Checks how the data and game folders are chosen from the environment and the configured root,
 * how paths are normalised, and when work on the game files is refused. The table test sets or
 * unsets six variables for each row, builds a core with the row's configured root and asks for the
 * resulting folders. The other two tests take normalising and the guard against a running game on
 * their own.
 */
#include <gtest/gtest.h>

#include <array>

#include "config/roots.hpp"
#include "core/core.hpp"
#include "testing/testing.hpp"

namespace zorv::config {
namespace {

using zorv::testing::ScopedEnv;

TEST(Roots, ResolveFromEnvironmentAndConfiguration) {
    // An empty optional means the variable is not set, which differs from one set to blanks. The
    // default game folder has its own column because neither the configured root nor
    // ZORV_GAME_ROOT may move it.
    struct Row {
        const char* name;
        std::array<std::optional<std::string>, 6> environment;  // in the order of `names` below
        std::string configured_root;
        std::string data;
        std::string game;
        std::string default_game;
    };
    static constexpr std::array<const char*, 6> names = {"ZORV_DATA_ROOT", "XDG_DATA_HOME", "USERPROFILE",
                                                         "HOME",           "APPDATA",       "ZORV_GAME_ROOT"};
    const std::optional<std::string> unset;
    // For data the order is the override, an absolute XDG_DATA_HOME, USERPROFILE, HOME and then
    // the current folder. The override is trimmed but not normalised, so "rel/./d" stays. For the
    // game the override beats the configured root, which beats the default. The override may be
    // relative, so " ../games " gives "../games", while a configured "games" is ignored.
    const Row rows[] = {
        {"nothing set: everything relative to the current folder", {unset, unset, unset, unset, unset, unset}, "",
         "./.local/share/zorvlauncher", "./.zorvclient-qel", "./.zorvclient-qel"},
        {"home", {unset, unset, unset, "/home/p", unset, unset}, "", "/home/p/.local/share/zorvlauncher",
         "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"data root override trimmed", {" /tmp/d \t", "/xdg", unset, "/home/p", unset, unset}, "", "/tmp/d",
         "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"relative data root override kept as given", {"rel/./d", unset, unset, "/home/p", unset, unset}, "", "rel/./d",
         "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"blank override counts as unset", {"  ", "/xdg", unset, "/home/p", unset, " "}, "", "/xdg/zorvlauncher",
         "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"relative XDG_DATA_HOME ignored", {unset, "relative/dir", unset, "/home/p", unset, unset}, "",
         "/home/p/.local/share/zorvlauncher", "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"USERPROFILE before HOME, APPDATA for the game", {unset, unset, "/u", "/home/p", "/appdata", unset}, "",
         "/u/.local/share/zorvlauncher", "/appdata/.zorvclient-qel", "/appdata/.zorvclient-qel"},
        {"configured root normalised", {unset, unset, unset, "/home/p", unset, unset}, " /srv/a/../games/ ",
         "/home/p/.local/share/zorvlauncher", "/srv/games", "/home/p/.zorvclient-qel"},
        {"relative configured root ignored", {unset, unset, unset, "/home/p", unset, unset}, "games",
         "/home/p/.local/share/zorvlauncher", "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"drive-letter configured root ignored", {unset, unset, unset, "/home/p", unset, unset}, "C:\\Games",
         "/home/p/.local/share/zorvlauncher", "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
        {"game root override wins and is normalised", {unset, unset, unset, "/home/p", unset, "/x/y/../z"},
         "/srv/games", "/home/p/.local/share/zorvlauncher", "/x/z", "/home/p/.zorvclient-qel"},
        {"relative game root override keeps climbing out", {unset, unset, unset, "/home/p", unset, " ../games "}, "",
         "/home/p/.local/share/zorvlauncher", "../games", "/home/p/.zorvclient-qel"},
        {"override that is not UTF-8 counts as unset", {"/d\xFF", unset, unset, "/home/p", unset, "/g\xFF"}, "",
         "/home/p/.local/share/zorvlauncher", "/home/p/.zorvclient-qel", "/home/p/.zorvclient-qel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Holds the six settings for one pass only; they end with the row, so no variable carries
        // over into the next.
        std::vector<std::unique_ptr<ScopedEnv>> scoped;
        for (std::size_t i = 0; i < names.size(); ++i)
            scoped.push_back(std::make_unique<ScopedEnv>(names[i], row.environment[i]));
        config::Config config;
        // The raw text goes in without a call to sanitize, so the spaces and the ".." in "
        // /srv/a/../games/ " must be dealt with on the way to game_root.
        config.gameRoot = row.configured_root;
        Core core(config, {});

        EXPECT_EQ(data_root(), row.data);
        EXPECT_EQ(config_dir(), std::filesystem::path(row.data) / "config");
        EXPECT_EQ(cache_dir(), std::filesystem::path(row.data) / "cache");
        EXPECT_EQ(game_root(core), row.game);
        EXPECT_EQ(default_game_root(), row.default_game);
    }
}

TEST(Roots, NormalizePathIsLexical) {
    struct Row {
        const char* path;
        const char* normalized;
    };
    // Works on the text alone, so none of these paths has to exist. In "a/../../x" the first ".."
    // cancels a and the second has nothing left to cancel, so "../x" remains. Above the root of an
    // absolute path ".." is dropped, an emptied relative path becomes ".", and "..." is an
    // ordinary name.
    const Row rows[] = {
        {"/a/./b/../c//", "/a/c"}, {"/../x", "/x"},       {"/..", "/"},           {"/", "/"},
        {"//a//b/", "/a/b"},       {"../x", "../x"},      {"a/../../x", "../x"},  {"../../a/..", "../.."},
        {"a/b/..", "a"},           {"x/./y", "x/y"},      {".", "."},             {"a/..", "."},
        {"/a/b/../../..", "/"},    {"./..", ".."},        {"/a/...", "/a/..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Compares the stored text, because comparing two path objects goes by components and
        // would not notice a doubled slash.
        EXPECT_EQ(normalize_path(row.path).native(), row.normalized);
    }
}

TEST(Roots, GameFilesAreGuardedWhileAGameStartsOrRuns) {
    Core core({}, {});
    EXPECT_TRUE(ensure_game_not_running(core).has_value());
    // Each flag is cleared before the next is set, which proves that either one alone is enough to
    // refuse.
    for (BusyFlag flag : {BusyFlag::launching, BusyFlag::session}) {
        core.busy.set(flag);
        EXPECT_EQ(ensure_game_not_running(core), fail(app_error("launch.alreadyRunning")));
        core.busy.clear(flag);
    }
    // These are set together and stay set, so a single check shows that none of them blocks.
    for (BusyFlag flag : {BusyFlag::preparing, BusyFlag::repair, BusyFlag::directory, BusyFlag::login,
                          BusyFlag::update, BusyFlag::closedDuringSession})
        core.busy.set(flag);
    EXPECT_TRUE(ensure_game_not_running(core).has_value());
}

}  // namespace
}  // namespace zorv::config
