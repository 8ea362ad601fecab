// The running game from the hand-over to its end, with the fake game as the child: its output,
// the window hidden and brought back through a recording window, the crash diagnosis, the summary
// and the play history.

#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/core.hpp"
#include "fakes/fake_game.hpp"
#include "launch_log/launch_log.hpp"
#include "launch/session/history.hpp"
#include "launch/session/session.hpp"
#include "launch/session/session_window.hpp"
#include "os/environment.hpp"
#include "os/process.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "testing/tmpfs_mount.hpp"

extern char** environ;

namespace zorv::launch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::system_clock;

// The launcher's window as the game's watchers see it, with what they did to it in order.
class RecordingWindow final : public SessionWindow {
public:
    bool has_main_window() override { return true; }
    // The call is recorded before the hook runs, and the hook runs on the caller's thread without
    // the mutex held. A hook can therefore hold the watcher up, or read calls(), without a
    // deadlock.
    void emit_leaving(bool leaving) override {
        record(leaving ? "leaving true" : "leaving false");
        if (leaving && on_leaving) on_leaving();
    }
    // Asks again at the last moment, since the game may have ended during the pause before. Then
    // the announced leaving is taken back and the window never counts as hidden.
    void hide_for_game(const std::function<bool()>& still_running) override {
        if (still_running())
            record("hidden");
        else
            emit_leaving(false);
    }
    void bring_back() override { record("back"); }
    void exit_application() override {
        record("exit");
        if (on_exit) on_exit();
    }

    [[nodiscard]] std::vector<std::string> calls() const {
        // Returns a copy made under the lock, because watchers may add calls while a test compares
        // them.
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Set both hooks before play(): they are read without the lock.
    std::function<void()> on_leaving;
    std::function<void()> on_exit;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class GameSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The child is a script in the place of the Java runtime; without the execute permission
        // set next it could not be started.
        testing::write_file(java(), fakes::fake_game_script());
        std::filesystem::permissions(java(), std::filesystem::perms::owner_all);
        set_session_window(window);
        // Short waits keep the tests quick. A test that needs others changes timings before
        // play(), which hands them to the session.
        timings.running_after = 300ms;
        timings.window_settle = 50ms;
        timings.leaving_pause = 150ms;
    }

    // Tests that run several games call this between them and then replace core and host. SetUp is
    // not repeated, which is why those tests set the session window again.
    void TearDown() override {
        // A game that still runs goes now (only a process in the game root: a pid may be reused).
        std::error_code ignored;
        // pid is -1 until a game has started, and kill(-1, ...) would signal every process the
        // user may signal, hence the first check. If the link can't be read, the path is empty and
        // nothing is killed.
        if (pid > 0 && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ignored) == root())
            ::kill(pid, SIGKILL);
        core->jobs.stop();
        set_session_window(nullptr);
    }

    [[nodiscard]] std::filesystem::path root() const { return folder / "game-root"; }
    [[nodiscard]] std::filesystem::path java() const { return root() / "java" / "bin" / "java"; }

    // Starts the fake game and hands it to the session as the launch does.
    void play(std::vector<std::pair<std::string, std::string>> settings, std::optional<std::string> server = std::nullopt,
              std::optional<std::string> join = std::nullopt) {
        launch_log::begin_launch_session(*core);
        // The token is made known to the log before the child starts, so that no line of its
        // output can come in unmasked.
        launch_log::add_session_secrets(*core, {token});
        os::Environment environment = os::current_environment();
        // A default that goes in first: a test's own FAKEGAME_WINDOW_DELAY is appended after it,
        // and the tests passing "never" rely on the later entry.
        environment.emplace_back("FAKEGAME_WINDOW_DELAY", "0");
        for (auto& setting : settings) environment.push_back(std::move(setting));
        std::vector<std::string> args = {"--username", "Alex", "--accessToken", token, "--uuid", "u"};
        if (join) args.insert(args.end(), {"--server", *join, "--port", "25565"});
        auto child = os::start_with_pipes(java(), args, root(), environment);
        // A failed ASSERT ends only play(); the test goes on and ended() then waits out its
        // deadline.
        ASSERT_TRUE(child) << child.error().message();
        pid = child->pid;
        // Set here in the launch's place; the session clears it when the game has ended, and tests
        // wait for that.
        core->busy.set(BusyFlag::session);
        // The pipes move into the session, which reads them from now on. Everything a test wants
        // to change, such as started, timings or the hooks, has to be set before this.
        ASSERT_TRUE(watch_game_session(host, core,
                                       GameChild{child->pid, std::move(child->out), std::move(child->err), started,
                                                 root(), std::move(server), {token}, timings}));
    }

    // The summary of "session-ended", once it came.
    json ended(std::chrono::seconds deadline = 20s) {
        json summary;
        EXPECT_TRUE(testing::wait_until(
            [&] {
                // The search starts at the host's first event, so a second game needs a new
                // TestHost; with the old one the first game's summary would be returned at once.
                // After a timeout the failure is noted and the caller gets a null json.
                for (const auto& [name, payload] : host->events())
                    if (name == "session-ended") {
                        summary = json::parse(payload);
                        return true;
                    }
                return false;
            },
            deadline));
        return summary;
    }

    [[nodiscard]] std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : host->events()) {
            if (name == "launch-event") {
                const json event = json::parse(payload);
                // How many log lines come depends on the game's output and its timing, so they are
                // left out to keep the sequence exact.
                if (event["type"] == "log") continue;
                out.push_back(event["type"]);
            } else {
                out.push_back(name);
            }
        }
        return out;
    }

    [[nodiscard]] std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (const auto& line : core->launch.lock()->lines) out.push_back(line.text);
        return out;
    }

    testing::TempDir folder;
    // Points the launcher's data, the play history included, into the temporary folder. It comes
    // after folder, which it uses, and before core, and is undone before folder goes.
    testing::ScopedEnv data{"ZORV_DATA_ROOT", (folder / "data").string()};
    std::shared_ptr<Core> core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    std::shared_ptr<testing::TestHost> host = std::make_shared<testing::TestHost>();
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    SessionTimings timings;
    // As the launch takes it: from the clock the game's files are stamped with.
    Clock::time_point started = os::file_stamp_clock_now();
    const std::string token = "eyJhbGciOi.secret-session-token_0123456789";
    pid_t pid = -1;
};

TEST_F(GameSessionTest, ACleanRunHidesTheLauncherOnTheWindowLineAndBringsItBack) {
    play({{"FAKEGAME_RUN", "1.2"}});
    const json summary = ended();
    EXPECT_EQ(summary["code"], 0);
    EXPECT_TRUE(summary["crash"].is_null());
    EXPECT_TRUE(summary["server"].is_null());
    EXPECT_EQ(summary["servers"], json::array());
    EXPECT_EQ(event_names(), (std::vector<std::string>{"running", "exited", "session-ended"}));
    // The summary can arrive before the window calls are finished, so wait for the third one
    // before comparing the list.
    ASSERT_TRUE(testing::wait_until([&] { return window->calls().size() == 3; }));
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"leaving true", "hidden", "back"}));
    EXPECT_FALSE(core->busy.is_set(BusyFlag::session));

    const std::vector<std::string> lines = log_texts();
    const auto appeared = std::ranges::find_if(lines, [](const std::string& line) {
        return line.starts_with("INFO Game window appeared ") && line.ends_with(" s after the game started");
    });
    ASSERT_NE(appeared, lines.end());
    // The watcher starts 0.3 s after the game here, and finds the line at its first look.
    const double seconds = std::stod(appeared->substr(std::string_view("INFO Game window appeared ").size()));
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(lines.back(), "INFO Game process exited with code 0");
    EXPECT_EQ(json::parse(core->launch.lock()->last_session->dump()), summary);
    // Too short for the play history.
    EXPECT_FALSE(std::filesystem::exists(history::play_history_path()));
}

TEST_F(GameSessionTest, EachWayOfEndingGivesItsCodeCauseDetailAndReport) {
    struct Row {
        const char* scenario;
        // Null stands for a game that left no exit code, as one killed by a signal; the log line
        // then says "unknown".
        json code;
        std::string cause;
        json detail;
        std::string report;  // "", "crash-reports" or "hs_err"
    };
    const Row rows[] = {
        {"exit", 3, "unknown", nullptr, ""},
        {"memory", 1, "memoryTooHigh", "Could not reserve enough space for 8388608KB object heap", ""},
        {"oom", 1, "outOfMemory", "Exception in thread \"Client thread\" java.lang.OutOfMemoryError: Java heap space",
         ""},
        {"report", 255, "corruptFiles", "java.lang.NoClassDefFoundError: net/minecraft/client/Main", "crash-reports"},
        {"hserr", nullptr, "graphics", "# C  [nvoglv64.dll+0x1234]", "hs_err"},
        {"kill", nullptr, "unknown", nullptr, ""},
    };
    timings.running_after = 1500ms;  // these games end long before
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        // On the first pass no game has started and this only stops the unused core. The last
        // row's game is left to the framework's own TearDown.
        TearDown();
        // Crash evidence of the row before must go, or this row's game could be judged by it.
        std::filesystem::remove_all(root() / "game");
        for (const auto& entry : std::filesystem::directory_iterator(root()))
            if (entry.path().filename().string().starts_with("hs_err")) std::filesystem::remove(entry.path());
        core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
        host = std::make_shared<testing::TestHost>();
        window = std::make_shared<RecordingWindow>();
        set_session_window(window);
        // Evidence counts from this time on, so each game needs its own; the fixture's value would
        // date from before the first row.
        started = os::file_stamp_clock_now();

        play({{"FAKEGAME_SCENARIO", row.scenario}, {"FAKEGAME_EXIT", "3"}});
        const json summary = ended();
        EXPECT_EQ(summary["code"], row.code);
        ASSERT_TRUE(summary["crash"].is_object());
        EXPECT_EQ(summary["crash"]["cause"], row.cause);
        EXPECT_EQ(summary["crash"]["detail"], row.detail);
        const std::string exit_line = "INFO Game process exited with code " +
                                      (row.code.is_null() ? std::string("unknown") : std::to_string(row.code.get<int>()));
        const std::vector<std::string> lines = log_texts();
        EXPECT_TRUE(std::ranges::find(lines, exit_line) != lines.end());
        if (row.report.empty()) {
            EXPECT_TRUE(summary["crash"]["report"].is_null());
        } else {
            const std::string report = summary["crash"]["report"];
            const std::filesystem::path path(report);
            EXPECT_TRUE(std::filesystem::exists(path)) << report;
            // The runtime's error log lands in the working folder, which is the game root; the
            // game's own reports go to game/crash-reports.
            EXPECT_EQ(path.parent_path(), row.report == "hs_err" ? root() : root() / "game" / "crash-reports");
        }
        // Ended before "running": the window was never touched, and comes back all the same.
        EXPECT_EQ(event_names(), (std::vector<std::string>{"exited", "session-ended"}));
        EXPECT_EQ(window->calls(), (std::vector<std::string>{"back"}));
    }
}

TEST_F(GameSessionTest, ANewCrashReportMakesACleanExitACrashAndAnOldOneDoesNot) {
    const std::filesystem::path old_report = root() / "game" / "crash-reports" / "crash-old-client.txt";
    testing::write_file(old_report, "java.lang.OutOfMemoryError");
    // A minute before the start. Without the older time the file, written just now, would count as
    // this game's report and make the clean exit a crash.
    const auto old_time = std::chrono::duration_cast<std::chrono::seconds>((started - 60s).time_since_epoch()).count();
    const struct utimbuf times{old_time, old_time};
    ASSERT_EQ(::utime(old_report.c_str(), &times), 0);
    play({});
    json summary = ended();
    EXPECT_TRUE(summary["crash"].is_null());

    TearDown();
    core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    host = std::make_shared<testing::TestHost>();
    set_session_window(window);
    const std::filesystem::path report = root() / "game" / "crash-reports" / "crash-new-client.txt";
    // started is still the fixture's time, and this file is written after it, so it counts as new
    // although the second game starts only in the next step.
    testing::write_file(report, "---- Minecraft Crash Report ----\njava.lang.ClassNotFoundException: x\n");
    play({});
    summary = ended();
    EXPECT_EQ(summary["code"], 0);
    EXPECT_EQ(summary["crash"], (json{{"cause", "corruptFiles"},
                                      {"detail", "java.lang.ClassNotFoundException: x"},
                                      {"report", report.string()}}));
}

// The crash report and the error log are the game's files, not masked on their way in: a detail
// taken from them goes through the launch log's masking, whole, before it is cut.
TEST_F(GameSessionTest, TheCrashDetailNeverCarriesTheSessionsSecrets) {
    // In the report's line the token begins at 31 + 200 + 1 = 232 and ends at 274. Cutting between
    // the two before masking would leave a piece of the token that no longer matches the secret.
    // Masked first, the line is 235 long.
    const std::string padding(200, 'x');  // the token starts just before the cut
    testing::write_file(root() / "game" / "crash-reports" / "crash-1-client.txt",
                        "java.lang.NoClassDefFoundError " + padding + " " + token + "\n");
    // Both files are fresh, so the first game also shows that the crash report goes before the
    // error log.
    testing::write_file(root() / "hs_err_pid9.log",
                        "java_command: Launch --accessToken " + token + "\nNoSuchFieldError " + token + "\n");
    play({{"FAKEGAME_SCENARIO", "exit"}, {"FAKEGAME_EXIT", "1"}});
    const json summary = ended();
    const std::string detail = summary["crash"]["detail"];
    EXPECT_EQ(detail, "java.lang.NoClassDefFoundError " + padding + " ***");
    // The first 8 characters are enough to find a token that was cut short.
    EXPECT_EQ(summary.dump().find(token.substr(0, 8)), std::string::npos);
    EXPECT_EQ(summary["crash"]["report"], (root() / "game" / "crash-reports" / "crash-1-client.txt").string());

    // With the report gone the error log is the evidence. Its java_command line is no source of a
    // detail, so the line after it supplies one.
    std::filesystem::remove(root() / "game" / "crash-reports" / "crash-1-client.txt");
    TearDown();
    core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    host = std::make_shared<testing::TestHost>();
    set_session_window(window);
    play({{"FAKEGAME_SCENARIO", "exit"}, {"FAKEGAME_EXIT", "1"}});
    const json second = ended();
    EXPECT_EQ(second["crash"]["cause"], "corruptFiles");
    EXPECT_EQ(second["crash"]["detail"], "NoSuchFieldError ***");
    EXPECT_EQ(second["crash"]["report"], (root() / "hs_err_pid9.log").string());
}

TEST_F(GameSessionTest, AGameWithoutItsWindowLineLeavesTheLauncherAlone) {
    // The game lives longer than the 300 ms of running_after, so "running" is sent, but ends
    // before the give-up time, so nothing hides.
    play({{"FAKEGAME_WINDOW_DELAY", "never"}, {"FAKEGAME_RUN", "1"}});
    const json summary = ended();
    EXPECT_EQ(summary["code"], 0);
    EXPECT_EQ(event_names(), (std::vector<std::string>{"running", "exited", "session-ended"}));
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"back"}));
    for (const std::string& line : log_texts()) EXPECT_FALSE(line.starts_with("INFO Game window appeared")) << line;
}

TEST_F(GameSessionTest, WithoutTheWindowLineTheLauncherHidesAfterTheGiveUpTime) {
    // Well inside the 2 s the game runs: the launcher hides without having seen the line, and so
    // logs no appearance.
    timings.window_give_up = 700ms;
    play({{"FAKEGAME_WINDOW_DELAY", "never"}, {"FAKEGAME_RUN", "2"}});
    (void)ended();
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"leaving true", "hidden", "back"}));
    for (const std::string& line : log_texts()) EXPECT_FALSE(line.starts_with("INFO Game window appeared")) << line;
}

TEST_F(GameSessionTest, AGameEndingDuringThePauseTakesTheLeavingBack) {
    // The game goes the moment the page hears that the launcher is leaving.
    window->on_leaving = [&] {
        ::kill(pid, SIGKILL);
        // Waits inside the watcher's own call until the session has noticed the end, so the game
        // is surely over before the watcher gets to the hiding.
        EXPECT_TRUE(testing::wait_until([&] { return !core->busy.is_set(BusyFlag::session); }));
    };
    timings.leaving_pause = 400ms;
    play({{"FAKEGAME_SCENARIO", "hang"}});
    const json summary = ended();
    EXPECT_TRUE(summary["code"].is_null());
    ASSERT_TRUE(testing::wait_until([&] { return window->calls().size() == 3; }));
    std::vector<std::string> calls = window->calls();
    // Taking the leaving back and bringing the window back may come in either order, so these
    // calls are counted, not compared as a list.
    EXPECT_EQ(calls.front(), "leaving true");
    EXPECT_EQ(std::ranges::count(calls, "leaving false"), 1);
    EXPECT_EQ(std::ranges::count(calls, "back"), 1);
    EXPECT_EQ(std::ranges::count(calls, "hidden"), 0);
}

TEST_F(GameSessionTest, AWindowClosedDuringTheGameEndsTheProgramAfterTheSummary) {
    bool summary_was_sent = false;
    window->on_exit = [&] {
        for (const auto& [name, payload] : host->events())
            if (name == "session-ended") summary_was_sent = true;
    };
    // Long enough that the game still runs when the flag is set on the next line.
    play({{"FAKEGAME_RUN", "0.8"}});
    core->busy.set(BusyFlag::closedDuringSession);  // as a close of the window during the game does
    (void)ended();
    ASSERT_TRUE(testing::wait_until([&] { return !window->calls().empty() && window->calls().back() == "exit"; }));
    EXPECT_TRUE(summary_was_sent);
    EXPECT_EQ(std::ranges::count(window->calls(), "back"), 0);
}

TEST_F(GameSessionTest, ServersScreenshotsAndTheHistoryOfALongerGame) {
    // The game "began" 40 s ago: long enough for the play history.
    started = Clock::now() - 40s;
    const std::filesystem::path shots = root() / "game" / "screenshots";
    // Shot i is i + 1 bytes long and dated i seconds after the start. The 12 newest are kept,
    // newest first: 14 down to 3, so shot-14 with 15 bytes leads and shots 0 to 2 drop out.
    for (int i = 0; i < 15; ++i) {
        const std::filesystem::path shot = shots / ("shot-" + std::to_string(i) + ".png");
        testing::write_file(shot, std::string(static_cast<std::size_t>(i + 1), 'p'));
        const auto time = std::chrono::duration_cast<std::chrono::seconds>((started + std::chrono::seconds(i)).time_since_epoch()).count();
        const struct utimbuf times{time, time};
        ASSERT_EQ(::utime(shot.c_str(), &times), 0);
    }
    testing::write_file(shots / "notes.txt", "not a picture");
    // No server is handed over, only the --server argument of the game: the address must be found
    // from the game itself, then lowercased and freed of its final dot.
    play({{"FAKEGAME_RUN", "1.2"}}, std::nullopt, "Mc.Example.COM.");
    const json summary = ended();
    EXPECT_EQ(summary["server"], "mc.example.com");
    ASSERT_EQ(summary["servers"].size(), 1u);
    EXPECT_EQ(summary["servers"][0]["address"], "mc.example.com");
    EXPECT_GE(summary["seconds"].get<int>(), 40);
    ASSERT_EQ(summary["shots"].size(), 12u);
    EXPECT_EQ(summary["shots"][0]["name"], "shot-14.png");
    EXPECT_EQ(summary["shots"][0]["bytes"], 15);
    EXPECT_EQ(summary["shots"][11]["name"], "shot-3.png");

    const json played = json::parse(testing::read_file(history::play_history_path()));
    EXPECT_EQ(played["endedAt"], summary["endedAt"]);
    EXPECT_EQ(played["seconds"], summary["seconds"]);
    EXPECT_EQ(played["servers"], summary["servers"]);
    EXPECT_EQ(played["crashed"], false);
}

TEST_F(GameSessionTest, AGameUnder30SecondsLeavesNoHistoryAndAFailedWriteOnlyAWarning) {
    // Two seconds under the limit, as room for the start and end of the game itself.
    started = Clock::now() - 28s;
    play({});
    EXPECT_TRUE(ended()["crash"].is_null());
    EXPECT_FALSE(std::filesystem::exists(history::play_history_path()));

    TearDown();
    core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    host = std::make_shared<testing::TestHost>();
    set_session_window(window);
    // Makes creating the history folder fail for any user, root included, which permissions would
    // not.
    testing::write_file(folder / "data" / "history", "a file where the folder belongs");
    started = Clock::now() - 35s;
    play({});
    const json summary = ended();
    EXPECT_TRUE(summary["crash"].is_null());
    const std::vector<std::string> lines = log_texts();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("WARN Could not add this game to the play history; the file is left as it was: ");
    }));

    // Added, but the cut back to 1,000 games failed (the history linked to a drive that takes no new
    // file): the warning says just that.
    testing::TmpfsMount drive(folder / "drive", "4m", "nr_inodes=2");
    // Mounting may be refused here; the checks before this point still count, and only the rest is
    // left out.
    if (!drive.mounted()) {
        std::cout << "[ SKIPPED  ] " << drive.refusal() << "\n";
        return;
    }
    TearDown();
    core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    host = std::make_shared<testing::TestHost>();
    set_session_window(window);
    std::filesystem::remove(folder / "data" / "history");
    std::string text;
    // 1199 games and the one to be played make 1200, over the 1000 that are kept. started is still
    // 35 s and more in the past, so this game qualifies.
    for (int i = 1; i <= 1199; ++i) text += history::played_line(static_cast<std::uint64_t>(i), 40, {}, false) + "\n";
    testing::write_file(drive.path() / "played.jsonl", text);
    std::filesystem::create_directories(folder / "data" / "history");
    std::filesystem::create_symlink(drive.path() / "played.jsonl", history::play_history_path());
    play({});
    (void)ended();
    const std::vector<std::string> after_cut = log_texts();
    EXPECT_TRUE(std::ranges::any_of(after_cut, [](const std::string& line) {
        return line == "WARN Added this game to the play history, but could not cut it back to its last 1000 games: "
                       "No space left on device (os error 28)";
    })) << ::testing::PrintToString(after_cut);
    EXPECT_FALSE(std::ranges::any_of(after_cut, [](const std::string& line) {
        return line.starts_with("WARN Could not add this game");
    }));
    // 1199 + 1: the new game was added and nothing was lost by the failed cut.
    EXPECT_EQ(std::ranges::count(testing::read_file(drive.path() / "played.jsonl"), '\n'), 1200);
}

// The fake game started the way a killed launcher leaves it: a process of its own, in a process
// group of its own, its output going nowhere.
pid_t start_left_game(const std::filesystem::path& java, const std::filesystem::path& cwd,
                      const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<char*> argv{const_cast<char*>(java.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    for (const std::string& setting : settings) envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);
    // The test program may have other threads, and a fork copies only the calling one: a lock such
    // as the allocator's could stay held for ever in the child.
    const pid_t pid = ::fork();
    // Also returns -1 when the fork failed. The child leads a process group of its own, so callers
    // end it with kill(-pid).
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 1);
    ::dup2(nothing, 2);
    // _exit, because exit would run the test program's own cleanup and flush its copied output a
    // second time.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(java.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

TEST_F(GameSessionTest, AGameLeftByAKilledLauncherCountsAsRunningUntilItEnds) {
    const testing::ScopedEnv game_root_env("ZORV_GAME_ROOT", root().string());
    std::filesystem::create_directories(folder / "elsewhere");
    struct Row {
        const char* name;
        std::filesystem::path cwd;
        std::vector<std::string> arguments;
        std::vector<std::string> settings;
    } rows[] = {
        {"its working folder is the game root", root(), {"--username", "Alex"},
         {"FAKEGAME_SCENARIO=clean", "FAKEGAME_RUN=3600", "FAKEGAME_WINDOW_DELAY=0"}},
        {"its command line names the game folder", folder / "elsewhere",
         {"--username", "Alex", "--gameDir", (root() / "game").string()},
         {"FAKEGAME_SCENARIO=clean", "FAKEGAME_RUN=3600", "FAKEGAME_WINDOW_DELAY=0"}},
    };
    {
        // A shell left open in the game folder is no game.
        const pid_t shell = start_left_game("/bin/sleep", root(), {"30"}, {});
        ASSERT_GT(shell, 0);
        // Waits until the child has entered the folder; before that, finding no game would prove
        // nothing.
        ASSERT_TRUE(testing::wait_until([&] {
            std::error_code error;
            return std::filesystem::read_symlink("/proc/" + std::to_string(shell) + "/cwd", error) == root();
        }));
        EXPECT_FALSE(find_earlier_game(root()));
        ::kill(-shell, SIGKILL);
        ::waitpid(shell, nullptr, 0);
    }
    // Each game stays the Java runtime it was started as: one that ran another program in its place
    // would no longer be the game, and might be gone before the first look.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(find_earlier_game(root())) << "nothing of this folder runs yet";
        // The fixture's pid is not set, so TearDown knows nothing of this game: the test kills and
        // reaps it itself.
        const pid_t game = start_left_game(java(), row.cwd, row.arguments, row.settings);
        ASSERT_GT(game, 0);
        // Between fork and execve the child is still a copy of the test program, so it takes a
        // moment to count as a game.
        ASSERT_TRUE(testing::wait_until([&] { return find_earlier_game(root()).has_value(); }));

        ASSERT_TRUE(adopt_earlier_game(host, core, 50ms));
        EXPECT_TRUE(core->busy.is_set(BusyFlag::session));
        EXPECT_EQ(core->busy.test(Starter::start_launch), std::unexpected(app_error("launch.alreadyRunning")));
        EXPECT_EQ(core->busy.test(Starter::start_repair), std::unexpected(app_error("repair.failure.gameRunning")));
        EXPECT_EQ(core->busy.test(Starter::apply_directory), std::unexpected(app_error("launch.alreadyRunning")));
        EXPECT_FALSE(adopt_earlier_game(host, core, 50ms)) << "one game is watched once";

        ::kill(-game, SIGKILL);
        // Still a zombie of this test until reaped: that is no running game either.
        EXPECT_TRUE(testing::wait_until([&] { return !core->busy.is_set(BusyFlag::session); }));
        ::waitpid(game, nullptr, 0);
        EXPECT_EQ(core->busy.test(Starter::start_launch), Status{});
    }
    const auto lines = log_texts();
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.contains("is still running"); }), 2);
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.contains("has ended"); }), 2);
    EXPECT_TRUE(window->calls().empty()) << "the window is left as it is";
}

// What the player can set right in the play history's place is named in the log once, with the
// way out; the game is not added and the thing stays.
TEST_F(GameSessionTest, AHistoryInTheWayIsNamedInTheLogWithTheWayOut) {
    const std::filesystem::path path = history::play_history_path();
    // write_file makes the missing folders, so the history's own path becomes a folder that can't
    // be appended to.
    testing::write_file(path / "kept", "a folder where the history belongs");
    started = Clock::now() - 35s;
    play({});
    (void)ended();
    const std::vector<std::string> lines = log_texts();
    const auto named = std::ranges::count_if(lines, [&](const std::string& line) {
        return line.starts_with("WARN Could not add this game to the play history: " + path.string()) &&
               line.ends_with("remove it");
    });
    EXPECT_EQ(named, 1) << (lines.empty() ? std::string() : lines.back());
    EXPECT_EQ(testing::read_file(path / "kept"), "a folder where the history belongs");
}

TEST_F(GameSessionTest, AnEarlierGameEndsTheProgramWhenTheWindowWasClosedMeanwhile) {
    const testing::ScopedEnv game_root_env("ZORV_GAME_ROOT", root().string());
    // No arguments: the working folder alone marks this as a game of the root.
    const pid_t game = start_left_game(java(), root(), {}, {"FAKEGAME_SCENARIO=clean", "FAKEGAME_RUN=3600"});
    ASSERT_TRUE(testing::wait_until([&] { return find_earlier_game(root()).has_value(); }));
    ASSERT_TRUE(adopt_earlier_game(host, core, 50ms));
    core->busy.set(BusyFlag::closedDuringSession);
    ::kill(-game, SIGKILL);
    // The whole list is just "exit": the window is not brought back first. The process is reaped
    // only afterwards, so a zombie counts as ended here too.
    EXPECT_TRUE(testing::wait_until([&] { return window->calls() == std::vector<std::string>{"exit"}; }));
    ::waitpid(game, nullptr, 0);
}

}  // namespace
}  // namespace zorv::launch
