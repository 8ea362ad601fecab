#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include "fs/files.hpp"
#include "testing/testing.hpp"

namespace zorv::fs {
namespace {

using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::write_file;

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomic, CreatesMissingFoldersAndReplacesWholeFile) {
    TempDir dir;
    const auto target = dir / "a" / "b" / "Config.json";
    ASSERT_TRUE(write_file_atomic(target, "first, longer content").has_value());
    ASSERT_TRUE(write_file_atomic(target, "second").has_value());
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(folder_entries(dir / "a" / "b"), std::vector<std::string>{"Config.json"});
}

// A shared temporary name lets one writer rename another's half-written file into place.
TEST(WriteFileAtomic, ConcurrentWritersNeverLeaveATornFile) {
    TempDir dir;
    const auto target = dir / "state.json";
    constexpr int writers = 8;
    constexpr int writes_each = 150;
    const auto payload = [](int writer, int round) {
        std::string header = std::to_string(writer) + ":" + std::to_string(round) + ":";
        return header + std::string(96 * 1024 + writer * 1000 + round, static_cast<char>('a' + writer));
    };
    const auto is_some_payload = [&](const std::string& content) {
        const auto first = content.find(':');
        const auto second = content.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) return false;
        const int writer = std::stoi(content.substr(0, first));
        const int round = std::stoi(content.substr(first + 1, second - first - 1));
        return content == payload(writer, round);
    };

    std::atomic<int> torn{0};
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string content = read_file(target);
            if (!content.empty() && !is_some_payload(content)) ++torn;
        }
    });
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < writes_each; ++round) {
                if (!write_file_atomic(target, payload(writer, round))) ++failed;
                if (!is_some_payload(read_file(target))) ++torn;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    done = true;
    reader.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(is_some_payload(read_file(target)));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteFileAtomic, FailureLeavesTargetAndFolderAsTheyWere) {
    struct Row {
        const char* name;
        std::function<std::filesystem::path(const TempDir&)> arrange;  // gives the target
    };
    const Row rows[] = {
        {"a file where the folder should be",
         [](const TempDir& dir) {
             write_file(dir / "config", "not a folder");
             return dir / "config" / "Config.json";
         }},
        {"a file where an ancestor folder should be",
         [](const TempDir& dir) {
             write_file(dir / "root", "not a folder");
             return dir / "root" / "config" / "Config.json";
         }},
        {"the target is a folder with content",
         [](const TempDir& dir) {
             write_file(dir / "Config.json" / "inside", "kept");
             return dir / "Config.json";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto target = row.arrange(dir);
        const auto before = folder_entries(dir.path());
        const auto written = write_file_atomic(target, "new content");
        ASSERT_FALSE(written.has_value());
        EXPECT_TRUE(written.error());
        EXPECT_EQ(folder_entries(dir.path()), before);
    }
}

// Root ignores permission bits, so a file-size limit makes the write itself fail part-way.
TEST(WriteFileAtomic, FailedWriteKeepsOldContentAndRemovesTemporary) {
    TempDir dir;
    const auto target = dir / "Account.json";
    write_file(target, "old");
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = write_file_atomic(target, std::string(100000, 'x'));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), std::errc::file_too_large);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"Account.json"});
}

TEST(ReadFileLimited, StopsAtTheLimit) {
    TempDir dir;
    write_file(dir / "f", std::string(10, 'x'));
    EXPECT_EQ(read_file_limited(dir / "f", 10), std::string(10, 'x'));
    EXPECT_EQ(read_file_limited(dir / "f", 9).error(), std::errc::file_too_large);
    EXPECT_EQ(read_file_limited(dir / "missing", 9).error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file_limited(dir.path(), 9).error(), std::errc::is_a_directory);
}

TEST(FreeSpace, UsesNearestExistingAncestor) {
    TempDir dir;
    struct statvfs stats {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &stats), 0);
    const auto expected = static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
    const auto space = free_space(dir / "not" / "yet" / "there");
    ASSERT_TRUE(space.has_value());
    // Other tests write meanwhile; the figure only has to come from the same file system.
    EXPECT_NEAR(static_cast<double>(*space), static_cast<double>(expected), 256.0 * 1024 * 1024);

    EXPECT_EQ(free_space("zorv-no-such-folder-7f3a/a/b"), std::nullopt);
    EXPECT_EQ(free_space(std::string("/tmp/a\0b", 8)), std::nullopt);
    write_file(dir / "file", "x");
    EXPECT_TRUE(free_space(dir / "file" / "below").has_value());
}

}  // namespace
}  // namespace zorv::fs
