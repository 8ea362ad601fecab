/*
 * GoogleTest cases that fix the exact text of game_file_report() and the masking done by
 * text::redact_secrets(). The GameFileReport fixture sets up a home folder, a game root inside it
 * and the environment variables holding user names, then builds a sample check report and repair
 * result for the cases to adjust. Cases compare whole lines or line positions, so a change in
 * wording, line order or list limits shows up here. The last case calls redact_secrets() directly
 * and needs no fixture.
 */
#include <gtest/gtest.h>

#include "game/repair/repair.hpp"
#include "testing/testing.hpp"
#include "text/redact.hpp"

namespace zorv::game::repair {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Every line gets a newline, the last one included, so the golden text has to end with one too. An
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// A player whose home is <folder>/home/alice, with the game inside it and a second disk mounted
// under the user's name.
class GameFileReport : public ::testing::Test {
protected:
    CheckReport sample_report() const {
        CheckReport report;
        report.platform = "linux-x64";
        report.channel = "stable-runtime";
        report.version = "1.8.9-zorv.42";
        report.source = "files.zorvclient.net";
        report.manifest_sha256 = std::string(64, 'a');
        // The receipt has no channel, which the report prints as channel=none.
        report.receipt = {ReceiptStatus::Present, "1.8.9-zorv.41", std::nullopt};
        // The counts agree with the issues below: 1276 ok + 2 missing + 1 mismatched + 1
        // uncheckable = 1280, with the redirected file as the uncheckable one.
        report.total = 1280;
        report.ok = 1276;
        report.missing = 2;
        report.mismatched = 1;
        report.uncheckable = 1;
        report.issues = {{"libraries/a.jar", FileState::Missing, 10},
                         {"libraries/b.jar", FileState::ContentMismatch, 10},
                         {"natives/alice.so", FileState::Missing, 10},
                         {"java/bin/java", FileState::Redirected, 10}};
        // The two missing files and the mismatched one at 10 bytes each make 30; the redirected
        // file is left out.
        report.download_files = 3;
        report.download_bytes = 30;
        return report;
    }

    RepairResult sample_result() const {
        RepairResult result;
        result.outcome = RepairOutcome::Partial;
        result.failure = FailureCode::Network;
        // Each text after the first carries something to mask: the game root, the home folder plus
        // the user name on another disk, and finally a bearer value, a token and the name set in
        // USERNAME.
        result.failures = {
            {"libraries/a.jar", FailureCode::Network, "Download failed: HTTP 404 libraries/a.jar"},
            {"libraries/b.jar", FailureCode::FileInUse, "could not replace " + root.string() + "/libraries/b.jar: busy"},
            {"", FailureCode::Unknown, "cannot read " + home.string() + "/Downloads/x and /run/media/alice/disk"},
            {"", FailureCode::BetaDenied, "Authorization: Bearer abc.DEF-123 accessToken=s3cret; at C:\\Users\\Administrator\\x y"},
        };
        result.repaired = 1;
        result.skipped = 0;
        result.not_attempted = 1;
        result.latest = sample_report();
        // Position 1 is libraries/b.jar, so this depends on the issue order in sample_report().
        // Dropping it makes the latest report differ from the stored one, which lets the golden
        // text show which of the two was printed.
        result.latest->issues.erase(result.latest->issues.begin() + 1);
        result.latest->mismatched = 0;
        return result;
    }

    // Members are initialised in declaration order: home is built from folder, root from home, and
    // HOME is set from home, so these must keep their order.
    testing::TempDir folder;
    const fs::path home = folder / "home" / "alice";
    const fs::path root = home / ".zorvclient-qel";
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv userprofile{"USERPROFILE", std::nullopt};
    ScopedEnv user{"USER", "alice"};
    ScopedEnv logname{"LOGNAME", "alice"};
    ScopedEnv username{"USERNAME", "Administrator"};
};

TEST_F(GameFileReport, MatchesTheGoldenFileWithEveryNameMasked) {
    const auto lines = game_file_report(root, sample_report(), CheckFailure{FailureCode::ManifestUnavailable,
                                                                            "Game manifest failed: HTTP 503"},
                                        sample_result());
    const std::string expected = testing::read_file(testing::source_dir() / "tests/game/golden/game-file-report.txt");
    // Stops the case when the golden text is empty, before anything is compared with it.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(joined(lines), expected);
    // Checked apart from the golden text, so a golden file updated with an unmasked name in it
    // would still fail here.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(folder.path().string()), std::string::npos) << line;
        EXPECT_EQ(line.find("alice"), std::string::npos) << line;
    }
}

TEST_F(GameFileReport, ShowsOnlyWhatIsStored) {
    // With nothing stored the report is just these two lines. The launcher version and platform
    // are written out here and again in ANameLikeTheReportsOwnWordsMasksOnlyWhatItShows, so both
    // need to change together.
    const std::vector<std::string> header = {"Zorv Launcher game file report", "launcher=2.0.9 platform=linux-x64"};
    EXPECT_EQ(game_file_report(root, std::nullopt, std::nullopt, std::nullopt), header);

    const auto failed = game_file_report(root, std::nullopt, CheckFailure{FailureCode::BetaDenied, "no"}, std::nullopt);
    EXPECT_EQ(failed, (std::vector<std::string>{header[0], header[1], "check failed: BetaDenied (no)"}));

    RepairResult refused;
    refused.outcome = RepairOutcome::PlanChanged;
    refused.plan_change = PlanChange::Manifest;
    const auto changed = game_file_report(root, sample_report(), std::nullopt, refused);
    // Two header lines, four summary lines (manifest, receipt, files, estimated download), four
    // issues and one repair line.
    ASSERT_EQ(changed.size(), 2u + 4 + 4 + 1);
    EXPECT_EQ(changed[2].substr(0, 28), "manifest: version=1.8.9-zorv") << "the stored report, with no latest";
    EXPECT_EQ(changed.back(),
              "repair: outcome=PlanChanged change=manifest failure=none repaired=0 skipped=0 notAttempted=0 "
              "receiptWritten=false receiptDeferred=false");
}

TEST_F(GameFileReport, ListsAtMostTwoHundredIssuesAndFailures) {
    CheckReport report = sample_report();
    RepairResult result;
    for (int i = 0; i < 250; ++i) {
        report.issues.push_back({"assets/" + std::to_string(i), FileState::Missing, 1});
        result.failures.push_back({"", FailureCode::Network, std::to_string(i)});
    }
    // The four sample issues come first, so 254 entries are cut to 250 and the issue at index 199
    // is assets/195.
    report.issues.resize(250);
    result.latest = report;
    const auto lines = game_file_report(root, std::nullopt, std::nullopt, result);
    // Header, summary, 200 issues, the "more files" line, the repair line, then 200 failures.
    // ASSERT stops the case on a wrong size, before the fixed indexes below could run past the
    // end.
    ASSERT_EQ(lines.size(), 2u + 4 + 200 + 1 + 1 + 200);
    EXPECT_EQ(lines[2 + 4 + 199], "Missing assets/195");
    EXPECT_EQ(lines[2 + 4 + 200], "... and 50 more files");
    // The failure list is cut at 200 without a "more" line of its own. The dash stands for the
    // empty path.
    EXPECT_EQ(lines.back(), "Network - (199)");

    // Exactly at the limit nothing is left out, so no "..." line may appear, even though the
    // result still holds 250 failures.
    report.issues.resize(200);
    result.latest = report;
    const auto exactly = game_file_report(root, std::nullopt, std::nullopt, result);
    EXPECT_EQ(std::count_if(exactly.begin(), exactly.end(), [](const std::string& line) { return line.starts_with("..."); }),
              0);
}

TEST_F(GameFileReport, ShortNamesAreLeftAlone) {
    // A home of three characters ("/ab") stays and one of four ("/abc") is masked. In the last row
    // the user is called "game", yet the inserted <game> must not be masked a second time.
    const struct {
        const char* name;
        const char* home;
        const char* user;
        const char* detail;
        const char* expected;
    } rows[] = {
        {"home is the root folder", "/", "alice", "/etc/x /games/zorv/y", "/etc/x <game>/y"},
        {"a short home", "/ab", "alice", "/ab/x", "/ab/x"},
        {"a home of four characters", "/abc", "alice", "/abc/x", "<home>/x"},
        {"a two-letter user", "/home/al", "al", "/media/al/x", "/media/al/x"},
        {"a user named like a placeholder", "/home/game", "game", "/media/game/x /games/zorv/y",
         "/media/<user>/x <game>/y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv home_row("HOME", row.home);
        ScopedEnv user_row("USER", row.user);
        // Replaces the fixture's "alice" and "Administrator", leaving the row's own user as the
        // name under test.
        ScopedEnv logname_row("LOGNAME", std::nullopt);
        ScopedEnv username_row("USERNAME", std::nullopt);
        RepairResult result;
        result.failures = {{"", FailureCode::Unknown, row.detail}};
        EXPECT_EQ(game_file_report("/games/zorv", std::nullopt, std::nullopt, result).back(),
                  std::string("Unknown - (") + row.expected + ")");
    }
}

// A user named like one of the report's own words: what the report shows is masked, its own
// words stay.
TEST_F(GameFileReport, ANameLikeTheReportsOwnWordsMasksOnlyWhatItShows) {
    // Each name also occurs in the fixed wording checked below, such as "files:" or channel=none,
    // so replacing the name across finished lines would break those checks. Only the issue path,
    // for example game/options.txt, turns into <user>/options.txt.
    for (const std::string name : {"game", "files", "none", "Missing", "report"}) {
        SCOPED_TRACE(name);
        ScopedEnv user_row("USER", name);
        ScopedEnv logname_row("LOGNAME", std::nullopt);
        ScopedEnv username_row("USERNAME", std::nullopt);
        CheckReport report = sample_report();
        report.issues = {{name + "/options.txt", FileState::Missing, 10}};
        const auto lines = game_file_report(root, report, std::nullopt, std::nullopt);
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], "Zorv Launcher game file report");
        EXPECT_EQ(lines[1], "launcher=2.0.9 platform=linux-x64");
        EXPECT_TRUE(lines[2].starts_with("manifest: version=1.8.9-zorv.42 channel=stable-runtime platform=linux-x64 source="))
            << lines[2];
        EXPECT_EQ(lines[3], "receipt: present version=1.8.9-zorv.41 channel=none");
        EXPECT_EQ(lines[4], "files: total=1280 ok=1276 missing=2 mismatch=1 uncheckable=1");
        EXPECT_EQ(lines[5], "estimated download: files=3 bytes=30 fullPackage=false");
        EXPECT_EQ(lines[6], "Missing <user>/options.txt");
    }
}

// A manifest path or a failure text may carry a token under a snake_case or kebab-case key.
TEST_F(GameFileReport, MasksTokensUnderEveryKeySpelling) {
    RepairResult result = sample_result();
    result.latest->issues = {{"libraries/access_token=s3cr3t-a/x.jar", FileState::Missing, 10}};
    result.failures = {{"", FailureCode::Network, "GET /f?refresh-token=s3cr3t-b failed"}};
    const std::string text = joined(game_file_report(root, sample_report(), std::nullopt, result));
    // Both values begin with s3cr3t, so one search covers the snake_case and the kebab-case key.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_NE(text.find("libraries/access_token=***"), std::string::npos) << text;
    EXPECT_NE(text.find("refresh-token=*** failed"), std::string::npos) << text;
}

TEST(RedactSecrets, MasksTokenValuesAndKeepsTheRest) {
    // The rows fix where a value ends: at a space, comma, semicolon or closing brace, while a
    // quoted value goes as a whole with its quotes and inner spaces. Spacing around the separator
    // is kept, and a key that is only the tail of a longer word, as in mytoken, is not masked.
    const std::pair<const char*, const char*> rows[] = {
        {"accessToken=abc123 next", "accessToken=*** next"},
        {"refreshToken : 'x.y', other", "refreshToken : ***, other"},
        {"{token=value}", "{token=***}"},
        {"session= s1;rest", "session= ***;rest"},
        {"--accessToken \"a b c\" --version 1.8.9", "--accessToken *** --version 1.8.9"},
        {"--clientToken abc --x", "--clientToken *** --x"},
        {"Authorization: bearer eyJ.a-b_c~d+e/f= tail", "Authorization: bearer *** tail"},
        {"mytoken=abc", "mytoken=abc"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text::redact_secrets(text), expected);
    }
}

}  // namespace
}  // namespace zorv::game::repair
