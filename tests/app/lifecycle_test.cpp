/*
 * Drives a WindowLifecycle with window events, exit requests, tray clicks and game starts, and
 * checks what it asks of the shell, which events reach the host and which busy flags stay set. A
 * test puts the shared state in place first (busy flags, remembered placement, leaving flag,
 * window) and then makes the call under test. The shell's calls are compared as a whole list, so
 * an extra or reordered request fails as well. Where the work may end on another thread, the test
 * polls with wait_until before it compares.
 */
#include <gtest/gtest.h>

#include "app/lifecycle.hpp"
#include "core/core.hpp"
#include "fake_shell.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::app {
namespace {

using namespace std::chrono_literals;
using zorv::testing::FakeShell;
using zorv::testing::TempDir;
using zorv::testing::TestHost;
using zorv::testing::wait_until;
using Events = std::vector<std::pair<std::string, std::string>>;
using Calls = std::vector<std::string>;

// It fits the fixture's 1920 x 1080 screen, so a restore gives exactly "move 40,30" and "size
// 1300x800", with no fitting to the monitor mixed in.
const Placement somewhere{40, 30, 1300, 800, false};

// One lifecycle over a fake shell, with short waits.
struct Fixture {
    // The fallback is put an hour away so that no stray "show" turns up in the recorded calls; the
    // test of the fallback itself passes a short one.
    explicit Fixture(LifecycleTimings timings = {.show_fallback = 3600s, .leaving_wait = 3s, .leaving_poll = 1ms})
        : core(std::make_shared<Core>(config::Config{}, accounts::AccountStore{})),
          lifecycle(core, host, shell, folder / "LauncherWindow.json", taskbar, timings) {
        // The screen is both the list of monitors and the current one. It is large enough that a
        // restore without a stored placement asks nothing of the shell.
        shell.set_monitors(std::vector{screen}, screen);
    }

    // The same path the lifecycle was given, in a folder of this fixture's own, so the file exists
    // only if this lifecycle wrote it.
    [[nodiscard]] bool placement_saved() const { return std::filesystem::exists(folder / "LauncherWindow.json"); }

    const MonitorArea screen{0, 0, 1920, 1080, 1};
    // The order of the members matters: lifecycle is built from the ones above it and so comes
    // last. Members are destroyed in reverse, which ends the lifecycle while the shell, host and
    // folder still exist.
    TempDir folder;
    TestHost host;
    FakeShell shell;
    TaskbarProgressState taskbar;
    std::shared_ptr<Core> core;
    WindowLifecycle lifecycle;
};

// Refusing a close has three marks that go together: the verdict, one "close-blocked" event for
// the page, and no placement file. The last row sets two flags at once to show that a folder move
// wins over a running game: no tray appears and closedDuringSession stays clear.
TEST(Lifecycle, CloseDependsOnWhatRuns) {
    const std::string tray = "tray+ zorv show=显示启动器 quit=退出启动器";
    struct Row {
        const char* name;
        std::vector<BusyFlag> flags;
        Verdict verdict;
        Events events;
        Calls calls;
        bool closed_during_session;
        bool saved;
    } rows[] = {
        {"nothing runs: closes and saves", {}, Verdict::proceed, {}, {}, false, true},
        {"a launch without a game yet closes all the same", {BusyFlag::launching}, Verdict::proceed, {}, {}, false,
         true},
        {"the game folder moves: refused", {BusyFlag::directory}, Verdict::prevent, {{"close-blocked", "null"}}, {},
         false, false},
        {"an update installs: refused", {BusyFlag::update}, Verdict::prevent, {{"close-blocked", "null"}}, {}, false,
         false},
        {"a game runs: the tray takes over", {BusyFlag::session}, Verdict::proceed, {}, {tray}, true, true},
        {"a game runs while the folder moves: refused", {BusyFlag::session, BusyFlag::directory}, Verdict::prevent,
         {{"close-blocked", "null"}}, {}, false, false},
    };
    // A new fixture for each row, as busy flags, the placement file and the recorded calls would
    // otherwise carry over.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        for (BusyFlag flag : row.flags) fixture.core->busy.set(flag);
        *fixture.lifecycle.placement().lock_placement() = somewhere;

        // The placement was set just before, so a close that goes through has something to write
        // and a missing file means that saving was skipped.
        const auto verdict = fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::close_requested});
        EXPECT_EQ(verdict, row.verdict);
        EXPECT_EQ(fixture.host.events(), row.events);
        EXPECT_EQ(fixture.shell.calls(), row.calls);
        EXPECT_EQ(fixture.core->busy.is_set(BusyFlag::closedDuringSession), row.closed_during_session);
        EXPECT_EQ(fixture.placement_saved(), row.saved);
    }
}

// Both events are set up to have an effect if the label were ignored: the directory flag would
// refuse the close, and the shell has a normal window whose place would be remembered after the
// move.
TEST(Lifecycle, OtherWindowsAreNotItsBusiness) {
    Fixture fixture;
    fixture.core->busy.set(BusyFlag::directory);
    fixture.shell.set_window(MainWindowState{.x = 1, .y = 2, .width = 1100, .height = 700, .scale = 1});
    for (auto kind : {WindowEvent::Kind::close_requested, WindowEvent::Kind::moved}) {
        EXPECT_EQ(fixture.lifecycle.on_window_event("ms-login", {kind}), Verdict::proceed);
    }
    EXPECT_TRUE(fixture.host.events().empty());
    EXPECT_FALSE(fixture.lifecycle.placement().lock_placement()->has_value());
}

// Only the pair of no code and a running session is held back. An explicit code goes through even
// while the game runs, and 0 counts as a code, so the optional must be tested for presence and not
// for its value.
TEST(Lifecycle, ExitWithoutACodeWaitsForTheGame) {
    struct Row {
        std::optional<int> code;
        bool session;
        Verdict verdict;
    } rows[] = {
        {std::nullopt, false, Verdict::proceed}, {std::nullopt, true, Verdict::prevent},
        {0, true, Verdict::proceed},             {7, true, Verdict::proceed},
        {0, false, Verdict::proceed},
    };
    for (const auto& row : rows) {
        // The optional code is put into words here, because the rows have no name of their own.
        SCOPED_TRACE(::testing::Message() << "code " << (row.code ? std::to_string(*row.code) : "none") << ", session "
                                        << row.session);
        Fixture fixture;
        if (row.session) fixture.core->busy.set(BusyFlag::session);
        EXPECT_EQ(fixture.lifecycle.on_exit_requested(row.code), row.verdict);
    }
}

// The placement goes from the shell's state into memory with each event, and from memory into the
// file at exit. The minimised state reports -32000 and 160 x 28; had it been taken over, the file
// would hold those numbers in place of 200,150 and 1100 x 700.
TEST(Lifecycle, MovesAreRememberedAndWrittenAtExit) {
    Fixture fixture;
    fixture.shell.set_window(MainWindowState{.x = 200, .y = 150, .width = 1100, .height = 700, .scale = 1});
    EXPECT_EQ(fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::moved}), Verdict::proceed);
    // Minimised and then closed from the taskbar: the last place before it was minimised.
    fixture.shell.set_window(MainWindowState{.minimized = true, .x = -32000, .y = -32000, .width = 160, .height = 28,
                                             .scale = 1});
    (void)fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::resized});
    // No close request comes before this, so the file can only come from on_exit().
    fixture.lifecycle.on_exit();
    EXPECT_EQ(zorv::testing::read_file(fixture.folder / "LauncherWindow.json"),
              R"({"x":200,"y":150,"width":1100.0,"height":700.0,"maximized":false})");
}

// The empty and the unknown language both end at the simplified Chinese words, the same ones zh_cn
// gives.
TEST(Lifecycle, TrayWordsFollowTheLanguage) {
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"en_us", "Show launcher", "Quit launcher"},
        {"ja_jp", "ランチャーを表示", "ランチャーを終了"},
        {"zh_tw", "顯示啟動器", "結束啟動器"},
        {"zh_cn", "显示启动器", "退出启动器"},
        {"", "显示启动器", "退出启动器"},
        {"fr_fr", "显示启动器", "退出启动器"},
    };
    for (const auto& [language, show, quit] : rows) {
        SCOPED_TRACE(language);
        Fixture fixture;
        // Set before the tray is installed, since the words are part of the menu handed to the
        // shell at that moment.
        fixture.core->config.lock()->language = language;
        fixture.lifecycle.install_tray();
        fixture.lifecycle.install_tray();  // one tray, however often it is asked for
        // A single entry in the list covers two things: the words, and that the second
        // install_tray() made no further request.
        EXPECT_EQ(fixture.shell.calls(), Calls{std::string("tray+ zorv show=") + show + " quit=" + quit});
    }
}

// Goes through a whole round: closing during a game puts up the tray, "show" makes the window
// again, a second close puts the tray back, and "quit" asks for the exit.
TEST(Lifecycle, TrayMenuShowsOrQuits) {
    Fixture fixture;
    fixture.core->busy.set(BusyFlag::session);
    *fixture.lifecycle.placement().lock_placement() = somewhere;
    (void)fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::close_requested});
    // The fake does not close its window after Verdict::proceed, so the test takes it away by
    // hand. With the window still there, "show" would lead to unminimize, show and focus instead
    // of recreate.
    fixture.shell.set_window(std::nullopt);  // the window closed; the game still runs

    // An unknown item must do nothing; any call it made would appear in the list compared below.
    fixture.shell.click_tray("something else");
    fixture.shell.click_tray("show");
    const Calls back = {"tray+ zorv show=显示启动器 quit=退出启动器", "tray- zorv", "recreate", "move 40,30",
                        "size 1300x800"};
    // Polled, so the test holds whether the window is brought back within the click or on another
    // thread.
    EXPECT_TRUE(wait_until([&] { return fixture.shell.calls() == back; })) << ::testing::PrintToString(fixture.shell.calls());
    EXPECT_FALSE(fixture.shell.has_tray("zorv"));
    EXPECT_FALSE(fixture.core->busy.is_set(BusyFlag::closedDuringSession));

    (void)fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::close_requested});
    // Removes the "tray+" entry of the second close, so that "exit 0" has to be the whole list.
    // The tray itself stays, and without it the next click would reach no handler.
    fixture.shell.clear_calls();
    fixture.shell.click_tray("quit");
    EXPECT_EQ(fixture.shell.calls(), Calls{"exit 0"});
    // The quit carries its code, so the running game does not hold it back.
    EXPECT_EQ(fixture.lifecycle.on_exit_requested(0), Verdict::proceed);
}

// The leaving flag and the window decide the path together. A window that is not leaving is shown
// at once; a leaving one is watched until it is gone and then made again, or shown when the wait
// runs out. The "window-leaving" event goes out just in the rows where the old window is kept, and
// a failed recreate is followed by neither move nor size.
TEST(Lifecycle, BringBackShowsTheWindowOrMakesItAgain) {
    struct Row {
        const char* name;
        bool window;
        bool leaving;
        std::optional<int> goes_after_questions;
        std::optional<std::string> recreate_error;
        Calls calls;
        Events events;
    } rows[] = {
        {"window still there", true, false, {}, {}, {"tray- zorv", "unminimize", "show", "focus"},
         {{"window-leaving", "false"}}},
        {"window closed by the user", false, false, {}, {}, {"tray- zorv", "recreate", "move 40,30", "size 1300x800"},
         {}},
        {"window still going away for the game", true, true, 3, {},
         {"tray- zorv", "recreate", "move 40,30", "size 1300x800"}, {}},
        {"window that never goes: shown after the wait", true, true, {}, {},
         {"tray- zorv", "unminimize", "show", "focus"}, {{"window-leaving", "false"}}},
        {"a window that can't be made again", false, false, {}, "no display", {"tray- zorv", "recreate"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row whose window never goes uses up the whole wait, hence 50 ms in place of the
        // fixture's 3 s.
        Fixture fixture({.show_fallback = 3600s, .leaving_wait = 50ms, .leaving_poll = 1ms});
        *fixture.lifecycle.placement().lock_placement() = somewhere;
        fixture.core->busy.set(BusyFlag::closedDuringSession);
        if (!row.window) fixture.shell.set_window(std::nullopt);
        // With 3, the first three questions about the window still find it and the fourth does
        // not, so the lifecycle has to ask repeatedly to see it go.
        if (row.goes_after_questions) fixture.shell.window_goes_after(*row.goes_after_questions);
        *fixture.lifecycle.lock_leaving() = row.leaving;
        // Called in every row: an empty optional means that recreating succeeds.
        fixture.shell.fail_recreate(row.recreate_error);

        ::testing::internal::CaptureStderr();
        fixture.lifecycle.bring_back();
        // Capturing ends before the checks, so that only output of bring_back() is compared. Rows
        // without an error expect none at all.
        const std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(fixture.shell.calls(), row.calls);
        EXPECT_EQ(fixture.host.events(), row.events);
        // Both flags must be clear on every path, the failed recreate included, or a later close
        // or return would start from stale state.
        EXPECT_FALSE(*fixture.lifecycle.lock_leaving());
        EXPECT_FALSE(fixture.core->busy.is_set(BusyFlag::closedDuringSession));
        EXPECT_EQ(errors, row.recreate_error ? "could not bring the launcher window back: " + *row.recreate_error + "\n"
                                             : "");
    }
}

// The predicate given to hide_for_game() decides. While it answers true, the placement is saved,
// the tray comes up before the window is destroyed, and the leaving flag stays set for a later
// bring_back(). When it answers false, the window stays, the page is told that it is not leaving,
// and nothing is saved.
TEST(Lifecycle, TheGamesWindowTakesTheLaunchersPlaceOnlyWhileTheGameRuns) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "the game runs" : "the game ended in the pause");
        Fixture fixture;
        *fixture.lifecycle.placement().lock_placement() = somewhere;
        // A value other than none, so the two outcomes differ: cleared when the window goes, still
        // 40 when it stays.
        fixture.taskbar.set(fixture.host, TaskbarProgress::at(40));
        fixture.lifecycle.hide_for_game([&] { return running; });
        EXPECT_EQ(*fixture.lifecycle.lock_leaving(), running);
        EXPECT_EQ(fixture.placement_saved(), running);
        if (running) {
            EXPECT_EQ(fixture.shell.calls(), (Calls{"tray+ zorv show=显示启动器 quit=退出启动器", "destroy"}));
            EXPECT_TRUE(fixture.host.events().empty());
            EXPECT_EQ(fixture.taskbar.remembered(), TaskbarProgress::none());
        } else {
            EXPECT_TRUE(fixture.shell.calls().empty());
            EXPECT_EQ(fixture.host.events(), (Events{{"window-leaving", "false"}}));
            EXPECT_EQ(fixture.taskbar.remembered(), TaskbarProgress::at(40));
        }
    }
}

// The fake's window never goes away here, so bring_back() has to use the full 200 ms before it
// gives up and shows the old one.
TEST(Lifecycle, BringBackWaitsAtMostItsLimitForTheOldWindow) {
    Fixture fixture({.show_fallback = 3600s, .leaving_wait = 200ms, .leaving_poll = 5ms});
    *fixture.lifecycle.lock_leaving() = true;
    const auto start = std::chrono::steady_clock::now();
    fixture.lifecycle.bring_back();
    const auto waited = std::chrono::steady_clock::now() - start;
    // A steady clock cannot be set back, so the lower bound holds even if the system time changes
    // during the test.
    EXPECT_GE(waited, 200ms);
    // Far above the limit, for a loaded machine, and still below the 3 s a lifecycle waits by
    // default: a wait that ignores its limit, or never ends, fails here.
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(fixture.shell.calls(), (Calls{"tray- zorv", "unminimize", "show", "focus"}));
}

// Leaving is not set and the window exists, so the same four calls come as for a window that is
// still there.
TEST(Lifecycle, SecondStartBringsTheWindowBack) {
    Fixture fixture;
    fixture.core->busy.set(BusyFlag::closedDuringSession);
    fixture.lifecycle.on_second_instance();
    // Waits for the count first, as the calls may still be arriving. A failed wait ends the test
    // here instead of comparing a partial list.
    ASSERT_TRUE(wait_until([&] { return fixture.shell.calls().size() == 4; }));
    EXPECT_EQ(fixture.shell.calls(), (Calls{"tray- zorv", "unminimize", "show", "focus"}));
    EXPECT_FALSE(fixture.core->busy.is_set(BusyFlag::closedDuringSession));
}

// The blocks set how long each fixture lives: the first stays until the fallback has fired, the
// second is destroyed with its fallback still pending.
TEST(Lifecycle, FallbackShowsTheWindowUnlessTheLauncherEnds) {
    {
        Fixture fixture({.show_fallback = 20ms, .leaving_wait = 3s, .leaving_poll = 1ms});
        // No placement is stored and the screen is large, so restoring makes no calls of its own
        // and "show" can only be the fallback's.
        fixture.lifecycle.restore_window_placement();
        EXPECT_TRUE(wait_until([&] { return fixture.shell.calls() == Calls{"show"}; }));
    }
    // A pending fallback does not hold up the end.
    const auto start = std::chrono::steady_clock::now();
    {
        Fixture fixture;
        fixture.lifecycle.show_main_window_later();
    }
    // The pending fallback was due after 3600 s. Staying below 60 s shows that the destructor did
    // not sit it out, with ample room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

// Losing the focus must leave the failure on the taskbar; gaining it clears the mark.
TEST(Lifecycle, FocusClearsAFailureOnlyWhenGained) {
    Fixture fixture;
    fixture.taskbar.set(fixture.host, TaskbarProgress::failed());
    (void)fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::focused, false});
    EXPECT_EQ(fixture.taskbar.remembered(), TaskbarProgress::failed());
    fixture.host.set_main_window_focused(true);
    (void)fixture.lifecycle.on_window_event("main", {WindowEvent::Kind::focused, true});
    EXPECT_EQ(fixture.taskbar.remembered(), TaskbarProgress::none());
    // Exactly two updates: the failure as error at 100, then none without a value. The event with
    // focus false would show up here as a third if it sent anything.
    EXPECT_EQ(fixture.host.taskbar_updates(),
              (std::vector<TestHost::TaskbarUpdate>{{TaskbarStatus::error, 100.0}, {TaskbarStatus::none, std::nullopt}}));
}

}  // namespace
}  // namespace zorv::app
