/*
 * Tests the zorv::fs file functions against the real file system: atomic writes, bounded reads,
 * copies, renames, lock files, sweeps of temporary files, tree removal and free space. Cases that
 * touch the disk work in a TempDir of their own, and many note what is there, make the call and
 * compare again. folder_entries and what_is_at give those pictures, while Creations catches names
 * that are gone again when a call returns. Rows that need a mount or root are skipped where the
 * system refuses. The umask, signal handler and size limit belong to the whole process, so the
 * cases that change them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "base/error.hpp"
#include "fs/files.hpp"
#include "testing/testing.hpp"
#include "testing/tmpfs_mount.hpp"

namespace zorv::fs {
namespace {

using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// Sorted, because a folder is listed in no fixed order. It doesn't descend, and temporary files
// are listed like others, so comparing two results shows a leftover.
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
    // The second text is shorter on purpose. Written over the first in place, without truncation,
    // it would leave "second longer content".
    ASSERT_TRUE(write_file_atomic(target, "second").has_value());
    EXPECT_EQ(read_file(target), "second");
    // A temporary file left behind would be a second entry.
    EXPECT_EQ(folder_entries(dir / "a" / "b"), std::vector<std::string>{"Config.json"});
}

// A shared temporary name lets one writer rename another's half-written file into place.
TEST(WriteFileAtomic, ConcurrentWritersNeverLeaveATornFile) {
    TempDir dir;
    const auto target = dir / "state.json";
    // Eight writers with 150 rounds make 1200 replacements of one target.
    constexpr int writers = 8;
    constexpr int writes_each = 150;
    // The header fixes the rest of the content: writer 2 in round 5 gives "2:5:" and then 96 *
    // 1024 + 2000 + 5 = 100309 times 'c'. A mix of two payloads therefore can't match what its own
    // header promises.
    const auto payload = [](int writer, int round) {
        std::string header = std::to_string(writer) + ":" + std::to_string(round) + ":";
        return header + std::string(96 * 1024 + writer * 1000 + round, static_cast<char>('a' + writer));
    };
    // Reads writer and round back from the header and builds that payload again, so length, letter
    // and header are all compared.
    const auto is_some_payload = [&](const std::string& content) {
        const auto first = content.find(':');
        // Without a first colon, first + 1 wraps round to 0 and the search simply runs from the
        // start; the test below then rejects the content.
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
            // The reader starts before the first write has made the file, so empty content isn't
            // counted as torn.
            if (!content.empty() && !is_some_payload(content)) ++torn;
        }
    });
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < writes_each; ++round) {
                // The threads count instead of asserting, and the main thread judges the totals
                // once they have ended.
                if (!write_file_atomic(target, payload(writer, round))) ++failed;
                // Another writer may have replaced the file since, so a whole payload from
                // whichever writer is accepted, not just this thread's own.
                if (!is_some_payload(read_file(target))) ++torn;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Set after the writers are joined, so the reader keeps watching as long as they write.
    done = true;
    reader.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(is_some_payload(read_file(target)));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"state.json"});
}

// Each row puts an obstacle in the way at a different level: at the target's folder, above it, or
// at the target itself.
TEST(WriteFileAtomic, FailureLeavesTargetAndFolderAsTheyWere) {
    struct Row {
        const char* name;
        // Called with the row's fresh folder, so the obstacle of one row can't affect the next.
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
        // Lists the top folder alone. In the first row that is just "config", the file that stands
        // where a folder would be needed.
        const auto before = folder_entries(dir.path());
        const auto written = write_file_atomic(target, "new content");
        ASSERT_FALSE(written.has_value());
        // The code must hold a real error: a failure carrying the zero code would read as success
        // to a caller that looks at the code.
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
    // By default SIGXFSZ ends the process. Ignored, it lets the write itself fail with an error
    // that the writer has to handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Just the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
    // one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 100000 bytes against a limit of 4096: the temporary file can take a first part before a
    // write fails, so there is something half-written to clean up.
    const auto written = write_file_atomic(target, std::string(100000, 'x'));
    // The limit and the handler are put back before the assertions, since a failing ASSERT leaves
    // the function at once and the rest of the suite would run under the limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), std::errc::file_too_large);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"Account.json"});
}

// A replaced file keeps its permission bits, never wider than the writer asks; a new one gets
// what the writer asks (less the umask).
TEST(WriteFileAtomic, AReplacedFileKeepsItsMode) {
    TempDir dir;
    // Fixed for the case, so the expected modes of new files don't depend on the shell that
    // started the tests.
    const mode_t umask_before = ::umask(022);
    struct Row {
        const char* what;
        std::optional<mode_t> old_mode;  // none: no file yet
        unsigned asked;
        mode_t expected;
    };
    // For a replaced file the result is old mode & asked mode: 0644 & 0600 = 0600, and 0444 & 0666
    // = 0444. For a new file it is the asked mode less the umask: 0666 without 022 is 0644.
    const Row rows[] = {
        {"private settings stay private", 0600, 0666, 0600},
        {"a read-only file stays read-only", 0444, 0666, 0444},
        {"a private writer narrows a wide file", 0644, 0600, 0600},
        {"a new file", std::nullopt, 0666, 0644},
        {"a new private file", std::nullopt, 0600, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto target = dir / (std::string(row.what) + ".json");
        if (row.old_mode) {
            write_file(target, "old");
            // chmod sets the mode exactly, where the mode given on creation would first lose the
            // umask's bits.
            ASSERT_EQ(::chmod(target.c_str(), *row.old_mode), 0);
        }
        ASSERT_TRUE(write_file_atomic(target, "new", row.asked).has_value());
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // The mask drops the file type from st_mode and keeps the permission bits with setuid,
        // setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, row.expected);
        EXPECT_EQ(read_file(target), "new");
    }
    ::umask(umask_before);
}

// The temporary file's name is the target's and 21 bytes more: for a target name near the limit
// it is cut, so every name the file system takes can be written.
TEST(WriteFileAtomic, WritesATargetWhoseNameHasTheLongestLengthAllowed) {
    TempDir dir;
    std::string name;
    while (name.size() + 4 <= max_file_name_bytes) name += "\xF0\x9F\x8E\xB5";  // a note, 4 bytes
    // With a limit of 255 the loop ends at 63 notes, 252 bytes, which is already this size. The
    // three letters then fill the name to the last byte, and a cut that makes room for the
    // temporary suffix has to fall among four-byte characters.
    name.resize(max_file_name_bytes - 3);
    name += "abc";
    ASSERT_EQ(name.size(), 255u);
    ASSERT_TRUE(write_file_atomic(dir / name, "song").has_value());
    EXPECT_EQ(read_file(dir / name), "song");
    // The target must carry its full name; the cut is for the temporary file alone.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{name});
}

// What is at a path, links not followed: to tell that it was left as it was.
std::string what_is_at(const std::filesystem::path& path) {
    struct stat info {};
    // A failed lstat of whatever cause reads as "nothing".
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    if (S_ISLNK(info.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(info.st_mode)) return "folder";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    // Owner and content are both in the text, so a file swapped for another user's shows up even
    // with equal content. The mode isn't part of it.
    return "file of " + std::to_string(info.st_uid) + " holding " + read_file(path);
}

// Gives the file to another user, its mode letting anyone write it; false where that is refused
// (not root).
bool give_to_another_user(const std::filesystem::path& path) {
    // When the change of owner is refused, the mode has already been widened to 0666. Callers skip
    // their check then and don't rely on the file.
    return ::chmod(path.c_str(), 0666) == 0 && ::lchown(path.c_str(), 65534, 65534) == 0;
}

// The names made in a folder since the watch began.
class Creations {
public:
    // The watch starts with construction, so what a test sets up beforehand doesn't count.
    explicit Creations(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // IN_CREATE reports names made in the folder itself, not those in sub-folders and not
        // those renamed into place. The final rename onto the target therefore adds nothing, and
        // what remains is the temporary file.
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0) << folder;
    }
    ~Creations() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Creations(const Creations&) = delete;
    Creations& operator=(const Creations&) = delete;

    // Reading takes the events out of the kernel's queue, so a second call returns just what was
    // made in between.
    std::vector<std::string> names() const {
        std::vector<std::string> made;
        // Aligned for the event records that are read straight out of the buffer.
        alignas(inotify_event) char events[8192];
        // The descriptor doesn't block, so read fails once the queue is empty and the loop ends.
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                made.emplace_back(event->name);
                // Records vary in length: a fixed header and then len bytes of name, with its
                // padding included in len.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return made;
    }

private:
    int fd_;
};

// A player links a file to share it between game folders or keep it on another drive: the link
// stays, and the file it ends at is replaced through a temporary file in that file's own folder.
TEST(WriteFileAtomic, WritesThroughALinkToTheFileItEndsAt) {
    TempDir dir;
    zorv::testing::TmpfsMount other_drive(dir / "other-drive", "1m");
    const auto game = dir / "game";
    struct Row {
        const char* name;
        std::filesystem::path end;                                 // the file the chain ends at
        // The text is stored in the link as it stands, so a relative one is resolved from the
        // link's own folder, not from the test's working folder.
        std::vector<std::pair<std::filesystem::path, std::string>> links;  // made in order: where, its text
    };
    // In the linked-folder row, "../inner-link/.." goes from game to deep/inner and then up to
    // deep, so the file is deep/servers.dat. Shortening the text first, without following the
    // link, would give servers.dat in the top folder.
    const Row rows[] = {
        {"a link beside it", game / "servers.dat.real", {{game / "servers.dat", "servers.dat.real"}}},
        {"an absolute link", dir / "shared" / "servers.dat", {{game / "servers.dat", (dir / "shared" / "servers.dat").string()}}},
        {"a relative link to another folder", dir / "shared" / "servers.dat", {{game / "servers.dat", "../shared/servers.dat"}}},
        {"a link to a link", dir / "shared" / "servers.dat",
         {{dir / "hop" / "servers.dat", (dir / "shared" / "servers.dat").string()}, {game / "servers.dat", "../hop/servers.dat"}}},
        // "..", as the system reads it, leaves the folder the linked folder stands for.
        {"a relative link in a linked folder", dir / "deep" / "servers.dat",
         {{dir / "inner-link", "deep/inner"}, {game / "servers.dat", "../inner-link/../servers.dat"}}},
        {"a link to another file system", other_drive.path() / "servers.dat",
         {{game / "servers.dat", (other_drive.path() / "servers.dat").string()}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.end.string().starts_with(other_drive.path().string()) && !other_drive.mounted()) {
            std::cout << "[ SKIPPED  ] " << other_drive.refusal() << "\n";
            continue;
        }
        // The rows share the game folder and the link's name in it, so the link of the row before
        // has to go.
        std::filesystem::remove_all(game);
        std::filesystem::create_directories(game);
        // The linked-folder row goes through deep/inner, which must exist for the system to step
        // back out of it.
        std::filesystem::create_directories(dir / "deep" / "inner");
        write_file(row.end, "the player's list");
        // Gives the file a private mode to compare with after the write.
        ASSERT_EQ(::chmod(row.end.c_str(), 0600), 0);
        for (const auto& [at, text] : row.links) {
            std::filesystem::create_directories(at.parent_path());
            std::error_code ignored;
            // create_symlink fails on a name in use. remove takes a link itself away and not what
            // it points to.
            std::filesystem::remove(at, ignored);
            std::filesystem::create_symlink(text, at);
        }
        const auto link = game / "servers.dat";
        // Taken before the write: the link must keep its very text, not merely still lead to the
        // same file.
        const std::string link_before = what_is_at(link);
        const auto links_folder = folder_entries(game);
        const auto ends_folder = folder_entries(row.end.parent_path());
        // Both watches begin after the links are made, so that they see the write alone.
        const Creations beside_link(game);
        const Creations beside_end(row.end.parent_path());

        ASSERT_TRUE(write_file_atomic(link, "the new list"));

        EXPECT_EQ(what_is_at(link), link_before);
        EXPECT_EQ(read_file(row.end), "the new list");
        struct stat info {};
        ASSERT_EQ(::stat(row.end.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "the file keeps its mode";
        EXPECT_EQ(folder_entries(game), links_folder);
        EXPECT_EQ(folder_entries(row.end.parent_path()), ends_folder);
        // The one temporary file was made beside the file it replaced, named after it.
        const auto made = beside_end.names();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(is_atomic_temporary_name(made[0])) << made[0];
        EXPECT_TRUE(made[0].starts_with(row.end.filename().string() + ".")) << made[0];
        // In the first row the link and its file share a folder, and the watch beside the link
        // rightly sees the temporary file.
        if (row.end.parent_path() != game) {
            EXPECT_TRUE(beside_link.names().empty());
        }
    }
}

// What a link can't be written through is refused with the error opening it would give, and
// nothing changes: not the link, not what it names, and no file or folder is made at its end.
TEST(WriteFileAtomic, ALinkThatCannotBeWrittenThroughIsRefusedAndKept) {
    TempDir dir;
    zorv::testing::TmpfsMount read_only_drive(dir / "read-only", "1m");
    write_file(dir / "file", "kept");
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_symlink("nowhere", dir / "to-nothing");
    // Here the folder the link leads into is missing as well, which shows whether the writer
    // creates folders at the end of a link.
    std::filesystem::create_symlink(dir / "unmounted" / "servers.dat", dir / "to-a-drive-not-mounted");
    std::filesystem::create_symlink("loop", dir / "loop");
    std::filesystem::create_symlink("folder", dir / "to-a-folder");
    // Chains of 40 and 41 links to the file: the system follows 40 at most.
    for (int i = 0; i < 41; ++i)
        std::filesystem::create_symlink(i == 0 ? std::string("file") : "chain-" + std::to_string(i - 1),
                                        dir / ("chain-" + std::to_string(i)));
    std::filesystem::create_symlink(read_only_drive.path() / "servers.dat", dir / "to-a-read-only-drive");
    if (read_only_drive.mounted()) {
        write_file(read_only_drive.path() / "servers.dat", "kept on the drive");
        // Turned read-only after its file is in place, as nothing could be put there later.
        ASSERT_TRUE(read_only_drive.set_read_only(true));
    }

    struct Row {
        const char* name;
        std::errc error;
    };
    // chain-0 points to the file, so chain-N is N + 1 links long: chain-40 needs 41 steps, one too
    // many, and chain-39 exactly 40.
    const Row rows[] = {
        {"to-nothing", std::errc::no_such_file_or_directory},
        {"to-a-drive-not-mounted", std::errc::no_such_file_or_directory},
        {"loop", std::errc::too_many_symbolic_link_levels},
        {"to-a-folder", std::errc::is_a_directory},
        {"chain-40", std::errc::too_many_symbolic_link_levels},
        {"to-a-read-only-drive", std::errc::read_only_file_system},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string_view(row.name) == "to-a-read-only-drive" && !read_only_drive.mounted()) {
            std::cout << "[ SKIPPED  ] " << read_only_drive.refusal() << "\n";
            continue;
        }
        const auto before = folder_entries(dir.path());
        const std::string link = what_is_at(dir / row.name);
        const auto written = write_file_atomic(dir / row.name, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), row.error);
        // A read-only drive can still be read, so that row has no matching refusal from the
        // reader.
        if (row.error != std::errc::read_only_file_system) {
            EXPECT_EQ(read_file_limited(dir / row.name, 100).error(), row.error) << "the same refusal as a read";
        }
        EXPECT_EQ(folder_entries(dir.path()), before);
        // The link's own text is compared, so a link replaced by a plain file would be noticed.
        EXPECT_EQ(what_is_at(dir / row.name), link);
    }
    // Neither a temporary file in the folder nor a folder for the missing drive may have appeared.
    EXPECT_EQ(folder_entries(dir / "folder"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "unmounted"));
    EXPECT_EQ(read_file(dir / "file"), "kept");
    if (read_only_drive.mounted()) {
        EXPECT_EQ(folder_entries(read_only_drive.path()), std::vector<std::string>{"servers.dat"});
        EXPECT_EQ(read_file(read_only_drive.path() / "servers.dat"), "kept on the drive");
    }
    // A chain as long as the system follows is written through.
    ASSERT_TRUE(write_file_atomic(dir / "chain-39", "through forty links"));
    EXPECT_EQ(read_file(dir / "file"), "through forty links");
    // The write reached the file, and the last link of the chain is still a link.
    EXPECT_EQ(what_is_at(dir / "chain-39"), "link to chain-38");
}

// What took the file's place and is not the writer's own file (a FIFO, another user's file,
// whoever may write it) is refused and stays, reached directly or through a link.
TEST(WriteFileAtomic, WhatIsNotTheWritersOwnFileIsRefusedAndStays) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    write_file(dir / "others", "another user's");
    // False without root; the two rows about another user's file are then left out, and the FIFO
    // rows still run.
    const bool others = give_to_another_user(dir / "others");
    // Each obstacle gets a link too, so the refusal has to come from what stands at the end and
    // not from the name given.
    std::filesystem::create_symlink("fifo", dir / "to-fifo");
    std::filesystem::create_symlink(dir / "others", dir / "to-others");
    struct Row {
        const char* name;
        std::error_code error;
    };
    const Row rows[] = {
        {"fifo", not_regular_file()},
        {"to-fifo", not_regular_file()},
        {"others", owned_by_another_user()},
        {"to-others", owned_by_another_user()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.error == owned_by_another_user() && !others) {
            std::cout << "[ SKIPPED  ] only root can give a file to another user\n";
            continue;
        }
        const auto before = folder_entries(dir.path());
        const std::string what = what_is_at(dir / row.name);
        // check_own_file has to give the same answer as the write, so that a caller can ask first
        // without changing anything.
        const auto checked = check_own_file(dir / row.name);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), row.error);
        const auto written = write_file_atomic(dir / row.name, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), row.error);
        EXPECT_EQ(folder_entries(dir.path()), before);
        // For the other user's file this compares owner and content, for a link its text.
        EXPECT_EQ(what_is_at(dir / row.name), what);
    }
    // Needs no file and no root, as it turns a ready error code into the text shown.
    EXPECT_EQ(app_error_from_io("server.saveFailed", owned_by_another_user()).detail, "the file belongs to another user");
    // The writer's own file, and nothing at all, are written.
    EXPECT_TRUE(check_own_file(dir / "missing"));
    ASSERT_TRUE(write_file_atomic(dir / "mine", "first"));
    EXPECT_TRUE(check_own_file(dir / "mine"));
    // The second write meets a file the writer made itself, which must not be taken for someone
    // else's.
    ASSERT_TRUE(write_file_atomic(dir / "mine", "second"));
    EXPECT_EQ(read_file(dir / "mine"), "second");
}

// Checks how fit_file_name shares the limit of 255 bytes between a chosen name and a tail that is
// kept whole.
TEST(FileNames, AChosenNameIsCutOnACharacterBoundarySoTheWholeNameFits) {
    const std::string note = "\xF0\x9F\x8E\xB5";
    std::string notes;
    for (int i = 0; i < 80; ++i) notes += note;  // 320 bytes
    struct Row {
        std::string chosen;
        std::string tail;
        std::size_t bytes;  // of the answer
    };
    // The room for the name is 255 less the tail. Before ".zip" that is 251 bytes, so 62 notes
    // (248) fit; before " (12).zip" it is 246, so 61 notes (244). With a leading "a" 250 remain
    // for notes, again 62. Single-byte letters use the room fully: 251 + 4 = 255.
    const Row rows[] = {
        {"Pack", ".zip", 8},
        {notes, ".zip", 4 + 4 * 62},                       // 62 notes (248 bytes) fit before ".zip"
        {notes, " (12).zip", 9 + 4 * 61},                  // a longer tail leaves room for fewer
        {"a" + notes, ".mp3", 4 + 1 + 4 * 62},             // the cut never splits a note
        {std::string(300, 'x'), ".png", 255},
        {"kept", std::string(260, 't'), 260},              // a tail alone beyond the limit: nothing of the name
    };
    for (const Row& row : rows) {
        const std::string name = fit_file_name(row.chosen, row.tail);
        EXPECT_EQ(name.size(), row.bytes) << name;
        EXPECT_TRUE(name.ends_with(row.tail));
        // What stands before the tail must be an unchanged beginning of the chosen name. With the
        // byte count above, this fixes the answer completely.
        EXPECT_TRUE(row.chosen.starts_with(name.substr(0, name.size() - row.tail.size())));
    }
}

TEST(ReadFileLimited, StopsAtTheLimit) {
    TempDir dir;
    write_file(dir / "f", std::string(10, 'x'));
    // A file of exactly the limit is still read whole.
    EXPECT_EQ(read_file_limited(dir / "f", 10), std::string(10, 'x'));
    // One byte more is an error and not a shortened result, so a caller can't mistake part of a
    // file for the whole.
    EXPECT_EQ(read_file_limited(dir / "f", 9).error(), std::errc::file_too_large);
    EXPECT_EQ(read_file_limited(dir / "missing", 9).error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file_limited(dir.path(), 9).error(), std::errc::is_a_directory);
}

// Reads on a thread of its own; a reader stuck in a FIFO's open is freed by a writer after the
// deadline, so a regression fails the case instead of hanging the suite.
std::expected<std::string, std::error_code> read_within(const std::filesystem::path& path, Links links,
                                                        std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    std::atomic<bool> done{false};
    // Written by the reader thread and read here after the join, so it needs no lock of its own.
    std::expected<std::string, std::error_code> result;
    std::thread reader([&] {
        result = read_file_limited(path, 1024, links);
        done = true;
    });
    if (!zorv::testing::wait_until([&] { return done.load(); }, deadline)) {
        // Opening for writing lets a reader that waits in the FIFO's open go on, and closing then
        // gives it the end of the file. With O_NONBLOCK this open fails instead of waiting when no
        // reader is there.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        reader.join();
        ADD_FAILURE() << path << " held the reader past the deadline";
        return result;
    }
    reader.join();
    return result;
}

TEST(ReadFileLimited, NeverWaitsOnWhatIsNotARegularFile) {
    TempDir dir;
    write_file(dir / "file", "content");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Relative texts, resolved beside the links. "loop" names itself.
    std::filesystem::create_symlink("file", dir / "link");
    std::filesystem::create_symlink("loop", dir / "loop");
    std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    // The address is zeroed and one byte less than its size is copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    // Binding is what creates the socket's entry in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    // The content, or the error's text ("not a regular file", the system's text for the rest).
    const auto outcome = [](const std::expected<std::string, std::error_code>& read) {
        return read ? "content: " + *read : read.error().message();
    };
    // The expected text comes from the same library call as the actual one, so the test doesn't
    // depend on how the system words an error.
    const auto text_of = [](std::errc error) { return std::make_error_code(error).message(); };
    struct Row {
        const char* name;
        std::filesystem::path path;
        Links links;
        std::string expected;
    };
    // /dev/null opens at once and reads as empty, so a reader that didn't look at the type would
    // return empty content there instead of the refusal.
    const Row rows[] = {
        {"a regular file", dir / "file", Links::follow, "content: content"},
        {"a FIFO", dir / "fifo", Links::follow, "not a regular file"},
        {"a link to a FIFO", dir / "link-to-fifo", Links::follow, "not a regular file"},
        {"a character device", "/dev/null", Links::follow, "not a regular file"},
        // A socket refuses the open itself; it is said to be what it is, not "No such device or address".
        {"a socket", dir / "socket", Links::follow, "not a regular file"},
        {"a folder", dir.path(), Links::follow, text_of(std::errc::is_a_directory)},
        {"a link, followed", dir / "link", Links::follow, "content: content"},
        {"a link, refused", dir / "link", Links::refuse, text_of(std::errc::too_many_symbolic_link_levels)},
        {"a link loop", dir / "loop", Links::follow, text_of(std::errc::too_many_symbolic_link_levels)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Goes through read_within, so a row that blocks becomes a failure of that row.
        EXPECT_EQ(outcome(read_within(row.path, row.links)), row.expected);
    }
    ::close(socket_fd);

    // A refusal shown to the player says what is there, with no system error number that isn't one.
    EXPECT_EQ(app_error_from_io("config.saveFailed", read_within(dir / "fifo", Links::follow).error()).detail,
              "not a regular file");
    // A system error does bring its number along: 40 is ELOOP on Linux. The refusal above is the
    // launcher's own code and has none.
    EXPECT_EQ(app_error_from_io("config.saveFailed", read_within(dir / "loop", Links::follow).error()).detail,
              text_of(std::errc::too_many_symbolic_link_levels) + " (os error 40)");
}

TEST(TemporaryFiles, OnlyTheWritersOwnNamesCount) {
    // The form is a dot, sixteen lowercase hex digits and ".tmp" at the very end. The refused
    // names miss it by one thing at a time: capitals, 15 or 17 digits, a dash for the dot,
    // something after ".tmp", or a 'g'.
    const std::pair<const char*, bool> rows[] = {
        {"Config.json.0123456789abcdef.tmp", true},
        {".0123456789abcdef.tmp", true},  // a target without a name
        {"a.b.c.fedcba9876543210.tmp", true},
        {"Config.json.tmp", false},
        {"Config.json.0123456789ABCDEF.tmp", false},
        {"Config.json.0123456789abcde.tmp", false},
        {"Config.json.0123456789abcdef0.tmp", false},
        {"Config.json-0123456789abcdef.tmp", false},
        {"Config.json.0123456789abcdef.tmp.bak", false},
        {"Config.json.0123456789abcdeg.tmp", false},
        {"notes.tmp", false},
    };
    for (const auto& [name, matches] : rows) EXPECT_EQ(is_atomic_temporary_name(name), matches) << name;

    // And the names the writer gives its temporary files are of that form.
    TempDir dir;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to stand before the write, because the temporary name is gone again when the
    // write returns.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    ASSERT_TRUE(write_file_atomic(dir / "Config.json", "{}").has_value());
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof(events));
    ::close(watch);
    ASSERT_GT(got, 0);
    // The first event is the temporary file: the target itself gets its name by a rename, which
    // IN_CREATE doesn't report.
    const auto* created = reinterpret_cast<const inotify_event*>(events);
    EXPECT_TRUE(is_atomic_temporary_name(created->name)) << created->name;
    EXPECT_TRUE(std::string_view(created->name).starts_with("Config.json."));
}

TEST(TemporaryFiles, TheSweepTakesOnlyStaleFilesOfThatPatternInThatFolder) {
    TempDir dir;
    using Clock = std::chrono::system_clock;
    const auto start = Clock::now();
    // Sets the time of last change and leaves the time of access alone. The time is split into
    // whole seconds and the rest: 12.75 s becomes 12 s and 750000000 ns. Links aren't followed, so
    // a link gets the old time itself.
    const auto stamp = [](const std::filesystem::path& path, Clock::time_point when) {
        const auto since = when.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(seconds.count()),
                                    static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    // An hour before the sweep's starting time, so age is no reason to keep a file stamped with
    // it.
    const auto old = start - std::chrono::hours(1);
    const std::string stale_name = "Config.json.0123456789abcdef.tmp";
    write_file(dir / stale_name, "half");
    stamp(dir / stale_name, old);
    write_file(dir / "Account.json.fedcba9876543210.tmp", "being written now");
    // One second after the starting time, as for a write that began once the sweep's own run had
    // started.
    stamp(dir / "Account.json.fedcba9876543210.tmp", start + std::chrono::seconds(1));
    write_file(dir / "Config.json", "{}");
    write_file(dir / "notes.0123456789abcdef.tmp.bak", "the user's");
    write_file(dir / "Config.json.tmp", "the user's");
    // The user's files are made old as well, so it has to be their names that save them.
    stamp(dir / "notes.0123456789abcdef.tmp.bak", old);
    stamp(dir / "Config.json.tmp", old);
    std::filesystem::create_directory(dir / "folder.0123456789abcdef.tmp");
    write_file(dir / "elsewhere" / "kept.txt", "the link's target");
    std::filesystem::create_symlink(dir / "elsewhere" / "kept.txt", dir / "link.0123456789abcdef.tmp");
    // The link is old and its name fits the form; being a link is what must keep it.
    stamp(dir / "link.0123456789abcdef.tmp", old);
    write_file(dir / "below" / "deep.0123456789abcdef.tmp", "not this folder's");
    stamp(dir / "below" / "deep.0123456789abcdef.tmp", old);

    // Of the names here, just the old regular file of that form goes, and the count says so.
    EXPECT_EQ(remove_stale_temporary_files(dir.path(), start), 1u);
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"Account.json.fedcba9876543210.tmp", "Config.json", "Config.json.tmp", "below",
                                        "elsewhere", "folder.0123456789abcdef.tmp", "link.0123456789abcdef.tmp",
                                        "notes.0123456789abcdef.tmp.bak"}));
    EXPECT_EQ(read_file(dir / "elsewhere" / "kept.txt"), "the link's target");
    EXPECT_TRUE(std::filesystem::exists(dir / "below" / "deep.0123456789abcdef.tmp"));
    // A missing folder counts as nothing to remove and not as a failure.
    EXPECT_EQ(remove_stale_temporary_files(dir / "missing", start), 0u);
}

// The sweep below a folder goes into its sub-folders, as deep as asked, and never through a link.
TEST(TemporaryFiles, TheSweepBelowAFolderReachesItsSubFoldersAndNoFurther) {
    TempDir dir;
    TempDir outside;
    const auto start = std::chrono::system_clock::now();
    const std::string name = "index.json.0123456789abcdef.tmp";
    // The same stale file is put at depth 0, 1, 2 and 3 below the folder and once outside it, so
    // with names and ages alike the place alone decides.
    for (const auto& folder : {dir.path(), dir / "skins", dir / "cache" / "thumbs", dir / "cache" / "thumbs" / "deep",
                               outside.path()}) {
        write_file(folder / name, "half");
        // File times have a clock of their own in the standard library, so the hour is taken from
        // that clock and not from start.
        std::filesystem::last_write_time(folder / name,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // The link sits at depth 2, within the reach asked for below. The file outside must survive
    // because links aren't entered, not because it lies too deep.
    std::filesystem::create_directory_symlink(outside.path(), dir / "cache" / "link");

    // Depth 2 takes the folder's own file and those in skins and cache/thumbs, three in all; the
    // one in cache/thumbs/deep is at depth 3.
    EXPECT_EQ(remove_stale_temporary_files_below(dir.path(), start, 2), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / name));
    EXPECT_FALSE(std::filesystem::exists(dir / "skins" / name));
    EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "thumbs" / name));
    EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "thumbs" / "deep" / name));
    EXPECT_TRUE(std::filesystem::exists(outside / name));
}

// Through a player's link the writer's temporary files sit beside the file the link ends at, in
// a folder of the player's: the sweep there takes that file's own stale ones and nothing else.
TEST(TemporaryFiles, TheSweepBesideALinksEndTakesThatFilesOwnAlone) {
    TempDir dir;
    const auto start = std::chrono::system_clock::now();
    // The age is subtracted from now, so a negative one puts the file's time in the future.
    const auto put = [](const std::filesystem::path& file, std::chrono::seconds age) {
        write_file(file, "half");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
    };
    const auto outside = dir / "outside";
    const auto launcher = dir / "launcher";
    write_file(outside / "servers-main.dat", "the player's list");
    std::filesystem::create_directories(launcher);
    std::filesystem::create_symlink(outside / "servers-main.dat", launcher / "servers.dat");
    // A name so long that the writer cuts it for its temporary files: the name it gives them is
    // taken from a real write through the link.
    std::string long_name(250, 'n');
    write_file(outside / long_name, "long");
    std::filesystem::create_symlink("../outside/" + long_name, launcher / "long");
    std::string long_temporary;
    {
        // The watch lives in a block of its own and is closed before the stale files are laid out.
        const Creations made(outside);
        ASSERT_TRUE(write_file_atomic(launcher / "long", "written through the link"));
        const auto names = made.names();
        ASSERT_EQ(names.size(), 1u);
        long_temporary = names[0];
    }
    // 250 bytes and the 21 of the suffix make 271, beyond the 255 a name may have, so the writer
    // has to shorten the first part. The sweep must recognise its own file by that shorter name.
    ASSERT_FALSE(long_temporary.starts_with(long_name)) << "the name was cut";
    // The game folder itself a link, the file in it none.
    std::filesystem::create_directories(outside / "game");
    write_file(outside / "game" / "options.txt", "fov:70");
    std::filesystem::create_symlink(outside / "game", launcher / "game");
    // A link whose end lies in a missing folder: the sweep of it has to come back with nothing
    // done.
    std::filesystem::create_symlink(outside / "unmounted" / "x.json", launcher / "to-nothing");

    const std::vector<std::string> stale = {"servers-main.dat.0123456789abcdef.tmp", long_temporary,
                                            "game/options.txt.0123456789abcdef.tmp"};
    // The write above renamed its temporary file away, so a file of that same name is made again
    // here, now an hour old.
    for (const auto& name : stale) put(outside / name, std::chrono::hours(1));
    const std::vector<std::string> kept = {
        "servers-main.dat.fedcba9876543210.tmp",  // a write under way
        "servers.dat.0123456789abcdef.tmp",       // the link's name, not the file's
        "notes.txt.0123456789abcdef.tmp",         // another program's, of the same form
        "servers-main.dat.0123456789abcdef.tmp.bak",
        "game/servers.dat.0123456789abcdef.tmp",
    };
    for (const auto& name : kept)
        put(outside / name, name.find("fedcba") != std::string::npos ? std::chrono::seconds(-5) : std::chrono::hours(1));
    // Its name fits the form for servers-main.dat exactly, but it is a folder and must stay.
    std::filesystem::create_directory(outside / "servers-main.dat.1111111111111111.tmp");

    // The count of one shows that the sweep is tied to a single target: at this moment the stale
    // files of the other two targets still lie in the same tree.
    EXPECT_EQ(remove_stale_temporary_files_of(launcher / "servers.dat", start), 1u);
    EXPECT_EQ(remove_stale_temporary_files_of(launcher / "long", start), 1u);
    // Here the link is in the folder part of the path. The file in it is an ordinary one, and its
    // temporary file lies in the folder the link leads to.
    EXPECT_EQ(remove_stale_temporary_files_of(launcher / "game" / "options.txt", start), 1u);
    EXPECT_EQ(remove_stale_temporary_files_of(launcher / "to-nothing", start), 0u);
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(outside / name)) << name;
    // Checked after the four sweeps, so none of them may have taken a file that belongs to another
    // name.
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(outside / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(outside / "servers-main.dat.1111111111111111.tmp"));
    EXPECT_EQ(read_file(outside / "servers-main.dat"), "the player's list");
    EXPECT_EQ(read_file(outside / "game" / "options.txt"), "fov:70");
}

TEST(RenameNoReplace, TakesOnlyAFreeNameAndLeavesWhatIsThere) {
    TempDir dir;
    write_file(dir / "taken", "there first");
    // A check that follows links would find nothing here and call the name free, though the link
    // itself occupies it.
    std::filesystem::create_symlink(dir / "nowhere", dir / "link-to-nothing");
    struct Row {
        const char* to;
        std::string expected_at_to;
        bool renamed;
    };
    // Files made by the test belong to the effective user, which is the owner that what_is_at
    // prints.
    const Row rows[] = {
        {"free", "file of " + std::to_string(::geteuid()) + " holding new", true},
        {"taken", "file of " + std::to_string(::geteuid()) + " holding there first", false},
        {"link-to-nothing", "link to " + (dir / "nowhere").string(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        // Written anew in each round, because the first row moves the file away.
        write_file(dir / "new", "new");
        const auto renamed = rename_no_replace(dir / "new", dir / row.to);
        EXPECT_EQ(renamed.has_value(), row.renamed);
        if (!row.renamed) {
            EXPECT_EQ(renamed.error(), std::errc::file_exists);
        }
        EXPECT_EQ(what_is_at(dir / row.to), row.expected_at_to);
        // After a refusal the source must still be under its old name, so the content isn't lost.
        EXPECT_EQ(std::filesystem::exists(dir / "new"), !row.renamed);
    }
    // The refused rename must not have created the file the dangling link names.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "nowhere")));
}

TEST(CopyToNewFile, CopiesWholeIntoAFreeNameOnly) {
    TempDir dir;
    const std::string bytes(200'000, 'b');
    write_file(dir / "source", bytes);
    ASSERT_EQ(::chmod((dir / "source").c_str(), 0640), 0);
    // With this mask the two copies come out differently: the source's 0640 less 0077 is 0600,
    // while the 0755 asked for outright must not shrink to 0700.
    const mode_t mask = ::umask(0077);
    // The source's bits less the umask, as a new file gets; a mode given is set exactly.
    ASSERT_TRUE(copy_to_new_file(dir / "source", dir / "copy"));
    ASSERT_TRUE(copy_to_new_file(dir / "source", dir / "program", 0755));
    ::umask(mask);
    EXPECT_EQ(read_file(dir / "copy"), bytes);
    EXPECT_EQ(read_file(dir / "program"), bytes);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "copy").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((dir / "program").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // Nothing at the name is replaced, nor is a link there followed; what is no regular file is
    // not read.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link-to-nothing");
    // No writer has the FIFO open, so a copy that opened it and waited would hang; the refusal has
    // to come without that.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(copy_to_new_file(dir / "source", dir / "copy").error(), std::errc::file_exists);
    // Following the link would create "elsewhere", which is checked further down.
    EXPECT_EQ(copy_to_new_file(dir / "source", dir / "link-to-nothing").error(), std::errc::file_exists);
    EXPECT_EQ(copy_to_new_file(dir / "fifo", dir / "from-fifo").error(), not_regular_file());
    // With links refused, the error is about the link and not about the missing file behind it.
    EXPECT_EQ(copy_to_new_file(dir / "link-to-nothing", dir / "x", std::nullopt, Links::refuse).error(),
              std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "elsewhere")));
    // The refusals concern the source, so no empty target may be left from an attempt that began
    // by creating it.
    EXPECT_FALSE(std::filesystem::exists(dir / "from-fifo"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(OpenLockFile, MakesOrKeepsTheFileAndRefusesALinkOrWhatIsNoFile) {
    TempDir dir;
    write_file(dir / "held", "kept");
    write_file(dir / "target", "the link's");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    // An open that creates files and follows links would make "would-be-made" here.
    std::filesystem::create_symlink(dir / "would-be-made", dir / "link-to-nothing");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A reader, so that an open that waits would not: the refusal comes from what the file is.
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    // A missing lock file is created, empty.
    ASSERT_TRUE(open_lock_file(dir / "new"));
    EXPECT_EQ(read_file(dir / "new"), "");
    ASSERT_TRUE(open_lock_file(dir / "held"));
    // Opening must not truncate: a lock file that exists may hold content.
    EXPECT_EQ(read_file(dir / "held"), "kept");
    EXPECT_EQ(open_lock_file(dir / "link").error(), std::errc::too_many_symbolic_link_levels);
    // Refused as a link in the same way as one with a target, even though nothing exists at its
    // end.
    EXPECT_EQ(open_lock_file(dir / "link-to-nothing").error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(open_lock_file(dir / "fifo").error(), not_regular_file());
    ::close(reader);
    EXPECT_EQ(read_file(dir / "target"), "the link's");
    EXPECT_FALSE(std::filesystem::exists(dir / "would-be-made"));
}

// Goes from a plain tree with links, through a link in the tree's place, to a tree that can't be
// removed completely.
TEST(RemoveOwnTree, RemovesTheTreeButNoLinksTargetNorAnotherUsersFile) {
    TempDir dir;
    const auto tree = dir / "cache";
    write_file(tree / "a" / "b" / "deep", "x");
    write_file(tree / "top", "x");
    write_file(dir / "outside" / "kept", "the player's");
    // A removal that went into this link would delete the player's folder outside the tree.
    std::filesystem::create_directory_symlink(dir / "outside", tree / "a" / "link-to-folder");
    std::filesystem::create_symlink(dir / "outside" / "kept", tree / "link-to-file");
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);

    EXPECT_TRUE(remove_own_tree(tree));
    // symlink_status looks at the name itself, so a dangling link left there would count as still
    // existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
    EXPECT_EQ(read_file(dir / "outside" / "kept"), "the player's");
    // Removing what is already gone succeeds, so callers needn't check first.
    EXPECT_TRUE(remove_own_tree(tree));  // nothing there
    // A link in the tree's place goes itself.
    std::filesystem::create_directory_symlink(dir / "outside", tree);
    EXPECT_TRUE(remove_own_tree(tree));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
    EXPECT_EQ(read_file(dir / "outside" / "kept"), "the player's");

    // The tree is gone by now and is built again, with the other user's file one folder down.
    write_file(tree / "mine", "x");
    write_file(tree / "shared" / "others", "another user's");
    // The checks above have already run when the skip happens, and a failure among them still
    // counts.
    if (!give_to_another_user(tree / "shared" / "others")) GTEST_SKIP() << "only root can give a file to another user";
    const auto removed = remove_own_tree(tree);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), owned_by_another_user());
    // One refused file doesn't save the rest: the writer's own file must be gone in whatever order
    // the folder was listed, while the call as a whole reports the refusal.
    EXPECT_FALSE(std::filesystem::exists(tree / "mine"));
    EXPECT_EQ(read_file(tree / "shared" / "others"), "another user's");
}

TEST(FreeSpace, UsesNearestExistingAncestor) {
    TempDir dir;
    struct statvfs stats {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &stats), 0);
    // f_bavail counts the blocks an ordinary user may still take, which is less than the free
    // total where some are reserved for root, and its unit is f_frsize.
    const auto expected = static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
    // None of the three folders exists, so the figure has to come from the TempDir above them.
    const auto space = free_space(dir / "not" / "yet" / "there");
    ASSERT_TRUE(space.has_value());
    // Other tests write meanwhile; the figure only has to come from the same file system.
    EXPECT_NEAR(static_cast<double>(*space), static_cast<double>(expected), 256.0 * 1024 * 1024);

    // A relative path whose first part is already missing has no existing ancestor among its own
    // parts, and the answer is none and not the figure of the current folder.
    EXPECT_EQ(free_space("zorv-no-such-folder-7f3a/a/b"), std::nullopt);
    // The length of 8 keeps the zero byte inside the string. Taken as a C string the path would
    // end at "/tmp/a", and the answer would be for /tmp.
    EXPECT_EQ(free_space(std::string("/tmp/a\0b", 8)), std::nullopt);
    write_file(dir / "file", "x");
    // An ancestor that is a file and not a folder still tells which file system is meant.
    EXPECT_TRUE(free_space(dir / "file" / "below").has_value());
}

}  // namespace
}  // namespace zorv::fs
