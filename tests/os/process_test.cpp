#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorv::os
