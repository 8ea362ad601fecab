/*
 * Tests the helpers around a game file download: resolving a file's url, checking size and hash,
 * classifying paths under the game root, and moving a finished file into place. Most tests run a
 * table of rows through a helper, with SCOPED_TRACE naming the failing row. Those that touch the
 * disk build their files in their own temporary folder, so no test relies on another's leftovers.
 * Results are checked for success before their value is read, and refusals are compared by kind or
 * exact text where callers depend on them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/files/download.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

namespace zorv::game::download {
namespace {

TEST(ResolveFileUrlTest, RelativeAddressesJoinTheBase) {
    const struct {
        std::optional<std::string> base;
        std::string url;
        // One column serves both outcomes: the loop compares it with the resolved url on success
        // and with the error text on refusal.
        std::string expected;  // or the refusal
    } rows[] = {
        {"https://cdn.example/game/", "files/a.jar", "https://cdn.example/game/files/a.jar"},
        {"https://cdn.example/game///", "/files/a.jar", "https://cdn.example/game/files/a.jar"},
        {"https://cdn.example/game", "//files/a.jar", "https://cdn.example/game/files/a.jar"},
        {"https://cdn.example/game/", "HTTPS://other.example/a.jar", "https://cdn.example/game/HTTPS://other.example/a.jar"},
        {std::nullopt, "https://other.example/a.jar", "https://other.example/a.jar"},
        {"  https://cdn.example ", "a.jar", "  https://cdn.example /a.jar"},
        {std::nullopt, "files/a.jar", "Relative file url requires manifest baseUrl: files/a.jar"},
        {"   ", "files/a.jar", "Relative file url requires manifest baseUrl: files/a.jar"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        Manifest manifest;
        manifest.base_url = row.base;
        const auto resolved = sync::resolve_file_url(row.url, manifest);
        EXPECT_EQ(resolved ? *resolved : resolved.error().text(), row.expected);
        if (!resolved) {
            EXPECT_EQ(resolved.error().kind(), GameTaskError::Kind::ManifestInvalid);
        }
    }
}

TEST(VerifyFileTest, SizeAndHashInEitherCase) {
    testing::TempDir folder;
    const std::string bytes = "zorv!";
    testing::write_file(folder / "five", bytes);
    // Same length as the right content, so the size check passes and only the hash can reject it.
    testing::write_file(folder / "wrong", "zorv?");
    std::filesystem::create_directory(folder / "folder");
    const std::string sha = text::sha256_hex(bytes);
    std::string upper = sha;
    // The lambda takes unsigned char because std::toupper has undefined behaviour for negative
    // values other than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });

    EXPECT_EQ(file_sha256(folder / "five"), sha);
    const struct {
        const char* name;
        std::filesystem::path path;
        std::string sha256;
        std::uint64_t size;
        bool verified;
    } rows[] = {
        {"the right file", folder / "five", sha, 5, true},
        {"an upper-case hash", folder / "five", upper, 5, true},
        {"one wrong byte", folder / "wrong", sha, 5, false},
        {"a wrong size", folder / "five", sha, 6, false},
        {"missing", folder / "missing", sha, 5, false},
        {"a folder", folder / "folder", sha, 5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto verified = verify_file(row.path, row.sha256, row.size);
        // A mismatch, a missing file and a folder are all successful answers of false, not errors.
        // The assertion also guards the dereference below.
        ASSERT_TRUE(verified);
        EXPECT_EQ(*verified, row.verified);
        EXPECT_EQ(is_file_verified(row.path, row.sha256, row.size), row.verified);
    }
    EXPECT_FALSE(file_sha256(folder / "missing"));

    // A FIFO put in a file's place after the check looked: refused at once. (Were the open to wait,
    // the writer below would free it after the deadline, so the case fails rather than hangs.)
    const auto fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    // Written by the hasher thread without a lock, so it may be read only after the join.
    std::expected<std::string, std::error_code> digest;
    // The thread holds references to locals. Keep fatal assertions out of the stretch before the
    // join: an early return would destroy a joinable thread and end the process.
    std::thread hasher([&] {
        digest = file_sha256(fifo);
        done = true;
    });
    const bool in_time = zorv::testing::wait_until([&] { return done.load(); }, std::chrono::seconds(5));
    if (!in_time) {
        // A non-blocking open for writing succeeds only when a reader is there. It releases a
        // reader stuck in open, and closing it at once gives that reader end of file, so the join
        // can finish.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    hasher.join();
    EXPECT_TRUE(in_time) << "the hash waited on the FIFO";
    EXPECT_FALSE(digest);
    // The upper-case hash goes in and the lower-case one comes out, so both spellings of a hash
    // share one temporary file.
    EXPECT_EQ(temp_download_path("/g/minecraft/1.8.9.jar", upper), "/g/minecraft/1.8.9.jar." + sha + ".download");
}

TEST(GamePathTest, ClassifiesEachComponentWithoutFollowingLinks) {
    testing::TempDir folder;
    const std::filesystem::path root = folder / "root";
    testing::write_file(root / "minecraft" / "a.jar", "a");
    testing::write_file(folder / "outside" / "a.jar", "a");
    // The target behind this link really holds a.jar, so a check that followed links would report
    // Usable instead of Redirected.
    std::filesystem::create_directory_symlink(folder / "outside", root / "linked");
    // This link stays inside the root and is still expected to be Redirected: being a link is
    // enough, wherever it points.
    std::filesystem::create_symlink(root / "minecraft" / "a.jar", root / "minecraft" / "link.jar");
    std::filesystem::create_directory(root / "minecraft" / "folder");
    testing::write_file(folder / "plain", "not a folder");

    const struct {
        const char* name;
        std::filesystem::path root;
        std::filesystem::path path;
        GamePathState state;
    } rows[] = {
        {"a regular file", root, root / "minecraft" / "a.jar", GamePathState::Usable},
        {"the root itself", root, root, GamePathState::Usable},
        {"the root with a trailing slash", root / "", root / "minecraft" / "a.jar", GamePathState::Usable},
        {"a missing file", root, root / "minecraft" / "b.jar", GamePathState::Missing},
        {"a missing folder", root, root / "natives" / "x" / "b.so", GamePathState::Missing},
        {"a missing root", folder / "none", folder / "none" / "a", GamePathState::Missing},
        {"a linked folder", root, root / "linked" / "a.jar", GamePathState::Redirected},
        {"a linked file", root, root / "minecraft" / "link.jar", GamePathState::Redirected},
        {"a file on the way", root, root / "minecraft" / "a.jar" / "x", GamePathState::Blocked},
        {"a folder at the end", root, root / "minecraft" / "folder", GamePathState::Blocked},
        {"a root that is a file", folder / "plain", folder / "plain" / "a", GamePathState::Blocked},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto state = classify_game_path(row.root, row.path);
        ASSERT_TRUE(state) << state.error().message();
        EXPECT_EQ(*state, row.state);
    }
    // A path outside the root gets an error rather than one of the states, and guard_game_path
    // reports it as Io.
    EXPECT_FALSE(classify_game_path(root, folder / "outside" / "a.jar"));
    const auto outside = guard_game_path(root, folder / "outside" / "a.jar");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind(), GameTaskError::Kind::Io);

    // The temporary download is guarded as well as the target.
    const std::string sha(64, 'a');
    // The target b.jar does not exist, so only this folder, sitting at the temporary name, can
    // cause the refusal.
    std::filesystem::create_directory(root / "minecraft" / ("b.jar." + sha + ".download"));
    const auto blocked = guard_download_paths(root, root / "minecraft" / "b.jar", sha);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(),
              "Refusing to use a blocked game path: " + (root / "minecraft" / ("b.jar." + sha + ".download")).string());
}

TEST(ReplaceTest, MovesIntoPlaceAndFailsAtOnceOnLastingErrors) {
    testing::TempDir folder;
    testing::write_file(folder / "new", "new");
    testing::write_file(folder / "deep" / "er" / "target", "old");
    ASSERT_TRUE(replace_with_retry(folder / "new", folder / "deep" / "er" / "target"));
    EXPECT_EQ(testing::read_file(folder / "deep" / "er" / "target"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));

    testing::write_file(folder / "new", "new");
    // A file cannot be renamed over a folder, and waiting will not change that, so this stands for
    // a lasting error.
    testing::write_file(folder / "full" / "entry", "x");
    std::vector<std::chrono::milliseconds> pauses;
    DownloadSeams seams;
    // Records each requested wait instead of sleeping. An empty list afterwards proves that no
    // retry was attempted.
    seams.pause = [&](std::chrono::milliseconds duration) { pauses.push_back(duration); };
    const auto refused = replace_with_retry(folder / "new", folder / "full", seams);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GameTaskError::Kind::Io);
    EXPECT_TRUE(pauses.empty());
    // A refused move must leave the source intact, so the downloaded bytes are not lost.
    EXPECT_EQ(testing::read_file(folder / "new"), "new");
}

}  // namespace
}  // namespace zorv::game::download
