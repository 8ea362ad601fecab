/*
 * Checks that one game folder has one lock, however its path is written and whichever process
 * asks. The path is first brought to a canonical form, which gives the name of a lock file under
 * the data root; taking the lock then opens that file and holds it for as long as the returned
 * object lives. The tests follow that path from naming to refusal, release and lock files that
 * cannot be used.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "game/common/folder_lock.hpp"
#include "launch/launch_error.hpp"
#include "testing/testing.hpp"

namespace zorv::game {
namespace {

using Kind = GameTaskError::Kind;
namespace fs = std::filesystem;

class FolderLockTest : public ::testing::Test {
protected:
    testing::TempDir folder;
    // Sends the lock files into the test's own folder. It is declared after that folder because
    // its value is built from it.
    testing::ScopedEnv data_root{"ZORV_DATA_ROOT", (folder / "data").string()};
};

TEST_F(FolderLockTest, OneFolderWrittenManyWaysIsOneLock) {
    fs::create_directories(folder / "games/Client");
    fs::create_symlink(folder / "games", folder / "link");
    // The temporary folder may itself be reached through a link, so its canonical form is the base
    // for the expected paths.
    const fs::path canonical = fs::canonical(folder.path()) / "games/Client";
    const struct {
        const char* name;
        fs::path root;
        fs::path expected;
    } rows[] = {
        {"as it is", folder / "games/Client", canonical},
        {"with dots and doubled slashes", folder / "games/x/..//./Client/", canonical},
        {"through a link", folder / "link/Client", canonical},
        {"not there yet", folder / "games/new/game", fs::canonical(folder.path()) / "games/new/game"},
        {"not there yet, below a link", folder / "link/new/game", fs::canonical(folder.path()) / "games/new/game"},
    };
    const auto reference = game_folder_lock_path(folder / "games/Client");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->parent_path(), folder / "data/game-locks");
    // The name has a fixed length of 69 characters, 64 plus a suffix of 5, however long the root's
    // path is.
    EXPECT_EQ(reference->filename().string().size(), 64u + 5);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto canonical_root = canonical_game_root(row.root);
        ASSERT_TRUE(canonical_root);
        EXPECT_EQ(*canonical_root, row.expected);
        // The rows for folders that do not exist yet name another root, so only their canonical
        // path is checked.
        if (row.expected == canonical) {
            EXPECT_EQ(game_folder_lock_path(row.root), reference);
        }
    }
    SCOPED_TRACE("letter case never tells roots apart");
    // Neither spelling exists on disk, so the equality comes from how the name is built and not
    // from the file system.
    EXPECT_EQ(game_folder_lock_path(folder / "games/CLIENT"), game_folder_lock_path(folder / "games/client"));
}

TEST_F(FolderLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    const fs::path root = folder / "root";
    auto first = lock_game_folder(root);
    ASSERT_TRUE(first) << fmt_game_task_error(first.error());

    // The refusal must also work within one process, where classic POSIX record locks would let
    // the same owner in twice.
    auto second = lock_game_folder(root);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), Kind::Busy);
    EXPECT_EQ(launch::launch_error(second.error()), app_error("launch.directoryBusy"));

    // The new lock is taken first, and the assignment then releases the old one.
    first = lock_game_folder(folder / "other");  // drops the first lock
    ASSERT_TRUE(first);
    EXPECT_TRUE(lock_game_folder(root));
}

TEST_F(FolderLockTest, AnotherProcessHoldingTheRootMakesItBusy) {
    const fs::path root = folder / "root";
    // One pipe for each direction: the child reports on the first that it holds the lock, and the
    // parent ends the wait through the second.
    int locked[2], release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other launcher process: takes the lock, says so, holds it until told to end.
        const auto lock = lock_game_folder(root);
        // The result is sent as a byte because a failed assertion in the child would not reach the
        // parent's test run.
        const char answer = lock ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(locked[1], &answer, 1);
        char ignored;
        // Blocks so that the lock stays held while the parent checks. The child then leaves with
        // _exit, which skips destructors and so leaves the shared temporary folder alone.
        [[maybe_unused]] auto read = ::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    char answer = 0;
    // Waits for the child's byte, so the parent cannot try the lock before the child has it.
    ASSERT_EQ(::read(locked[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    const auto busy = lock_game_folder(folder / "root/.");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind(), Kind::Busy);
    EXPECT_EQ(launch::launch_error(busy.error()), app_error("launch.directoryBusy"));

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    // The child's lock ends with its process, so the parent must wait for the exit before trying
    // again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(lock_game_folder(root));
    for (const int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}

TEST_F(FolderLockTest, ADataRootThatCannotHoldLocksIsAnIoFailure) {
    // With a plain file in this place, the folder for locks cannot be created. That must be
    // reported as Io and not as Busy, since nobody holds the lock.
    testing::write_file(folder / "data", "a file where the data root should be");
    const auto lock = lock_game_folder(folder / "root");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind(), Kind::Io);
}

// A lock file is the launcher's alone: one that is a link (followed, it would make a file wherever
// the link leads) or no file at all (a FIFO would hold the open) is refused and left as it is.
TEST_F(FolderLockTest, ALockFileThatIsALinkOrNoFileIsRefusedAndLeftAsItIs) {
    const auto path = game_folder_lock_path(folder / "root");
    ASSERT_TRUE(path);
    // Asking for the path creates nothing, so the folder must be made before a bad entry can be
    // put in it.
    fs::create_directories(path->parent_path());
    testing::write_file(folder / "target", "the link's");
    const struct {
        const char* name;
        std::function<void()> make;
        // The first is what open reports for a link it was told not to follow. The second comes
        // from opening a FIFO for writing without blocking while nobody reads it.
        std::errc expected;
    } rows[] = {
        {"a link to a file", [&] { fs::create_symlink(folder / "target", *path); }, std::errc::too_many_symbolic_link_levels},
        {"a link to nothing", [&] { fs::create_symlink(folder / "nothing", *path); }, std::errc::too_many_symbolic_link_levels},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path->c_str(), 0600), 0); }, std::errc::no_such_device_or_address},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Deletes the entry of the previous row; for a link, that is the link and not its target.
        fs::remove(*path);
        row.make();
        const auto lock = lock_game_folder(folder / "root");
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().kind(), Kind::Io);
        EXPECT_EQ(lock.error().io_error(), row.expected);
    }
    EXPECT_EQ(testing::read_file(folder / "target"), "the link's");
    // Looks at the entry itself without following links, to show that no file was made where the
    // dangling link led.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "nothing")));
    fs::remove(*path);
    // With the bad entry gone the same root can be locked, so the earlier refusals left nothing
    // held.
    EXPECT_TRUE(lock_game_folder(folder / "root"));
}

}  // namespace
}  // namespace zorv::game
