// The real program (test build) on a display and a session bus of each case's own: how it starts,
// shows and places its window, hands over to a running instance, and keeps running with a tray
// icon while a game runs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "shell/gui_support.hpp"
#include "shell/tray_host.hpp"
#include "testing/testing.hpp"
#include "x_display.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using shell::testing_gui::Child;
using shell::testing_gui::PrivateBus;
using zorv::testing::PrivateDisplay;
using zorv::testing::TempDir;
using zorv::testing::TrayHost;
using zorv::testing::wait_until;
using zorv::testing::write_file;
using Environment = std::map<std::string, std::string>;
using Rectangle = PrivateDisplay::Rectangle;
using zorv::testing::launcher_title;

// Long enough that a window seen shown was shown by the page, not by the fallback.
const Environment no_fallback = {{"ZORV_TEST_SHOW_FALLBACK_MS", "600000"}};
// A document that never asks for the window to be shown.
const Environment silent_page = {{"ZORV_TEST_WINDOW_URL", "never-shown.html"}};

Environment operator+(Environment left, const Environment& right) {
    for (const auto& [name, value] : right) left[name] = value;
    return left;
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zorv::testing::can_start_displays()) GTEST_SKIP() << "needs Xvfb";
        display_ = std::make_unique<PrivateDisplay>(1280, 800);
        for (const char* name : {"home", "xdg-data", "cache", "config", "runtime", "game"})
            std::filesystem::create_directories(folder_ / name);
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    }

    // Without ZORV_DATA_ROOT the launcher keeps its data here and guards against a second start.
    [[nodiscard]] std::filesystem::path data_root() const { return folder_ / "xdg-data" / "zorvlauncher"; }

    // The launcher with the case's folders, bus and display; its standard error joins its output.
    std::unique_ptr<Child> start(const Environment& extra = {}, const std::string& program = ZORV_LAUNCHER_PROGRAM,
                                 const std::string& arguments = "") {
        Environment environment = {
            {"HOME", (folder_ / "home").string()},
            {"XDG_DATA_HOME", (folder_ / "xdg-data").string()},
            {"XDG_CACHE_HOME", (folder_ / "cache").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"DISPLAY", display_->name()},
            {"NO_AT_BRIDGE", "1"},
            // An empty address keeps the web process off the accessibility bus, whose registry can stall a page.
            {"WEBKIT_A11Y_BUS_ADDRESS", ""},
            {"ZORV_GAME_ROOT", (folder_ / "game").string()},
        };
        return std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" " + arguments + " 2>&1", program},
            environment + extra);
    }

    std::vector<PrivateDisplay::WindowId> shown() { return display_->shown_windows(launcher_title); }

    // The one shown launcher window, once there is one.
    std::optional<PrivateDisplay::WindowId> wait_shown(std::chrono::milliseconds deadline = 60s) {
        std::optional<PrivateDisplay::WindowId> window;
        wait_until(
            [&] {
                const auto windows = shown();
                if (windows.size() == 1) window = windows.front();
                return window.has_value();
            },
            deadline);
        return window;
    }

    bool wait_hidden(std::chrono::milliseconds deadline = 30s) {
        return wait_until([&] { return shown().empty(); }, deadline);
    }

    static bool alive(Child& child) { return !child.wait_exit(0ms).has_value(); }

    // Whether a process holds the name on the case's bus (the single-instance guard does).
    bool name_has_owner(const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(bus_.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned == TRUE;
    }

    TempDir folder_;
    PrivateBus bus_;
    std::unique_ptr<PrivateDisplay> display_;
};

TEST_F(LauncherWindow, WithoutADisplayItStopsWithAClearText) {
    // A copy of the program, with the file an update left beside it.
    const auto program = folder_ / "bin" / "zorv-launcher";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(ZORV_LAUNCHER_PROGRAM, program);
    write_file(folder_ / "bin" / "zorv-launcher.old", "the previous program");

    auto launcher = start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, program.string());
    const auto code = launcher->wait_exit();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_TRUE(launcher->has_line_with_prefix("failed to build the launcher: "));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "bin" / "zorv-launcher.old"));

    // One that can't be removed is left, and start-up goes on.
    write_file(folder_ / "bin" / "zorv-launcher.old" / "inside", "x");
    auto again = start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, program.string());
    EXPECT_NE(again->wait_exit().value_or(0), 0);
    EXPECT_TRUE(again->has_line_with_prefix("failed to build the launcher: "));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "bin" / "zorv-launcher.old" / "inside"));
}

TEST_F(LauncherWindow, ThePageShowsTheWindowFittedToTheScreen) {
    auto launcher = start(no_fallback);
    const auto window = wait_shown();
    ASSERT_TRUE(window.has_value()) << "the page never showed the window";
    // 1280 x 800 is smaller than 1500 x 900: scaled down to 1280 x 768 and centred.
    const Rectangle fitted{0, 16, 1280, 768};
    EXPECT_TRUE(wait_until([&] { return display_->geometry(*window) == fitted; }, 5s));
    EXPECT_TRUE(alive(*launcher));
}

// A start after a crash, on state files that are not files: it neither waits on them nor changes
// them, shows its window with the defaults, and clears what the crash left behind (and only that).
TEST_F(LauncherWindow, StartsAfterACrashOverFifosAndClearsOnlyItsOwnLeftovers) {
    const auto config = data_root() / "config";
    std::filesystem::create_directories(config);
    for (const char* name : {"Config.json", "LauncherWindow.json", "Account.json"})
        ASSERT_EQ(::mkfifo((config / name).c_str(), 0600), 0);
    const auto an_hour_ago = [](const std::filesystem::path& path) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    };
    const std::vector<std::filesystem::path> leftovers = {
        config / "Config.json.0123456789abcdef.tmp",
        config / "Account.json.fedcba9876543210.tmp",
        folder_ / "game" / ".launcher" / "file-stamps.json.00112233445566ff.tmp",
        data_root() / "game-locks" / "0a1b.copying.0011223344556677.tmp",
    };
    const std::vector<std::filesystem::path> kept = {
        config / "notes.tmp",
        config / "Config.json.tmp",
        folder_ / "game" / ".launcher" / "installed-manifest.json",
    };
    for (const auto& path : leftovers) write_file(path, "half");
    for (const auto& path : kept) write_file(path, "the user's");
    for (const auto& path : leftovers) an_hour_ago(path);
    for (const auto& path : kept) an_hour_ago(path);
    // A copy a kill cut short, found through its record; and a folder of a staging name that is not ours.
    const auto staging = folder_ / "games" / "client.zorv-moving";
    write_file(staging / ".zorv-staging", "");
    write_file(staging / "libraries" / "half.jar", "half");
    write_file(data_root() / "game-locks" / "killed.copying", (folder_ / "games" / "client").string());
    write_file(folder_ / "games" / "other.zorv-moving" / "photo.jpg", "the user's");
    write_file(data_root() / "game-locks" / "other.copying", (folder_ / "games" / "other").string());

    auto launcher = start(no_fallback);
    const auto window = wait_shown();
    ASSERT_TRUE(window.has_value()) << "the page did not show the window";
    EXPECT_TRUE(wait_until([&] { return display_->geometry(*window) == Rectangle{0, 16, 1280, 768}; }, 5s))
        << "no placement is read from a FIFO";
    EXPECT_TRUE(wait_until([&] {
        return std::ranges::none_of(leftovers, [](const auto& path) { return std::filesystem::exists(path); }) &&
               !std::filesystem::exists(staging);
    })) << "the crash's leftovers stayed";
    for (const auto& path : kept) EXPECT_EQ(zorv::testing::read_file(path), "the user's") << path;
    EXPECT_EQ(zorv::testing::read_file(folder_ / "games" / "other.zorv-moving" / "photo.jpg"), "the user's");
    EXPECT_TRUE(std::filesystem::is_fifo(config / "Config.json")) << "start-up writes no settings";

    display_->request_close(*window);
    EXPECT_EQ(launcher->wait_exit(), 0);
}

TEST_F(LauncherWindow, AWindowThePageNeverShowsAppearsAfterFiveSeconds) {
    const auto start_time = std::chrono::steady_clock::now();
    auto launcher = start(silent_page);
    ASSERT_TRUE(wait_shown().has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start_time, 5s);
}

TEST_F(LauncherWindow, PlacementSurvivesARestartUnlessItsMonitorIsGone) {
    const auto placement_file = data_root() / "config" / "LauncherWindow.json";
    const Rectangle moved{200, 150, 1100, 700};
    {
        auto launcher = start(no_fallback);
        const auto window = wait_shown();
        ASSERT_TRUE(window.has_value());
        display_->move_resize(*window, moved);
        ASSERT_TRUE(wait_until([&] { return display_->geometry(*window) == moved; }, 5s));
        display_->request_close(*window);
        EXPECT_EQ(launcher->wait_exit(), 0);
    }
    EXPECT_EQ(zorv::testing::read_file(placement_file),
              R"({"x":200,"y":150,"width":1100.0,"height":700.0,"maximized":false})");
    {
        auto launcher = start(no_fallback);
        const auto window = wait_shown();
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(display_->geometry(*window), moved);
        display_->request_close(*window);
        EXPECT_EQ(launcher->wait_exit(), 0);
    }
    // Its monitor is no longer there: fitted to the screen and centred instead.
    write_file(placement_file, R"({"x":5000,"y":150,"width":1100.0,"height":700.0,"maximized":false})");
    auto launcher = start(no_fallback);
    const auto window = wait_shown();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(display_->geometry(*window), (Rectangle{0, 16, 1280, 768}));
}

TEST_F(LauncherWindow, SecondStartHandsOverAndBringsTheWindowForward) {
    // A first launcher whose window nobody shows.
    auto first = start(silent_page + no_fallback);
    ASSERT_TRUE(wait_until([&] { return name_has_owner("org.example.zorvlauncher"); }, 30s));
    // A save of the first one under way: older than the second start, yet not the second's to clear.
    const auto saving = data_root() / "config" / "Config.json.0123456789abcdef.tmp";
    write_file(saving, "half");

    auto second = start();
    EXPECT_EQ(second->wait_exit(), 0);
    const auto window = wait_shown();
    EXPECT_TRUE(window.has_value()) << "the second start did not bring the first window forward";
    EXPECT_TRUE(alive(*first));
    EXPECT_TRUE(std::filesystem::exists(saving));
}

TEST_F(LauncherWindow, PrivateDataRootsRunSideBySide) {
    auto first = start(no_fallback + Environment{{"ZORV_DATA_ROOT", (folder_ / "one").string()}});
    auto second = start(no_fallback + Environment{{"ZORV_DATA_ROOT", (folder_ / "two").string()}});
    EXPECT_TRUE(wait_until([&] { return shown().size() == 2; }, 60s));
    EXPECT_TRUE(alive(*first));
    EXPECT_TRUE(alive(*second));
}

TEST_F(LauncherWindow, ClosingDuringAGameLeavesATrayThatBringsItBackOrQuits) {
    TrayHost tray(bus_);
    write_file(data_root() / "config" / "Config.json", R"({"language":"en_us"})");
    // A list as people write it: both items count.
    auto launcher = start(no_fallback + Environment{{"ZORV_TEST_BUSY_FLAGS", "launching, session"}});

    // Closed during the game: the window goes, the process stays with its tray.
    auto window = wait_shown();
    ASSERT_TRUE(window.has_value());
    display_->request_close(*window);
    ASSERT_TRUE(wait_hidden());
    auto item = tray.wait_for_item(0);
    ASSERT_TRUE(item.has_value()) << "no tray icon";
    EXPECT_TRUE(alive(*launcher));
    const auto labels = tray.menu(*item);
    EXPECT_TRUE(labels.contains("Show launcher"));
    EXPECT_TRUE(labels.contains("Quit launcher"));

    // A second start brings it back and takes the tray away.
    auto second = start();
    EXPECT_EQ(second->wait_exit(), 0);
    window = wait_shown();
    ASSERT_TRUE(window.has_value()) << "a second start did not bring the window back";
    EXPECT_TRUE(wait_until([&] { return !tray.is_shown(*item); }));

    // Closed again: "show" in the tray brings it back.
    display_->request_close(*window);
    ASSERT_TRUE(wait_hidden());
    item = tray.wait_for_item(1);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(tray.click(*item, "Show launcher"));
    window = wait_shown();
    ASSERT_TRUE(window.has_value()) << "\"show\" did not bring the window back";
    EXPECT_TRUE(wait_until([&] { return !tray.is_shown(*item); }));

    // And "quit" ends it with 0 while the game still runs.
    display_->request_close(*window);
    ASSERT_TRUE(wait_hidden());
    item = tray.wait_for_item(2);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(tray.click(*item, "Quit launcher"));
    EXPECT_EQ(launcher->wait_exit(), 0);
}

}  // namespace
}  // namespace zorv
