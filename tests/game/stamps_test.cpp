/*
 * Drives the stamps that let a game file pass as intact without being read, and the parallel check
 * built on them. The first tests pair file content with scripted or real metadata and look at the
 * verdict, the stamp kept afterwards and the changed flag. The next ones take stamps to disk and
 * back: parsing refuses a defective file, and a write needs a pending change and drops paths
 * outside the manifest. The last two run the check on worker threads, where verdict order,
 * progress counts and a cancel must hold however the threads interleave.
 */
#include <mutex>

#include <gtest/gtest.h>

#include "game/files/stamps.hpp"
#include "game/install/sync_check.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

namespace zorv::game::stamps {
namespace {

// Belongs with size 5 in the manifest entry below. "jello" is also five bytes long, so swapping it
// in passes a size comparison and can be noticed only by hashing.
const std::string hello_sha = text::sha256_hex("hello");

std::string upper(std::string text) {
    // The cast to unsigned char comes first because std::toupper is undefined for a negative char
    // value.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A file system that answers the status queries in turn, the last one for every later query.
struct ScriptedMeta {
    std::vector<std::optional<StampMeta>> answers;
    // Held by pointer so that copies of this object go on counting together, and so that the const
    // call operator can still advance the count.
    std::shared_ptr<std::size_t> calls = std::make_shared<std::size_t>(0);

    std::optional<StampMeta> operator()(const std::filesystem::path&) const {
        const std::size_t call = (*calls)++;
        // With two answers, calls 0 and 1 get the first and second, and call 2 is clamped to the
        // second again. The empty case is split off because size() - 1 would wrap around there.
        return answers.empty() ? std::nullopt : answers[std::min(call, answers.size() - 1)];
    }
};

class StampCheckTest : public ::testing::Test {
protected:
    ManifestFile file{"libraries/a/a.jar", "objects/a", hello_sha, 5, std::nullopt, false};
    testing::TempDir root;
};

// A stamp vouches for a file only while size, both times and the hash all still match; a file
// the stamp vouches for is never read, so wrong content shows whether it was.
TEST_F(StampCheckTest, TrustsAStampOnlyWhileTheFileLooksUnchanged) {
    const StampMeta meta{5, 1'000, 2'000};
    // Agrees with meta and the manifest entry in every field. The rows below change one part at a
    // time against this pair.
    const Stamp current{hello_sha, 5, 1'000, 2'000};
    const struct {
        const char* name;
        std::optional<Stamp> stamp;
        // A single answer means the metadata stays the same before and after hashing; a second one
        // simulates a change during the hash.
        std::vector<std::optional<StampMeta>> answers;  // before the hash, after it
        std::string content;
        bool intact;
        std::optional<Stamp> stamp_after;
    } rows[] = {
        {"an unchanged file is trusted unread", current, {meta}, "jello", true, current},
        {"letter case of the stamp's hash does not matter", Stamp{upper(hello_sha), 5, 1'000, 2'000}, {meta}, "jello",
         true, Stamp{upper(hello_sha), 5, 1'000, 2'000}},
        {"no birth time on either side is still a match", Stamp{hello_sha, 5, 1'000, std::nullopt},
         {StampMeta{5, 1'000, std::nullopt}}, "jello", true, Stamp{hello_sha, 5, 1'000, std::nullopt}},
        {"a new modification time is hashed and stamped again", Stamp{hello_sha, 5, 999, 2'000}, {meta}, "hello", true,
         current},
        {"a new modification time over new content loses the stamp", Stamp{hello_sha, 5, 999, 2'000}, {meta}, "jello",
         false, std::nullopt},
        {"a restored file with a new birth time is hashed", Stamp{hello_sha, 5, 1'000, 1'999}, {meta}, "jello", false,
         std::nullopt},
        {"a stamp for another release's hash is not trusted", Stamp{text::sha256_hex("old"), 5, 1'000, 2'000}, {meta},
         "hello", true, current},
        {"no stamp: hashed once, stamped", std::nullopt, {meta}, "hello", true, current},
        {"a size unlike the manifest's is never trusted", Stamp{hello_sha, 6, 1'000, 2'000},
         {StampMeta{6, 1'000, 2'000}}, "hello!", false, std::nullopt},
        {"a file changing while hashed counts, but keeps no stamp", std::nullopt, {meta, StampMeta{5, 1'001, 2'000}},
         "hello", true, std::nullopt},
        {"a path that is not a regular file", current, {std::nullopt}, "hello", true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The content is really on disk while its metadata is scripted, so the two can disagree.
        // That is how "jello" can be reported intact: the scripted metadata matches the stamp, and
        // nobody opens the file.
        testing::write_file(root / file.path, row.content);
        StampMap map;
        if (row.stamp) map.emplace(file.path, *row.stamp);
        // A new ScriptedMeta for each row starts its call count at zero; a shared one would begin
        // later rows at their last answer.
        FileStamps stamps(std::move(map), ScriptedMeta{row.answers});

        const FileVerdict verdict = check::check_file_with_stamp(root.path(), stamps, file);

        EXPECT_EQ(verdict.path, file.path);
        EXPECT_EQ(verdict.intact, row.intact);
        EXPECT_EQ(stamps.find(file.path), row.stamp_after);
        // The changed flag must follow the net effect. A stamp going from time 999 to 1'000 counts
        // as a change, while the row that begins and ends without a stamp does not.
        EXPECT_EQ(stamps.take_changed(), row.stamp != row.stamp_after);
    }
}

TEST_F(StampCheckTest, RecordsWhatTheFileSystemReportsAfterAFileWasPutInPlace) {
    testing::write_file(root / file.path, "hello");
    FileStamps stamps;
    record_stamp(stamps, file, root / file.path);
    const auto stamp = stamps.find(file.path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5u);
    // Compared with a fresh query instead of a constant, because the modification time is whatever
    // the file system gave the file just written.
    EXPECT_EQ(stamp->modified, stamp_of(root / file.path)->modified);

    SCOPED_TRACE("a file that is not the manifest's size is forgotten");
    testing::write_file(root / file.path, "hello!");
    // The file now has six bytes against the manifest's five, so recording has to remove the
    // earlier stamp and not merely skip adding one.
    record_stamp(stamps, file, root / file.path);
    EXPECT_FALSE(stamps.find(file.path));
}

TEST(StampOfTest, FollowsLinksToRegularFilesOnly) {
    testing::TempDir folder;
    testing::write_file(folder / "file", "12345");
    std::filesystem::create_symlink(folder / "file", folder / "link");
    std::filesystem::create_directory(folder / "dir");

    const auto file = stamp_of(folder / "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5u);
    // The bound is 1.6e18. A time counted from the epoch in seconds, milliseconds or even
    // microseconds falls far short of it, so this pins the unit to nanoseconds.
    EXPECT_GT(file->modified, 1'600'000'000ull * 1'000'000'000ull);
    // Equality covers the times as well as the size, so the answer must describe the link's target
    // and not the link itself.
    EXPECT_EQ(stamp_of(folder / "link"), file);
    EXPECT_FALSE(stamp_of(folder / "dir"));
    EXPECT_FALSE(stamp_of(folder / "missing"));
}

TEST(StampFileTest, IgnoresTheWholeFileOnAnyDefect) {
    const std::string sha(64, 'a');
    // One defect per row, so a failure names the rule that was missed. The size in the 64-bit row
    // is 2^64, one more than an unsigned 64-bit integer can hold; it must be refused, not wrapped
    // to 0 or rounded.
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"version 2", R"({"version":2,"files":{}})"},
        {"no version", R"({"files":{}})"},
        {"a stamp without size", R"({"version":1,"files":{"a":{"sha256":"x","modified":1}}})"},
        {"a negative size", R"({"version":1,"files":{"a":{"sha256":"x","size":-1,"modified":1}}})"},
        {"a fractional time", R"({"version":1,"files":{"a":{"sha256":"x","size":1,"modified":1.5}}})"},
        {"a size beyond 64 bits", R"({"version":1,"files":{"a":{"sha256":"x","size":18446744073709551616,"modified":1}}})"},
        {"a hash that is not text", R"({"version":1,"files":{"a":{"sha256":1,"size":1,"modified":1}}})"},
        {"a created time that is text", R"({"version":1,"files":{"a":{"sha256":"x","size":1,"modified":1,"created":"1"}}})"},
        {"a repeated key", R"({"version":1,"version":1,"files":{}})"},
        {"a stamp's key repeated", R"({"version":1,"files":{"a":{"sha256":"x","size":1,"size":1,"modified":1}}})"},
        {"a path stamped twice", R"({"version":1,"files":{"a":{"sha256":"x","size":1,"modified":1},"a":{"sha256":"x","size":1,"modified":1}}})"},
        {"a repeated key in an unknown member", R"({"version":1,"x":{"y":1,"y":2},"files":{}})"},
        {"a stamp that is not an object", R"({"version":1,"files":{"a":[1]}})"},
        {"no files", R"({"version":1})"},
        {"a list at the top", R"([{"version":1,"files":{}}])"},
        {"a byte order mark", "\xEF\xBB\xBF{\"version\":1,\"files\":{}}"},
        {"invalid UTF-8 in a path", "{\"version\":1,\"files\":{\"\xFF\":{\"sha256\":\"x\",\"size\":1,\"modified\":1}}}"},
        {"trailing data", R"({"version":1,"files":{}} {})"},
        {"files as a list", R"({"version":1,"files":[]})"},
        {"not JSON", "version 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(parse_file_stamps(row.text));
        testing::TempDir root;
        testing::write_file(file_stamps_path(root.path()), row.text);
        // Parsing reports the defect as an empty optional, whereas reading from disk hides it and
        // returns stamps that do not know "a". The effect for a caller is that the file is hashed
        // again.
        EXPECT_FALSE(read_file_stamps(root.path()).find("a"));
    }

    SCOPED_TRACE("missing or null birth times and unknown keys are fine");
    // The two literals join into one text. The "files" inside "extra" and the "size" inside "more"
    // are decoys: a member counts only at its own level, so neither may replace the real one or be
    // taken for a repeated key.
    const auto read = parse_file_stamps(
        R"({"version":1,"extra":[1,{"files":[]}],"files":{"a":{"sha256":"x","size":1,"modified":2,"created":null,"more":{"size":"x"}},)"
        R"("b":{"sha256":"y","size":3,"modified":4},"c":{"sha256":"z","size":5,"modified":6,"created":7}}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("a"), (Stamp{"x", 1, 2, std::nullopt}));
    EXPECT_EQ(read->at("b"), (Stamp{"y", 3, 4, std::nullopt}));
    EXPECT_EQ(read->at("c"), (Stamp{"z", 5, 6, 7}));
}

TEST(StampFileTest, WritesCompactlyOnlyAfterAChangeAndPrunesToTheManifest) {
    testing::TempDir root;
    // The first hash is given in upper case but expected below as sha256_hex writes it, so a
    // manifest's letter case does not reach the stamp file.
    const std::vector<ManifestFile> files = {{"minecraft/a.jar", "u", upper(hello_sha), 5, std::nullopt, false},
                                             {"libraries/b.jar", "u", hello_sha, 5, std::nullopt, false}};
    const std::filesystem::path path = file_stamps_path(root.path());

    // No stamp file exists yet. Reading gives an empty set with no change pending, which is why
    // the write that follows leaves the disk alone.
    auto stamps = read_file_stamps(root.path());
    write_file_stamps(stamps, root.path(), files);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing changed, nothing written";

    put_stamp(stamps, files[0], StampMeta{5, 10, std::nullopt});
    put_stamp(stamps, files[1], StampMeta{5, 11, 12});
    // This path is not in the manifest list, so it must be missing from the file written next.
    stamps.put("assets/gone.txt", Stamp{hello_sha, 1, 1, std::nullopt});
    write_file_stamps(stamps, root.path(), files);
    const auto written = parse_file_stamps(testing::read_file(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (StampMap{{"minecraft/a.jar", Stamp{hello_sha, 5, 10, std::nullopt}},
                                  {"libraries/b.jar", Stamp{hello_sha, 5, 11, 12}}}));
    EXPECT_EQ(file_stamps_to_json({{"libraries/b.jar", Stamp{hello_sha, 5, 11, 12}}}),
              R"({"version":1,"files":{"libraries/b.jar":{"sha256":")" + hello_sha +
                  R"(","size":5,"modified":11,"created":12}}})");

    SCOPED_TRACE("the same stamp again is no change");
    const auto before = std::filesystem::last_write_time(path);
    put_stamp(stamps, files[0], StampMeta{5, 10, std::nullopt});
    // False shows two things: the write above cleared the flag, and putting an equal stamp did not
    // raise it again.
    EXPECT_FALSE(stamps.take_changed());
    write_file_stamps(stamps, root.path(), files);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST(StampFileTest, AFailedWriteIsDroppedAndNotRetriedWithoutAChange) {
    testing::TempDir root;
    const std::vector<ManifestFile> files = {{"minecraft/a.jar", "u", hello_sha, 5, std::nullopt, false}};
    const std::filesystem::path path = file_stamps_path(root.path());
    std::filesystem::create_directories(path);  // something in the way of the rename

    FileStamps stamps;
    put_stamp(stamps, files[0], StampMeta{5, 10, std::nullopt});
    write_file_stamps(stamps, root.path(), files);
    EXPECT_TRUE(std::filesystem::is_directory(path));

    std::filesystem::remove(path);
    // The failed write already used up the pending change, so this call does nothing even though
    // the path is free now.
    write_file_stamps(stamps, root.path(), files);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Forgetting a stamp that is present is a new change, so the next write goes through. With no
    // stamps left the file still carries its version and an empty "files" object.
    forget_stamp(stamps, files[0].path);
    write_file_stamps(stamps, root.path(), files);
    EXPECT_EQ(testing::read_file(path), R"({"version":1,"files":{}})");
}

}  // namespace
}  // namespace zorv::game::stamps

namespace zorv::game::check {
namespace {

TEST(CheckInSyncTest, GivesVerdictsInManifestOrderWhateverOrderTheWorkersTookThem) {
    testing::TempDir root;
    std::vector<ManifestFile> files;
    for (int i = 0; i < 20; ++i) {
        // Gives lengths 1, 20, 39, 8 and so on: 7919 leaves 19 modulo 50, which shares no factor
        // with 50, so the twenty lengths differ and so do the hashes. The + 1 keeps a file from
        // being empty.
        const std::string content(static_cast<std::size_t>((i * 7919) % 50 + 1), 'x');
        files.push_back({"libraries/f" + std::to_string(i) + ".jar", "u", text::sha256_hex(content), content.size(),
                         std::nullopt, false});
        // Files 0, 3, 6 up to 18 stay missing. Failures are thus spread through the list, and a
        // verdict in the wrong slot is likely to show.
        if (i % 3 != 0) testing::write_file(root / files.back().path, content);
    }
    stamps::FileStamps stamps;
    std::mutex mutex;
    std::vector<std::uint64_t> done;
    std::atomic<bool> cancel{false};

    const auto verdicts = check_files_in_sync(
        files, root.path(), stamps,
        [&](std::uint64_t finished, std::uint64_t total, std::string_view) {
            // The callback can run on several workers at once, and push_back on a shared vector
            // needs the lock.
            std::lock_guard lock(mutex);
            EXPECT_EQ(total, 20u);
            done.push_back(finished);
        },
        cancel);

    ASSERT_TRUE(verdicts);
    ASSERT_EQ(verdicts->size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ((*verdicts)[i].path, files[i].path);
        EXPECT_EQ((*verdicts)[i].intact, i % 3 != 0) << files[i].path;
    }
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done.back(), 20u);
    EXPECT_EQ(done.size(), 20u);
    EXPECT_GE(hashing_workers(), 1u);
    EXPECT_LE(hashing_workers(), 6u);
}

TEST(CheckInSyncTest, StopsBetweenFilesOnceCancelled) {
    testing::TempDir root;
    // Far more entries than the six workers allowed at most, so a cancel at the first report
    // leaves work undone.
    std::vector<ManifestFile> files(50, ManifestFile{"libraries/a.jar", "u", std::string(64, 'a'), 1, std::nullopt, false});
    stamps::FileStamps stamps;
    std::atomic<bool> cancel{false};
    std::atomic<int> checked{0};

    const auto verdicts = check_files_in_sync(
        files, root.path(), stamps, [&](std::uint64_t, std::uint64_t, std::string_view) {
            ++checked;
            cancel = true;
        },
        cancel);

    // A cancelled check returns an error instead of the verdicts gathered so far.
    ASSERT_FALSE(verdicts);
    EXPECT_EQ(verdicts.error().kind(), GameTaskError::Kind::Cancelled);
    // A worker may finish the file it already holds but must not take another, so there is at most
    // one report per worker.
    EXPECT_LE(checked.load(), static_cast<int>(hashing_workers()));
}

}  // namespace
}  // namespace zorv::game::check
