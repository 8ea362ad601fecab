/*
 * Checks how a launch step turns into what the player sees: a record becomes JSON and a taskbar
 * state, and publishing sends both through the host while the core keeps the latest step.
 * LaunchProgress sits in front of that path, thinning out frequent reports and turning counts into
 * percentages. The tests feed records or progress calls in and read the results back from a
 * TestHost, with time moved by hand where the throttle matters.
 */
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "launch_log/launch_event.hpp"
#include "launch/progress.hpp"
#include "testing/test_host.hpp"

namespace zorv::launch_log {
namespace {

using namespace std::chrono_literals;
using Update = testing::TestHost::TaskbarUpdate;

TEST(LaunchEvents, EachRecordHasItsTypeFirstAndItsMembersInOrder) {
    const std::pair<LaunchEvent, std::string_view> rows[] = {
        {CheckEvent{0, 0, ""}, R"({"type":"check","done":0,"total":0,"file":""})"},
        {DownloadEvent{40, "b.jar", 1, 3, 400, 1000},
         R"({"type":"download","percent":40,"file":"b.jar","done":1,"total":3,"bytes":400,"size":1000})"},
        {PackageEvent{PackageStage::extract, 50, 5, 10}, R"({"type":"package","stage":"extract","percent":50,"bytes":5,"size":10})"},
        {StartingEvent{true}, R"({"type":"starting","offline":true})"},
        {RunningEvent{}, R"({"type":"running"})"},
        {ExitedEvent{std::nullopt}, R"({"type":"exited","code":null})"},
        {ExitedEvent{-1}, R"({"type":"exited","code":-1})"},
        {FailedEvent{"launch.cancelled", std::nullopt}, R"({"type":"failed","code":"launch.cancelled","detail":null})"},
        {FailedEvent{"launch.missingFile", "1.8.9.jar"}, R"({"type":"failed","code":"launch.missingFile","detail":"1.8.9.jar"})"},
        {LogEvent{"l-cmd", "CMD x"}, R"({"type":"log","cls":"l-cmd","text":"CMD x"})"},
        {PreparedEvent{false}, R"({"type":"prepared","ready":false})"},
    };
    // The dumped text is compared, not the parsed value, so a changed member order fails here.
    for (const auto& [event, json] : rows) EXPECT_EQ(to_json(event).dump(), json);
}

TEST(LaunchEvents, TheTaskbarFollowsTheSteps) {
    struct Row {
        LaunchEvent event;
        std::optional<TaskbarProgress> shown;
    };
    // The bar is shared out by step. Checking fills 0 to 28, so 500 of 1000 gives 14; downloading
    // adds 0.56 per percent up to 84. A package has its own split, with its download up to 74 and
    // its extraction the other 26: 74 + 13 = 87 at half. Values above the whole stop at the step's
    // end. A cancelled launch clears the bar instead of showing an error.
    const Row rows[] = {
        {CheckEvent{0, 0, ""}, TaskbarProgress::busy()},
        {CheckEvent{500, 1000, "x"}, TaskbarProgress::at(14)},
        {CheckEvent{2000, 1000, "x"}, TaskbarProgress::at(28)},
        {DownloadEvent{0, "x", 0, 1, 0, 0}, TaskbarProgress::at(28)},
        {DownloadEvent{100, "x", 1, 1, 5, 5}, TaskbarProgress::at(84)},
        {DownloadEvent{250, "x", 1, 1, 5, 5}, TaskbarProgress::at(84)},
        {PackageEvent{PackageStage::download, 50, 1, 2}, TaskbarProgress::at(37)},
        {PackageEvent{PackageStage::download, 100, 2, 2}, TaskbarProgress::at(74)},
        {PackageEvent{PackageStage::extract, 50, 1, 2}, TaskbarProgress::at(87)},
        {PackageEvent{PackageStage::extract, 100, 2, 2}, TaskbarProgress::at(100)},
        {StartingEvent{false}, TaskbarProgress::busy()},
        {RunningEvent{}, TaskbarProgress::none()},
        {ExitedEvent{0}, TaskbarProgress::none()},
        {PreparedEvent{true}, TaskbarProgress::none()},
        {FailedEvent{"launch.cancelled", std::nullopt}, TaskbarProgress::none()},
        {FailedEvent{"launch.missingJava", "/x"}, TaskbarProgress::failed()},
        {LogEvent{"l-info", "INFO x"}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(to_json(row.event).dump());
        EXPECT_EQ(taskbar_progress_for(row.event), row.shown);
    }
}

TEST(LaunchEvents, PublishingKeepsTheEventAndALogLineDoesNot) {
    testing::TestHost host;
    Core core(config::Config{}, accounts::AccountStore{});
    publish_launch_event(host, core, StartingEvent{false});
    publish_launch_event(host, core, LogEvent{"l-info", "INFO between"});
    EXPECT_EQ(core.launch.lock()->current_event, to_json(StartingEvent{false}));
    publish_launch_event(host, core, FailedEvent{"launch.startFailed", "denied"});
    EXPECT_EQ(core.launch.lock()->current_event, to_json(FailedEvent{"launch.startFailed", "denied"}));
    // Three events went out but only two updates: the log line has no taskbar state of its own. A
    // failure shows as a full bar in the error state.
    EXPECT_EQ(host.taskbar_updates(),
              (std::vector<Update>{{TaskbarStatus::indeterminate, std::nullopt}, {TaskbarStatus::error, 100.0}}));
    EXPECT_EQ(host.events().size(), 3u);
}

// A reporter on a clock the test moves.
class ProgressTest : public ::testing::Test {
protected:
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        // Parsing into nlohmann::json sorts the members by name, so a dump of these is
        // alphabetical, unlike the text sent.
        for (const auto& [name, payload] : host.events()) out.push_back(nlohmann::json::parse(payload));
        return out;
    }

    testing::TestHost host;
    Core core{config::Config{}, accounts::AccountStore{}};
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    // Declared last because it is built from host and core, and its lambda reads now.
    launch::LaunchProgress progress{host, core, [this] { return now; }};
};

TEST_F(ProgressTest, AtMostOneReportPer60MsButAlwaysTheLast) {
    progress.check_progress(0, 1000, "a");  // the first always passes
    // done equals the milliseconds passed, so the reports let through name their own times: 60,
    // 120 and on to 960. The one at 999 comes 39 ms after 960 and is dropped.
    for (int done = 1; done < 1000; ++done) {
        now += 1ms;
        progress.check_progress(done, 1000, "libraries/x/lib.jar");
    }
    progress.check_progress(1000, 1000, "assets/objects/ab/ab12");  // without moving the clock
    std::vector<std::uint64_t> dones;
    for (const auto& event : events()) dones.push_back(event["done"]);
    EXPECT_EQ(dones, (std::vector<std::uint64_t>{0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660, 720, 780, 840,
                                                  900, 960, 1000}));
    EXPECT_EQ(events().back()["file"], "ab12");
    EXPECT_EQ(events()[1]["file"], "lib.jar");
    // The last report did not move the throttle: a report 60 ms after the 960th passes.
    now += 21ms;
    // 999 + 21 = 1020 ms, exactly 60 after 960; counted from the final report it would be only 21.
    progress.check_progress(1, 2, "x");
    EXPECT_EQ(events().back()["done"], 1);
}

TEST_F(ProgressTest, DownloadAndPackageReportsCarryRoundedPercentages) {
    progress.download_progress("libraries/b/b.jar", 1, 3, 333, 1000);
    now += 60ms;
    // A size of 0 gives 0 percent instead of a division by zero.
    progress.download_progress("c.jar", 2, 3, 5, 0);
    now += 60ms;
    progress.package_progress(game::sync::PackageStage::Download, 995, 1000);
    // The clock stands still here; 7 of 7 is a last report and passes anyway.
    progress.package_progress(game::sync::PackageStage::Extract, 7, 7);
    const auto all = events();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].dump(), R"({"bytes":333,"done":1,"file":"b.jar","percent":33,"size":1000,"total":3,"type":"download"})");
    EXPECT_EQ(all[1]["percent"], 0);
    EXPECT_EQ(all[2]["percent"], 100);  // 99.5 rounds up
    EXPECT_EQ(all[3]["stage"], "extract");
    // 28 + 33 × 0.56 = 46.48, shown as 46.
    EXPECT_EQ(host.taskbar_updates().front(), (Update{TaskbarStatus::normal, 46.0}));
}

TEST(ProgressHelpers, PercentAndFileName) {
    EXPECT_EQ(launch::rounded_percent(0, 0), 0u);
    EXPECT_EQ(launch::rounded_percent(1, 200), 1u);  // 0.5 rounds up
    EXPECT_EQ(launch::rounded_percent(1, 201), 0u);
    EXPECT_EQ(launch::rounded_percent(5, 2), 100u);
    // done × 100 would overflow 64 bits here, so the percentage can't be worked out by that plain
    // product.
    EXPECT_EQ(launch::rounded_percent(UINT64_MAX, UINT64_MAX), 100u);
    EXPECT_EQ(launch::file_name_of("a/b/c.jar"), "c.jar");
    EXPECT_EQ(launch::file_name_of("c.jar"), "c.jar");
    EXPECT_EQ(launch::file_name_of("a/"), "");
}

}  // namespace
}  // namespace zorv::launch_log
