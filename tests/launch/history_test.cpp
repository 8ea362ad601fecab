// Server joins and stays, the session summary's form and the play history file.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launch/session/history.hpp"
#include "launch/session/session.hpp"
#include "launch/session/summary.hpp"
#include "testing/testing.hpp"
#include "testing/tmpfs_mount.hpp"

namespace zorv::launch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(ServerJoins, TheGamesConnectLineGivesTheNormalisedAddress) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"[12:00:01] [Client thread/INFO]: Connecting to Play.Example.COM., 25565", "play.example.com"},
        {"[12:00:01] [Client thread/INFO]: Connecting to Play.Example.COM., 25566", "play.example.com:25566"},
        {"Connecting to  mc.example.org , +25565 ", "mc.example.org"},
        {"Connecting to [::1], 7", "[::1]:7"},
        {"Connecting to 10.0.0.1, 0", "10.0.0.1:0"},
        {"Connecting to bad host, 25565", std::nullopt},
        {"Connecting to example.com, 65536", std::nullopt},
        {"Connecting to example.com, -1", std::nullopt},
        {"Connecting to example.com, port", std::nullopt},
        {"Connecting to example.com, ", std::nullopt},
        {"Connecting to example.com 25565", std::nullopt},
        {"Connecting to ..., 25565", std::nullopt},
        {"Connecting to ex\u00e4mple.com, 25565", std::nullopt},
        {"Connecting to a/b, 1", std::nullopt},
        {"Connecting toexample.com, 1", std::nullopt},
        {"ConnectingXto example.com, 1", std::nullopt},
    };
    for (const auto& [line, address] : rows) {
        SCOPED_TRACE(line);
        EXPECT_EQ(note_server_join(line), address);
    }
}

TEST(ServerStays, JoinsLastUntilTheNextAndMergeInOrderOfFirstJoin) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    const std::vector<ConnectedServer> joins = {
        {"a.example", t0}, {"b.example", t0 + 10500ms}, {"a.example", t0 + 20s}, {"c.example", t0 + 30s}};
    EXPECT_EQ(merge_stays(joins, t0 + 45999ms),
              (std::vector<Stay>{{"a.example", 10 + 10}, {"b.example", 9}, {"c.example", 15}}));
    // A clock that went backwards counts nothing; no joins give no stays.
    EXPECT_EQ(merge_stays(std::vector<ConnectedServer>{{"a.example", t0}}, t0 - 5s), (std::vector<Stay>{{"a.example", 0}}));
    EXPECT_TRUE(merge_stays({}, t0).empty());
}

TEST(SessionSummaryForm, MembersInTheirOrderAndNullsWhereNothingIsKnown) {
    SessionSummary summary;
    summary.ended_at = 1700000000000;
    summary.seconds = 65;
    summary.servers = {{"mc.example", 60}};
    summary.shots = {{"/g/game/screenshots/a.png", "a.png", 1700000000001, 42}};
    EXPECT_EQ(summary_json(summary).dump(),
              R"({"endedAt":1700000000000,"seconds":65,"code":null,"server":null,"servers":[{"address":"mc.example",)"
              R"("seconds":60}],"shots":[{"path":"/g/game/screenshots/a.png","name":"a.png","takenAt":1700000000001,)"
              R"("bytes":42}],"crash":null})");
    summary.code = 1;
    summary.crash = CrashInfo{"outOfMemory", "java.lang.OutOfMemoryError", std::nullopt};
    const auto out = summary_json(summary);
    EXPECT_EQ(out["code"], 1);
    EXPECT_EQ(out["crash"].dump(), R"({"cause":"outOfMemory","detail":"java.lang.OutOfMemoryError","report":null})");
}

class PlayHistoryTest : public ::testing::Test {
protected:
    [[nodiscard]] std::vector<std::string> file_lines() const {
        std::vector<std::string> out;
        const std::string text = testing::read_file(history::play_history_path());
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "the file ends with a line feed";
        return out;
    }

    testing::TempDir folder;
    testing::ScopedEnv data{"ZORV_DATA_ROOT", (folder / "data").string()};
};

TEST_F(PlayHistoryTest, AppendsCompactLinesAndCutsTo1000At1200) {
    const std::vector<Stay> stays = {{"mc.example", 30}, {"b.example:25566", 5}};
    ASSERT_TRUE(history::append_played(1700000000000, 35, stays, true));
    EXPECT_EQ(file_lines(), (std::vector<std::string>{
                                R"({"endedAt":1700000000000,"seconds":35,"servers":[{"address":"mc.example","seconds":30},)"
                                R"({"address":"b.example:25566","seconds":5}],"crashed":true})"}));

    // 1,198 lines with blank ones among them: the next append makes 1,200 non-blank lines.
    std::string text;
    for (int i = 1; i < 1199; ++i) {
        text += history::played_line(static_cast<std::uint64_t>(i), 40, {}, false) + "\n";
        if (i % 100 == 0) text += "  \n\n";
    }
    testing::write_file(history::play_history_path(), testing::read_file(history::play_history_path()) + text);
    ASSERT_TRUE(history::append_played(5000, 31, {}, false));
    std::vector<std::string> lines = file_lines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), history::played_line(200, 40, {}, false));
    EXPECT_EQ(lines.back(), history::played_line(5000, 31, {}, false));

    // The next 199 appends only add their lines.
    for (int i = 0; i < 199; ++i) ASSERT_TRUE(history::append_played(6000, 30, {}, false));
    EXPECT_EQ(file_lines().size(), 1199u);
    ASSERT_TRUE(history::append_played(7000, 30, {}, false));
    EXPECT_EQ(file_lines().size(), 1000u);
}

TEST_F(PlayHistoryTest, AFailedAppendIsReportedAndLosesNothing) {
    testing::write_file(folder / "data" / "history", "a file where the folder belongs");
    EXPECT_FALSE(history::append_played(1, 30, {}, false));
    EXPECT_EQ(testing::read_file(folder / "data" / "history"), "a file where the folder belongs");
}

// A history linked into a folder that takes no new file: the line goes in, the cut back to 1,000
// can't be made there, and that is what is told; nothing is lost.
TEST_F(PlayHistoryTest, ACutThatFailsAfterTheLineWentInIsToldAsSuch) {
    // Room for the file it holds and no other: the temporary file of the cut is refused.
    testing::TmpfsMount drive(folder / "drive", "4m", "nr_inodes=2");
    if (!drive.mounted()) GTEST_SKIP() << drive.refusal();
    std::string text;
    for (int i = 1; i <= 1199; ++i) text += history::played_line(static_cast<std::uint64_t>(i), 40, {}, false) + "\n";
    testing::write_file(drive.path() / "played.jsonl", text);
    std::filesystem::create_directories(history::play_history_path().parent_path());
    std::filesystem::create_symlink(drive.path() / "played.jsonl", history::play_history_path());

    const auto added = history::append_played(5000, 31, {}, false);

    ASSERT_TRUE(added) << added.error().error.message();
    EXPECT_EQ(added->cut_error, std::errc::no_space_on_device);
    const std::vector<std::string> lines = file_lines();
    ASSERT_EQ(lines.size(), 1200u);
    EXPECT_EQ(lines.back(), history::played_line(5000, 31, {}, false));
    EXPECT_TRUE(std::filesystem::is_symlink(history::play_history_path()));
}

// A disk that fills in the middle of a line: the part written goes again, so the file holds whole
// lines only, and the next game's line, once there is room, is whole too.
TEST_F(PlayHistoryTest, ALineGoesInWholeOrNotAtAll) {
    // Two pages: one for the history, one for a file that takes the rest.
    testing::TmpfsMount drive(folder / "data" / "history", "8k");
    if (!drive.mounted()) GTEST_SKIP() << drive.refusal();
    std::string text;
    for (std::uint64_t i = 1; text.size() + 70 < 4096 - 20; ++i)
        text += history::played_line(1'700'000'000'000 + i, 40, {}, false) + "\n";
    text += std::string(4096 - 20 - text.size() - 1, ' ') + "\n";  // about 20 bytes free in its page
    ASSERT_EQ(text.size(), 4096u - 20);
    testing::write_file(history::play_history_path(), text);
    testing::write_file(drive.path() / "filler", std::string(4096, 'f'));

    const std::vector<Stay> stays = {{"mc.example", 30}};
    const auto added = history::append_played(1'797'519'320'000, 31, stays, false);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().error, std::errc::no_space_on_device);
    EXPECT_FALSE(added.error().part_left);
    EXPECT_EQ(testing::read_file(history::play_history_path()), text);

    std::filesystem::remove(drive.path() / "filler");
    ASSERT_TRUE(history::append_played(1'797'519'330'000, 32, {}, false));
    EXPECT_EQ(testing::read_file(history::play_history_path()),
              text + history::played_line(1'797'519'330'000, 32, {}, false) + "\n");
}

// A line a crash cut short (no line feed at its end) stays as it is, and the next starts a line of
// its own.
TEST_F(PlayHistoryTest, ALineCutShortByACrashDoesNotTakeTheNextWithIt) {
    testing::write_file(history::play_history_path(), history::played_line(1, 40, {}, false) + "\n{\"endedAt\":17975");
    ASSERT_TRUE(history::append_played(5000, 31, {}, false));
    EXPECT_EQ(file_lines().back(), history::played_line(5000, 31, {}, false));
    EXPECT_EQ(history::play_history()["games"], 2);
}

TEST_F(PlayHistoryTest, TotalsTheWeekAndTheServers) {
    const std::uint64_t now = 2'000'000'000'000;
    const std::string text = std::string() +
        R"({"endedAt":)" + std::to_string(now - history::week_ms) + R"(,"seconds":100,"servers":[{"address":"b.example","seconds":50},{"address":"a.example","seconds":40}]})" + "\n" +
        R"({"endedAt":)" + std::to_string(now - history::week_ms - 1) + R"(,"seconds":1000,"servers":[{"address":"A.example","seconds":90}],"crashed":true,"extra":1})" + "\r\n" +
        R"({"endedAt":)" + std::to_string(now + 5000) + R"(,"seconds":7})" + "\n" +
        R"({"endedAt":1,"servers":[]})" + "\n" +                                // no seconds
        R"({"endedAt":1,"seconds":-5})" + "\n" +                                // wrong type
        R"({"endedAt":1,"seconds":5,"servers":[{"address":"x"}]})" + "\n" +     // a stay without seconds
        R"({"endedAt":1,"seconds":5,"crashed":"no"})" + "\n" +
        R"({"endedAt":1,"seconds")" + "\n" +                                    // cut short
        "\n" +
        R"({"endedAt":)" + std::to_string(now - history::week_ms) + R"(,"seconds":1,"servers":[{"address":"a.example","seconds":10}]})";
    const json out = history::summarize_play_history(text, now);
    EXPECT_EQ(out.dump(),
              json::parse(R"({"totalSeconds":1108,"weekSeconds":108,"games":4,"servers":[)"
                          R"({"address":"A.example","seconds":90,"games":1,"lastPlayed":)" + std::to_string(now - history::week_ms - 1) + R"(},)"
                          R"({"address":"a.example","seconds":50,"games":2,"lastPlayed":)" + std::to_string(now - history::week_ms) + R"(},)"
                          R"({"address":"b.example","seconds":50,"games":1,"lastPlayed":)" + std::to_string(now - history::week_ms) + R"(}],)"
                          R"("lastServer":"a.example"})").dump());
    // The newest game with servers, its last stay, even when later games had none; the later line
    // wins among equal times.
    EXPECT_EQ(history::summarize_play_history(
                  R"({"endedAt":9,"seconds":1,"servers":[{"address":"x","seconds":1},{"address":"y","seconds":1}]})"
                  "\n"
                  R"({"endedAt":10,"seconds":1})",
                  100)["lastServer"],
              "y");
}

TEST_F(PlayHistoryTest, AMissingOrUnreadableFileIsAnEmptyHistory) {
    const std::string empty = R"({"totalSeconds":0,"weekSeconds":0,"games":0,"servers":[],"lastServer":null})";
    EXPECT_EQ(history::play_history().dump(), empty);
    testing::write_file(history::play_history_path(), "{\"endedAt\":1,\"seconds\":5}\n\xff\n");
    EXPECT_EQ(history::play_history().dump(), empty);  // not UTF-8: nothing of it counts
    testing::write_file(history::play_history_path(), "{\"endedAt\":1,\"seconds\":5}\n");
    EXPECT_EQ(history::play_history()["totalSeconds"], 5);
}

}  // namespace
}  // namespace zorv::launch
