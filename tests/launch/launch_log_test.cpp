#include <regex>

#include <gtest/gtest.h>

#include "core/core.hpp"
#include "game/sync_fixture.hpp"
#include "launch/launch_log.hpp"

namespace zorv::launch {
namespace {

std::vector<std::pair<std::string, std::string>> ring(Core& core) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& line : core.launch.lock()->lines) out.emplace_back(line.cls, line.text);
    return out;
}

TEST(LaunchLogTest, MasksWholeSecretsBeforeThePatternsCanSplitThem) {
    Core core(config::Config{}, accounts::AccountStore{});
    core.launch.lock()->secrets = {"tok!en*", "refresh"};
    std::vector<nlohmann::json> emitted;
    LaunchLogHooks hooks;
    // Stands in for the token patterns: they stop at characters like "!".
    hooks.redact = [](std::string_view text) {
        return std::regex_replace(std::string(text), std::regex("Bearer [A-Za-z]+"), "Bearer ***");
    };
    hooks.emit = [&](const nlohmann::json& event) { emitted.push_back(event); };

    log_info(hooks, core, "Authorization: Bearer tok!en* and refresh=refresh");
    log_warn(hooks, core, "careful");
    launch_log(hooks, core, "l-err", "ERROR refreshrefresh");

    EXPECT_EQ(ring(core), (std::vector<std::pair<std::string, std::string>>{
                              {"l-info", "INFO Authorization: Bearer *** and ***=***"},
                              {"l-warn", "WARN careful"},
                              {"l-err", "ERROR ******"}}));
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[1], (nlohmann::json{{"type", "log"}, {"cls", "l-warn"}, {"text", "WARN careful"}}));
}

TEST(LaunchLogTest, KeepsTheLast2000LinesAndWritesTheSessionFile) {
    testing::TempDir folder;
    Core core(config::Config{}, accounts::AccountStore{});
    core.launch.lock()->log_file.open(folder / "launch.log");
    for (int i = 0; i < 2005; ++i) launch_log({}, core, "l-info", "INFO " + std::to_string(i));

    const auto lines = ring(core);
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_EQ(lines.front().second, "INFO 5");
    EXPECT_EQ(lines.back().second, "INFO 2004");
    const std::string file = testing::read_file(folder / "launch.log");
    EXPECT_TRUE(file.starts_with("INFO 0\nINFO 1\n"));
    EXPECT_TRUE(file.ends_with("INFO 2004\n"));
}

// What the launch hands the sync: log lines through the launch log, progress dropped here.
class LaunchLogProgress final : public game::sync::SyncProgress {
public:
    explicit LaunchLogProgress(Core& core) : core_(core) {}
    void log_info(std::string_view text) override { launch::log_info({}, core_, text); }
    void log_warn(std::string_view text) override { launch::log_warn({}, core_, text); }
    void check_progress(std::uint64_t, std::uint64_t, std::string_view) override {}
    void download_progress(std::string_view, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) override {}
    void package_progress(game::sync::PackageStage, std::uint64_t, std::uint64_t) override {}

private:
    Core& core_;
};

class SyncLogTest : public game::SyncTest {};

TEST_F(SyncLogTest, TheSyncsLinesReachTheLaunchLog) {
    synced();
    fake->add_fault(fakes::FaultRule::on(std::string(manifest_path)).with_status(503));
    Core core(config::Config{}, accounts::AccountStore{});
    LaunchLogProgress progress(core);

    ASSERT_TRUE(game::sync::sync_game_files(root(), progress, cancel, nullptr, seams));

    EXPECT_EQ(ring(core), (std::vector<std::pair<std::string, std::string>>{
                              {"l-info", "INFO Fetching game manifest"},
                              {"l-warn",
                               "WARN Game manifest unavailable (Game manifest failed: HTTP 503); starting the installed "
                               "release tiny-1 without checking for updates"},
                              {"l-info", "INFO Game files are ready"}}));
}

}  // namespace
}  // namespace zorv::launch
