/*
 * Checks the search for a running Java under a game root by starting real processes.
 * RunningProgram copies sleep to the wanted path, runs it, and kills it when its scope ends, so a
 * test controls by braces which program is alive. The test then asks java_running_in about that
 * root under several spellings and compares the answers.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game/repair/repair.hpp"
#include "testing/testing.hpp"

namespace zorv::game::repair {
namespace {

namespace fs = std::filesystem;

// A real program (a copy of sleep) started from the path, so /proc shows that path as its program.
class RunningProgram {
public:
    explicit RunningProgram(const fs::path& program) {
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        // If the fork fails pid_ stays -1, the wait below finds no such /proc entry, and started()
        // is false.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), "java", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const fs::path link = "/proc/" + std::to_string(pid_) + "/exe";
        // Until exec has happened the link still names the test program, so asking earlier could
        // miss the new one.
        started_ = testing::wait_until([&] {
            std::error_code error;
            return fs::read_symlink(link, error).filename() == program.filename() && !error;
        });
    }
    ~RunningProgram() {
        // kill with 0 or -1 would signal a whole process group or every process it may reach.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same process twice.
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0 && started_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

TEST(JavaRunningIn, FindsTheRootsOwnJavaHoweverItIsReached) {
    testing::TempDir folder;
    const fs::path root = folder / "Games" / "Zorv";
    fs::create_directories(root);
    fs::create_symlink(folder / "Games", folder / "link");

    EXPECT_EQ(java_running_in(root), JavaState::NotRunning);
    {
        RunningProgram java(root / "java/bin/java");
        ASSERT_TRUE(java.started());
        EXPECT_EQ(java_running_in(root), JavaState::Running);
        EXPECT_EQ(java_running_in(folder / "link" / "Zorv"), JavaState::Running) << "through a link to the root";
        EXPECT_EQ(java_running_in(folder / "games" / "zorv"), JavaState::Running) << "letter case does not count";
        EXPECT_EQ(java_running_in(folder / "Games" / "Other"), JavaState::NotRunning);

        // The program file replaced while it runs: the link reads "... (deleted)".
        fs::remove(root / "java/bin/java");
        // The old file has to be removed first, because Linux refuses to open a running program
        // for writing.
        testing::write_file(root / "java/bin/java", "new");
        EXPECT_EQ(java_running_in(root), JavaState::Running);
    }
    {
        // The first program ended with its scope. "javafx" starts with "java", so comparing plain
        // text prefixes would wrongly answer Running.
        RunningProgram javafx(root / "javafx/bin/java");
        ASSERT_TRUE(javafx.started());
        EXPECT_EQ(java_running_in(root), JavaState::NotRunning) << "a sibling folder that only begins alike";
    }
}

}  // namespace
}  // namespace zorv::game::repair
