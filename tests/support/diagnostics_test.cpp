/*
 * Plants settings, accounts, logs and crash reports in a temporary home folder, exports them as a
 * zip and checks which entries come out, in what order, how far they are cut and what is masked.
 * Fixture tests go through write_diagnostics_zip or export_diagnostics_zip and mostly read the
 * result back with unzip. The other tests feed tables of inputs to the separate steps: reading
 * logs, scanning folders, masking, page facts and timestamps. Environment variables belong to the
 * whole process, so each override has to stay in scope while the code under test runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/core.hpp"
#include "support/diagnostics.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::support {
namespace {

using namespace std::chrono_literals;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// One archive entry as libzip reports it. The meaning of attributes depends on system, so the two
// are read and checked together.
struct Unzipped {
    std::string name;
    std::string text;
    zip_uint16_t method = 0;
    zip_uint32_t attributes = 0;
    zip_uint8_t system = 0;
    time_t mtime = 0;
};

// Reads the whole archive into memory. On a file that does not open it records a test failure and
// returns an empty list; EXPECT is used because the ASSERT macros cannot return from a function
// that gives back a value.
std::vector<Unzipped> unzip(const std::filesystem::path& path) {
    int error = 0;
    // ZIP_CHECKCONS asks libzip for extra consistency checks, so a malformed archive is refused
    // here and not half read.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "zip error " << error;
    if (archive == nullptr) return {};
    std::vector<Unzipped> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The text is sized to the uncompressed length up front because zip_fread writes straight
        // into it. The name is copied, since libzip's pointer is not valid after zip_close.
        Unzipped entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
        zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &entry.system, &entry.attributes);
        entry.mtime = stat.mtime;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // zip_fread returns the number of bytes read, or -1 on an error, so one comparison catches
        // both a short read and damaged data.
        EXPECT_EQ(zip_fread(file, entry.text.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_close(archive);
    return entries;
}

// Converts through from_sys because the file clock may count from another epoch than the system
// clock. Tests about newest files set times explicitly, as files written in quick succession could
// share one.
void set_mtime(const std::filesystem::path& path, std::chrono::seconds since_epoch) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(
                                               std::chrono::sys_time<std::chrono::seconds>(since_epoch)));
}

// Counts overlapping matches too, since the search resumes one byte after each hit: "aa" is found
// twice in "aaa".
std::string count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return std::to_string(count);
}

accounts::Account account(std::string name, std::string refresh_token, std::string access_token,
                          accounts::AccountKind kind = accounts::AccountKind::microsoft) {
    accounts::Account made;
    made.name = std::move(name);
    made.refresh_token = std::move(refresh_token);
    made.access_token = std::move(access_token);
    made.kind = kind;
    return made;
}

// Gives the summary fixed inputs in place of the machine's. The returned sources hold paths into
// folder, so the folder has to outlive them, and a test can delete a file later to see how the
// summary copes without it.
SummarySources fixed_sources(const std::filesystem::path& folder, std::map<std::string, std::string> env) {
    write_file(folder / "os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    write_file(folder / "osrelease", "6.1.0-30-amd64\n");
    // 16252928 / 1024 / 1024 = 15.5, the figure the summary test expects.
    write_file(folder / "meminfo", "MemTotal:       16252928 kB\n");  // 15.5 GiB
    SummarySources sources;
    sources.os_release = folder / "os-release";
    sources.kernel_release = folder / "osrelease";
    sources.meminfo = folder / "meminfo";
    // The closure owns the map, so lookups still work after this function returns. A name absent
    // from the map reads as unset, which keeps the real environment out of the summary.
    sources.env = [env = std::move(env)](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    sources.web_engine = [] { return std::string("2.50.1"); };
    sources.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1741338300)); };  // 2025-03-07 09:05
    return sources;
}

// A home folder holding the data and game roots, as a player's machine has them.
class Diagnostics : public ::testing::Test {
protected:
    // Members are built in the order declared: the paths need temp_, the overrides need the paths,
    // and core_ comes last so that it is created with the overrides in place. Destruction runs
    // backwards, so core_ goes before the environment is restored and the folder goes after both.
    TempDir temp_;
    // The folder has the same name as USER below, so "Alex" counts as a user name by two routes.
    std::filesystem::path home_ = temp_ / "Alex";
    std::filesystem::path data_ = home_ / ".local/share/zorv";
    std::filesystem::path game_ = home_ / ".zorv";
    ScopedEnv data_env_{"ZORV_DATA_ROOT", data_.string()};
    ScopedEnv game_env_{"ZORV_GAME_ROOT", game_.string()};
    ScopedEnv home_env_{"HOME", home_.string()};
    ScopedEnv profile_env_{"USERPROFILE", std::nullopt};
    // The machine's own login must not decide what the entries read.
    ScopedEnv user_env_{"USER", "Alex"};
    ScopedEnv logname_env_{"LOGNAME", std::nullopt};
    ScopedEnv username_env_{"USERNAME", std::nullopt};
    Core core_{{}, {}};

    // Spells the home folder in capitals, to show that an ASCII home path is masked in any case.
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    std::string upper_home() const {
        std::string text = home_.string();
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
};

TEST_F(Diagnostics, ArchiveHoldsTheEntriesInOrderBoundedAndMasked) {
    {
        // The inner blocks release what lock() returned before the export starts, because the
        // export has to read the same accounts and settings.
        auto store = core_.accounts.lock();
        // The refresh token has 12 bytes and must be masked. The access token has 7, one too few,
        // and is expected to stay readable in the log.
        store->accounts.push_back(account("Steve", "R3fr3shT0k3n", "ac7char"));
        store->current_name = "Steve";
    }
    {
        auto config = core_.config.lock();
        // "password" and "SecretKey" inside an option's name make its value a secret, whatever the
        // case; "plain" does not.
        config->jvmArgs = "-Xmx2G -Ddb.password=hunter22 -Dapi.SecretKey=s3 -Dplain=kept";
    }
    // A negative exit code, nulls and empty lists check how absent or odd values print, while the
    // note puts the user name inside a JSON string.
    core_.launch.lock()->last_session = nlohmann::ordered_json{
        {"endedAt", 1}, {"seconds", 42}, {"code", -1}, {"server", nullptr}, {"servers", nlohmann::ordered_json::array()},
        {"shots", nlohmann::ordered_json::array()},
        {"crash", {{"cause", "outOfMemory"}, {"detail", nullptr}, {"report", nullptr}}},
        {"note", "played as Alex"}};

    // A 5 MiB launch log whose tail names the tokens and the home folder in capitals.
    const std::string tail_text = "\nrefresh R3fr3shT0k3n short ac7char at " + upper_home() + "/.local\n";
    // The padding is shortened by the tail's length, so the file has exactly 5242880 bytes, the
    // total that the marker must name. The planted tokens lie at the very end, inside the part
    // that is kept.
    std::string big(5 * 1024 * 1024 - tail_text.size(), 'x');
    write_file(data_ / "logs/launch.log", big + tail_text);
    set_mtime(data_ / "logs/launch.log", 2000s);
    // Ten logs dated 1000 to 1009 s. Together with launch.log at 2000 s and game-files.txt at 1500
    // s, twelve files compete for the archive, and the eight newest win: those two and old-9 down
    // to old-4.
    for (int i = 0; i < 10; ++i) {
        write_file(data_ / "logs" / ("old-" + std::to_string(i) + ".txt"), "log " + std::to_string(i));
        set_mtime(data_ / "logs" / ("old-" + std::to_string(i) + ".txt"), std::chrono::seconds(1000 + i));
    }
    write_file(data_ / "logs/notes.md", "not a log");
    // Newest of all, so its absence from the archive is due to its extension and not to its age.
    set_mtime(data_ / "logs/notes.md", 3000s);
    // The fixed entry of this name is written later in the archive but keeps the plain name, so
    // the log is the one that becomes "game-files (2).txt".
    write_file(data_ / "logs/game-files.txt", "a log that shares a fixed entry's name");
    set_mtime(data_ / "logs/game-files.txt", 1500s);
    write_file(game_ / "game/logs/latest.log", "[main] accessToken: abcdefghijkl started\n");
    // 600 * 1024 = 614400 bytes, above the 524288 that a crash report may keep. A crash report
    // keeps its start, where the launch log keeps its end.
    write_file(game_ / "game/crash-reports/crash-x.txt", std::string(600 * 1024, 'c'));
    // User names match in their exact case and as whole words, so "Alex" is masked while "alex"
    // and "alexander" stay.
    write_file(game_ / "game/logs/debug.log", "user.name=Alex USER=alex alexander stays\n");
    // Two files of one name from different folders: the root copy comes first and keeps the name,
    // the game copy gets " (2)".
    write_file(game_ / "hs_err_pid7.log", "root copy");
    write_file(game_ / "game/hs_err_pid7.log", "game copy");

    const std::filesystem::path target = temp_ / "out/diagnostics";  // no extension
    std::filesystem::create_directories(target.parent_path());
    // An empty optional means success; on failure it holds the message.
    ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json{{"cores", 8}}, target), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "out/diagnostics.zip.part"));

    const auto entries = unzip(target);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    // Comparing whole vectors pins the order as well as the contents, so a new entry or a changed
    // limit shows up here.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "summary.txt", "launcher/Config.json", "launcher/launch.log", "launcher/game-files (2).txt",
                         "launcher/old-9.txt", "launcher/old-8.txt", "launcher/old-7.txt", "launcher/old-6.txt",
                         "launcher/old-5.txt", "launcher/old-4.txt", "launcher/last-game.json", "launcher/game-files.txt",
                         "game/latest.log", "game/debug.log", "game/crash-reports/crash-x.txt", "game/hs_err_pid7.log",
                         "game/hs_err_pid7 (2).log"}));
    std::map<std::string, std::string> text;
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);
        EXPECT_EQ(entry.system, ZIP_OPSYS_UNIX);
        // On Unix the upper 16 bits hold the file mode: 0100644 is a regular file that its owner
        // may write and everyone may read.
        EXPECT_EQ(entry.attributes >> 16, 0100644u);
        text[entry.name] = entry.text;
    }

    const std::string& log = text["launcher/launch.log"];
    EXPECT_TRUE(log.starts_with("[only the last 2097152 of 5242880 bytes]\n")) << log.substr(0, 60);
    // The final line break is dropped from each entry. The 7-byte token is still there, and the
    // home folder in capitals has become the placeholder.
    EXPECT_TRUE(log.ends_with("refresh *** short ac7char at %USERPROFILE%/.local")) << log.substr(log.size() - 80);
    const std::string& crash = text["game/crash-reports/crash-x.txt"];
    EXPECT_TRUE(crash.ends_with("c\n[only the first 524288 of 614400 bytes]"));
    // The limit applies to the log's own bytes, and the marker is added on top of them.
    EXPECT_EQ(crash.size(), 524288 + std::string_view("\n[only the first 524288 of 614400 bytes]").size());
    EXPECT_EQ(text["game/hs_err_pid7.log"], "root copy");
    EXPECT_EQ(text["game/hs_err_pid7 (2).log"], "game copy");
    EXPECT_EQ(text["launcher/game-files (2).txt"], "a log that shares a fixed entry's name");
    EXPECT_TRUE(text["launcher/game-files.txt"].starts_with("Zorv Launcher game file report"));
    EXPECT_EQ(text["game/latest.log"], "[main] accessToken: *** started");
    EXPECT_EQ(text["game/debug.log"], "user.name=%USERNAME% USER=alex alexander stays");
    EXPECT_NE(text["launcher/last-game.json"].find(R"("note": "played as %USERNAME%")"), std::string::npos);

    // Nothing of the planted secrets or the home folder survives anywhere.
    for (const auto& [name, body] : text) {
        SCOPED_TRACE(name);
        // "=s3" is searched with its equals sign, since "s3" alone could turn up in unrelated
        // text. The search minds case, so the lower-case "alex" that debug.log rightly keeps does
        // not count.
        for (const std::string& secret : {std::string("R3fr3shT0k3n"), std::string("hunter22"), std::string("=s3"),
                                           std::string("abcdefghijkl"), home_.string(), std::string("Alex")})
            EXPECT_EQ(count_of(body, secret), "0") << secret;
    }
    EXPECT_NE(text["launcher/Config.json"].find(R"("jvmArgs": "-Xmx2G -Ddb.password=*** -Dapi.SecretKey=*** -Dplain=kept")"),
              std::string::npos)
        << text["launcher/Config.json"];
    const std::string& summary = text["summary.txt"];
    EXPECT_NE(summary.find("Extra Java options: -Xmx2G -Ddb.password=*** -Dapi.SecretKey=*** -Dplain=kept"), std::string::npos);
    EXPECT_NE(summary.find("Game folder: %USERPROFILE%/.zorv"), std::string::npos) << summary;
    // A value that is present prints as Some(...), with text in quotes. An absent one prints as
    // None, as the next test shows.
    EXPECT_TRUE(summary.ends_with("Page:\n  cores: 8\nLast game: 42 s, exit code Some(-1), crash Some(\"outOfMemory\")"))
        << summary;
    // Masking leaves the two-space indentation of the JSON as it was.
    EXPECT_NE(text["launcher/last-game.json"].find("\n  \"seconds\": 42,"), std::string::npos);
}

// Each name as the login gives it, in each kind of place the archive shows one: masked where it
// stands as a word in what the machine, the settings, the logs and the page report, when it is
// longer than 2 characters; never in the archive's own words or in a JSON key.
TEST_F(Diagnostics, UserNamesAreMaskedInWhatIsReportedNeverInTheArchivesOwnWords) {
    // "a" and "pi" are too short to be masked. "root" and "game" are ordinary words, and "game"
    // also occurs in the summary's fixed lines, which must stay. The last name holds a quote and a
    // backslash, so JSON writes it differently from plain text.
    const struct {
        std::string name;
        bool masked;
    } rows[] = {{"a", false},     {"pi", false},      {"root", true},  {"game", true},
                {"steve", true},  {"jürgen", true},   {"j.doe", true}, {R"(q"x\y)", true}};
    {
        auto config = core_.config.lock();
        config->windowWidth = 1280;
        config->windowHeight = 720;
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The name comes from USERNAME alone. USER is cleared, which hides the fixture's "Alex",
        // and both overrides end with each pass of the loop.
        const ScopedEnv username("USERNAME", row.name);
        const ScopedEnv user("USER", std::nullopt);
        const std::string shown = row.masked ? "%USERNAME%" : row.name;
        core_.config.lock()->jvmArgs = "-Dplayer=" + row.name;
        // The name stands both as a key and inside values, so the check below can tell that the
        // value is masked and the key is not.
        core_.launch.lock()->last_session = nlohmann::ordered_json{
            {"seconds", 1}, {row.name, "as " + row.name}, {"crash", {{"cause", "killed by " + row.name}}}};
        write_file(data_ / "logs/launch.log", "INFO " + row.name + " joined; a cat sat on a mat as " + row.name + "\n");
        // Each pass writes to the same path, so from the second one on the export also has to
        // replace an existing archive.
        const std::filesystem::path target = temp_ / "names.zip";
        ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json{{"player", row.name}}, target), std::nullopt);
        std::map<std::string, std::string> text;
        for (const auto& entry : unzip(target)) text[entry.name] = entry.text;

        const std::string& summary = text["summary.txt"];
        // Each expected piece joins the summary's own words to a reported value. The crash cause
        // prints as a JSON string, so the expected text goes through dump() as well.
        for (const std::string& words : std::vector<std::string>{"Zorv Launcher 2.0.9 (linux-x64)\n", ", recommended for the game ",
                                        "\nInstalled game: nothing installed yet\n", "\nGame window: 1280x720\n",
                                        "\nExtra Java options: -Dplayer=" + shown + "\nPage:\n  player: " + shown + "\n",
                                        "\nLast game: 1 s, exit code None, crash Some(" +
                                            nlohmann::json("killed by " + shown).dump() + ")"})
            EXPECT_NE(summary.find(words), std::string::npos) << words << "\n" << summary;
        EXPECT_EQ(text["launcher/launch.log"], "INFO " + shown + " joined; a cat sat on a mat as " + shown);
        EXPECT_TRUE(text["launcher/game-files.txt"].starts_with("Zorv Launcher game file report\nlauncher=2.0.9 "))
            << text["launcher/game-files.txt"];
        // In JSON the name is found as it is written there, escaped; keys stay.
        const auto settings = nlohmann::json::parse(text["launcher/Config.json"], nullptr, false);
        // With exceptions off, broken JSON parses to a discarded value, which is no object. That
        // catches a replacement that cuts an escape in half, the risk with the name q"x\y.
        ASSERT_TRUE(settings.is_object()) << text["launcher/Config.json"];
        EXPECT_EQ(settings["jvmArgs"], "-Dplayer=" + shown);
        const auto last = nlohmann::json::parse(text["launcher/last-game.json"], nullptr, false);
        ASSERT_TRUE(last.is_object()) << text["launcher/last-game.json"];
        // If the key had been masked, the lookup would fall back to "no such key" and the
        // comparison would fail.
        EXPECT_EQ(last.value(row.name, "no such key"), "as " + shown) << last.dump();
    }
}

// Names of any script, beside the quotes, dashes, stops and spaces of any script, in a log and
// in the summary.
TEST_F(Diagnostics, NamesBesideThePunctuationOfAnyScriptAreMasked) {
    // A home folder with a Greek name. Its last part counts as a user name too, next to the three
    // set below. The logs are still found, because the data root has its own variable.
    const std::filesystem::path home = temp_ / "\u03A9\u03BC\u03AD\u03B3\u03B1";
    const ScopedEnv home_env("HOME", home.string());
    const ScopedEnv user("USER", "Zo\u00EB");
    const ScopedEnv logname("LOGNAME", "j\u00FCrgen");
    const ScopedEnv username("USERNAME", "\u540D\u524D\u3060");
    // The first two lines put each name beside punctuation, where it must be masked, and end with
    // the home path. The third line adds one more letter to three of the names, which makes them
    // other words that must stay.
    write_file(data_ / "logs/launch.log",
               "\u00ABZo\u00EB\u00BB \u201Ej\u00FCrgen\u201C \u300C\u540D\u524D\u3060\u300D \u540D\u524D\u3060\u3002\n"
               "j\u00FCrgen\u2014Zo\u00EB Zo\u00EB\u00A0joined Zo\u00EB\u2026 (Zo\u00EB) 'Zo\u00EB' at " +
                   home.string() + "/x\n"
               "Zo\u00EBs \u540D\u524D\u3060\u306D \u03A9\u03BC\u03AD\u03B3\u03B1\u03C2\n");
    const std::filesystem::path target = temp_ / "scripts.zip";
    ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json{{"player", "\u00ABZo\u00EB\u00BB"}}, target), std::nullopt);
    std::map<std::string, std::string> text;
    for (const auto& entry : unzip(target)) text[entry.name] = entry.text;

    EXPECT_EQ(text["launcher/launch.log"],
              "\u00AB%USERNAME%\u00BB \u201E%USERNAME%\u201C \u300C%USERNAME%\u300D %USERNAME%\u3002\n"
              "%USERNAME%\u2014%USERNAME% %USERNAME%\u00A0joined %USERNAME%\u2026 (%USERNAME%) '%USERNAME%' at "
              "%USERPROFILE%/x\n"
              "Zo\u00EBs \u540D\u524D\u3060\u306D \u03A9\u03BC\u03AD\u03B3\u03B1\u03C2");
    // Page facts take the same route as logs: the name inside the quotation marks is masked and
    // the marks remain.
    EXPECT_NE(text["summary.txt"].find("\n  player: \u00AB%USERNAME%\u00BB"), std::string::npos) << text["summary.txt"];
}

// The marker of a cut log is the archive's own words: whatever the user is called, it reads as
// written, while the log's text around it is masked. The names are words of the archive's fixed
// texts: the markers, their numbers here, and the summary's and the game file report's words.
TEST_F(Diagnostics, CutMarkersStayAsWrittenWhateverTheUserIsCalled) {
    // One line made of the markers' words and numbers, so that each name below which occurs in it
    // has something to mask right beside a marker.
    const std::string words = "only the last first bytes of 2097152 5242880 524288 614400";
    // The last 2 MiB of the launch log start with the words; the first 512 KiB of the crash
    // report end with them and a carriage return, which goes with the marker's line break.
    const std::string tail = words + "\n" + std::string(2097152 - 2 * words.size() - 3, 'y') + "\n" + words + "\n";
    write_file(data_ / "logs/launch.log", std::string(5242880 - tail.size(), 'x') + tail);
    // Built the same way to 524288 bytes, with the carriage return as the third break, so the kept
    // part ends right after the last word.
    const std::string head = words + "\n" + std::string(524288 - 2 * words.size() - 3, 'c') + "\n" + words + "\r";
    write_file(game_ / "game/crash-reports/crash-1.txt", head + std::string(614400 - head.size(), 'c'));
    // Each row supplies USER, LOGNAME and USERNAME. The last row uses words from the summary and
    // the game file report, not from the markers.
    const std::vector<std::array<std::string, 3>> rows = {{"only", "the", "last"},
                                                          {"first", "bytes", "614400"},
                                                          {"2097152", "5242880", "524288"},
                                                          {"Launcher", "report", "installed"}};
    for (const auto& names : rows) {
        SCOPED_TRACE(names[0] + " " + names[1] + " " + names[2]);
        const ScopedEnv user("USER", names[0]);
        const ScopedEnv logname("LOGNAME", names[1]);
        const ScopedEnv username("USERNAME", names[2]);
        std::string shown;
        // Builds the expected line word by word. For the first row it starts "%USERNAME%
        // %USERNAME% %USERNAME% first bytes of". After the last word find gives npos, which min
        // turns into the text's length, and at then passes the end and stops the loop.
        for (std::size_t at = 0; at < words.size();) {
            const std::size_t end = std::min(words.find(' ', at), words.size());
            const std::string word = words.substr(at, end - at);
            shown += (at == 0 ? "" : " ") + (std::ranges::find(names, word) != names.end() ? "%USERNAME%" : word);
            at = end + 1;
        }
        const std::filesystem::path target = temp_ / "markers.zip";
        ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json::object(), target), std::nullopt);
        std::map<std::string, std::string> text;
        for (const auto& entry : unzip(target)) text[entry.name] = entry.text;

        const std::string& log = text["launcher/launch.log"];
        // The marker keeps a word such as "only" although the line straight after it has the same
        // word masked.
        EXPECT_TRUE(log.starts_with("[only the last 2097152 of 5242880 bytes]\n" + shown + "\nyyy")) << log.substr(0, 120);
        EXPECT_TRUE(log.ends_with("yyy\n" + shown)) << log.substr(log.size() - 120);
        const std::string& crash = text["game/crash-reports/crash-1.txt"];
        EXPECT_TRUE(crash.starts_with(shown + "\nccc")) << crash.substr(0, 120);
        EXPECT_TRUE(crash.ends_with("ccc\n" + shown + "\n[only the first 524288 of 614400 bytes]"))
            << crash.substr(crash.size() - 120);
        // With the names "Launcher", "report" and "installed" the fixed headings still read as
        // written.
        EXPECT_TRUE(text["summary.txt"].starts_with("Zorv Launcher 2.0.9 (linux-x64)\n")) << text["summary.txt"];
        EXPECT_NE(text["summary.txt"].find("\nInstalled game: nothing installed yet\n"), std::string::npos);
        EXPECT_TRUE(text["launcher/game-files.txt"].starts_with("Zorv Launcher game file report\nlauncher=2.0.9 "));
    }
}

TEST_F(Diagnostics, AnEmptyMachineGivesTheFixedEntriesOnly) {
    const std::filesystem::path target = temp_ / "empty.zip";
    ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json::object(), target), std::nullopt);
    std::vector<std::string> names;
    for (const auto& entry : unzip(target)) names.push_back(entry.name);
    // Without a finished game there is no last-game.json, and without logs there are no log
    // entries. The other three are written regardless.
    EXPECT_EQ(names, (std::vector<std::string>{"summary.txt", "launcher/Config.json", "launcher/game-files.txt"}));
}

TEST_F(Diagnostics, AFailedWriteLeavesNoTemporaryFile) {
    const std::filesystem::path folder = temp_ / "locked";
    std::filesystem::create_directories(folder);
    // A bystander in the same folder: the failed export below must leave it as it is.
    write_file(folder / "diag.zip", "an older archive");
    // A target whose folder does not exist: the temporary file cannot be made.
    const auto missing = write_diagnostics_zip(core_, nullptr, temp_ / "nowhere/diag.zip");
    ASSERT_TRUE(missing.has_value());
    // The caller gets the system's own message for a missing folder.
    EXPECT_EQ(*missing, std::make_error_code(std::errc::no_such_file_or_directory).message());
    // A target that is a folder: the archive is written, the rename and the copy both fail.
    std::filesystem::create_directories(folder / "taken.zip");
    // The file inside keeps the folder from being empty, so it can be neither replaced by a rename
    // nor cleared by a plain remove.
    write_file(folder / "taken.zip/inside", "x");
    EXPECT_TRUE(write_diagnostics_zip(core_, nullptr, folder / "taken.zip").has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "taken.zip.part"));
    EXPECT_EQ(read_file(folder / "diag.zip"), "an older archive");
}

// The export's scratch file beside the target takes no name that is there already: a file of the
// player's of that name stays as it is, and so does the file a link of that name leads to.
TEST_F(Diagnostics, TheScratchFileTakesNoPlayersFileAndFollowsNoLink) {
    const std::filesystem::path folder = temp_ / "exports";
    std::filesystem::create_directories(folder);
    write_file(folder / "a.zip.part", "the player's own file");
    write_file(folder / "kept.txt", "what the link leads to");
    // A relative link target is resolved from the link's own folder, so this leads to kept.txt
    // beside it.
    std::filesystem::create_symlink("kept.txt", folder / "b.zip.part");

    // For both targets the name with ".part" added is taken, once by a file and once by a link, so
    // the export has to pick another scratch name and still succeed.
    ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json::object(), folder / "a.zip"), std::nullopt);
    ASSERT_EQ(write_diagnostics_zip(core_, nlohmann::json::object(), folder / "b.zip"), std::nullopt);

    EXPECT_EQ(read_file(folder / "a.zip.part"), "the player's own file");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "b.zip.part"));
    EXPECT_EQ(read_file(folder / "kept.txt"), "what the link leads to");
    EXPECT_FALSE(unzip(folder / "a.zip").empty());
    EXPECT_FALSE(unzip(folder / "b.zip").empty());
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    // The full listing also catches a leftover scratch file, whatever name it was given.
    EXPECT_EQ(names, (std::set<std::string>{"a.zip", "a.zip.part", "b.zip", "b.zip.part", "kept.txt"}));

    // A failed export takes its own scratch file away, and only it.
    std::filesystem::create_directories(folder / "c.zip/inside");
    write_file(folder / "c.zip.part", "another of the player's");
    EXPECT_TRUE(write_diagnostics_zip(core_, nlohmann::json::object(), folder / "c.zip").has_value());
    EXPECT_EQ(read_file(folder / "c.zip.part"), "another of the player's");
    names.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    // The iterator does not go into subfolders, so c.zip is listed and the folder inside it is
    // not.
    EXPECT_EQ(names, (std::set<std::string>{"a.zip", "a.zip.part", "b.zip", "b.zip.part", "c.zip", "c.zip.part",
                                            "kept.txt"}));
}

TEST_F(Diagnostics, ExportAsksWhereSavesAndReveals) {
    // The dialog opens in the player's documents folder, as their desktop names it, never in
    // the launcher's working folder.
    ScopedEnv config_env("XDG_CONFIG_HOME", (temp_ / "config").string());
    // $HOME stands for the fixture's home folder, which gives home_ / "Dokumente". The folder is
    // created as well, since it is the expected starting place.
    write_file(temp_ / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    std::filesystem::create_directories(home_ / "Dokumente");
    auto host = std::make_shared<testing::TestHost>();
    // Cancelled: nothing written, nothing remembered from this run's earlier exports.
    host->answer_save_dialog(std::nullopt);
    const auto cancelled = export_diagnostics_zip(*host, core_, nlohmann::json::object(), "Export diagnostics");
    ASSERT_TRUE(cancelled.has_value());
    // Cancelling is a success without a path, so a caller has to look at both layers: no value in
    // the result means failure, an empty optional means that the player backed out.
    EXPECT_EQ(*cancelled, std::nullopt);
    ASSERT_EQ(host->save_dialogs_shown().size(), 1u);
    const auto dialog = host->save_dialogs_shown().front();
    EXPECT_EQ(dialog.filter_name, "ZIP");
    EXPECT_EQ(dialog.extensions, std::vector<std::string>{"zip"});
    EXPECT_TRUE(dialog.default_name.starts_with("ZorvLauncher-diagnostics-")) << dialog.default_name;
    // The stamp comes from the current time, so the check covers the length and not the digits.
    EXPECT_EQ(dialog.default_name.size(), std::string("ZorvLauncher-diagnostics-20250307-0905.zip").size());
    EXPECT_EQ(dialog.start_folder, home_ / "Dokumente");
    EXPECT_EQ(host->dialog_titles(), std::vector<std::string>{"Export diagnostics"});

    // A relative path is refused, as it would depend on the launcher's working folder.
    host->answer_save_dialog("relative.zip");
    const auto relative = export_diagnostics_zip(*host, core_, nlohmann::json::object(), "");
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().code, "diagnostics.failed");

    // The parent folder does not exist. The error carries a detail here, so the page can show the
    // cause.
    host->answer_save_dialog((temp_ / "missing/diag.zip").string());
    const auto unwritable = export_diagnostics_zip(*host, core_, nlohmann::json::object(), "");
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error().code, "diagnostics.failed");
    EXPECT_TRUE(unwritable.error().detail.has_value());

    const std::filesystem::path target = temp_ / "diag.zip";
    host->answer_save_dialog(target.string());
    const auto saved = export_diagnostics_zip(*host, core_, nlohmann::json::object(), "");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, std::optional(target.string()));
    // No path is passed in: reveal relies on the export that has just succeeded, so the order of
    // these steps matters.
    ASSERT_TRUE(reveal_diagnostics(*host).has_value());
    EXPECT_EQ(host->opened().back(), "reveal:" + target.string());

    // The path is still remembered but the file is gone, which has an error code of its own and no
    // detail.
    std::filesystem::remove(target);
    const auto gone = reveal_diagnostics(*host);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().code, "diagnostics.gone");
    EXPECT_EQ(gone.error().detail, std::nullopt);
}

TEST(DiagnosticsParts, ReadsLogsWithinTheirLimits) {
    TempDir dir;
    write_file(dir / "exact", "12345");
    write_file(dir / "long", "0123456789");
    write_file(dir / "cut", "ab\xC3\xA9");  // "abé": a tail of 2 bytes starts inside the é
    struct Row {
        const char* name;
        // Counted in bytes, not characters. A file of exactly this size is returned whole and
        // without a marker.
        std::uint64_t limit;
        bool tail;
        // No value means that the file could not be read as a log, which differs from an empty
        // text.
        std::optional<std::string> text;
    };
    // For "0123456789" and a limit of 4, the tail gives the marker and then "6789", the head gives
    // "0123" and then the marker. In "cut" the first 3 bytes end with half of the é, and that lone
    // byte becomes the replacement character U+FFFD, so the result is valid UTF-8.
    const Row rows[] = {
        {"exact", 5, true, "12345"},
        {"exact", 5, false, "12345"},
        {"long", 4, true, "[only the last 4 of 10 bytes]\n6789"},
        {"long", 4, false, "0123\n[only the first 4 of 10 bytes]"},
        {"cut", 3, false, "ab\xEF\xBF\xBD\n[only the first 3 of 4 bytes]"},
        {"missing", 4, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.tail ? " tail" : " head"));
        EXPECT_EQ(read_log_limited(dir / row.name, row.limit, row.tail), row.text);
    }
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(read_log_limited(dir / "folder", 4, true), std::nullopt);
}

TEST(DiagnosticsParts, ScansOnlyMatchingRegularFilesNewestFirst) {
    TempDir dir;
    // Files that keep the current time are the newest, so hs_err_pi.log and hs_err_pid5.txt would
    // head the list if their names matched.
    for (const char* name : {"hs_err_pid1.log", "hs_err_pid2.log", "hs_err_pid3.log", "hs_err_pid4.log", "hs_err_pid.log",
                             "hs_err_pi.log", "hs_err_pid5.txt"})
        write_file(dir / name, "x");
    // Times run against the numbering, so sorting by name would give a different result.
    set_mtime(dir / "hs_err_pid1.log", 100s);
    set_mtime(dir / "hs_err_pid2.log", 400s);
    set_mtime(dir / "hs_err_pid3.log", 300s);
    set_mtime(dir / "hs_err_pid4.log", 200s);
    set_mtime(dir / "hs_err_pid.log", 50s);
    // The link leads to the newest matching file and the folder has a fitting name, yet neither
    // may be listed: links are not followed and folders are not logs.
    std::filesystem::create_symlink(dir / "hs_err_pid2.log", dir / "hs_err_pid9.log");
    std::filesystem::create_directory(dir / "hs_err_pid8.log");
    // At most three files come back: those dated 400, 300 and 200 s. The ones at 100 and 50 s fall
    // off the end.
    EXPECT_EQ(newest_files(dir.path()), (std::vector<std::filesystem::path>{dir / "hs_err_pid2.log", dir / "hs_err_pid3.log",
                                                                             dir / "hs_err_pid4.log"}));
    // A missing folder is an ordinary case and gives an empty list.
    EXPECT_TRUE(newest_files(dir / "missing").empty());
}

TEST(DiagnosticsParts, MasksTokensJavaSecretsAndTheHomeFolder) {
    struct Row {
        const char* name;
        std::string_view text;
        std::string_view home;
        std::string_view masked;
    };
    // An ASCII home folder matches in any case, one with other letters just as written. A Windows
    // path is also found with forward slashes and with the doubled backslashes of JSON. Among Java
    // options, "-Dpass" lacks the full word, "-Dsecret=" has no value to hide and "-D=1" has no
    // name, so all three stay.
    const Row rows[] = {
        {"ascii home, any case", "at /HOME/ALEX/.local and /home/alex", "/home/Alex", "at %USERPROFILE%/.local and %USERPROFILE%"},
        {"non-ascii home, exact only", "/home/Zoë and /HOME/ZOË", "/home/Zoë", "%USERPROFILE% and /HOME/ZOË"},
        {"windows home, three spellings", R"(C:\Users\Al C:/Users/Al C:\\Users\\Al)", R"(C:\Users\Al)",
         "%USERPROFILE% %USERPROFILE% %USERPROFILE%"},
        {"line ends and a final break", "a\r\nb\n", "/nowhere", "a\nb"},
        {"tokens longer than 7 bytes, longest first", "LONGTOKEN1234 LONGTOKEN 7chars7", "/nowhere", "*** *** 7chars7"},
        {"token patterns per line", "access_token=abc\nBearer xyz.abc", "/nowhere", "access_token=***\nBearer ***"},
        {"java secrets", R"(-Ddb.password=p -DTOKEN_X=t "-Dmy.secret=s" -Dpass=kept -Dsecret= -D=1)", "/nowhere",
         R"(-Ddb.password=*** -DTOKEN_X=*** "-Dmy.secret=***" -Dpass=kept -Dsecret= -D=1)"},
        {"an option inside a word is no option", "x-Dpassword=v", "/nowhere", "x-Dpassword=v"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The longer token has to come first in the list. Were LONGTOKEN replaced first,
        // LONGTOKEN1234 would end up as "***1234" and give away its end.
        EXPECT_EQ(mask_entry(row.text, {"LONGTOKEN1234", "LONGTOKEN"}, home_text(std::string(row.home))), row.masked);
    }
    // Slashes at the end are removed before the length is checked. "/ab/" leaves three characters,
    // which is too short, and "/abc//" leaves four, which is enough. A home of "/" would otherwise
    // turn the slashes of all paths into placeholders.
    EXPECT_EQ(home_text("/"), std::nullopt);
    EXPECT_EQ(home_text("/ab/"), std::nullopt);
    EXPECT_EQ(home_text("/abc//"), std::optional<std::string>("/abc"));

    accounts::AccountStore store;
    store.accounts.push_back(account("a", "12345678", "0"));
    store.accounts.push_back(account("b", "1234567", "123456789012"));
    store.accounts.push_back(account("c", "abcdefgh", "0"));
    // Refresh and access tokens are gathered from all accounts, those of 7 bytes or fewer are
    // dropped and the rest sorted longest first, the order that mask_entry needs.
    EXPECT_EQ(masking_values(store), (std::vector<std::string>{"123456789012", "12345678", "abcdefgh"}));
}

TEST(DiagnosticsParts, MasksTheUserNameOnlyAsAWholeWord) {
    struct Row {
        const char* name;
        std::string_view text;
        // Longer names come first. With "ann" ahead of "ann-marie" the text would become
        // "%USERNAME%-marie".
        std::vector<std::string> names;
        EntryFormat format;
        std::string_view masked;
    };
    // Letters, combining marks, digits and the underscore of any script continue a word: "alex_1"
    // and "alexé" stay, while "alex-pc" and "«alex»" are masked. Bytes that are not valid UTF-8
    // become U+FFFD and do not count as part of the word. That row's literal is split after \xFF
    // because the "a" would otherwise be read as another hex digit.
    const Row rows[] = {
        {"beside punctuation, its case only", "alex: ALEX/x alex-pc (Alex) (alex)", {"alex"}, EntryFormat::text,
         "%USERNAME%: ALEX/x %USERNAME%-pc (Alex) (%USERNAME%)"},
        {"inside a longer word it stays", "alexander xalex alex_1 alex2", {"alex"}, EntryFormat::text,
         "alexander xalex alex_1 alex2"},
        {"a three-letter name", "ann met ann's cat at ann.b", {"ann"}, EntryFormat::text,
         "%USERNAME% met %USERNAME%'s cat at %USERNAME%.b"},
        {"root", "/root/x root= groot rooted", {"root"}, EntryFormat::text, "/%USERNAME%/x %USERNAME%= groot rooted"},
        {"a non-ASCII name", "Zoë zoë zoë's zoëx", {"zoë"}, EntryFormat::text, "Zoë %USERNAME% %USERNAME%'s zoëx"},
        {"longest first", "ann-marie ann", {"ann-marie", "ann"}, EntryFormat::text, "%USERNAME% %USERNAME%"},
        {"never inside a placeholder", "/home/userprofile/x userprofile", {"userprofile"}, EntryFormat::text,
         "%USERPROFILE%/x %USERNAME%"},
        {"beside the quotes, dashes, stops and spaces of other scripts",
         "\u00ABZo\u00EB\u00BB \u201Ej\u00FCrgen\u201C \u300C\u540D\u524D\u3060\u300D \u540D\u524D\u3060\u3002 "
         "j\u00FCrgen\u2014Zo\u00EB Zo\u00EB\u00A0x Zo\u00EB\u2026 (Zo\u00EB) 'Zo\u00EB'",
         {"\u540D\u524D\u3060", "j\u00FCrgen", "Zo\u00EB"}, EntryFormat::text,
         "\u00AB%USERNAME%\u00BB \u201E%USERNAME%\u201C \u300C%USERNAME%\u300D %USERNAME%\u3002 "
         "%USERNAME%\u2014%USERNAME% %USERNAME%\u00A0x %USERNAME%\u2026 (%USERNAME%) '%USERNAME%'"},
        {"an ASCII name beside them", "\u00ABalex\u00BB \u2014alex\u2014 alex\u2026 alex\u3000x \u20ACalex",
         {"alex"}, EntryFormat::text,
         "\u00AB%USERNAME%\u00BB \u2014%USERNAME%\u2014 %USERNAME%\u2026 %USERNAME%\u3000x \u20AC%USERNAME%"},
        {"letters, marks and digits of any script are part of the word",
         "Zo\u00EB\u044F Zo\u00EB\u0301 Zo\u00EB\u0663 \u00E9alex alex\u00E9 \u540D\u524D\u3060\u306D \u524D\u540D\u524D\u3060",
         {"\u540D\u524D\u3060", "Zo\u00EB", "alex"}, EntryFormat::text,
         "Zo\u00EB\u044F Zo\u00EB\u0301 Zo\u00EB\u0663 \u00E9alex alex\u00E9 \u540D\u524D\u3060\u306D \u524D\u540D\u524D\u3060"},
        {"damaged bytes around a name", "\xFF" "alex\xC3", {"alex"}, EntryFormat::text, "\uFFFD%USERNAME%\uFFFD"},
        {"JSON: beside other scripts' punctuation", R"({"note": "«Zoë» Zoëé"})",
         {"Zo\u00EB"}, EntryFormat::json, R"({"note": "«%USERNAME%» Zoëé"})"},
        {"JSON: keys and literals stay", R"({"null": null, "server": "null.example", "v": ["null", "say \"null\""]})",
         {"null"}, EntryFormat::json,
         R"({"null": null, "server": "%USERNAME%.example", "v": ["%USERNAME%", "say \"%USERNAME%\""]})"},
        {"JSON: beside an escape, what it stands for decides",
         R"({"a": "line\nZoë\tZoë\\Zoë\"Zoë\u00e9 x\u00e9Zoë \u00abZoë\u00bb \\nZoë", "b": "\ud835\udc00Zoë \ud83d\ude00Zoë"})",
         {"Zoë"}, EntryFormat::json,
         R"({"a": "line\n%USERNAME%\t%USERNAME%\\%USERNAME%\"Zoë\u00e9 x\u00e9Zoë \u00ab%USERNAME%\u00bb \\nZoë", "b": "\ud835\udc00Zoë \ud83d\ude00%USERNAME%"})"},
        {"JSON: a key named like the user", "{\n  \"server\" : \"a server\"\n}", {"server"}, EntryFormat::json,
         "{\n  \"server\" : \"a %USERNAME%\"\n}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The home folder ends in a name that one row also masks by itself. There the whole path
        // becomes %USERPROFILE%, not "/home/%USERNAME%".
        const std::string masked = mask_entry(row.text, {}, home_text("/home/userprofile"), row.names, row.format);
        EXPECT_EQ(masked, row.masked);
        // The replacement must not break quotes or escapes, so each masked JSON text has to parse
        // again.
        if (row.format == EntryFormat::json) {
            EXPECT_FALSE(nlohmann::json::parse(masked, nullptr, false).is_discarded());
        }
    }
    EXPECT_EQ(entry_format("launcher/Config.json"), EntryFormat::json);
    EXPECT_EQ(entry_format("launcher/launch.log"), EntryFormat::text);

    const ScopedEnv username("USERNAME", "pi");  // 2 characters: too short to be told from other words
    const ScopedEnv user("USER", "alex");
    const ScopedEnv logname("LOGNAME", "---");  // no word in it: never a name
    // The last part of the home path joins the login variables, and the longer name leads.
    EXPECT_EQ(user_names("/home/Alexandra"), (std::vector<std::string>{"Alexandra", "alex"}));
    EXPECT_EQ(user_names("/"), (std::vector<std::string>{"alex"}));
    // "jü" takes 3 bytes but has 2 characters, so the minimum is counted in characters.
    EXPECT_EQ(user_names("/home/jü"), (std::vector<std::string>{"alex"}));

    // Names of other scripts, and one of quotes and dashes alone, which is no name.
    const ScopedEnv zoe("USER", "Zo\u00EB");
    const ScopedEnv jurgen("LOGNAME", "j\u00FCrgen");
    const ScopedEnv japanese("USERNAME", "\u540D\u524D\u3060");
    // The order goes by bytes, not characters: the Greek name has 10 bytes, the Japanese 9,
    // "jürgen" 7 and "Zoë" 4. Counted in characters, "jürgen" would come first with 6.
    EXPECT_EQ(user_names("/home/\u03A9\u03BC\u03AD\u03B3\u03B1"),
              (std::vector<std::string>{"\u03A9\u03BC\u03AD\u03B3\u03B1", "\u540D\u524D\u3060", "j\u00FCrgen", "Zo\u00EB"}));
    const ScopedEnv quotes("LOGNAME", "\u00AB\u2014\u00BB");
    EXPECT_EQ(user_names("/"), (std::vector<std::string>{"\u540D\u524D\u3060", "Zo\u00EB"}));
}

TEST(DiagnosticsSummary, WritesPageFacts) {
    struct Row {
        const char* key;
        nlohmann::json value;
        // No value means that the fact is left out of the summary.
        std::optional<std::string> line;
    };
    // Keys keep letters and digits and are cut to 32 characters. Values lose control characters,
    // including the two-byte U+0085, so no value can start a line of its own. They are cut to 200
    // characters, not bytes: "wide" keeps the é and 199 more, 201 bytes in all. Null and lists
    // give no line.
    const Row rows[] = {
        {"cores", 8, "  cores: 8"},
        {"scale", 1.25, "  scale: 1.25"},
        {"reducedMotion", false, "  reducedMotion: false"},
        {"gpu-vendor", "Mesa", "  gpuvendor: Mesa"},
        {"screen", "1920\tx\n1080\x7F\xC2\x85", "  screen: 1920x1080"},
        {"gpu", nullptr, std::nullopt},
        {"list", nlohmann::json::array({1}), std::nullopt},
        {"a-very-long-key-that-goes-past-thirty-two-characters", 1, "  averylongkeythatgoespastthirtytw: 1"},
        {"long", std::string(300, 'v'), "  long: " + std::string(200, 'v')},
        {"wide", std::string(250, 'x').replace(0, 2, "é"), "  wide: é" + std::string(199, 'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(page_entry_line(row.key, row.value), row.line);
    }
}

TEST(DiagnosticsSummary, StampsTimesInUtc) {
    using std::chrono::seconds;
    using std::chrono::system_clock;
    EXPECT_EQ(diagnostics_timestamp(system_clock::time_point(seconds(1741338300))), "20250307-0905");
    EXPECT_EQ(diagnostics_timestamp(system_clock::time_point(seconds(0))), "19700101-0000");
    // A time before 1970 is raised to the epoch and does not print as 19691231-2359.
    EXPECT_EQ(diagnostics_timestamp(system_clock::time_point(seconds(-5))), "19700101-0000");
    // One second before March 2000: checks the leap day, and that seconds are cut off, not rounded
    // up.
    EXPECT_EQ(diagnostics_timestamp(system_clock::time_point(seconds(951868799))), "20000229-2359");
}

TEST_F(Diagnostics, SummaryReadsItsInjectedSources) {
    const auto sources = fixed_sources(temp_.path(), {{"WAYLAND_DISPLAY", "wayland-0"}});
    core_.config.lock()->memoryGb = 2;
    nlohmann::json page = nlohmann::json::object();
    // JSON objects keep their keys sorted as text. The padding to two digits makes that order
    // match the numbers; without it "k10" would come before "k2".
    const auto key = [](int i) { return std::string(i < 10 ? "k0" : "k") + std::to_string(i); };
    // Every third value is null, to see whether entries without a line still use up the limit on
    // page facts.
    for (int i = 0; i < 30; ++i) page[key(i)] = i % 3 == 0 ? nlohmann::json(nullptr) : nlohmann::json(i);
    const std::string summary = diagnostics_summary(core_, page, sources);
    const std::string expected =
        "Zorv Launcher 2.0.9 (linux-x64)\n"
        "Made (UTC): 20250307-0905\n"
        "System: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-30-amd64, wayland)\n"
        "WebView2: 2.50.1\n"
        "Memory: 15.5 GB in all, recommended for the game 4 GB, chosen 2 GB\n"
        "Game folder: " + game_.string() + "\n";
    ASSERT_TRUE(summary.starts_with(expected)) << summary;
    std::string rest = summary.substr(expected.size());
    rest = rest.substr(rest.find('\n') + 1);  // the free space depends on the machine
    std::string facts;
    // The first 24 entries are considered, nulls included: k00 to k23 hold 8 nulls, so 16 lines
    // remain. If nulls did not count, entries beyond k23 would appear too.
    for (int i = 0; i < 24; ++i)
        if (i % 3 != 0) facts += "\n  " + key(i) + ": " + std::to_string(i);
    EXPECT_EQ(rest, "Installed game: nothing installed yet\n"
                    "Accounts: 0 [], current none\n"
                    "Game window: the game's own size\n"
                    "Extra Java options: none\n"
                    "Page:" + facts);

    // The desktop, the AppImage, the window and the accounts.
    const auto other = fixed_sources(temp_.path(), {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"APPIMAGE", "/a"}});
    {
        auto store = core_.accounts.lock();
        // Accounts are reported by kind and not by name, so the expected line has neither "a" nor
        // "b" in it.
        store->accounts.push_back(account("a", "0", "0"));
        store->accounts.push_back(account("b", "0", "0", accounts::AccountKind::offline));
        store->current_name = "b";
    }
    {
        auto config = core_.config.lock();
        config->windowWidth = 1280;
        config->windowHeight = 720;
    }
    // A page that is not an object leaves the heading with nothing below it.
    const std::string second = diagnostics_summary(core_, nlohmann::json::array({1}), other);
    EXPECT_NE(second.find("\nSystem: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-30-amd64, x11, KDE, AppImage)\n"), std::string::npos);
    EXPECT_NE(second.find("\nAccounts: 2 [Microsoft, Offline], current Offline\nGame window: 1280x720\n"), std::string::npos);
    EXPECT_TRUE(second.ends_with("\nPage:")) << second;
    // The window size from above is still set, so this shows that fullscreen takes precedence.
    core_.config.lock()->fullscreen = true;
    // The sources hold paths that are read on each call, so removing the files changes the next
    // summary. The system then falls back to "linux" and the memory to "?", and the recommendation
    // drops from 4 GB to 2 GB.
    std::filesystem::remove(temp_ / "os-release");
    std::filesystem::remove(temp_ / "meminfo");
    const std::string third = diagnostics_summary(core_, nullptr, other);
    EXPECT_NE(third.find("\nSystem: linux (kernel"), std::string::npos);
    EXPECT_NE(third.find("\nMemory: ? in all, recommended for the game 2 GB, chosen 2 GB\n"), std::string::npos);
    EXPECT_NE(third.find("\nGame window: fullscreen\n"), std::string::npos);
}

}  // namespace
}  // namespace zorv::support
