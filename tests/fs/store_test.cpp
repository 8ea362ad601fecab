/*
 * Checks on real files in a temporary folder how the store reads a file, decides whether it may be
 * replaced, replaces it and explains a failure. What read_store_file returns is handed on to
 * check_replaceable and replace_store_file, so its state and error steer what happens next. Where
 * a damaged store is needed, the test reads the file first and then sets the state itself. Tests
 * that collect warnings install a sink capturing a local vector, and put an empty sink back before
 * that vector goes.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fs/store.hpp"
#include "testing/testing.hpp"

namespace zorv::fs {
namespace {

using zorv::testing::read_file;
using zorv::testing::TempDir;
using zorv::testing::write_file;
using State = StoreFile::State;

TEST(StoreFiles, WhatIsThereDecidesWhetherItMayBeReplaced) {
    TempDir dir;
    write_file(dir / "good.json", "{}");
    // One byte over the limit of 100 that the loop below passes to read_store_file, so this is the
    // smallest file that must be turned down for its size.
    write_file(dir / "big.json", std::string(101, 'x'));
    std::filesystem::create_directory(dir / "folder.json");
    // Nothing opens the other end, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    // The link names itself, so following it can never end and the system reports too many levels
    // of links.
    std::filesystem::create_symlink("loop.json", dir / "loop.json");
    std::filesystem::create_symlink("gone.json", dir / "dangling.json");

    struct Row {
        const char* name;
        State state;
        // An empty value in an unreadable row skips the comparison in the loop. The FIFO row uses
        // this because its error is not a std::errc value; it is compared with not_regular_file()
        // after the loop.
        std::errc error;  // for unreadable
    };
    const Row rows[] = {
        {"missing.json", State::missing, {}},
        {"good.json", State::read, {}},
        {"big.json", State::unreadable, std::errc::file_too_large},
        {"folder.json", State::unreadable, std::errc::is_a_directory},
        {"fifo.json", State::unreadable, {}},
        {"loop.json", State::unreadable, std::errc::too_many_symbolic_link_levels},
        {"dangling.json", State::unreadable, std::errc::no_such_file_or_directory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StoreFile file = read_store_file(dir / row.name, 100);
        EXPECT_EQ(file.state, row.state);
        if (row.state == State::unreadable) {
            EXPECT_FALSE(check_replaceable(file));
            if (row.error != std::errc()) {
                EXPECT_EQ(file.error, row.error);
            }
            // Replacing has to refuse by itself from the same read result, even if a caller never
            // asked check_replaceable.
            EXPECT_FALSE(replace_store_file(dir / row.name, file, "new"));
        } else {
            EXPECT_TRUE(check_replaceable(file));
        }
    }
    EXPECT_EQ(read_store_file(dir / "good.json", 100).text, "{}");
    EXPECT_EQ(read_store_file(dir / "fifo.json", 100).error, not_regular_file());
    // What could not be read is all still there.
    EXPECT_EQ(read_file(dir / "big.json"), std::string(101, 'x'));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.json"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.json"));
    // Looks at the link rather than its target, which shows that no new file took the link's
    // place.
    EXPECT_EQ(std::filesystem::read_symlink(dir / "dangling.json"), "gone.json");
}

// Another user's file reads, but is never replaced, even when the store finds it damaged: it is
// not kept aside either. Its mode would let anyone write it: the owner decides.
TEST(StoreFiles, AnotherUsersFileReadsButIsNeverReplaced) {
    TempDir dir;
    write_file(dir / "others.json", "{\"half\":");
    // The mode is set before the file is given away, since afterwards changing it would need
    // rights over another user's file. An ordinary user fails at the chown and the test is
    // skipped.
    if (::chmod((dir / "others.json").c_str(), 0666) != 0 || ::chown((dir / "others.json").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    StoreFile file = read_store_file(dir / "others.json", 100);
    EXPECT_EQ(file.state, State::read);
    EXPECT_EQ(file.text, "{\"half\":");
    // Stops the test here if the check passes, because the next line asks for an error that only a
    // failed result holds.
    ASSERT_FALSE(check_replaceable(file));
    EXPECT_EQ(check_replaceable(file).error(), owned_by_another_user());
    // The read above reported State::read although the text is half a JSON object: reading does
    // not judge the content, so the damage has to be marked afterwards.
    file.state = State::damaged;
    const auto replaced = replace_store_file(dir / "others.json", file, "{}");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), owned_by_another_user());
    EXPECT_EQ(read_file(dir / "others.json"), "{\"half\":");
    // A count of one proves that neither a copy kept aside nor a temporary file was left beside
    // the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Runs the body on a thread that reads and writes only as the files' permissions let its user, as
// a player's launcher does: a root test process keeps its other threads as they are.
void as_the_files_let(const std::function<void()>& body) {
    // Linux keeps capabilities per thread and the raw system call changes only the calling one, so
    // the rights vanish with this thread. Joining at once keeps the captured reference to the body
    // valid and lets the caller read the results afterwards. A failed ASSERT returns from this
    // lambda, so the body never runs with the rights still in place.
    std::thread([&body] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of this interface splits the 64 capability bits over two 32-bit entries, so
        // the kernel fills and reads both.
        __user_cap_data_struct caps[2]{};
        // The current sets are fetched first so that capset gives back everything except the bits
        // cleared in between.
        ASSERT_EQ(::syscall(SYS_capget, &header, caps), 0);
        // These let root pass over read, write and folder search permissions and over ownership
        // checks. Their numbers are 1, 2 and 3, so all fall in entry 0 and the mask clears bits 1
        // to 3. Only the effective set changes, which is the one the kernel consults.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            caps[cap / 32].effective &= ~(1u << (cap % 32));
        ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
        body();
    }).join();
}

// What a player can set right in a store's place is named with the file and the cause, and told
// once; the errors that don't say (no permission) are judged by the owner of what is there.
TEST(StoreFiles, ARefusalNamesTheFileAndItsCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    std::vector<std::string> told;
    set_store_warning_sink([&told](std::string_view line) { told.emplace_back(line); });
    const auto others = [](const std::filesystem::path& path, unsigned mode) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    };
    write_file(dir / "readable.json", "{}");
    others(dir / "readable.json", 0644);
    write_file(dir / "private.json", "{}");  // as a run with sudo leaves Account.json
    others(dir / "private.json", 0600);
    // The folder is not created beforehand, so this relies on write_file making missing parent
    // folders.
    write_file(dir / "root-folder" / "Config.json", "{}");  // its folder made by a run with sudo
    others(dir / "root-folder" / "Config.json", 0644);
    // Mode 0755 lets others enter and read but not create entries. The thread below can therefore
    // read Config.json, yet can neither add new.json nor put a replacement beside it.
    others(dir / "root-folder", 0755);
    write_file(dir / "locked.json", "{}");  // the player's own, that the player locked
    ASSERT_EQ(::chmod((dir / "locked.json").c_str(), 0), 0);
    std::filesystem::create_directory(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socket_path = (dir / "socket.json").string();
        // Strictly smaller, so the terminating zero still fits in the fixed-size array.
        ASSERT_LT(socket_path.size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding creates the socket's entry in the folder, and closing the descriptor leaves it
        // there, so the row meets a socket that nobody serves.
        ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(socket);
    }
    std::filesystem::create_symlink("private.json", dir / "link.json");

    struct Row {
        const char* name;
        std::filesystem::path path;
        // The file named can differ from the path asked for: link.json is answered with its target
        // private.json, and new.json, which does not exist, with its folder. Without a value, the
        // plain I/O error is expected.
        std::optional<std::pair<std::string, std::filesystem::path>> refusal;  // code and the file named
    };
    const Row rows[] = {
        {"another user's file", dir / "readable.json", {{"store.anotherUser", dir / "readable.json"}}},
        {"another user's private file", dir / "private.json", {{"store.anotherUser", dir / "private.json"}}},
        {"a link to another user's file", dir / "link.json", {{"store.anotherUser", dir / "private.json"}}},
        {"in another user's folder", dir / "root-folder" / "Config.json",
         {{"store.anotherUser", dir / "root-folder" / "Config.json"}}},
        {"a new file in another user's folder", dir / "root-folder" / "new.json",
         {{"store.anotherUser", dir / "root-folder"}}},
        {"a folder", dir / "folder.json", {{"store.folder", dir / "folder.json"}}},
        {"a FIFO", dir / "fifo.json", {{"store.notRegularFile", dir / "fifo.json"}}},
        {"a socket", dir / "socket.json", {{"store.notRegularFile", dir / "socket.json"}}},
        {"the player's own locked file", dir / "locked.json", std::nullopt},
    };
    // The thread still runs as user 0, so locked.json counts as its own and the files given to
    // 65534 as another user's, but now their modes bind it.
    as_the_files_let([&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Index of the first line this row may add. For the first row it is 0, so
            // store_refusal's line is told[0], store_error's is told[1] and the size becomes 2.
            const std::size_t before = told.size();
            const StoreFile file = read_store_file(row.path, 100);
            auto written = replace_store_file(row.path, file, "{\"new\":1}");
            ASSERT_FALSE(written);
            // A socket is said to be what it is, never "No such device or address".
            EXPECT_EQ(written.error().message().find("No such device"), std::string::npos) << written.error().message();
            const auto refused = store_refusal(row.path, written.error());
            const AppError answered = store_error("config.saveFailed", row.path, written.error());
            // With no cause to name, store_error falls back to the caller's code with the I/O
            // error, and nothing is told.
            if (!row.refusal) {
                EXPECT_EQ(refused, std::nullopt);
                EXPECT_EQ(answered, app_error_from_io("config.saveFailed", written.error()));
                EXPECT_EQ(told.size(), before);
                continue;
            }
            ASSERT_TRUE(refused);
            EXPECT_EQ(*refused, app_error_with_string(row.refusal->first, row.refusal->second.string()));
            EXPECT_EQ(answered, *refused);
            // Each call tells the log once, naming the file and what to do.
            ASSERT_EQ(told.size(), before + 2);
            EXPECT_EQ(told[before], told[before + 1]);
            EXPECT_NE(told[before].find(row.refusal->second.string()), std::string::npos) << told[before];
            EXPECT_NE(told[before].find("remove it"), std::string::npos) << told[before];
        }
    });
    set_store_warning_sink({});
    // Nothing was written over.
    EXPECT_EQ(read_file(dir / "private.json"), "{}");
    EXPECT_EQ(read_file(dir / "root-folder" / "Config.json"), "{}");
    EXPECT_FALSE(std::filesystem::exists(dir / "root-folder" / "new.json"));
}

TEST(StoreFiles, ADamagedFileIsKeptAsideUnderItsTimeNeverOverAnother) {
    TempDir dir;
    std::vector<std::string> warnings;
    set_store_warning_sink([&](std::string_view line) { warnings.emplace_back(line); });
    const auto path = dir / "index.json";
    std::vector<std::filesystem::path> kept;
    // Each round damages the same path with a different text, so a kept file can be matched to its
    // round and an overwritten one would show. Rounds can fall within the same second, which is
    // why the name pattern below allows a numbered ending.
    for (const char* damaged : {"[1,", "{{", "]"}) {
        write_file(path, damaged);
        StoreFile file = read_store_file(path, 100);
        file.state = State::damaged;
        ASSERT_TRUE(replace_store_file(path, file, "[]"));
        EXPECT_EQ(read_file(path), "[]");
        const auto before = kept.size();
        // Finds this round's kept file as the one entry that is neither the store nor already
        // known. A stray temporary file would also be picked up and break the count that follows.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path() != path && std::ranges::find(kept, entry.path()) == kept.end()) kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), before + 1);
        EXPECT_EQ(read_file(kept.back()), damaged);
        EXPECT_TRUE(std::regex_match(kept.back().filename().string(),
                                     std::regex(R"(index\.json\.damaged-\d{8}T\d{6}Z(-\d+)?)")))
            << kept.back();
        ASSERT_EQ(warnings.size(), kept.size());
        EXPECT_NE(warnings.back().find(kept.back().filename().string()), std::string::npos) << warnings.back();
    }
    set_store_warning_sink({});
    EXPECT_FALSE(set_aside_damaged(dir / "missing.json"));
    EXPECT_EQ(warnings.size(), 3u);
}

// Through a player's link, the damaged file is the one the link ends at: it is kept aside beside
// itself and a fresh one takes its place there, and the link stays.
TEST(StoreFiles, ADamagedFileReachedThroughALinkIsKeptAsideWhereItIs) {
    TempDir dir;
    std::vector<std::string> warnings;
    set_store_warning_sink([&](std::string_view line) { warnings.emplace_back(line); });
    write_file(dir / "shared" / "index.json", "[1,");
    std::filesystem::create_directories(dir / "store");
    // A relative target is resolved from the link's own folder, here store, so it leads to
    // shared/index.json.
    std::filesystem::create_symlink("../shared/index.json", dir / "store" / "index.json");

    StoreFile file = read_store_file(dir / "store" / "index.json", 100);
    ASSERT_EQ(file.state, State::read);
    file.state = State::damaged;
    ASSERT_TRUE(replace_store_file(dir / "store" / "index.json", file, "[]"));
    set_store_warning_sink({});

    // A replacement renamed onto the path as given would have turned the link into a regular file.
    EXPECT_EQ(std::filesystem::read_symlink(dir / "store" / "index.json"), "../shared/index.json");
    EXPECT_EQ(read_file(dir / "shared" / "index.json"), "[]");
    std::vector<std::filesystem::path> shared;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "shared")) shared.push_back(entry.path());
    ASSERT_EQ(shared.size(), 2u);
    // Directory order is unspecified, so the kept file is whichever of the two is not index.json.
    // The size check above makes both indexes valid.
    const auto kept = shared[0].filename() == "index.json" ? shared[1] : shared[0];
    EXPECT_TRUE(kept.filename().string().starts_with("index.json.damaged-")) << kept;
    EXPECT_EQ(read_file(kept), "[1,");
    // Only the link itself is in this folder: the damaged copy went beside the real file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "store"), {}), 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(kept.filename().string()), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace zorv::fs
