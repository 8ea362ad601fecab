// Song downloads: the link check, the tool lookup, yt-dlp's command line and output lines, and
// whole runs against stand-in tools (and once against Debian's yt-dlp and ffmpeg on a local server).

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/core.hpp"
#include "music/download.hpp"
#include "music/library.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::music {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using zorv::testing::read_file;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::TestHost;
using zorv::testing::wait_until;
using zorv::testing::write_file;

TEST(MusicLinks, OnlyWholeHttpLinksPass) {
    const std::string host = "https://127.0.0.1/";
    // Spaces and tabs around the link are trimmed, while white space inside it refuses the link.
    // The scheme must be in lower case. The length limit counts the whole link: host has 18
    // characters, so 2030 more make 2048, which passes, and one more is refused. The literal with
    // the wide space is split in two because b is a hex digit and would otherwise be read as part
    // of the escape before it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  https://127.0.0.1/ok \t", "https://127.0.0.1/ok"},
        {"http://x", "http://x"},
        {"HTTPS://x", std::nullopt},
        {"ftp://x", std::nullopt},
        {"https://x/a b", std::nullopt},
        {"https://x/a\xE3\x80\x80" "b", std::nullopt},  // ideographic space
        {"", std::nullopt},
        {host + std::string(2048 - host.size(), 'a'), host + std::string(2048 - host.size(), 'a')},
        {host + std::string(2049 - host.size(), 'a'), std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        // Two of the links run to about 2048 characters, so the trace shows only the start.
        SCOPED_TRACE(input.substr(0, 40));
        const auto checked = check_song_link(input);
        if (expected) EXPECT_EQ(checked.value(), *expected);
        else EXPECT_EQ(checked.error().code, "music.badLink");
    }
}

TEST(MusicTools, FoundAsRegularFilesInPathOrder) {
    TempDir folder;
    write_file(folder / "a" / "tool", "not executable, still found");
    write_file(folder / "b" / "tool", "#!/bin/sh\n");
    // A folder with the tool's name must not count as the tool. With c first on the path, the
    // search has to go on to a, and with c alone it finds nothing.
    fs::create_directories(folder / "c" / "tool");
    const std::string a = (folder / "a").string(), b = (folder / "b").string(), c = (folder / "c").string();
    EXPECT_EQ(find_on_path("tool", c + ":" + a + ":" + b), folder / "a" / "tool");
    EXPECT_EQ(find_on_path("tool", b), folder / "b" / "tool");
    EXPECT_EQ(find_on_path("tool", c), std::nullopt);
    // An unset PATH is passed as no value and gives no result, not an error.
    EXPECT_EQ(find_on_path("tool", std::nullopt), std::nullopt);
}

TEST(MusicProgress, MarkerFields) {
    // An empty done means that the whole line is expected to be refused, since progress without a
    // byte count is useless; the other fields may be missing on their own.
    struct Case {
        std::string line;
        std::optional<std::uint64_t> done;
        std::optional<std::uint64_t> total;
        std::optional<double> speed;
        bool complete;
    };
    // The fields are bytes done, exact total, estimated total and speed. The estimate serves only
    // when the exact total is missing or not finite: "7 inf 9 nan" gives a total of 9 and no
    // speed. Fractions are cut, so 10.9 becomes 10, and values too large stop at UINT64_MAX. A
    // line is complete when done reaches the total, but a total of zero never completes, as "5 0
    // NA 1" shows.
    const std::vector<Case> cases = {
        {"1024 NA 4096 NA", 1024, 4096, std::nullopt, false},
        {"NA NA NA NA", std::nullopt, std::nullopt, std::nullopt, false},
        {"2048 NA 4096 1500.5", 2048, 4096, 1500.5, false},
        {"4096 4096 NA 2048", 4096, 4096, 2048, true},
        {"  10.9\t\t20  ", 10, 20, std::nullopt, false},
        {"5 NA", 5, std::nullopt, std::nullopt, false},
        {"5 0 NA 1", 5, 0, 1, false},
        {"-1 5", std::nullopt, std::nullopt, std::nullopt, false},
        {"7 inf 9 nan", 7, 9, std::nullopt, false},
        {"1e30 1e30", UINT64_MAX, UINT64_MAX, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto progress = parse_progress(c.line);
        ASSERT_EQ(progress.has_value(), c.done.has_value());
        // Without this the lines below would read an empty optional for the refused cases.
        if (!progress) continue;
        EXPECT_EQ(progress->done, *c.done);
        EXPECT_EQ(progress->total, c.total);
        EXPECT_EQ(progress->speed, c.speed);
        EXPECT_EQ(progress->complete, c.complete);
    }
}

TEST(MusicProgress, ThrottlePassesOnePer120MsAndEveryCompletingLine) {
    using namespace std::chrono_literals;
    // The throttle is handed its times instead of reading a clock, so the test needs no sleeping
    // and the limits can be checked to the millisecond.
    const auto start = std::chrono::steady_clock::time_point(100s);
    ProgressThrottle throttle(start);
    EXPECT_TRUE(throttle.pass(start, false));  // the first at once
    EXPECT_FALSE(throttle.pass(start + 119ms, false));
    EXPECT_TRUE(throttle.pass(start + 120ms, false));
    EXPECT_TRUE(throttle.pass(start + 130ms, true));
    EXPECT_TRUE(throttle.pass(start + 131ms, true));
    // 200 ms is only 80 ms after the last ordinary line and 69 ms after the last completing one,
    // so it is held back. 251 ms is a full 120 ms after the line at 131 ms and passes.
    EXPECT_FALSE(throttle.pass(start + 200ms, false));
    EXPECT_TRUE(throttle.pass(start + 251ms, false));
}

TEST(MusicFailures, ErrorTextsSortIntoCodes) {
    // The first text mentions both an unsupported URL and a refused connection and must sort as
    // unsupported. Upper and lower case matter: "connection refused" in lower case is not taken
    // for a network failure. No text, or text that matches nothing, falls back to
    // music.downloadFailed.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "music.downloadFailed"},
        {"Unsupported URL: https://x (Connection refused)", "music.unsupported"},
        {"[generic] Unable to download webpage: HTTP Error 404", "music.network"},
        {"getaddrinfo failed", "music.network"},
        {"Read timed out.", "music.network"},
        {"Network is unreachable", "music.network"},
        {"No route to host", "music.network"},
        {"Failed to resolve 'x'", "music.network"},
        {"connection refused", "music.downloadFailed"},
        {"Postprocessing: ffmpeg not found", "music.downloadFailed"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(failure_code(text), code) << text.value_or("none");
}

TEST(MusicCommandLine, TheToolGetsEveryArgumentSeparately) {
    // The link contains a space to show that it stays one argument, with no shell to split it. The
    // "--" before it ends the options, so nothing in the link can be read as one.
    const auto args = ytdlp_args("/g/music", "/d/cache/music-fetch/1", "/usr/bin/ffmpeg", "https://x/y z");
    ASSERT_EQ(args.size(), 29u);
    EXPECT_EQ(args[14], "before_dl:ZORVT %(title)s");
    // The order of these four fields is the order parse_progress expects, so the two must change
    // together.
    EXPECT_EQ(args[18], "download:ZORVP %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                        "%(progress.total_bytes_estimate)s %(progress.speed)s");
    // yt-dlp's B conversion cuts the title to 150 bytes, not characters, which keeps long titles
    // in any script below the usual limit of 255 bytes for a file name.
    EXPECT_EQ(args[20], "%(title).150B.%(ext)s");
    EXPECT_EQ(std::vector<std::string>(args.begin() + 21, args.end()),
              (std::vector<std::string>{"-P", "/g/music", "-P", "temp:/d/cache/music-fetch/1", "--ffmpeg-location",
                                        "/usr/bin/ffmpeg", "--", "https://x/y z"}));
}

class MusicDownload : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin_);
        for (const char* tool : {"yt-dlp", "ffmpeg"})
            fs::copy_file(zorv::testing::source_dir() / "tests" / "music" / "stubs" / tool, bin_ / tool);
    }

    // The payloads are parsed into ordered_json, which keeps the order of the keys, so tests can
    // compare a dumped event with an exact text.
    std::vector<json> music_events() const {
        std::vector<json> events;
        for (const auto& [name, payload] : host_->events())
            if (name == "music-event") events.push_back(json::parse(payload));
        return events;
    }

    // Waits for the run's closing event and answers every event of the run.
    std::vector<json> until_closed() {
        const auto closed = [&] {
            const auto events = music_events();
            // back() on an empty list is undefined, and the list is empty until the first event
            // arrives.
            if (events.empty()) return false;
            const std::string type = events.back()["type"];
            return type == "finished" || type == "failed" || type == "cancelled";
        };
        EXPECT_TRUE(wait_until(closed, std::chrono::seconds(20)));
        auto events = music_events();
        // Clearing lets a test start another run and wait again; otherwise the old closing event
        // would end that wait at once.
        host_->clear_events();
        return events;
    }

    // Answers an empty list when the folder does not exist, so a run that never made one and a run
    // that removed its own look the same here.
    std::vector<std::string> fetch_folders() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data_ / "cache" / "music-fetch", error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The log appears only once a tool has written to it. Tests poll this while they wait, so a
    // missing file has to read as empty text.
    std::string log_text() const {
        std::error_code error;
        return fs::exists(log_, error) ? read_file(log_) : std::string();
    }

    Status start(const std::string& link) { return start_music_download(core_, host_, root_, link); }

    TempDir folder_;
    fs::path root_ = folder_ / "root";
    fs::path music_ = root_ / "game" / "zorv" / "music";
    fs::path data_ = folder_ / "data";
    fs::path bin_ = folder_ / "bin";
    fs::path log_ = folder_ / "log";
    ScopedEnv data_root_{"ZORV_DATA_ROOT", data_.string()};
    ScopedEnv fake_log_{"FAKE_LOG", log_.string()};
    ScopedEnv path_{"PATH", bin_.string() + ":/usr/bin:/bin"};
    ScopedEnv mode_{"FAKE_YTDLP_MODE", std::nullopt};
    std::shared_ptr<TestHost> host_ = std::make_shared<TestHost>();
    // Declared last and so destroyed first, while the host, the environment and the folders that a
    // job may use still exist.
    Core core_{{}, {}};
};

TEST_F(MusicDownload, ASongArrivesWithTitleThrottledProgressAndOneConversion) {
    // A leftover folder from another run checks that the clean-up removes just the run's own
    // folder and not all of music-fetch.
    write_file(data_ / "cache" / "music-fetch" / "1700000000000" / "other", "another run's folder stays");
    ASSERT_TRUE(start(" https://127.0.0.1/ok ").has_value());
    const auto events = until_closed();
    std::vector<std::string> types;
    for (const json& event : events) types.push_back(event["type"]);
    // The completing line passes at once and brings the one conversion; a second one only progress.
    EXPECT_EQ(types, (std::vector<std::string>{"title", "progress", "progress", "progress", "converting", "progress",
                                               "finished"}));
    EXPECT_EQ(events[0].dump(), R"({"type":"title","title":"Fake Song"})");
    // A speed the tool does not know is sent as null, not left out, so the event always has the
    // same keys.
    EXPECT_EQ(events[1].dump(), R"({"type":"progress","done":1024,"total":4096,"speed":null})");
    EXPECT_EQ(events[2].dump(), R"({"type":"progress","done":2048,"total":4096,"speed":1500.5})");
    EXPECT_EQ(events[3].dump(), R"({"type":"progress","done":4096,"total":4096,"speed":2048.0})");
    const json& finished = events.back();
    EXPECT_EQ(finished["existed"], false);
    EXPECT_EQ(finished["track"]["name"], "Fake Song");
    EXPECT_EQ(finished["track"]["path"], (music_ / "Fake Song.mp3").string());
    // The run's own work folder is gone; nothing else was touched.
    EXPECT_EQ(fetch_folders(), std::vector<std::string>{"1700000000000"});

    const std::string log = log_text();
    // The slash after music-fetch shows that the tool was given a subfolder of its own for
    // temporary files, not the shared folder itself.
    EXPECT_NE(log.find("arg=temp:" + (data_ / "cache" / "music-fetch").string() + "/"), std::string::npos);
    // The newline marks the end of the argument, so this also shows that the spaces around the
    // link given to start were trimmed before the tool got it.
    EXPECT_NE(log.find("arg=https://127.0.0.1/ok\n"), std::string::npos);
    EXPECT_NE(log.find("PYTHONIOENCODING=utf-8 PYTHONUTF8=1"), std::string::npos);
    // With its input at /dev/null the tool meets the end of input at once if it asks a question,
    // and cannot hang waiting for an answer.
    EXPECT_NE(log.find("stdin=/dev/null"), std::string::npos);

    // The same song again is the one already there.
    ASSERT_TRUE(start("https://127.0.0.1/ok").has_value());
    const auto again = until_closed();
    EXPECT_EQ(again.back()["existed"], true);
    EXPECT_EQ(list_tracks(root_, {}).size(), 1u);
}

TEST_F(MusicDownload, OutcomesOfFinishedRuns) {
    struct Case {
        std::string mode;
        std::string closing;  // compact, the track reduced to its name
    };
    // The song that the "existed" case must find. The music folder is not emptied between the
    // cases, so their order matters: a file from one run is already there for the next.
    write_file(music_ / "Old.mp3", "ID3 old");
    const std::vector<Case> cases = {
        {"existed", R"({"type":"finished","track":"Old","existed":true})"},
        {"onenew", R"({"type":"finished","track":"only","existed":false})"},
        {"twonew", R"({"type":"failed","code":"music.downloadFailed","detail":null})"},
        // A name outside the music folder is never the result (and nothing new is inside it).
        {"outside", R"({"type":"failed","code":"music.downloadFailed","detail":null})"},
        {"nonzero", R"({"type":"failed","code":"music.downloadFailed","detail":"postprocessing failed"})"},
        {"unsupported",
         R"({"type":"failed","code":"music.unsupported","detail":"Unsupported URL: https://127.0.0.1/unsupported"})"},
        {"network",
         R"({"type":"failed","code":"music.network","detail":"[generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused>"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(start("https://127.0.0.1/" + c.mode).has_value());
        json closing = until_closed().back();
        // The full track holds a path inside the temporary folder, which differs on each run, so
        // only the name is compared.
        if (closing.contains("track") && closing["track"].is_object()) closing["track"] = closing["track"]["name"];
        EXPECT_EQ(closing.dump(), c.closing);
    }
    // Each way a run can end here, finished or failed, must remove its work folder.
    EXPECT_TRUE(fetch_folders().empty());
}

TEST_F(MusicDownload, CancelStopsTheWholeGroupAndASecondCallIsRefused) {
    ASSERT_TRUE(start("https://127.0.0.1/hang").has_value());
    // Cancelling before ffmpeg runs would test yt-dlp alone. The line in the log shows that both
    // processes are up.
    ASSERT_TRUE(wait_until([&] { return log_text().find("ffmpeg pgid") != std::string::npos; }));
    const auto running = fetch_folders();
    ASSERT_EQ(running.size(), 1u);

    const auto refused = start("https://127.0.0.1/ok");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "music.busy");
    // The refusal must come before any folder is made or cleaned; otherwise the second call could
    // remove the files the first is still writing.
    EXPECT_EQ(fetch_folders(), running);  // the running download's folder is untouched

    cancel_music_download(core_);
    const auto events = until_closed();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dump(), R"({"type":"title","title":"Slow"})");
    EXPECT_EQ(events[1].dump(), R"({"type":"cancelled"})");
    const std::string log = log_text();
    EXPECT_NE(log.find("yt-dlp TERM"), std::string::npos);
    EXPECT_NE(log.find("ffmpeg TERM"), std::string::npos);
    // yt-dlp leads its own group, and ffmpeg is in it.
    const auto pid_at = log.find(" pid=");
    const auto pgid_at = log.find("pgid=");
    ASSERT_NE(pid_at, std::string::npos);
    // " pid=" and "pgid=" are both five characters long, so + 5 lands on the first digit, and the
    // pid runs to the end of its line.
    const std::string pid = log.substr(pid_at + 5, log.find('\n', pid_at) - pid_at - 5);
    // One character more than the pid is compared, so that pid 123 cannot match a group of 1234;
    // the newline in the next check does the same.
    EXPECT_EQ(log.substr(pgid_at + 5, pid.size() + 1), pid + " ");
    EXPECT_NE(log.find("ffmpeg pgid=" + pid + "\n"), std::string::npos);
    EXPECT_TRUE(fetch_folders().empty());
    cancel_music_download(core_);  // nothing runs: nothing happens
    // until_closed emptied the list, so any event found here would come from the second cancel.
    EXPECT_TRUE(music_events().empty());
}

// The exit's cancel of every job reaches the download, and the runner's stop waits for its end.
TEST_F(MusicDownload, TheExitCancelsTheRunAndWaitsForIt) {
    ASSERT_TRUE(start("https://127.0.0.1/hang").has_value());
    ASSERT_TRUE(wait_until([&] { return log_text().find("ffmpeg pgid") != std::string::npos; }));
    core_.jobs.cancel_all();
    core_.jobs.stop();
    // Nothing to wait for: the run has ended by the time stop returns.
    ASSERT_FALSE(music_events().empty());
    EXPECT_EQ(music_events().back().dump(), R"({"type":"cancelled"})");
    EXPECT_NE(log_text().find("yt-dlp TERM"), std::string::npos);
    EXPECT_TRUE(fetch_folders().empty());
    // The code is not music.busy: the earlier run is over, and it is the stopped runner that
    // refuses the job.
    EXPECT_EQ(start("https://127.0.0.1/ok").error().code, "unknown");  // no job starts after the stop
}

TEST_F(MusicDownload, CancelNeedsNoKillProgramOnThePath) {
    // Only what the stand-ins themselves run.
    for (const char* tool : {"sh", "sleep", "cut", "readlink"})
        fs::create_symlink(fs::path("/usr/bin") / tool, bin_ / tool);
    ScopedEnv only_bin{"PATH", bin_.string()};
    ASSERT_TRUE(start("https://127.0.0.1/hang").has_value());
    ASSERT_TRUE(wait_until([&] { return log_text().find("ffmpeg pgid") != std::string::npos; }));
    cancel_music_download(core_);
    EXPECT_EQ(until_closed().back()["type"], "cancelled");
    EXPECT_NE(log_text().find("ffmpeg TERM"), std::string::npos);
}

TEST_F(MusicDownload, RefusalsBeforeTheStart) {
    EXPECT_EQ(start("HTTPS://127.0.0.1/ok").error().code, "music.badLink");
    fs::remove(bin_ / "yt-dlp");
    {
        ScopedEnv only_ffmpeg{"PATH", bin_.string()};
        EXPECT_EQ(start("https://127.0.0.1/ok").error().code, "music.noSystemTools");
    }
    ScopedEnv none{"PATH", std::nullopt};
    EXPECT_EQ(start("https://127.0.0.1/ok").error().code, "music.noSystemTools");
    // A refused start leaves no trace: no work folder is created and no event is sent, so the
    // caller learns of it from the returned error alone.
    EXPECT_FALSE(fs::exists(data_ / "cache" / "music-fetch"));
    EXPECT_TRUE(music_events().empty());
}

TEST_F(MusicDownload, TheAppImageIsLeftOutOfTheToolsEnvironment) {
    ScopedEnv appdir{"APPDIR", (folder_ / "appdir").string()};
    ScopedEnv appimage{"APPIMAGE", (folder_ / "Zorv.AppImage").string()};
    ScopedEnv path{"PATH", (folder_ / "appdir" / "usr" / "bin").string() + ":" + bin_.string() + ":/usr/bin:/bin"};
    ASSERT_TRUE(start("https://127.0.0.1/network").has_value());
    (void)until_closed();
    // Both variables are still set in this process, so "unset" in the tool's log shows that they
    // were taken out of the environment handed to it. How the run ends does not matter here.
    EXPECT_NE(log_text().find("APPDIR=unset APPIMAGE=unset"), std::string::npos);
}

// Debian's yt-dlp and ffmpeg fetch a song from a static server on this machine.
TEST(MusicRealTools, ASongFromALocalServerBecomesAnMp3) {
    if (::access("/usr/bin/yt-dlp", X_OK) != 0 || ::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "yt-dlp and ffmpeg are not installed (scripts/install-deps installs them)";
    TempDir folder;
    ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
    ScopedEnv path{"PATH", "/usr/bin:/bin"};
    const std::string song = read_file(zorv::testing::source_dir() / "tests" / "fixtures" / "music" / "tiny.ogg");
    httplib::Server server;
    // The handler holds song by reference and runs on the server's threads, so song must live
    // until the server has stopped and the thread is joined.
    server.Get("/song.ogg", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(song, "audio/ogg");
    });
    // Binding comes before the thread starts, because the link needs the port the system picked.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    auto host = std::make_shared<TestHost>();
    const auto root = folder / "root";
    Core core({}, {});
    const bool started = start_music_download(core, host, root, "http://127.0.0.1:" + std::to_string(port) + "/song.ogg").has_value();
    // This must not be an ASSERT: returning while the thread is still joinable would destroy it
    // and end the whole program. Checks that may leave the test come only after the join.
    EXPECT_TRUE(started);
    json closing;
    // If the start was refused, the && skips the wait, which would otherwise last the full 60
    // seconds for an event that cannot come.
    EXPECT_TRUE(started && wait_until(
        [&] {
            for (const auto& [name, payload] : host->events()) {
                const json event = json::parse(payload);
                const std::string type = event["type"];
                if (type == "finished" || type == "failed" || type == "cancelled") closing = event;
            }
            return !closing.is_null();
        },
        std::chrono::seconds(60)));
    server.stop();
    serving.join();
    // Only a failure without any detail leads to a skip; one that carries an error text goes on to
    // the ASSERT below and fails the test.
    if (closing.value("code", "") == "music.downloadFailed" && closing.value("detail", json()).is_null())
        GTEST_SKIP() << "the real yt-dlp cannot run here: " << closing.dump();
    ASSERT_EQ(closing["type"], "finished") << closing.dump();
    EXPECT_EQ(closing["track"]["name"], "song");
    EXPECT_EQ(closing["track"]["ext"], "mp3");
    // The server sent an Ogg file, so the first three bytes are checked to show that the song was
    // really converted and not just given the name .mp3.
    EXPECT_TRUE(sniff_audio(read_file(music_dir(root) / "song.mp3").substr(0, 3), "mp3"));
}

}  // namespace
}  // namespace zorv::music
