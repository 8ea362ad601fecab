/*
 * Runs file downloads against a fake mirror and checks what a caller, the server and the disk each
 * see. A test takes a job from the mirror fixture, may leave a temporary file and fault rules
 * behind, runs the download, then compares the error, the Range headers received, the recorded
 * pauses and the files left. The fault tables walk through many server behaviours with one
 * 5000-byte file, and since the download reacts to what is already on disk and the server keeps
 * its faults and requests, both are cleared before each row. Later tests cover cancelling,
 * timeouts, refused paths, a full disk and a busy target.
 */
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "game/common/errors.hpp"
#include "mirror_fixture.hpp"

namespace zorv::game {
namespace {

using namespace std::chrono_literals;
using fakes::FaultRule;
using Kind = GameTaskError::Kind;

using Step = std::pair<std::uint64_t, std::uint64_t>;

// Holds one stop flag for the downloads of a test, so a test that sets it must clear it before
// downloading again.
class DownloadTest : public MirrorTest {
protected:
    // Passes no beta access, and hands over the recorder's seams together with its progress
    // callback. Through those seams a test can read the pauses or put in its own client,
    // inactivity limit or rename.
    GameTaskStatus download(const DownloadJob& job, DownloadRecorder& recorder,
                            const download::PreWriteCheck& check = download::always_passes) {
        return download::download_file(job, recorder.on_progress(), check, stop, nullptr, recorder.seams);
    }

    // The path is built by the same function the download uses, from target and hash, so the bytes
    // are found as this file's own earlier progress.
    void save_partial(const DownloadJob& job, std::string_view bytes) {
        testing::write_file(download::temp_download_path(job.target, job.sha256), bytes);
    }

    // A missing file gives nullopt, which stays distinct from a file of length 0. Tests rely on
    // this to tell dropped bytes from kept ones.
    [[nodiscard]] std::optional<std::uint64_t> partial_length(const DownloadJob& job) const {
        std::error_code error;
        const auto length = std::filesystem::file_size(download::temp_download_path(job.target, job.sha256), error);
        return error ? std::nullopt : std::optional(length);
    }

    // Gives one entry per request in the order received, with an empty string where no Range
    // header was sent. Comparing the whole list therefore checks the number of requests as well.
    [[nodiscard]] std::vector<std::string> ranges_asked(std::string_view path) const {
        std::vector<std::string> out;
        for (const auto& request : fake->requests_to(served_path(path))) out.push_back(request.header("range").value_or(""));
        return out;
    }

    // Atomic because the cancellation test sets it from a second thread while the download is
    // running.
    std::atomic<bool> stop{false};
};

TEST_F(DownloadTest, ResumesFromTheSavedBytesWithARangeRequest) {
    const DownloadJob job = job_for(jar);
    save_partial(job, content(jar).substr(0, 1000));
    DownloadRecorder recorder;

    ASSERT_TRUE(download(job, recorder)) << "download failed";

    // The range starts at the saved length: with bytes 0 to 999 on disk, the next one needed is
    // number 1000.
    EXPECT_EQ(ranges_asked(jar), std::vector<std::string>{"bytes=1000-"});
    ASSERT_FALSE(recorder.progress.empty());
    // Saved bytes count as done, so the first report is 1000 of 5000 and not 0.
    EXPECT_EQ(recorder.progress.front(), Step(1000, 5000));
    EXPECT_EQ(recorder.progress.back(), Step(5000, 5000));
    EXPECT_EQ(testing::read_file(job.target), content(jar));
    // The temporary file became the target, so nothing may be left under its old name.
    EXPECT_FALSE(partial_length(job));
}

TEST_F(DownloadTest, ReportsProgressInStepsAndNeverTwiceForTheSameBytes) {
    const DownloadJob job = job_for("libraries/b/b.jar");  // 300,000 bytes
    DownloadRecorder recorder;
    ASSERT_TRUE(download(job, recorder));
    // A progress call comes once 256 KiB more are written, so the middle one may land past 262,144.
    ASSERT_EQ(recorder.progress.size(), 3u);
    // Three reports are the start, one step and the end. 300,000 bytes hold a single full step of
    // 262,144, and the remaining 37,856 are covered by the last report.
    EXPECT_EQ(recorder.progress.front(), Step(0, 300000));
    EXPECT_GE(recorder.progress[1].first, 262144u);
    EXPECT_LT(recorder.progress[1].first, 300000u);
    EXPECT_EQ(recorder.progress.back(), Step(300000, 300000));
}

// The blocks build on each other: they share one folder, and the server's request list is not
// cleared between them.
TEST_F(DownloadTest, FilesAlreadyInPlaceOrSavedWholeNeedNoRequest) {
    const DownloadJob job = job_for(jar);
    {
        SCOPED_TRACE("the target is already verified");
        testing::write_file(job.target, content(jar));
        DownloadRecorder recorder;
        ASSERT_TRUE(download(job, recorder));
        // With the target verified there is nothing to fetch, so not even a starting report is
        // made.
        EXPECT_TRUE(recorder.progress.empty());
        EXPECT_TRUE(fake->requests_to(served_path(jar)).empty());
    }
    {
        SCOPED_TRACE("a complete temporary file is moved into place");
        // The target left by the block above would satisfy the download at once, and the temporary
        // file would not be looked at.
        std::filesystem::remove(job.target);
        save_partial(job, content(jar));
        DownloadRecorder recorder;
        ASSERT_TRUE(download(job, recorder));
        EXPECT_EQ(testing::read_file(job.target), content(jar));
        EXPECT_TRUE(fake->requests_to(served_path(jar)).empty());
        EXPECT_FALSE(partial_length(job));
    }
    {
        SCOPED_TRACE("a wrong target and an overlong wrong temporary file are fetched anew from the start");
        // The wrong target has the right length of 5000, so only its hash can give it away.
        testing::write_file(job.target, std::string(5000, 'x'));
        // At 6000 bytes the temporary file is longer than the 5000 expected, so there is no point
        // to resume from.
        save_partial(job, std::string(6000, 'y'));
        DownloadRecorder recorder;
        ASSERT_TRUE(download(job, recorder));
        EXPECT_EQ(testing::read_file(job.target), content(jar));
        // The list covers the whole test, so a single entry also proves that the two blocks above
        // asked for nothing. It is empty because the overlong file was dropped before the request,
        // not after a refused range.
        EXPECT_EQ(ranges_asked(jar), std::vector<std::string>{""});
        EXPECT_TRUE(recorder.pauses.empty());
    }
}

// Faults the download recovers from on a later attempt, or without one.
TEST_F(DownloadTest, RecoversFromServersThatMisbehaveOnce) {
    // Each row allows its fault once, so what follows it is answered normally. A row with 1000
    // saved bytes starts with a range request, and one with none starts with a plain request.
    const struct {
        const char* name;
        std::size_t saved;  // bytes of a temporary file left from before
        FaultRule rule;
        std::vector<std::string> ranges;  // the Range header of each request
        // An empty list means the download recovered within one attempt. When the range is
        // ignored, for example, the whole body that arrives is written from the start, and no
        // second request is needed.
        std::vector<std::chrono::milliseconds> pauses;
        // This is the first report of the whole call, not of the last attempt. The body cut off at
        // 3000 still begins with 0 of 5000, although its second request resumes at 3000.
        Step first_progress;
    } rows[] = {
        {"a server that ignores the range starts over", 1000, FaultRule().only(1).ignoring_range(), {"bytes=1000-"}, {}, {0, 5000}},
        {"416 drops the saved bytes and asks again without a range", 1000,
         FaultRule().when_ranged(true).only(1).with_status(416), {"bytes=1000-", ""}, {250ms}, {0, 5000}},
        {"503 once", 0, FaultRule().only(1).with_status(503), {"", ""}, {250ms}, {0, 5000}},
        {"a wrong byte is thrown away and fetched again", 0, FaultRule().only(1).corrupting(100), {"", ""}, {250ms}, {0, 5000}},
        {"a body cut off mid-way is resumed", 0, FaultRule().only(1).truncated_after(3000), {"", "bytes=3000-"}, {250ms}, {0, 5000}},
        {"a redirect keeps the range", 1000, FaultRule().only(1).redirected("{self}"), {"bytes=1000-", "bytes=1000-"}, {}, {1000, 5000}},
        {"a body without a length", 0, FaultRule().only(1).chunked(), {""}, {}, {0, 5000}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Requests and faults of the previous row must go, because the ranges are compared as a
        // complete list.
        fake->reset();
        const DownloadJob job = job_for(jar);
        // A target installed by the previous row would pass verification, and no request would be
        // sent at all.
        std::filesystem::remove_all(root());
        // Zero means no temporary file, not an empty one.
        if (row.saved) save_partial(job, content(jar).substr(0, row.saved));
        // The row is copied because the served path is known only through the fixture and has to
        // be filled in here.
        FaultRule rule = row.rule;
        rule.path = served_path(jar);
        // The placeholder becomes the file's own path. The redirect thus leads back to the same
        // file, and both requests show up in one list with the range they carried.
        if (rule.action.redirect_to) rule.action.redirect_to = served_path(jar);
        fake->add_fault(rule);
        DownloadRecorder recorder;

        const auto result = download(job, recorder);

        ASSERT_TRUE(result) << fmt_game_task_error(result.error());
        EXPECT_EQ(testing::read_file(job.target), content(jar));
        EXPECT_EQ(ranges_asked(jar), row.ranges);
        // Pauses come between attempts, so following a redirect adds a request but no pause.
        EXPECT_EQ(recorder.pauses, row.pauses);
        ASSERT_FALSE(recorder.progress.empty());
        EXPECT_EQ(recorder.progress.front(), row.first_progress);
        EXPECT_FALSE(partial_length(job));
    }
}

// Faults that outlast every attempt: the exact error, the requests made, and never a bad target.
TEST_F(DownloadTest, GivesUpWithTheExactErrorAndLeavesNoBadTarget) {
    // Messages name the file by its manifest path, not by its URL or its place on disk.
    const std::string label(jar);
    // A download makes three attempts at most. With nothing kept between them each one asks for
    // the whole file, and with 1000 bytes kept each one asks from there.
    const std::vector<std::string> three_plain = {"", "", ""};
    const std::vector<std::string> three_ranged = {"bytes=1000-", "bytes=1000-", "bytes=1000-"};
    // Three attempts have two gaps, 250 ms and then 500 ms. Nothing is waited after the last
    // failure.
    const std::vector<std::chrono::milliseconds> retried = {250ms, 500ms};
    // In the row with a control character the literal is split in two, since a hex escape takes in
    // as many hex digits as follow and would swallow the zeros.
    const struct {
        const char* name;
        std::size_t saved;
        // Stall points count bytes of the answer, not of the file. A resume from 1000 has 4000
        // bytes to come, so a stall after 4000 falls exactly where the file is complete, and the
        // extra bytes arrive later.
        FaultRule rule;
        // In these rows the kind goes with the retry decision: HttpRejected ends the download
        // after one request, while Network and Verify use up all three attempts.
        Kind kind;
        std::string message;
        // For the body that ends 10 bytes early, the first answer leaves 4990 bytes. The next two
        // requests ask for the last 10, get none of them, and the length stays at 4990.
        std::vector<std::string> ranges;
        std::vector<std::chrono::milliseconds> pauses;
        // A refused or overlong answer costs only its own bytes, so a resume from 1000 falls back
        // to 1000. A failed hash drops everything, because the wrong byte could be anywhere.
        std::optional<std::uint64_t> kept;  // the temporary file's length afterwards
    } rows[] = {
        {"404 is not retried", 0, FaultRule().with_status(404), Kind::HttpRejected,
         "Download failed: HTTP 404 " + label, {""}, {}, std::nullopt},
        {"403 is not retried", 1000, FaultRule().with_status(403), Kind::HttpRejected,
         "Download failed: HTTP 403 " + label, {"bytes=1000-"}, {}, 1000},
        {"408 is retried", 0, FaultRule().with_status(408), Kind::Network, "Download failed: HTTP 408 " + label,
         three_plain, retried, std::nullopt},
        {"429 is retried", 0, FaultRule().with_status(429), Kind::Network, "Download failed: HTTP 429 " + label,
         three_plain, retried, std::nullopt},
        {"503 is retried", 1000, FaultRule().with_status(503), Kind::Network, "Download failed: HTTP 503 " + label,
         three_ranged, retried, 1000},
        {"a body that ends early", 0, FaultRule().shortened_by(10), Kind::Network, "Incomplete download for " + label,
         {"", "bytes=4990-", "bytes=4990-"}, retried, 4990},
        {"a body longer than the manifest says", 0, FaultRule().with_extra_bytes(3), Kind::Verify,
         "Download exceeds manifest size for " + label, three_plain, retried, std::nullopt},  // nothing came before
        // However the extra bytes arrive, the answer's own bytes are dropped, so no later attempt
        // finds the whole file's length kept and takes it.
        {"extra bytes in the read that ends the body", 0, FaultRule().with_extra_bytes(4096), Kind::Verify,
         "Download exceeds manifest size for " + label, three_plain, retried, std::nullopt},
        {"extra bytes in a read after the whole body", 0, FaultRule().with_extra_bytes(4096).stalled_after(5000, 50ms),
         Kind::Verify, "Download exceeds manifest size for " + label, three_plain, retried, std::nullopt},
        {"extra bytes after part of the body", 0, FaultRule().with_extra_bytes(4096).stalled_after(3000, 50ms),
         Kind::Verify, "Download exceeds manifest size for " + label, three_plain, retried, std::nullopt},
        {"a resumed body with extra bytes in its last read", 1000, FaultRule().with_extra_bytes(4096), Kind::Verify,
         "Download exceeds manifest size for " + label, three_ranged, retried, 1000},
        {"a resumed body with extra bytes after its end", 1000,
         FaultRule().with_extra_bytes(4096).stalled_after(4000, 50ms), Kind::Verify,
         "Download exceeds manifest size for " + label, three_ranged, retried, 1000},
        {"a wrong byte", 0, FaultRule().corrupting(4321, 0x20), Kind::Verify, "SHA-256 or size mismatch for " + label,
         three_plain, retried, std::nullopt},
        {"a resumed range that does not say its total", 1000, FaultRule().with_content_range("bytes 1000-4999/*"),
         Kind::Network, "Invalid Content-Range for " + label, three_ranged, retried, 1000},
        {"a resumed range that starts at the beginning", 1000, FaultRule().with_content_range("bytes 0-4999/5000"),
         Kind::Network, "Invalid Content-Range for " + label, three_ranged, retried, 1000},
        {"a range with a control character", 1000, FaultRule().with_content_range("bytes 1000-4999/50\x01" "00"),
         Kind::Network, "Invalid Content-Range for " + label, three_ranged, retried, 1000},
        {"a partial answer without its range", 1000, FaultRule().with_content_range(""), Kind::Network,
         "Invalid Content-Range for " + label, three_ranged, retried, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // These faults have no limit on their count, so one left in place would go on to affect
        // the next row.
        fake->reset();
        const DownloadJob job = job_for(jar);
        std::filesystem::remove_all(root());
        if (row.saved) save_partial(job, content(jar).substr(0, row.saved));
        FaultRule rule = row.rule;
        rule.path = served_path(jar);
        fake->add_fault(rule);
        DownloadRecorder recorder;

        const auto result = download(job, recorder);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), row.kind);
        EXPECT_EQ(fmt_game_task_error(result.error()), row.message);
        EXPECT_EQ(ranges_asked(jar), row.ranges);
        EXPECT_EQ(recorder.pauses, row.pauses);
        // This decides where the next run starts: a kept length is resumed from, and nullopt means
        // a fresh download.
        EXPECT_EQ(partial_length(job), row.kept);
        // Whatever went wrong, no file may appear under the final name, where it could be taken
        // for a finished one.
        EXPECT_FALSE(std::filesystem::exists(job.target));
    }
}

// Here the failure comes from the connection and not from a status, so there is no HTTP number to
// report.
TEST_F(DownloadTest, AConnectionDroppedBeforeTheAnswerIsANetworkErrorNamingTheFile) {
    const DownloadJob job = job_for(jar);
    fake->add_fault(FaultRule::on(served_path(jar)).closing_before_answer());
    DownloadRecorder recorder;
    const auto result = download(job, recorder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::Network);
    // Only the start is compared, because the rest of the text comes from the network layer.
    EXPECT_TRUE(result.error().text().starts_with(std::string(jar) + ": ")) << result.error().text();
    // A dropped connection is retried like a 503, which makes three requests.
    EXPECT_EQ(fake->requests_to(served_path(jar)).size(), 3u);
    EXPECT_EQ(failure_code(result.error(), false, FailureCode::Unknown), FailureCode::Network);
}

// Hex digits mean the same in either case, so the letter case of a manifest hash must affect
// neither the temporary name nor the verification.
TEST_F(DownloadTest, AnUpperCaseManifestHashInstalls) {
    DownloadJob job = job_for(jar);
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF.
    std::transform(job.sha256.begin(), job.sha256.end(), job.sha256.begin(), [](unsigned char c) { return std::toupper(c); });
    save_partial(job, content(jar).substr(0, 1000));  // the temporary name uses the lower-case hash
    EXPECT_EQ(download::temp_download_path(job.target, job.sha256).filename().string(),
              "1.8.9.jar." + file(jar).sha256 + ".download");
    DownloadRecorder recorder;
    const auto result = download(job, recorder);
    ASSERT_TRUE(result) << fmt_game_task_error(result.error());
    // The resume shows that the download found the bytes under the lower-case name.
    EXPECT_EQ(ranges_asked(jar), std::vector<std::string>{"bytes=1000-"});
    EXPECT_EQ(testing::read_file(job.target), content(jar));
}

// A length of 0 is a valid size here and must not be read as unknown or missing.
TEST_F(DownloadTest, AZeroByteFileTakesAnEmptyWholeAnswerButNoPartialOne) {
    const DownloadJob job = job_for("assets/empty.txt");
    DownloadRecorder recorder;
    ASSERT_TRUE(download(job, recorder));
    EXPECT_TRUE(std::filesystem::exists(job.target));
    EXPECT_EQ(std::filesystem::file_size(job.target), 0u);

    // The empty target is already correct, and left in place it would end the second download
    // before any request.
    std::filesystem::remove(job.target);
    // A byte range names a first and a last byte, which an empty file does not have, so a partial
    // answer cannot be valid for it.
    fake->add_fault(FaultRule::on(served_path("assets/empty.txt")).with_status(206));
    const auto refused = download(job, recorder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(fmt_game_task_error(refused.error()), "Invalid Content-Range for assets/empty.txt");
}

TEST_F(DownloadTest, ACancelledDownloadKeepsItsBytesAndTheNextRunResumes) {
    const std::string path = "libraries/b/b.jar";
    const DownloadJob job = job_for(path);
    // The fault applies to the first request only, so the second run gets an ordinary answer. The
    // stall of 20 s leaves ample time to cancel in the middle of the body.
    fake->add_fault(FaultRule::on(served_path(path)).only(1).stalled_after(100000, 20s));
    DownloadRecorder recorder;
    // The thread watches the file on disk, not the progress reports, because the bytes kept there
    // are what the next run depends on.
    std::thread stopper([&] {
        // The body stalls after 100,000 bytes; stop once they are on their way to disk.
        ASSERT_TRUE(testing::wait_until([&] { return partial_length(job).value_or(0) >= 65536; }));
        stop = true;
    });
    const auto cancelled = download(job, recorder);
    // Joined before the first assertion, since a failed ASSERT returns at once and destroying a
    // joinable thread ends the whole program.
    stopper.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), Kind::Cancelled);
    EXPECT_EQ(fmt_game_task_error(cancelled.error()), "cancelled");
    // Cancelling is not a failure to retry, so no pause may be recorded.
    EXPECT_TRUE(recorder.pauses.empty());
    const std::uint64_t kept = partial_length(job).value_or(0);
    // The exact length depends on timing. The thread waited for at least 65,536 bytes, and the
    // server had sent no more than 100,000.
    EXPECT_GE(kept, 65536u);
    EXPECT_LE(kept, 100000u);

    // The flag is still set from the cancelled run and would stop this one too.
    stop = false;
    const auto resumed = download(job, recorder);
    ASSERT_TRUE(resumed) << fmt_game_task_error(resumed.error());
    // The first entry belongs to the cancelled run, so only the last one shows where the resume
    // began.
    EXPECT_EQ(ranges_asked(path).back(), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(testing::read_file(job.target), content(path));
}

TEST_F(DownloadTest, ABodyMayTakeLongerThanTheRequestLimitButNotStallForLong) {
    // The settings are the shared ones except for the request limit, cut to 1 s so that a body can
    // outlast it within a short test.
    auto built = net::HttpClient::build([] {
        net::ClientSettings settings = net::shared_client_settings();
        settings.request_timeout = 1s;
        return settings;
    }());
    ASSERT_TRUE(built);
    const std::string path = "libraries/b/b.jar";
    const DownloadJob job = job_for(path);
    {
        SCOPED_TRACE("a slow but steady body outlasts the 1 s request limit");
        // At 200,000 bytes a second the 300,000 bytes take about 1.5 s, longer than the limit of 1
        // s.
        fake->add_fault(FaultRule::on(served_path(path)).only(1).throttled(200000));
        DownloadRecorder recorder;
        // The seam holds a plain pointer, so the client must live longer than the download. It is
        // declared ahead of both blocks for that reason.
        recorder.seams.client = built->get();
        const auto result = download(job, recorder);
        ASSERT_TRUE(result) << fmt_game_task_error(result.error());
        // One request means the limit did not cut the body off; a cut would have led to a resume.
        EXPECT_EQ(ranges_asked(path).size(), 1u);
    }
    {
        SCOPED_TRACE("a body that stops arriving is given up after the inactivity limit and resumed");
        fake->reset();
        // The first block installed the file, and with it in place nothing would be requested.
        std::filesystem::remove(job.target);
        fake->add_fault(FaultRule::on(served_path(path)).only(1).stalled_after(1000, 20s));
        DownloadRecorder recorder;
        recorder.seams.client = built->get();
        // A limit of 1 s against a stall of 20 s makes the client give up long before the server
        // goes on.
        recorder.seams.inactivity = net::InactivityLimit{1s, 1024};
        const auto result = download(job, recorder);
        ASSERT_TRUE(result) << fmt_game_task_error(result.error());
        const auto ranges = ranges_asked(path);
        ASSERT_EQ(ranges.size(), 2u);
        // The 1000 bytes that came before the stall are kept, so the second attempt starts at byte
        // 1000 after the first pause of 250 ms.
        EXPECT_EQ(ranges[1], "bytes=1000-");
        EXPECT_EQ(recorder.pauses, std::vector<std::chrono::milliseconds>{250ms});
    }
}

// The guard is handed in as the check that runs before writing, and its error must come back from
// the download unchanged.
TEST_F(DownloadTest, TheRepairGuardRefusesRedirectedAndBlockedFoldersBeforeWriting) {
    const DownloadJob job = job_for(jar);
    auto guard = [&] { return download::guard_download_paths(root(), job.target, job.sha256); };
    const struct {
        const char* name;
        // Builds the bad folder for the row. It runs after the clean-up in the loop, so it always
        // starts from an empty place.
        std::function<void()> arrange;
        std::string message;
    } rows[] = {
        {"a folder that is a symbolic link",
         [&] {
             std::filesystem::create_directories(folder / "elsewhere");
             std::filesystem::create_directories(root());
             std::filesystem::create_directory_symlink(folder / "elsewhere", root() / "minecraft");
         },
         "Refusing to use a redirected game path: " + job.target.string()},
        {"a folder that is a file",
         [&] { testing::write_file(root() / "minecraft", "not a folder"); },
         "Refusing to use a blocked game path: " + job.target.string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a tree deletes a symbolic link itself and not what it leads to, so the folder
        // behind it is cleared separately below.
        std::filesystem::remove_all(root());
        std::filesystem::remove_all(folder / "elsewhere");
        row.arrange();
        DownloadRecorder recorder;
        const auto result = download(job, recorder, guard);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), Kind::UnsafePath);
        EXPECT_EQ(fmt_game_task_error(result.error()), row.message);
        // The guard refuses before the network is used, not just before the file is written.
        EXPECT_TRUE(fake->requests_to(served_path(jar)).empty());
        // Had the link been followed, the file would have landed here, outside the game root.
        EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere" / "1.8.9.jar"));
    }
}

// A real small file system is used, so the error comes from an actual write and not from a seam.
TEST_F(DownloadTest, AFullDiskIsASaveFailureWithTheDiskFullCode) {
    const std::filesystem::path small = folder / "small";
    std::filesystem::create_directories(small);
    // The 128 KiB cannot hold the 300,000-byte file. Mounting needs privileges, so the test is
    // skipped where it is not allowed.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); the disk-full case is not run";
    // Unmounts however the test ends, a failed ASSERT included, and before the fixture removes its
    // folder. The detach flag lets this work even while something on the mount is still open.
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};

    DownloadJob job = job_for("libraries/b/b.jar");  // 300,000 bytes
    // The temporary path is derived from the target, so moving the target puts the partial file on
    // the small mount as well.
    job.target = small / "libraries" / "b" / "b.jar";
    DownloadRecorder recorder;
    const auto result = download(job, recorder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::SaveDownload);
    // The system error is kept inside the task error, and the disk-full code below is derived from
    // it, as the flag passed there is false.
    EXPECT_EQ(result.error().io_error().value(), ENOSPC);
    EXPECT_EQ(fmt_game_task_error(result.error()),
              "could not save the download: No space left on device (os error 28)");
    EXPECT_EQ(failure_code(result.error(), false, FailureCode::Unknown), FailureCode::DiskFull);
    EXPECT_FALSE(std::filesystem::exists(job.target));
}

TEST_F(DownloadTest, AnAccessForTheBetaChannelAsksNothingOfTheStableMirror) {
    const DownloadJob job = job_for(jar);
    BetaAccess access;
    DownloadRecorder recorder;
    // Called directly because the fixture's helper passes a null access. Here an access is present
    // while the job belongs to the stable mirror, and the mismatch must be refused before any
    // request.
    const auto result = download::download_file(job, recorder.on_progress(), download::always_passes, stop, &access,
                                                recorder.seams);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Kind::BetaUnavailable);
    EXPECT_TRUE(fake->requests_to(served_path(jar)).empty());
}

// The rename is replaced by one that fails with a chosen error. Errors that suggest a busy file
// are retried in place, while others count as a failed attempt.
TEST_F(DownloadTest, ATargetThatStaysBusyIsGivenUpAfterTenTries) {
    const DownloadJob job = job_for(jar);
    const struct {
        const char* name;
        int error;
        Kind kind;
        // Counts renames, not requests. A busy target gets ten tries within one attempt, and a
        // full disk gets one try in each of the three attempts.
        std::size_t tries;
        FailureCode code;
    } rows[] = {
        {"text file busy", ETXTBSY, Kind::Replace, 10, FailureCode::FileInUse},
        {"resource temporarily unavailable", EAGAIN, Kind::Replace, 10, FailureCode::FileInUse},
        {"permission denied", EACCES, Kind::Replace, 10, FailureCode::FileInUse},
        {"operation not permitted", EPERM, Kind::Replace, 10, FailureCode::FileInUse},
        {"no space left", ENOSPC, Kind::Io, 3, FailureCode::DiskFull},  // an Io failure is retried as an attempt
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        std::filesystem::remove_all(root());
        DownloadRecorder recorder;
        std::size_t renames = 0;
        // Moves nothing and reports the row's error, so the verified temporary file stays where it
        // is.
        recorder.seams.rename = [&](const std::filesystem::path&, const std::filesystem::path&) {
            ++renames;
            return std::error_code(row.error, std::system_category());
        };
        const auto result = download(job, recorder);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), row.kind);
        EXPECT_EQ(renames, row.tries);
        EXPECT_EQ(failure_code(result.error(), false, FailureCode::Unknown), row.code);
        if (row.kind == Kind::Replace) {
            // One request: the verified file waits beside the target for the next run.
            EXPECT_EQ(fake->requests_to(served_path(jar)).size(), 1u);
            // Nine pauses lie between ten tries. They grow by 250 ms up to a cap of 1000 ms, which
            // adds up to 7.5 s.
            const std::vector<std::chrono::milliseconds> pauses = {250ms, 500ms, 750ms, 1000ms, 1000ms,
                                                                   1000ms, 1000ms, 1000ms, 1000ms};
            EXPECT_EQ(recorder.pauses, pauses);
            EXPECT_EQ(fmt_game_task_error(result.error()),
                      "could not replace " + job.target.string() + ": " +
                          std::error_code(row.error, std::system_category()).message() + " (os error " +
                          std::to_string(row.error) + ")");
            // The temporary file has its full length, so the next run has only to verify and move
            // it.
            EXPECT_EQ(partial_length(job), job.size);
        } else {
            // A verified temporary file is kept, so later attempts move it without asking again.
            EXPECT_EQ(fake->requests_to(served_path(jar)).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace zorv::game
