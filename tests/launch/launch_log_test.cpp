/*
 * Follows log lines to the three places they end up: the ring in the Core's launch state,
 * launch.log under the data root, and the page's "launch-event" records. Most tests open a session
 * with begin_launch_session, log through the Core and the host, then compare these places. They
 * cover masking, the ring's limit, the reset between sessions and a log file that cannot be
 * opened. The last test lets a file sync produce the lines instead.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/core.hpp"
#include "game/sync_fixture.hpp"
#include "launch_log/launch_log.hpp"
#include "launch/progress.hpp"
#include "testing/test_host.hpp"

namespace zorv::launch_log {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Copies class and text out, so tests compare plain values and keep no hold on the launch state.
Lines ring(Core& core) {
    Lines out;
    for (const auto& line : core.launch.lock()->lines) out.emplace_back(line.cls, line.text);
    return out;
}

class LaunchLogTest : public ::testing::Test {
protected:
    testing::TempDir folder;
    // Must stay below folder, which its initializer reads: members are built in order of
    // declaration.
    testing::ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
    testing::TestHost host;
    Core core{config::Config{}, accounts::AccountStore{}};

    [[nodiscard]] std::string log_file() const { return testing::read_file(folder / "data" / "logs" / "launch.log"); }
};

TEST_F(LaunchLogTest, MasksTheSessionsSecretsWholeBeforeThePatterns) {
    // Secrets are added after this call, since starting a session forgets those of the one before.
    begin_launch_session(core);
    // A bearer pattern stops at "!", so patterns first would leave "!ef*gh" for everyone to read.
    add_session_secrets(core, {"ab.cd!ef*gh", "0", "", "rt-9"});
    // The last two secrets touch, and each is masked by itself, hence six stars in a row.
    log_info(host, core, "Authorization: Bearer ab.cd!ef*gh and refresh=rt-9, raw ab.cd!ef*ghrt-9");
    // other-token was never registered, so only the accessToken pattern can catch it. The
    // registered "0" must not count as a secret, or every zero in the log would be masked.
    log_warn(host, core, "accessToken=other-token; 0 stays 0");
    launch_log(host, core, error_class, "ERROR see https://x.example/cb?t=rt-9");

    const Lines expected = {{"l-info", "INFO Authorization: Bearer *** and refresh=***, raw ******"},
                            {"l-warn", "WARN accessToken=***; 0 stays 0"},
                            {"l-err", "ERROR see https://x.example/cb?t=***"}};
    EXPECT_EQ(ring(core), expected);
    EXPECT_EQ(log_file(), expected[0].second + "\n" + expected[1].second + "\n" + expected[2].second + "\n");
    // Each line also went to the page as it was kept.
    const auto events = host.events();
    // Fatal on a mismatch, because the next check indexes into the list.
    ASSERT_EQ(events.size(), 3u);
    // Compares the raw JSON text, so the order of the keys is fixed too.
    EXPECT_EQ(events[1], (std::pair<std::string, std::string>{
                             "launch-event", R"({"type":"log","cls":"l-warn","text":"WARN accessToken=***; 0 stays 0"})"}));
}

TEST_F(LaunchLogTest, TheRingKeeps2000LinesWhileTheFileKeepsTheSession) {
    begin_launch_session(core);
    // Numbers run from 0 to 2004; the five oldest leave the ring, so it holds 5 to 2004.
    for (int i = 0; i < 2005; ++i) launch_log(host, core, info_class, "INFO " + std::to_string(i));
    const Lines lines = ring(core);
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_EQ(lines.front().second, "INFO 5");
    EXPECT_EQ(lines.back().second, "INFO 2004");
    const std::string file = log_file();
    EXPECT_TRUE(file.starts_with("INFO 0\nINFO 1\n"));
    EXPECT_TRUE(file.ends_with("INFO 2004\n"));
}

TEST_F(LaunchLogTest, ANewSessionStartsEmptyWithATruncatedFileKeptOutOfChildren) {
    begin_launch_session(core);
    add_session_secrets(core, {"old-secret"});
    log_info(host, core, "first session, old-secret");
    {
        // The inner scope gives the state back before the next session starts and resets it.
        auto state = core.launch.lock();
        state->last_session = nlohmann::json{{"endedAt", 1}};
        state->current_event = nlohmann::ordered_json{{"type", "running"}};
    }

    begin_launch_session(core);
    log_info(host, core, "second session, old-secret");
    // The old secret now shows in clear, which proves that the list of secrets was emptied.
    EXPECT_EQ(ring(core), (Lines{{"l-info", "INFO second session, old-secret"}}));
    EXPECT_EQ(log_file(), "INFO second session, old-secret\n");
    // Taken only after ring, which locks the same state.
    const auto state = core.launch.lock();
    EXPECT_FALSE(state->last_session.has_value());
    EXPECT_EQ(state->current_event, (nlohmann::ordered_json{{"type", "running"}}));  // until the next event
    ASSERT_TRUE(state->log_file.is_open());
    // With close-on-exec set, a program started later, such as the game, does not inherit the open
    // log.
    EXPECT_NE(::fcntl(state->log_file.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(LaunchLogTest, LinesStillReachThePageWhenTheLogFolderCannotBeMade) {
    // A plain file at this path makes it impossible to create the logs folder below it.
    testing::write_file(folder / "data", "a file where the data root should be");
    begin_launch_session(core);
    log_info(host, core, "still shown");
    EXPECT_EQ(ring(core), (Lines{{"l-info", "INFO still shown"}}));
    EXPECT_FALSE(core.launch.lock()->log_file.is_open());
    EXPECT_EQ(host.events().size(), 1u);
}

TEST_F(LaunchLogTest, AFifoInPlaceOfTheFileIsNoLogFileAndNoHang) {
    std::filesystem::create_directories(folder / "data" / "logs");
    // mkfifo creates no parent folders, so they are made first.
    ASSERT_EQ(::mkfifo((folder / "data" / "logs" / "launch.log").c_str(), 0600), 0);
    begin_launch_session(core);  // would wait for a reader forever if it opened the FIFO blocking
    EXPECT_FALSE(core.launch.lock()->log_file.is_open());
}

// Uses the sync fixture for its fake file server; ring is a free function, so it serves both
// fixtures.
class SyncLogTest : public game::SyncTest {};

TEST_F(SyncLogTest, TheSyncsLinesReachTheLaunchLog) {
    // Installs a release first, which gives the sync something to fall back on when the manifest
    // fails.
    synced();
    fake->add_fault(fakes::FaultRule::on(std::string(manifest_path)).with_status(503));
    testing::TestHost host;
    Core core(config::Config{}, accounts::AccountStore{});
    launch::LaunchProgress progress(host, core);

    // Succeeds despite the 503: an unavailable manifest costs a warning, not the launch, once a
    // release is installed.
    ASSERT_TRUE(game::sync::sync_game_files(root(), progress, cancel, nullptr, seams));

    EXPECT_EQ(ring(core), (Lines{{"l-info", "INFO Fetching game manifest"},
                                 {"l-warn",
                                  "WARN Game manifest unavailable (Game manifest failed: HTTP 503); starting the "
                                  "installed release tiny-1 without checking for updates"},
                                 {"l-info", "INFO Game files are ready"}}));
}

}  // namespace
}  // namespace zorv::launch_log
