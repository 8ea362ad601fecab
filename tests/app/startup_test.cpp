/*
 * Runs the launcher's start-up helpers against small tables of cases, some on a faked file system
 * and clock, others on real temporary folders, child processes and environment variables. Removal
 * of the previous program is tested twice: through replaceable seams, so that fifteen seconds of
 * retries pass at once, and then on real files. The clean-up of update copies depends on which
 * process ids are alive, so that test makes ended and running children of its own and has to stop
 * the running one at its end.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/startup.hpp"
#include "support/self_update.hpp"
#include "testing/testing.hpp"

namespace zorv::app {
namespace {

using namespace std::chrono_literals;
using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;

TEST(Startup, OnlyTheExactAfterUpdateArgumentCounts) {
    struct Row {
        const char* name;
        std::vector<std::string_view> arguments;
        bool after_update;
    } rows[] = {
        {"plain start", {"/opt/zorv/launcher"}, false},
        {"restart after an update", {"/opt/zorv/launcher", "--after-update"}, true},
        {"among other arguments", {"/opt/zorv/launcher", "-x", "--after-update", "y"}, true},
        {"a longer argument", {"/opt/zorv/launcher", "--after-updates"}, false},
        {"a value glued on", {"/opt/zorv/launcher", "--after-update=1"}, false},
        {"the program name counts too", {"--after-update"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(has_after_update_argument(row.arguments), row.after_update);
    }
    // The old program lies beside the current one, with .old added to the full file name.
    EXPECT_EQ(previous_program_path("/opt/zorv/launcher"), "/opt/zorv/launcher.old");
}

// The removal loop on a clock of the test's own: sleeping moves it on, nothing else does.
struct FakeFileSystem {
    bool present = true;
    int removable_on_attempt = 0;  // 0: never
    int vanishes_after_attempts = 0;  // the old process takes it away itself; 0: never
    int attempts = 0;
    std::chrono::steady_clock::time_point clock{};

    // The lambdas keep a pointer to this object, so it must stay in place while the seams are in
    // use; the table rows below do, as their array outlives the call.
    RemovalSeams seams() {
        return {
            .exists = [this](const std::filesystem::path&) { return present; },
            .remove =
                [this](const std::filesystem::path&) {
                    ++attempts;
                    if (removable_on_attempt != 0 && attempts >= removable_on_attempt) present = false;
                    if (vanishes_after_attempts != 0 && attempts >= vanishes_after_attempts) present = false;
                    // True is reported just for a removal of our own. If the old process took the
                    // file away, present turns false but the answer is still false, so the loop
                    // learns of it by asking exists again.
                    return removable_on_attempt != 0 && attempts >= removable_on_attempt;
                },
            .now = [this] { return clock; },
            .sleep = [this](std::chrono::milliseconds pause) { clock += pause; },
        };
    }
};

TEST(Startup, PreviousProgramRemovalRetriesOnlyAfterAnUpdate) {
    struct Row {
        const char* name;
        FakeFileSystem files;
        bool after_update;
        int attempts;
        // Time moved on the fake clock. A held file is tried at 0, 100 and so on up to 15000 ms,
        // which makes 151 tries. Release on the fourth try has three pauses before it, 300 ms. A
        // file that vanishes during the second try costs one more pause before its absence is
        // seen, 200 ms.
        std::chrono::milliseconds waited;
    } rows[] = {
        {"no file: nothing to do", {.present = false}, false, 0, 0ms},
        {"no file after an update: no wait either", {.present = false}, true, 0, 0ms},
        {"removable", {.removable_on_attempt = 1}, false, 1, 0ms},
        {"held, plain start: one try, no wait", {.removable_on_attempt = 0}, false, 1, 0ms},
        {"held after an update: every 100 ms for 15 s", {.removable_on_attempt = 0}, true, 151, 15000ms},
        {"released on the fourth try", {.removable_on_attempt = 4}, true, 4, 300ms},
        {"taken away by the old process", {.vanishes_after_attempts = 2}, true, 2, 200ms},
    };
    // Not const, because the seams count attempts and move the clock inside the row.
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = row.files.clock;
        EXPECT_EQ(remove_previous_program("/x/launcher.old", row.after_update, row.files.seams()), row.attempts);
        EXPECT_EQ(row.files.clock - start, row.waited);
    }
}

TEST(Startup, PreviousProgramRemovalOnTheFileSystem) {
    TempDir folder;
    zorv::testing::write_file(folder / "launcher.old", "old program");
    EXPECT_EQ(remove_previous_program(folder / "launcher.old", false), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "launcher.old"));

    // A folder with something in it can't be removed: one try, and it stays.
    zorv::testing::write_file(folder / "busy.old" / "inside", "x");
    EXPECT_EQ(remove_previous_program(folder / "busy.old", false), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "busy.old" / "inside"));
}

// A process of our own that has ended, so its id names no running process.
pid_t ended_process() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output copied from the test process. The parent's
    // wait then reaps the child, since an unreaped one would still hold its process id.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(Startup, TheReplacementFilesOfEndedUpdatesGoAndNothingElse) {
    TempDir folder;
    const std::filesystem::path appimage = folder / "Zorv.AppImage";
    zorv::testing::write_file(appimage, "program");
    const pid_t ended = ended_process();
    const pid_t other_ended = ended_process();
    // This child sleeps until the SIGKILL at the end of the test, so its id stays alive through
    // both clean-up calls.
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string dead = std::to_string(ended);
    // The first three rows differ in whether the process is alive. The others carry a dead id but
    // break the name in one place each: another program, a letter after the id, a leading zero, no
    // leading dot, or a further extension.
    struct Row {
        std::filesystem::path path;
        bool stays;
    } rows[] = {
        {support::replacement_path(appimage, ended), false},
        {support::replacement_path(appimage, running), true},
        {support::replacement_path(appimage, ::getpid()), true},
        {folder / (".Other.AppImage.update-" + dead), true},
        {folder / (".Zorv.AppImage.update-" + dead + "x"), true},
        {folder / (".Zorv.AppImage.update-0" + dead), true},
        {folder / ("Zorv.AppImage.update-" + dead), true},
        {folder / (".Zorv.AppImage.update-" + dead + ".tmp"), true},
    };
    for (const Row& row : rows) zorv::testing::write_file(row.path, "partial copy");
    // Only regular files: a folder or a link of that name is not ours to remove.
    const std::filesystem::path folder_named = support::replacement_path(appimage, other_ended);
    std::filesystem::create_directory(folder_named);
    const std::filesystem::path link_named = support::replacement_path(appimage, ended_process());
    std::filesystem::create_symlink(appimage, link_named);

    {
        const ScopedEnv outside("APPIMAGE", std::nullopt);
        remove_abandoned_update_files();
        // The first row is the file that the second call does remove, so finding it here shows
        // that the first call did nothing.
        EXPECT_TRUE(std::filesystem::exists(rows[0].path)) << "not an AppImage: nothing is touched";
    }
    const ScopedEnv inside("APPIMAGE", appimage.string());
    remove_abandoned_update_files();

    for (const Row& row : rows) EXPECT_EQ(std::filesystem::exists(row.path), row.stays) << row.path;
    EXPECT_TRUE(std::filesystem::is_directory(folder_named));
    // is_symlink looks at the link itself, where exists would follow it to the program.
    EXPECT_TRUE(std::filesystem::is_symlink(link_named));
    EXPECT_EQ(zorv::testing::read_file(appimage), "program");
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
}

TEST(Startup, DmabufRendererIsTurnedOffOnlyOnNvidiaAndOnlyWhenUnset) {
    TempDir folder;
    zorv::testing::write_file(folder / "nvidia-version", "NVRM version: 550.54\n");
    const std::optional<std::string> unset;
    struct Row {
        const char* name;
        std::optional<std::string> before;
        bool nvidia;
        std::optional<std::string> after;
    } rows[] = {
        {"unset, NVIDIA", unset, true, "1"},
        {"unset, no NVIDIA", unset, false, unset},
        {"empty counts as set", "", true, ""},
        {"the user's own choice stays", "0", true, "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv variable("WEBKIT_DISABLE_DMABUF_RENDERER", row.before);
        const bool changed = apply_webkit_workaround(row.nvidia ? folder / "nvidia-version" : folder / "absent");
        const char* value = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
        EXPECT_EQ(value ? std::optional<std::string>(value) : unset, row.after);
        // The return value tells whether the variable was changed, which happens in the first row
        // alone.
        EXPECT_EQ(changed, row.before != row.after);
    }
}

TEST(Startup, OnlyAPrivateDataRootDropsTheSingleInstanceGuard) {
    // A root of nothing but blanks counts as unset, so the guard stays.
    const std::pair<std::optional<std::string>, bool> rows[] = {
        {std::nullopt, true}, {" \t", true}, {"/tmp/profile", false}};
    for (const auto& [root, guarded] : rows) {
        SCOPED_TRACE(root.value_or("(unset)"));
        ScopedEnv variable("ZORV_DATA_ROOT", root);
        EXPECT_EQ(wants_single_instance_guard(), guarded);
    }
}

TEST(Startup, ContextThreadHasTheStackItAskedFor) {
    constexpr std::size_t asked = 8 * 1024 * 1024;
    std::size_t stack = 0;
    // The body writes to a local of the test that is read right after the call, so the call must
    // return only once the thread has finished.
    const auto ran = run_on_thread_with_stack(asked, [&stack] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_GE(stack, asked);

    // A stack the system refuses is reported, not run.
    bool called = false;
    // One byte is below the smallest stack that pthreads accepts, so no thread starts and the body
    // is not called.
    const auto refused = run_on_thread_with_stack(1, [&called] { called = true; });
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zorv::app
