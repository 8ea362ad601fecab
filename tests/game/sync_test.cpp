/*
 * Runs the launch-time sync against a fake mirror and judges it by the log lines, the requests the
 * mirror saw and the files left on disk. A typical test installs a release, damages the root or
 * changes what the mirror serves, resets the mirror's request record and syncs again. Three things
 * carry over between such runs: the installed manifest, which acts as the receipt of an install,
 * the stamps, and partial downloads. The plain fixture serves a release without a package, which
 * forces single downloads and so exercises the parallel workers, their progress reports, failures
 * and cancelling.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "game/files/stamps.hpp"
#include "game/install/bootstrap.hpp"
#include "game/install/channel_jars.hpp"
#include "game/install/install_steps.hpp"
#include "launch/launch_error.hpp"
#include "sync_fixture.hpp"

namespace zorv::game {
namespace {

using namespace std::chrono_literals;
using fakes::FaultRule;
using Kind = GameTaskError::Kind;
using Stage = sync::PackageStage;
namespace fs = std::filesystem;

// The log of a sync that finds nothing to do. Tests also index it: steps that do work log between
// entry 1 and entry 2, and a run that fails does not reach entry 2.
const std::vector<std::string> ready_lines = {"INFO Fetching game manifest", "INFO Game release: tiny-1 (stable-runtime)",
                                              "INFO Game files are ready"};

// Lists a folder as sorted relative paths, with a slash after directories, because iteration order
// is unspecified. A missing folder gives an empty list: the error-code overloads yield the end
// iterator instead of throwing.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error))
        out.push_back(fs::relative(it->path(), folder).string() + (it->is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Flips one byte in place: same size, same inode and birth time, and the old modification time back.
void corrupt_keeping_times(const fs::path& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Opened without truncation, so the file keeps its inode and length while a byte inside it
    // changes.
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, 10), 1);
    // Flipping one bit guarantees a different byte whatever was there, for example 0x41 becomes
    // 0x61.
    byte = static_cast<char>(byte ^ 0x20);
    ASSERT_EQ(::pwrite(fd, &byte, 1, 10), 1);
    ::close(fd);
    // Put back after the write, since writing sets a new modification time. The nanoseconds are
    // restored too, as a stamp compares the full value.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Moves the modification time one second past its old value and leaves the content alone, so the
// stamp stops matching while the hash may still be right.
void touch_later(const fs::path& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(PackageChoiceTest, PrefersOnePackageWhenSingleRequestsWouldDominate) {
    // Nothing damaged never asks for the package, not even with one left over; everything damaged
    // does, receipt or not. In between, a leftover package decides for it even at 1 of 300.
    // Without a receipt 128 of 1000 is enough and 127 is not, while with a receipt 150 of 300
    // still goes file by file.
    const struct {
        std::uint64_t damaged, total;
        bool leftover, receipt, expected;
    } rows[] = {
        {0, 300, true, false, false},    {100, 100, false, true, true},  {150, 300, false, false, true},
        {150, 300, false, true, false},  {1, 300, true, true, true},     {1, 300, false, true, false},
        {128, 1000, false, false, true}, {127, 1000, false, false, false}, {128, 1000, false, true, false},
        {127, 300, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.damaged) + " of " + std::to_string(row.total) +
                     (row.leftover ? ", package left over" : "") + (row.receipt ? ", receipt" : ""));
        EXPECT_EQ(sync::wants_full_package(row.damaged, row.total, row.leftover, row.receipt), row.expected);
    }
}

TEST(ChannelSwitchTest, IsOnlyBetweenTheTwoRuntimeChannels) {
    // Sets the channel and leaves the rest of the manifest at its defaults, so the answer can
    // depend on nothing else.
    auto with_channel = [](std::optional<std::string> channel) {
        Manifest manifest;
        manifest.channel = std::move(channel);
        return manifest;
    };
    EXPECT_TRUE(sync::is_channel_switch(with_channel("stable-runtime"), with_channel("beta-runtime")));
    EXPECT_TRUE(sync::is_channel_switch(with_channel("beta-runtime"), with_channel("stable-runtime")));
    EXPECT_FALSE(sync::is_channel_switch(with_channel("stable-runtime"), with_channel("stable-runtime")));
    // A manifest that names no channel does not count as coming from the other one, and the last
    // case shows that names are compared with their letter case.
    EXPECT_FALSE(sync::is_channel_switch(with_channel(std::nullopt), with_channel("beta-runtime")));
    EXPECT_FALSE(sync::is_channel_switch(with_channel("stable-runtime"), with_channel("Beta-Runtime")));
}

TEST_F(SyncTest, AFreshRootIsInstalledFromTheFullPackage) {
    RecordingProgress progress;
    const auto outcome = run_sync(progress);

    ASSERT_TRUE(outcome) << fmt_game_task_error(outcome.error());
    EXPECT_FALSE(outcome->offline);
    EXPECT_EQ(outcome->manifest, manifest);
    EXPECT_EQ(progress.lines(), (std::vector<std::string>{"INFO Fetching game manifest",
                                                          "INFO Game release: tiny-1 (stable-runtime)",
                                                          "INFO Downloading full installation package (resumes saved progress)",
                                                          "INFO Extracting and verifying full installation package",
                                                          "INFO Game files are ready"}));
    const auto packages = progress.packages();
    ASSERT_FALSE(packages.empty());
    EXPECT_EQ(packages.front().stage, Stage::Download);
    // The final report must be a finished extraction, with done equal to total, so a progress bar
    // does not stop short.
    EXPECT_EQ(packages.back().stage, Stage::Extract);
    EXPECT_EQ(packages.back().done, packages.back().total);
    EXPECT_TRUE(object_requests().empty()) << "no single downloads";
    EXPECT_EQ(package_requests(), 1u);

    for (const auto& entry : manifest.files) EXPECT_TRUE(intact(entry.path)) << entry.path;
    EXPECT_EQ(mode_of("java/bin/java"), 0755u);
    EXPECT_EQ(tree(root() / "natives/linux"),
              (std::vector<std::string>{"d/", "lib/", "lib/a.so", "meta-inf/", "meta-inf/x"}));
    EXPECT_EQ(load_installed_manifest(root()), manifest);
    // Pruning to the manifest drops foreign paths, so equal sizes mean that every manifest file
    // has its stamp. The next launch can then skip hashing.
    EXPECT_EQ(stamps::read_file_stamps(root()).prune_to(manifest.files).size(), manifest.files.size());
    EXPECT_EQ(tree(root() / ".launcher/bootstrap"), std::vector<std::string>{}) << "no package leftovers";
}

TEST_F(SyncTest, AnUnchangedRootIsTrustedByItsStampsAndATouchedFileIsHashedAgain) {
    synced();
    const fs::path stamp_file = stamps::file_stamps_path(root());
    const std::string stamps_before = testing::read_file(stamp_file);
    const auto stamps_time = fs::last_write_time(stamp_file);
    // Forgets the requests of the first install, so that the counts below belong to the next sync
    // alone.
    fake->reset();

    // Damage the stamps cannot see: if the sync hashed this file, it would fetch it again.
    const std::string jar = "libraries/b/b.jar";
    corrupt_keeping_times(root() / jar);
    const auto second = synced();
    EXPECT_EQ(second->lines(), ready_lines);
    EXPECT_TRUE(object_requests().empty());
    EXPECT_FALSE(intact(jar)) << "the file was hashed although its stamp matched";
    EXPECT_EQ(testing::read_file(stamp_file), stamps_before);
    EXPECT_EQ(fs::last_write_time(stamp_file), stamps_time) << "nothing changed, nothing rewritten";
    // Files passed on their stamp are still reported, so the count reaches the total even when
    // nothing is hashed.
    EXPECT_EQ(second->checks().size(), manifest.files.size());

    // Now the stamp no longer matches. The sync hashes the jar, finds the byte damaged earlier and
    // downloads that one file.
    touch_later(root() / jar);
    const auto third = synced();
    EXPECT_EQ(third->main_lines(), (std::vector<std::string>{ready_lines[0], ready_lines[1],
                                                            "INFO Downloading 1 files (300000 bytes), 1 at a time",
                                                            ready_lines[2]}));
    // Looked up in the full log, where the per-file line follows the summary; main_lines leaves
    // such lines out.
    EXPECT_EQ(third->lines()[3], "INFO Downloading 1/1: " + jar);
    EXPECT_EQ(object_requests(), std::vector<std::string>{served_path(jar)});
    EXPECT_TRUE(intact(jar));
    EXPECT_EQ(third->downloads().back(), std::make_tuple(1ull, 1ull, 300000ull, 300000ull));
}

TEST_F(SyncTest, ChoosesThePackageOrSingleFilesByWhatIsMissing) {
    synced();
    // A pristine copy kept outside the root, from which each row starts again. Without it the
    // repairs and removals of one row would leak into the next.
    const fs::path installed = folder / "installed";
    fs::copy(root(), installed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The release has twelve files, so removing these six is exactly half and removing five falls
    // just below it.
    const std::vector<std::string> paths = {"libraries/a/a.jar", "libraries/b/b.jar", "libraries/c/c.jar",
                                            "minecraft/1.8.9.jar", "assets/indexes/1.8.json", "java/bin/java"};
    const fs::path package = bootstrap::package_zip_path(root(), manifest.bootstrap->sha256);
    const struct {
        const char* name;
        std::size_t missing;  // the first ones of `paths`
        bool receipt;
        bool leftover;  // the start of a package download is kept
        bool package;
    } rows[] = {
        {"half missing with a receipt", 6, true, false, false},
        {"half missing on a root never installed", 6, false, false, true},
        {"fewer than half missing on a root never installed", 5, false, false, false},
        {"one missing and a package download begun", 1, true, true, true},
        {"one missing", 1, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root());
        fs::copy(installed, root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (std::size_t i = 0; i < row.missing; ++i) fs::remove(root() / paths[i]);
        // The installed manifest is the receipt. Taking it away makes the root look never
        // installed although most of its files are there.
        if (!row.receipt) fs::remove(installed_manifest_path(root()));
        if (row.leftover) {
            const std::string bytes = testing::read_file(folder / "release/bootstrap" / package.filename());
            // Writes the first 100 bytes of the real package under the name a broken-off download
            // would have. The bytes must be genuine, because the resumed download appends to them
            // and the result is verified.
            testing::write_file(download::temp_download_path(package, manifest.bootstrap->sha256), bytes.substr(0, 100));
        }
        fake->reset();

        synced();

        EXPECT_EQ(package_requests(), row.package ? 1u : 0u);
        // Either the package brings everything and no single object is requested, or exactly the
        // removed files are.
        EXPECT_EQ(object_requests().size(), row.package ? 0u : row.missing);
        for (const auto& entry : manifest.files) EXPECT_TRUE(intact(entry.path)) << entry.path;
        if (row.leftover) {
            const auto asked = fake->requests_to("/bootstrap/" + package.filename().string());
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].header("range"), "bytes=100-") << "the saved start is resumed";
        }
    }
}

class PlainSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // asked about here before the mirror is used.
        if (HasFatalFailure()) return;
        fakes::ReleaseOptions options;
        options.bootstrap = false;  // the same files, but no package
        load_release("plain", options);
        select("plain");
    }
};

TEST_F(PlainSyncTest, DownloadsSingleFilesEightAtATimeAndStampsThem) {
    FaultRule slow;
    slow.path_prefix = "/objects/";
    // The delay keeps the first requests open long enough to overlap. With instant answers a
    // worker could finish before the eighth one started, and the peak below would depend on luck.
    fake->add_fault(slow.delayed(300ms));

    const auto progress = synced();

    std::uint64_t bytes = 0;
    for (const auto& entry : manifest.files) bytes += entry.size;
    EXPECT_EQ(progress->main_lines(),
              (std::vector<std::string>{ready_lines[0], ready_lines[1],
                                        "INFO Downloading 12 files (" + std::to_string(bytes) + " bytes), 8 at a time",
                                        ready_lines[2]}));
    // Jobs are numbered in manifest order, whichever worker takes them first.
    std::vector<std::string> per_file, expected;
    // Picks the per-file lines by their "/12: " part, which the summary line does not contain.
    for (const auto& line : progress->lines())
        if (line.find("/12: ") != std::string::npos) per_file.push_back(line);
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
        expected.push_back("INFO Downloading " + std::to_string(i + 1) + "/12: " + manifest.files[i].path);
    // Workers log in varying order, so both lists are sorted. The expected one needs it too,
    // because as text "10/12" comes before "2/12".
    std::sort(per_file.begin(), per_file.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(per_file, expected);
    // The peak must be exactly eight: fewer would mean idle workers, more would break the limit
    // the log announces.
    EXPECT_EQ(fake->max_in_flight(), 8);
    EXPECT_EQ(progress->downloads().back(), std::make_tuple(12ull, 12ull, bytes, bytes));
    for (const auto& entry : manifest.files) EXPECT_TRUE(intact(entry.path)) << entry.path;
    EXPECT_EQ(stamps::read_file_stamps(root()).prune_to(manifest.files).size(), 12u);
}

TEST_F(PlainSyncTest, CountsNeverStepBackHoweverTheWorkersReportThem) {
    FaultRule slow;
    slow.path_prefix = "/objects/";
    fake->add_fault(slow.delayed(100ms));
    std::uint64_t bytes = 0;
    for (const auto& entry : manifest.files) bytes += entry.size;
    const std::uint64_t count = manifest.files.size();

    // The first sync downloads every file, the second hashes every file again.
    for (const bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "hashing" : "downloading");
        // Later times invalidate the stamps of files that are intact, so the second pass hashes
        // all of them and has nothing to download.
        if (hashed)
            for (const auto& entry : manifest.files) touch_later(root() / entry.path);
        RecordingProgress progress;
        // Makes a race visible. If reports were not kept in counting order, the one for 2 would
        // overtake the one for 1 during this pause.
        progress.odd_count_stall = 30ms;
        const auto outcome = run_sync(progress);
        ASSERT_TRUE(outcome) << fmt_game_task_error(outcome.error());

        const auto checks = progress.checks();
        if (hashed) {
            ASSERT_EQ(checks.size(), count);
            // Stricter than sorted: the counts must run 1, 2, 3 up to the total, with none skipped
            // or repeated.
            for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_EQ(checks[i], std::make_pair(i + 1, count)) << i;
            continue;
        }
        const auto downloads = progress.downloads();
        ASSERT_FALSE(downloads.empty());
        // Files done and bytes done are checked apart. Equal neighbours are allowed, since several
        // byte reports can arrive while the file count stands still.
        EXPECT_TRUE(std::ranges::is_sorted(downloads, {}, [](const auto& at) { return std::get<0>(at); }));
        EXPECT_TRUE(std::ranges::is_sorted(downloads, {}, [](const auto& at) { return std::get<2>(at); }));
        EXPECT_EQ(downloads.back(), std::make_tuple(count, count, bytes, bytes));
    }
}

TEST_F(PlainSyncTest, TheFirstFailedDownloadEndsTheSyncAndKeepsTheOthersStamps) {
    synced();
    const std::vector<std::string> lost = {"libraries/a/a.jar", "libraries/b/b.jar", "libraries/c/c.jar",
                                           "minecraft/1.8.9.jar", "assets/indexes/1.8.json"};
    std::uint64_t bytes = 0;
    for (const auto& path : lost) {
        fs::remove(root() / path);
        bytes += file(path).size;
    }
    // With the old stamps gone, a stamp found after the failed sync must have been made by that
    // sync.
    fs::remove(stamps::file_stamps_path(root()));
    fake->reset();
    fake->add_fault(FaultRule::on(served_path("libraries/c/c.jar")).with_status(404));

    RecordingProgress progress;
    const auto outcome = run_sync(progress);

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::HttpRejected);
    EXPECT_EQ(outcome.error().text(), "Download failed: HTTP 404 libraries/c/c.jar");
    // The launch turns the HTTP failure into its network message and passes the text on unchanged
    // as the detail.
    EXPECT_EQ(launch::launch_error(outcome.error()),
              app_error_with_detail("repair.failure.network", "Download failed: HTTP 404 libraries/c/c.jar"));
    // The log ends at the start of the downloads, with no ready line after a failure.
    EXPECT_EQ(progress.main_lines().back(),
              "INFO Downloading 5 files (" + std::to_string(bytes) + " bytes), 5 at a time");
    const auto stamped = stamps::read_file_stamps(root());
    for (const auto& entry : manifest.files)
        EXPECT_EQ(stamped.find(entry.path).has_value(), intact(entry.path)) << entry.path;
}

// The failure stops the other workers; one stopped before its first byte leaves no empty partial
// file, one with bytes keeps them for the next run.
TEST_F(PlainSyncTest, WorkersStoppedByAFailureLeaveNoEmptyPartialFiles) {
    synced();
    const std::vector<std::string> lost = {"libraries/a/a.jar", "libraries/b/b.jar", "libraries/c/c.jar",
                                           "minecraft/1.8.9.jar"};
    for (const auto& path : lost) fs::remove(root() / path);
    fs::remove(stamps::file_stamps_path(root()));
    fake->reset();
    // The refusal comes once the others have their answers: two without a byte, one with 1,000.
    fake->add_fault(FaultRule::on(served_path("libraries/c/c.jar")).delayed(1500ms).with_status(404));
    // The stall lasts much longer than the refusal's 1.5 seconds, so these two workers are still
    // waiting for their first byte when the failure stops them.
    fake->add_fault(FaultRule::on(served_path("libraries/a/a.jar")).stalled_after(0, 30s));
    fake->add_fault(FaultRule::on(served_path("libraries/b/b.jar")).stalled_after(0, 30s));
    fake->add_fault(FaultRule::on(served_path("minecraft/1.8.9.jar")).stalled_after(1000, 30s));

    RecordingProgress progress;
    const auto outcome = run_sync(progress);

    ASSERT_FALSE(outcome);
    // The reported error must be the refusal that caused the stop, not the cancellation it brought
    // about in the other workers.
    EXPECT_EQ(outcome.error().text(), "Download failed: HTTP 404 libraries/c/c.jar");
    std::vector<std::string> partials;
    // Collects partial files from the whole root with their sizes, so a stray empty one would
    // appear in the list as well.
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (entry.path().extension() == ".download")
            partials.push_back(fs::relative(entry.path(), root()).string() + " " + std::to_string(fs::file_size(entry)));
    // Built from the relative path, because the collected names are relative to the root too.
    const std::string kept = download::temp_download_path("minecraft/1.8.9.jar", file("minecraft/1.8.9.jar").sha256);
    EXPECT_EQ(partials, std::vector<std::string>{kept + " 1000"});
}

TEST_F(PlainSyncTest, ACancelEndsTheSyncWithNothingHalfWritten) {
    const std::string stalled = "libraries/b/b.jar";
    fake->add_fault(FaultRule::on(served_path(stalled)).stalled_after(1000, 30s));
    const fs::path partial = download::temp_download_path(root() / stalled, file(stalled).sha256);

    RecordingProgress progress;
    // Filled by the job thread and read here only after the join, so it needs no lock. Being
    // optional, it can exist before there is a result.
    std::optional<GameTaskResult<sync::SyncOutcome>> outcome;
    std::atomic<bool> finished{false};
    std::thread job([&] {
        outcome.emplace(run_sync(progress));
        // Set after the result is stored, so a true value means that the sync has returned.
        finished = true;
    });
    // Cancelled while the stalled body is under way and everything else is in place.
    const bool started = testing::wait_until([&] {
        // Until the stalled file has been requested, a cancel would test nothing about a body
        // under way.
        if (fake->requests_to(served_path(stalled)).empty()) return false;
        for (const auto& entry : manifest.files)
            if (entry.path != stalled && !intact(entry.path)) return false;
        return true;
    });
    // Set even if the wait above timed out, because the job has to end before the test may fail.
    cancel = true;
    const bool ended = testing::wait_until([&] { return finished.load(); });
    // If the cancel went unnoticed, stopping the mirror cuts the stalled connection so that the
    // join can return.
    if (!ended) fake->stop();
    // Joined before the assertions: a fatal one returns from the test, and destroying a thread
    // that is still joinable terminates the whole program.
    job.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended) << "the sync did not see the cancel";

    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().kind(), Kind::Cancelled);
    EXPECT_EQ(launch::launch_error(outcome->error()), app_error("launch.cancelled"));
    EXPECT_FALSE(fs::exists(root() / stalled));
    EXPECT_EQ(testing::read_file(partial), content(stalled).substr(0, 1000)) << "kept for the next run";
    // No receipt may exist after a cancelled first install, or a later launch would take the root
    // for a complete one.
    EXPECT_FALSE(fs::exists(installed_manifest_path(root())));
    const auto stamped = stamps::read_file_stamps(root());
    for (const auto& entry : manifest.files) {
        const bool present = fs::exists(root() / entry.path);
        // Holds for the stalled file too: its bytes sit under the partial name, so the final path
        // is absent and not intact, which agrees.
        EXPECT_EQ(present, intact(entry.path)) << entry.path << " is half written";
        EXPECT_EQ(stamped.find(entry.path).has_value(), present) << entry.path;
    }
}

TEST_F(SyncTest, StartsTheInstalledReleaseWhenTheManifestCannotBeFetched) {
    synced();
    fake->reset();
    fake->add_fault(FaultRule::on(std::string(manifest_path)).with_status(503));
    const std::string warning =
        "WARN Game manifest unavailable (Game manifest failed: HTTP 503); starting the installed release tiny-1 "
        "without checking for updates";

    RecordingProgress progress;
    auto outcome = run_sync(progress);
    ASSERT_TRUE(outcome) << fmt_game_task_error(outcome.error());
    EXPECT_TRUE(outcome->offline);
    EXPECT_EQ(outcome->manifest, manifest);
    // The release line is absent here, since the warning already names the installed release.
    EXPECT_EQ(progress.lines(), (std::vector<std::string>{ready_lines[0], warning, ready_lines[2]}));
    EXPECT_TRUE(object_requests().empty());

    SCOPED_TRACE("a damaged file needs the network");
    testing::write_file(root() / "libraries/a/a.jar", "damaged");
    RecordingProgress damaged;
    outcome = run_sync(damaged);
    ASSERT_FALSE(outcome);
    // The user is told about the failed manifest fetch, because that is what stands in the way of
    // the repair; the damage itself appears only in the log.
    EXPECT_EQ(launch::launch_error(outcome.error()),
              app_error_with_detail("repair.failure.manifestUnavailable", "Game manifest failed: HTTP 503"));
    EXPECT_EQ(damaged.lines(), (std::vector<std::string>{ready_lines[0], warning,
                                                         "WARN 1 game files need repair, which needs the network"}));

    SCOPED_TRACE("nothing installed, or the beta channel: the fetch failure stands");
    // The first pass removes the installed manifest and leaves nothing to fall back on; the second
    // asks with beta access. Both stop after the first log line, without the offline warning.
    for (const bool beta : {false, true}) {
        if (!beta) fs::remove(installed_manifest_path(root()));
        BetaAccess access;
        RecordingProgress refused;
        outcome = run_sync(refused, beta ? &access : nullptr);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind(), beta ? Kind::BetaUnavailable : Kind::ManifestUnavailable);
        EXPECT_EQ(refused.lines(), std::vector<std::string>{ready_lines[0]});
    }
}

TEST_F(SyncTest, ANewReleaseRemovesTheFilesItDropped) {
    synced();
    // The new release reuses the old objects and differs in its manifest alone, so the sync has
    // one file to remove and none to fetch.
    fs::copy(folder / "release", folder / "next", fs::copy_options::recursive);
    auto next = nlohmann::json::parse(testing::read_file(folder / "next/manifest.json"));
    next["version"] = "tiny-2";
    auto& files = next["files"];
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const nlohmann::json& entry) { return entry["path"] == "libraries/c/c.jar"; }),
                files.end());
    testing::write_file(folder / "next/manifest.json", next.dump());
    ASSERT_EQ(control("POST", "/_control/game/load", {{"name", "next"}, {"dir", (folder / "next").string()}}).status, 200);
    select("next");
    // This file appears in neither manifest. Removal has to work from what the old release listed,
    // not from whatever the new one fails to mention, or the player's world would go too.
    testing::write_file(root() / "game/saves/world/level.dat", "mine");
    fake->reset();

    const auto progress = synced();

    EXPECT_EQ(progress->lines(), (std::vector<std::string>{ready_lines[0], "INFO Game release: tiny-2 (stable-runtime)",
                                                          "INFO Removed 1 obsolete game files", ready_lines[2]}));
    EXPECT_FALSE(fs::exists(root() / "libraries/c/c.jar"));
    EXPECT_EQ(testing::read_file(root() / "game/saves/world/level.dat"), "mine");
    EXPECT_TRUE(object_requests().empty());
    EXPECT_EQ(load_installed_manifest(root())->version, "tiny-2");
    auto classpath = sync::library_classpath(root());
    ASSERT_TRUE(classpath);
    // The dropped library must leave the classpath together with its file, or the game would be
    // started with a path that no longer exists.
    EXPECT_EQ(*classpath, (std::vector<fs::path>{root() / "libraries/a/a.jar", root() / "libraries/b/b.jar"}));
}

TEST_F(SyncTest, SwitchingChannelsKeepsTheOutgoingJarsAndSwitchingBackUsesThem) {
    synced();
    fakes::ReleaseOptions beta;
    beta.channel = "beta-runtime";
    // Another seed gives the same paths different content, so the switch really has to replace
    // jars.
    beta.seed = 2;
    load_release("beta", beta);
    select("beta");
    const auto to_beta = synced();
    EXPECT_EQ(to_beta->lines()[1], "INFO Game release: tiny-2 (beta-runtime)");
    // Points into the fixture's manifest, which keeps describing the stable release while the root
    // moves to beta and back.
    std::vector<const ManifestFile*> jars;
    for (const auto& entry : manifest.files)
        if (sync::is_content_hashed_jar(entry)) jars.push_back(&entry);
    ASSERT_EQ(jars.size(), 6u);
    for (const ManifestFile* jar : jars) {
        EXPECT_FALSE(intact(jar->path)) << "the beta release replaced " << jar->path;
        // The outgoing jar is gone from its place in the root but remains in the cache under its
        // own hash, ready for the way back.
        EXPECT_TRUE(sync::channel_jar_cached(root(), *jar)) << jar->path;
    }

    select("tiny");
    fake->reset();
    synced();
    for (const ManifestFile* jar : jars) {
        EXPECT_TRUE(intact(jar->path)) << jar->path;
        // An intact jar alone could have been downloaded again; the absence of a request shows
        // that it came from the cache.
        EXPECT_TRUE(fake->requests_to(served_path(jar->path)).empty()) << jar->path << " was downloaded again";
    }
    for (const auto& entry : manifest.files) EXPECT_TRUE(intact(entry.path)) << entry.path;
    // Only the other files the beta release changed are fetched (the natives archive, the empty file
    // and the fake game are the same in both).
    auto beta_manifest = manifest_from_json(testing::read_file(folder / "beta/manifest.json"));
    ASSERT_TRUE(beta_manifest);
    std::size_t changed = 0;
    // Compares by position, which relies on both generated manifests listing the same paths in the
    // same order.
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
        changed += !sync::is_content_hashed_jar(manifest.files[i]) && manifest.files[i].sha256 != beta_manifest->files[i].sha256;
    // Twelve files less the six cached jars and the three that are identical in both releases
    // leave three to fetch.
    EXPECT_EQ(changed, 3u);
    EXPECT_EQ(object_requests().size(), changed);
}

}  // namespace
}  // namespace zorv::game
