/*
 * Runs the staged folder copy and its helpers on real files in a temporary folder and compares
 * tree snapshots from before and after. A copy goes from the source into a marked staging folder
 * beside the target and ends up under the target's name. A recorder hooked into the progress
 * callback lets a test look at the disk, cancel or grow a file between two chunks, so nothing
 * depends on timing. Failures are checked by the error returned and by what is left on disk. Cases
 * that need a second file system mount a tmpfs and are skipped when that is refused.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "fs/files.hpp"
#include "game/common/folder_lock.hpp"
#include "game/directory/copy.hpp"
#include "game/directory_fixture.hpp"
#include "testing/tmpfs_mount.hpp"
#include "testing/testing.hpp"

namespace zorv::game::directory {
namespace {

namespace fs = std::filesystem;
using testing::make_game_root;
using testing::snapshot_tree;
using testing::TempDir;
using testing::TmpfsMount;
using testing::write_file;
using Kind = DirectoryError::Kind;

// One progress call as the callback received it. While copying, `done` and `total` are bytes, and
// `done` ends at `total`.
struct Report {
    DirectoryStage stage;
    std::uint64_t done;
    std::uint64_t total;
};

// Records every report; `on_report` may act at an exact point of the copy.
struct Recorder {
    std::vector<Report> reports;
    std::function<void(const Report&)> on_report;

    // The callback holds a plain pointer to this recorder, so the recorder must stay in place and
    // outlive the copy that uses it.
    ProgressFunction function() {
        return [this](DirectoryStage stage, std::uint64_t done, std::uint64_t total) {
            // Stored before the hook runs, so a hook that cancels still leaves its own report in
            // the list.
            reports.push_back({stage, done, total});
            // The hook gets a reference into the vector, so it must not cause another report: a
            // push could move the elements under it.
            if (on_report) on_report(reports.back());
        };
    }
    // Folds a run of one stage into a single entry: scanning, copying, copying gives two. A stage
    // that came back after another one would appear twice, so comparing the list also checks the
    // order.
    std::vector<DirectoryStage> stages() const {
        std::vector<DirectoryStage> out;
        for (const Report& report : reports)
            if (out.empty() || out.back() != report.stage) out.push_back(report.stage);
        return out;
    }
};

// googletest builds a new fixture for each test, so a cancel flag set in one test is false again
// in the next.
class DirectoryCopyTest : public ::testing::Test {
protected:
    TempDir folder;
    std::atomic<bool> cancel{false};
};

TEST_F(DirectoryCopyTest, CopiesTheTreeIntoPlaceAcrossFileSystems) {
    TmpfsMount tmpfs(folder / "tmpfs", "128m");
    const struct {
        const char* name;
        fs::path target;
    } rows[] = {
        {"same file system", folder / "other/client"},
        {"onto a tmpfs", folder / "tmpfs/games/client"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Mounting may be refused to this user; the row is then passed over and not failed.
        if (row.target.string().find("tmpfs") != std::string::npos && !tmpfs.mounted()) {
            std::cout << "[ SKIPPED  ] " << tmpfs.refusal() << "\n";
            continue;
        }
        const fs::path source = folder / (std::string("source-") + row.name);
        make_game_root(source);
        // Two full chunks and a tail of 5 bytes, so the copy has to loop and also handle a last
        // chunk that is not full.
        write_file(source / "big.bin", std::string(copy_chunk_bytes * 2 + 5, 'b'));
        const auto before = snapshot_tree(source);

        Recorder recorder;
        ASSERT_TRUE(copy_via_staging(source, row.target, recorder.function(), cancel));

        EXPECT_EQ(snapshot_tree(row.target), before) << "contents, links and file times";
        EXPECT_EQ(snapshot_tree(source), before) << "the source is left alone";
        EXPECT_FALSE(fs::exists(staging_path(row.target)));
        // The link's text is compared, not what it resolves to: a relative link must stay relative
        // to lead into the new tree and not back to the old one.
        EXPECT_EQ(fs::read_symlink(row.target / "game/saves/options-link"), "../options.txt");
        EXPECT_TRUE(fs::is_directory(row.target / "game/empty"));
        // Permission bits are not carried over: the executable is a plain new file.
        EXPECT_EQ(fs::status(row.target / "java/bin/java").permissions() & fs::perms::owner_exec, fs::perms::none);

        // The small files hold 15 + 3000 + 7 + 10 = 3032 bytes and big.bin 2 * 1048576 + 5 =
        // 2097157, together 2100189. Links add to the number of entries but not to the bytes.
        const auto counts = scan_tree(source, cancel);
        ASSERT_TRUE(counts);
        // 5 files + 2 links; the link to /usr/share is one entry and its target is not counted.
        EXPECT_EQ(*counts, (TreeCounts{7, 15 + 3000 + 7 + 10 + copy_chunk_bytes * 2 + 5}));
        EXPECT_EQ(recorder.stages(), (std::vector<DirectoryStage>{DirectoryStage::scanning, DirectoryStage::copying}));
        // Rising strictly from 0 means that no copying report may repeat a value, so an entry
        // without bytes, such as a link, must not send one.
        std::uint64_t last = 0;
        for (const Report& report : recorder.reports) {
            if (report.stage != DirectoryStage::copying) continue;
            EXPECT_EQ(report.total, counts->bytes);
            EXPECT_GT(report.done, last);
            last = report.done;
        }
        EXPECT_EQ(last, counts->bytes);
    }
}

TEST_F(DirectoryCopyTest, ALeftoverStagingFolderIsClearedFirst) {
    const fs::path source = folder / "source";
    make_game_root(source);
    const fs::path target = folder / "mnt/client";
    // What an interrupted copy leaves behind: partial content and, below, the marker. If it were
    // not cleared, half/copied.bin would end up in the target.
    write_file(staging_path(target) / "half/copied.bin", "stale");
    write_file(staging_path(target) / staging_marker_name, "");
    Recorder recorder;
    ASSERT_TRUE(copy_via_staging(source, target, recorder.function(), cancel));
    EXPECT_FALSE(fs::exists(target / "half"));
    EXPECT_EQ(snapshot_tree(target), snapshot_tree(source)) << "no marker comes along";
}

// The staging name is no proof of ownership: only the marker inside is.
TEST_F(DirectoryCopyTest, AStagingNameWithoutTheMarkerIsNeverRemoved) {
    const fs::path source = folder / "source";
    make_game_root(source);
    // Things at the staging path that must not be taken for the launcher's own. The two link rows
    // show that neither the folder nor the marker may be reached through a link.
    const struct {
        const char* name;
        std::function<void(const fs::path& staging)> make;
    } rows[] = {
        {"someone's folder", [](const fs::path& staging) { write_file(staging / "photos/cat.jpg", "mine"); }},
        {"a file", [](const fs::path& staging) { write_file(staging, "mine"); }},
        {"a link to a marked folder",
         [&](const fs::path& staging) {
             // A real marker sits behind the link, so a check that followed links would accept the
             // folder and put keep.txt at risk.
             write_file(folder / "marked" / staging_marker_name, "");
             write_file(folder / "marked/keep.txt", "mine");
             fs::create_symlink(folder / "marked", staging);
         }},
        {"the marker as a link", [&](const fs::path& staging) {
             write_file(staging / "keep.txt", "mine");
             write_file(folder / "elsewhere.txt", "");
             fs::create_symlink(folder / "elsewhere.txt", staging / staging_marker_name);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path target = folder / "targets" / row.name;
        const fs::path staging = staging_path(target);
        row.make(staging);
        // Covers the folder that holds the staging name, so something new left beside it is
        // noticed too. Items from earlier rows are part of it.
        const auto before = snapshot_tree(staging.parent_path());
        EXPECT_FALSE(is_own_staging(staging));
        EXPECT_FALSE(remove_own_staging(staging));

        Recorder recorder;
        const auto copied = copy_via_staging(source, target, recorder.function(), cancel);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().kind, Kind::failed);
        EXPECT_EQ(copied.error().detail,
                  "Cannot copy through " + staging.string() + ": something the launcher did not make has that name");
        EXPECT_EQ(snapshot_tree(staging.parent_path()), before);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(DirectoryCopyTest, TheStagingFolderIsMarkedWhileTheCopyRuns) {
    const fs::path source = folder / "source";
    make_game_root(source);
    // Two chunks of content make sure that copying is reported while the staging folder exists.
    write_file(source / "big.bin", std::string(copy_chunk_bytes * 2, 'b'));
    const fs::path target = folder / "client";
    bool marked_while_copying = false;
    Recorder recorder;
    recorder.on_report = [&](const Report& report) {
        // Overwritten by each copying report, so the value that remains is from the last one: the
        // marker must still be there once the final bytes are copied.
        if (report.stage == DirectoryStage::copying) marked_while_copying = is_own_staging(staging_path(target));
    };
    ASSERT_TRUE(copy_via_staging(source, target, recorder.function(), cancel));
    EXPECT_TRUE(marked_while_copying);
    EXPECT_FALSE(fs::exists(target / staging_marker_name));
    const auto source_tree = snapshot_tree(source);
    EXPECT_EQ(snapshot_tree(target), source_tree);

    // A kill halfway leaves a marked folder; removing it takes the marker last.
    const fs::path killed = folder / "killed.zorv-moving";
    write_file(killed / staging_marker_name, "");
    write_file(killed / "a/b.bin", "half");
    // Leads to the real source, so a removal that went through links would show in the snapshot
    // below.
    fs::create_symlink(folder / "source", killed / "link");
    EXPECT_TRUE(remove_own_staging(killed));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(snapshot_tree(source), source_tree) << "the link's target is left alone";
    // Nothing at the path counts as success, so callers need not check first.
    EXPECT_TRUE(remove_own_staging(folder / "never-there.zorv-moving"));
}

// A start after a crash finds the copies cut short through their records in the data root.
TEST_F(DirectoryCopyTest, AStartClearsTheStagingFoldersOfUnfinishedCopies) {
    // Puts the records and locks under the test folder and not in the data root of whoever runs
    // the tests.
    testing::ScopedEnv data_root("ZORV_DATA_ROOT", (folder / "data").string());
    // Marked, recorded and not locked: the one combination here that gets cleared.
    const fs::path killed = folder / "games/killed";
    write_file(staging_path(killed) / staging_marker_name, "");
    write_file(staging_path(killed) / "libraries/half.jar", "half");
    record_unfinished_copy(killed);
    // Recorded but not marked: the record alone does not permit removal, so the folder stays and
    // just the record goes.
    const fs::path foreign = folder / "games/foreign";
    write_file(staging_path(foreign) / "mine.txt", "the user's");
    record_unfinished_copy(foreign);
    const fs::path running = folder / "games/running";
    write_file(staging_path(running) / staging_marker_name, "");
    record_unfinished_copy(running);
    const auto held = lock_game_folder(running);  // a change under way holds its target
    // `held` keeps the lock until the test ends. Without it this folder would be in the same state
    // as the killed one and be cleared as well.
    ASSERT_TRUE(held);
    // The content is not an absolute path, so it names no folder to clear; the record is dropped.
    write_file(folder / "data/game-locks/damaged.copying", "relative/path");

    // Counts staging folders cleared, not records dropped: three of the four records go, but one
    // folder.
    EXPECT_EQ(clear_unfinished_copies(), 1u);
    EXPECT_FALSE(fs::exists(staging_path(killed)));
    EXPECT_EQ(testing::read_file(staging_path(foreign) / "mine.txt"), "the user's");
    EXPECT_TRUE(is_own_staging(staging_path(running)));
    std::vector<std::string> records;
    for (const auto& entry : fs::directory_iterator(folder / "data/game-locks"))
        if (entry.path().extension() == ".copying") records.push_back(entry.path().filename());
    ASSERT_EQ(records.size(), 1u) << "only the running change's record stays";
    EXPECT_EQ(testing::read_file(folder / "data/game-locks" / records.front()), running.string());
}

TEST_F(DirectoryCopyTest, NotEnoughSpaceFailsBeforeCopyingAndLeavesNoStaging) {
    TmpfsMount tmpfs(folder / "small", "16m");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
    const fs::path source = folder / "source";
    // Ten files of 500000 bytes make 5000000. The expected 72108864 is that plus a margin of
    // 67108864 (64 MiB), so the 16 MiB mount is refused although the files themselves would fit.
    for (int i = 0; i < 10; ++i) write_file(source / ("f" + std::to_string(i)), std::string(500'000, 'x'));
    // The error repeats this figure, so nothing may write to the mount between here and the copy's
    // own check.
    const auto free = zorv::fs::free_space(tmpfs.path());
    ASSERT_TRUE(free);

    Recorder recorder;
    const auto copied = copy_via_staging(source, tmpfs.path() / "client", recorder.function(), cancel);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), (DirectoryError{Kind::not_enough_space, "72108864/" + std::to_string(*free)}));
    EXPECT_EQ(copied.error().code(), "directory.notEnoughSpace");
    // Rolling back is reported even though no copying came before it.
    EXPECT_EQ(recorder.stages(), (std::vector<DirectoryStage>{DirectoryStage::scanning, DirectoryStage::rolling_back}));
    EXPECT_TRUE(fs::is_empty(tmpfs.path()));
}

TEST_F(DirectoryCopyTest, ACancelStopsAfterTheCurrentChunkAndRollsBack) {
    const fs::path source = folder / "source";
    write_file(source / "a/big.bin", std::string(copy_chunk_bytes * 4, 'a'));
    const auto before = snapshot_tree(source);
    const fs::path target = folder / "target";

    Recorder recorder;
    recorder.on_report = [&](const Report& report) {
        if (report.stage == DirectoryStage::copying) cancel = true;
    };
    const auto copied = copy_via_staging(source, target, recorder.function(), cancel);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), (DirectoryError{Kind::cancelled, std::nullopt}));
    // Scanning, one copying report, rolling back. The file has four chunks, so a flag noticed late
    // would show as further copying reports.
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[1].done, copy_chunk_bytes) << "one chunk, then the cancel is seen";
    EXPECT_EQ(recorder.reports[2].stage, DirectoryStage::rolling_back);
    EXPECT_FALSE(fs::exists(staging_path(target)));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(snapshot_tree(source), before);
}

TEST_F(DirectoryCopyTest, AFileGrowingDuringTheCopyIsAMismatchAndUndone) {
    const fs::path source = folder / "source";
    // 2 * 1048576 + 1 = 2097153 bytes are scanned. The hook adds 10 after the first chunk and the
    // copy reads to the new end, which gives the 2097163 in the error.
    write_file(source / "log.txt", std::string(copy_chunk_bytes * 2 + 1, 'l'));
    Recorder recorder;
    // `grown` lives inside the lambda, hence `mutable`. It limits the append to the first copying
    // report; otherwise the file would grow again with later ones and the byte count below would
    // not hold.
    recorder.on_report = [&, grown = false](const Report& report) mutable {
        if (report.stage != DirectoryStage::copying || grown) return;
        grown = true;
        std::ofstream(source / "log.txt", std::ios::app) << "0123456789";
    };
    const auto copied = copy_via_staging(source, folder / "target", recorder.function(), cancel);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), (DirectoryError{Kind::copy_mismatch, "Copied 1 files / 2097163 bytes, expected 1 / 2097153"}));
    EXPECT_EQ(recorder.reports.back().stage, DirectoryStage::rolling_back);
    EXPECT_FALSE(fs::exists(folder / "target.zorv-moving"));
    EXPECT_FALSE(fs::exists(folder / "target"));
}

// A FIFO would block the copy for good, a device would never end: both are refused by name.
TEST_F(DirectoryCopyTest, EntriesThatAreNotFilesFoldersOrLinksAreRefusedByName) {
    const fs::path source = folder / "source";
    write_file(source / "game/options.txt", "x");
    const fs::path fifo = source / "game/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    Recorder recorder;
    const auto copied = copy_via_staging(source, folder / "target", recorder.function(), cancel);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, Kind::failed);
    EXPECT_NE(copied.error().detail.value_or("").find(fifo.string()), std::string::npos) << *copied.error().detail;
    EXPECT_FALSE(fs::exists(folder / "target.zorv-moving"));

    // One that turns up after the count is refused by the copy itself, without waiting for a writer.
    std::uint64_t done = 0;
    // Goes past the scan, so the copy's own check has to refuse the pipe. Opening a FIFO for
    // reading without a writer blocks, so a lost check would show as a hang.
    const auto direct = copy_tree(source, folder / "direct", 0, done, recorder.function(), cancel);
    ASSERT_FALSE(direct);
    EXPECT_NE(direct.error().detail.value_or("").find(fifo.string()), std::string::npos);

    // The pipe has to go first, or it could be the entry named in the error instead of the socket.
    fs::remove(fifo);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (source / "game/ipc").string();
    // Strictly less leaves room for the ending zero byte, which the zero-initialised address
    // already holds.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const auto with_socket = copy_via_staging(source, folder / "target", recorder.function(), cancel);
    ::close(listener);
    ASSERT_FALSE(with_socket);
    EXPECT_NE(with_socket.error().detail.value_or("").find(socket_path), std::string::npos);
}

TEST_F(DirectoryCopyTest, AStagingFolderThatWouldBeTheSourceIsRefused) {
    // The target's staging name is the game folder itself: clearing it would delete the game.
    const fs::path source = folder / "client.zorv-moving";
    make_game_root(source);
    const auto before = snapshot_tree(source);
    Recorder recorder;
    // The staging path for the target "client" is "client.zorv-moving", which is the source.
    const auto copied = copy_via_staging(source, folder / "client", recorder.function(), cancel);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, Kind::failed);
    EXPECT_EQ(snapshot_tree(source), before);
    // Not even scanning or rolling back is reported: the refusal comes before the copy begins.
    EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(DirectoryCopyTest, RemoveTreeRemovesWhatItCanAndNeverFollowsLinks) {
    write_file(folder / "outside/keep.txt", "keep");
    const fs::path tree = folder / "tree";
    write_file(tree / "a/read-only.txt", "r");
    // On POSIX the folder's permissions decide whether a file can be unlinked, so a read-only file
    // must not stop the removal.
    fs::permissions(tree / "a/read-only.txt", fs::perms::owner_read);
    write_file(tree / "b/c/d.txt", "d");
    fs::create_symlink(folder / "outside", tree / "b/outside-link");
    write_file(folder / "file.txt", "f");

    const struct {
        const char* name;
        fs::path path;
    } rows[] = {{"missing", folder / "missing"}, {"a file", folder / "file.txt"}, {"a tree", tree}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(remove_tree(row.path));
        // symlink_status looks at the entry itself; a plain exists would also call a dangling link
        // gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(row.path)));
    }
    EXPECT_EQ(testing::read_file(folder / "outside/keep.txt"), "keep");
}

// What is left behind after a failed removal is at most writable by its owner, never by others,
// and a link's target is never touched. Needs an ordinary user: root may remove anything.
TEST_F(DirectoryCopyTest, AFailedRemovalOpensEntriesOnlyToTheirOwner) {
    // Execute permission lets the user the child switches to pass through this folder to "shared",
    // without listing it.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(folder / "shared");
    fs::permissions(folder / "shared", fs::perms::all);
    const fs::path tree = folder / "shared/tree";
    const fs::path outside = folder / "shared/outside.txt";
    // The switch of user happens in a child process because it cannot be taken back and would bind
    // the rest of the test run. The child leaves through _exit with a code, so it never returns
    // into googletest.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(10);
        ::umask(022);
        std::error_code error;
        fs::create_directories(tree / "locked", error);
        std::ofstream(tree / "locked/save.dat") << "s";
        std::ofstream(outside) << "o";
        fs::create_symlink(outside, tree / "locked/link", error);
        ::chmod((tree / "locked/save.dat").c_str(), 0444);
        ::chmod(outside.c_str(), 0444);
        ::chmod((tree / "locked").c_str(), 0555);  // its entries can't be unlinked
        // Must return false, since a folder without write permission keeps its entries. The failed
        // attempt is what the next checks look at.
        if (remove_tree(tree)) ::_exit(11);
        struct stat save {}, target {};
        if (::lstat((tree / "locked/save.dat").c_str(), &save) != 0) ::_exit(12);
        if (::stat(outside.c_str(), &target) != 0) ::_exit(13);
        // From 0444 to 0644: write was added for the owner and for nobody else.
        if ((save.st_mode & 07777) != 0644) ::_exit(14);
        // Still 0444; a chmod that went through the link would have changed it.
        if ((target.st_mode & 07777) != 0444) ::_exit(15);
        ::chmod((tree / "locked").c_str(), 0755);
        ::_exit(remove_tree(tree) ? 0 : 16);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal is caught
    // here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no user to switch to, 11 removed anyway, 12-13 entries gone, "
                                         "14 the file's bits, 15 the link target's bits, 16 not removable after";
}

}  // namespace
}  // namespace zorv::game::directory
