#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "testing/testing.hpp"

namespace zorv::os {
namespace {

namespace fs = std::filesystem;
using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::wait_until;
using zorv::testing::write_file;

// The reaper of a detached child holds only the child's id: the child that ends after everything
// the caller handed in is gone is still reaped, and no zombie stays.
TEST(StartDetached, TheChildIsReapedAfterWhatTheCallerGaveIsGone) {
    TempDir folder;
    const fs::path pid_file = folder / "pid";
    const fs::path release = folder / "release";
    {
        auto args = std::make_unique<std::vector<std::string>>(std::vector<std::string>{
            "-c", R"(echo $$ > "$1.part" && mv "$1.part" "$1"; while [ ! -e "$2" ]; do sleep 0.01; done)", "sh",
            pid_file.string(), release.string()});
        auto environment = std::make_unique<Environment>(Environment{{"PATH", "/usr/bin:/bin"}});
        ASSERT_TRUE(start_detached("/bin/sh", *args, *environment));
    }
    ASSERT_TRUE(wait_until([&] { return fs::exists(pid_file); }));
    const std::string pid = read_file(pid_file).substr(0, read_file(pid_file).find('\n'));
    const fs::path proc = fs::path("/proc") / pid;
    EXPECT_TRUE(fs::exists(proc));
    write_file(release, "");
    // A zombie keeps its /proc entry until it is reaped.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(proc); }));
}

// A file another process writes right after the moment is never stamped before it: the kernel
// stamps files from a clock that lags the precise one by up to a tick.
TEST(FileStampClock, AFileWrittenAfterTheMomentIsNeverStampedBeforeIt) {
    TempDir folder;
    for (int i = 0; i < 50; ++i) {
        const fs::path file = folder / std::to_string(i);
        const auto moment = file_stamp_clock_now();
        ASSERT_EQ(std::system(("printf x > '" + file.string() + "'").c_str()), 0);
        const auto stamped = std::chrono::file_clock::to_sys(fs::last_write_time(file));
        ASSERT_GE(stamped, moment) << "try " << i << ": stamped "
                                   << std::chrono::duration_cast<std::chrono::microseconds>(moment - stamped).count()
                                   << " us before";
    }
    EXPECT_LT(std::chrono::system_clock::now() - file_stamp_clock_now(), std::chrono::seconds(1));
}

}  // namespace
}  // namespace zorv::os
