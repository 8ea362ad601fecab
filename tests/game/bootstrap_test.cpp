/*
 * Exercises installing the game from a single ZIP package. An install checks each entry against
 * the manifest, unpacks it into a staging folder beside the package, counts what is still missing
 * and only then moves files into the root. The fixture keeps manifest entries and their contents
 * in two lists that share an index, and builds archives from them. The later tests cover resuming,
 * damaged archives, the extraction of a single entry and the pruning of old packages.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "game/files/download.hpp"
#include "game/install/bootstrap.hpp"
#include "game/install/zip_reader.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"
#include "zip_fixture.hpp"

namespace zorv::game::bootstrap {
namespace {

using Kind = GameTaskError::Kind;

// Hash and size are taken from the content, so a file on disk verifies only if it holds these very
// bytes.
ManifestFile manifest_file(std::string path, const std::string& content) {
    return ManifestFile{std::move(path), "objects/x", text::sha256_hex(content), content.size(), std::nullopt, false};
}

class PackageTest : public ::testing::Test {
protected:
    // n files "libraries/f<i>.jar", each with its own content.
    void make_files(std::size_t count) {
        // Clearing both lists keeps their indexes in step when a test calls this again.
        files.clear();
        contents.clear();
        for (std::size_t i = 0; i < count; ++i) {
            // The padding gives each file its own size as well as its own text: file 0 has 17
            // bytes, file 1 has 24.
            contents.push_back("content of file " + std::to_string(i) + std::string(i * 7, 'z'));
            files.push_back(manifest_file("libraries/f" + std::to_string(i) + ".jar", contents.back()));
        }
    }

    ZipItem item(std::size_t i) const { return {files[i].path, contents[i]}; }

    // Writes a new package but does not touch the staging folder, so files staged by an earlier
    // attempt stay unless the test removes them.
    GameTaskStatus install(const std::vector<ZipItem>& items, const Progress& progress = nullptr) {
        write_zip(package, items);
        return install_again(progress);
    }

    // Works on whatever lies at the package path. Tests that damage the archive or resume an
    // install need this one, because install() would first write the package anew.
    GameTaskStatus install_again(const Progress& progress = nullptr) {
        return install_full_package(root.path(), package, staging(), files, nullptr, progress, stop);
    }

    std::filesystem::path staging() const { return package_staging_path(package); }

    // Checks size and hash, so a file that exists with wrong bytes does not count as being in the
    // root.
    bool in_root(std::size_t i) const {
        return download::is_file_verified(root / files[i].path, files[i].sha256, files[i].size);
    }

    testing::TempDir root;
    // Built from root, which must therefore be declared first. The hash is given in upper case so
    // that the naming test can see it lowered.
    std::filesystem::path package = package_zip_path(root.path(), std::string(64, 'A'));
    std::vector<ManifestFile> files;
    std::vector<std::string> contents;
    std::atomic<bool> stop{false};
};

TEST_F(PackageTest, NamesItsFilesByTheLowerCaseHash) {
    EXPECT_EQ(package, root / ".launcher/bootstrap" / (std::string(64, 'a') + ".zip"));
    EXPECT_EQ(staging(), root / ".launcher/bootstrap" / (std::string(64, 'a') + ".zip.unpacked"));
}

TEST_F(PackageTest, InstallsThroughStagingAndLeavesIntactFilesAlone) {
    make_files(3);
    testing::write_file(root / files[1].path, contents[1]);
    // A staged file moved over this one would bring its own inode, so an unchanged inode number
    // shows that the file was left alone.
    struct stat before {};
    ::stat((root / files[1].path).c_str(), &before);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;

    // The folder entry counts as a step too, which is why three files give a total of 4.
    const auto installed = install({{"libraries/", ""}, item(0), item(1), item(2)},
                                   [&](std::uint64_t done, std::uint64_t total) { steps.emplace_back(done, total); });

    ASSERT_TRUE(installed) << fmt_game_task_error(installed.error());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(in_root(i)) << files[i].path;
    struct stat after {};
    ::stat((root / files[1].path).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an intact file is not replaced";
    // The step numbered n is reported before entry n is unpacked, and a last report gives the full
    // total.
    EXPECT_EQ(steps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_FALSE(std::filesystem::exists(staging() / files[0].path)) << "staged files are moved, not copied";
}

// Names are judged against the manifest before anything of theirs is written; entries taken
// before the refusal stay staged for the next attempt.
TEST_F(PackageTest, RefusesEntriesTheManifestDoesNotName) {
    make_files(2);
    // Messages repeat the name as the archive spells it, while the comparison ignores case and
    // treats a backslash as a slash. The last two rows therefore collide with libraries/f0.jar,
    // which comes first in the archive. The first folder is stricter: "Libraries" is refused as
    // unsafe, not matched to "libraries".
    const struct {
        const char* name;
        ZipItem bad;
        std::string message;
    } rows[] = {
        {"climbing out", {"minecraft/../../x", "x"}, "Unsafe path in installation ZIP: minecraft/../../x"},
        {"a folder entry climbing out", {"../", ""}, "Unsafe path in installation ZIP: ../"},
        {"the player's own data", {"game/options.txt", "x"}, "Unsafe path in installation ZIP: game/options.txt"},
        {"a first folder in another case", {"Libraries/f0.jar", "x"}, "Unsafe path in installation ZIP: Libraries/f0.jar"},
        {"an absolute name", {"/libraries/f0.jar", "x"}, "Unsafe path in installation ZIP: /libraries/f0.jar"},
        {"a file the manifest does not list", {"libraries/extra.jar", "x"},
         "Unexpected installation ZIP entry: libraries/extra.jar"},
        {"a file twice, once in upper case", {"libraries/F0.JAR", "x"}, "Duplicate installation ZIP entry: libraries/F0.JAR"},
        {"a file twice, once with backslashes", {"libraries\\f0.jar", "x"},
         "Duplicate installation ZIP entry: libraries\\f0.jar"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, f0 staged by the previous row would satisfy the staging check below.
        std::filesystem::remove_all(root / ".launcher");

        // The bad entry stands between two good ones, so f0 is already staged when the refusal
        // comes.
        const auto installed = install({item(0), row.bad, item(1)});

        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().kind(), Kind::PackageInvalid);
        EXPECT_EQ(installed.error().text(), row.message);
        EXPECT_TRUE(download::is_file_verified(staging() / files[0].path, files[0].sha256, files[0].size));
        // Even a valid staged file must not reach the root when the package as a whole is refused.
        EXPECT_FALSE(in_root(0));
    }
}

TEST_F(PackageTest, LeavesUpToThirtyTwoFilesToSingleDownloads) {
    make_files(40);
    // One text serves all refused rows, because each of them ends with exactly 33 of the 40 files
    // missing.
    const std::string refusal =
        "Installation ZIP is missing 33 valid files; refusing to replace it with hundreds of individual requests";
    auto first = [&](std::size_t count) {
        std::vector<ZipItem> items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(item(i));
        return items;
    };
    // The limit is 32 missing files. Eight good entries leave 40 - 8 = 32 and pass, seven leave 33
    // and fail. A file already intact in the root is not missing, so seven entries plus that file
    // give 40 - 7 - 1 = 32 and pass. A bad eighth entry brings the count back to 33.
    const struct {
        const char* name;
        std::vector<ZipItem> items;
        bool last_in_root;  // the last file is already in place
        std::string error;
    } rows[] = {
        {"32 files absent", first(8), false, ""},
        {"33 files absent", first(7), false, refusal},
        {"33 absent, one of them in place already", first(7), true, ""},
        {"an entry with the wrong content counts as absent", [&] {
             auto items = first(8);
             // Flipping one bit keeps the size, so only the hash can give this entry away.
             items[7].content[0] ^= 1;
             return items;
         }(), false, refusal},
        {"an entry of another size counts as absent", [&] {
             auto items = first(8);
             items[7].content += "!";
             return items;
         }(), false, refusal},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both folders must go: files installed or staged by an earlier row would lower the number
        // of missing ones.
        std::filesystem::remove_all(root / "libraries");
        std::filesystem::remove_all(root / ".launcher");
        if (row.last_in_root) testing::write_file(root / files[39].path, contents[39]);

        const auto installed = install(row.items);

        if (row.error.empty()) {
            ASSERT_TRUE(installed) << fmt_game_task_error(installed.error());
            // Only the packaged files are expected here. On success the others may still be
            // absent, up to the limit, and are left to be downloaded one by one.
            for (std::size_t i = 0; i < row.items.size(); ++i) EXPECT_TRUE(in_root(i)) << files[i].path;
        } else {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().text(), row.error);
            EXPECT_FALSE(in_root(0)) << "nothing moves into the root before the count";
            // File 7 is the entry with wrong content in the last two rows; its half-written copy
            // must not stay in the staging folder.
            EXPECT_FALSE(std::filesystem::exists(staging() / (files[7].path + ".extracting")));
        }
    }
}

TEST_F(PackageTest, AnInterruptedInstallResumesFromItsStagedFiles) {
    make_files(4);
    write_zip(package, {item(0), item(1), item(2), item(3)});
    // The flag is read before each entry, so the entry being reported still goes through.
    auto stop_during_two = [&](std::uint64_t done, std::uint64_t) {
        // Set while entry 2 is being reported, so entries 0, 1 and 2 are staged and the check
        // before entry 3 stops the install.
        if (done == 2) stop = true;
    };
    const auto interrupted = install_again(stop_during_two);
    ASSERT_FALSE(interrupted);
    EXPECT_EQ(interrupted.error().kind(), Kind::Cancelled);
    ASSERT_TRUE(download::is_file_verified(staging() / files[2].path, files[2].sha256, files[2].size));
    EXPECT_FALSE(std::filesystem::exists(staging() / files[3].path));
    // Moving starts only after the whole archive has been read, so finished files wait in staging.
    EXPECT_FALSE(in_root(0));

    // A staged file that is taken over keeps its old time; one written again would not.
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(staging() / files[0].path, old_time);
    // The flag is not reset by the install; left set, it would cancel the second attempt as well.
    stop = false;
    ASSERT_TRUE(install_again());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(in_root(i));
    // Moving a file keeps its time, so the old time must survive both the resume and the move into
    // the root.
    EXPECT_EQ(std::filesystem::last_write_time(root / files[0].path), old_time);
}

TEST_F(PackageTest, TellsADamagedArchiveFromAnUnreadableFile) {
    make_files(1);
    const std::string big(200000, 'q');
    // Replaces the generated entry, while contents still holds the text of f0. From here item(0)
    // would pair the new path with the wrong bytes, so the archive below is built by hand.
    files = {manifest_file("libraries/big.jar", big)};

    SCOPED_TRACE("missing package");
    auto installed = install_again();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind(), Kind::Io);

    SCOPED_TRACE("not a ZIP");
    testing::write_file(package, "PK but not really");
    installed = install_again();
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().text().starts_with("Invalid installation ZIP: ")) << installed.error().text();

    SCOPED_TRACE("a damaged compressed stream");
    write_zip(package, {{files[0].path, big}});
    std::string bytes = testing::read_file(package);
    // The fixed part of a local header takes 30 bytes and this name 17, so without an extra field
    // the data begins at byte 47 and byte 60 lies within it.
    bytes[60] ^= 0x55;  // inside the deflated data, past the local header
    testing::write_file(package, bytes);
    installed = install_again();
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().text().starts_with("Cannot read installation ZIP: ")) << installed.error().text();
}

TEST_F(PackageTest, ExtractingStopsAtTheManifestSizeAndNeverFollowsALink) {
    write_zip(package, {{"libraries/a.jar", std::string(100000, 'x')}});
    auto archive = detail::open_zip(package);
    ASSERT_TRUE(archive);
    const std::filesystem::path out = root / "out";

    detail::ZipEntry entry(zip_fopen_index(archive->get(), 0, 0));
    // The entry unpacks to 100000 bytes, one more than allowed here.
    auto extracted = extract_entry(entry.get(), out, 99999);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "ZIP entry exceeds manifest size: " + out.string());
    // The limit holds while writing, not just afterwards: the file left behind never grows past
    // it.
    EXPECT_LE(std::filesystem::file_size(out), 99999u);

    testing::write_file(root / "elsewhere", "keep");
    // The refused attempt leaves its file, and a link cannot be created under a name that is
    // taken.
    std::filesystem::remove(out);
    std::filesystem::create_symlink(root / "elsewhere", out);
    // The first attempt has used up part of the stream, so the entry is opened again to read from
    // its first byte.
    entry.reset(zip_fopen_index(archive->get(), 0, 0));
    // The limit now equals the real size, which leaves the link as the only reason to fail.
    extracted = extract_entry(entry.get(), out, 100000);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind(), Kind::Io);
    EXPECT_EQ(testing::read_file(root / "elsewhere"), "keep");
}

TEST(PackageCacheTest, RemovesOnlyWhatAPackageLeavesBehind) {
    testing::TempDir root;
    const std::filesystem::path folder = root / ".launcher/bootstrap";
    const std::string sha(64, 'b');
    // The three leftovers of one package: the archive, its unpacked folder and its partial
    // download, whose name carries the hash twice.
    const std::vector<std::string> removed = {sha + ".zip", sha + ".zip.unpacked", sha + ".zip." + sha + ".download"};
    // Near misses that must survive: a hash in upper case, one of 63 digits, an unknown ending, a
    // download whose second hash is short, and a name of 65 digits.
    const std::vector<std::string> kept = {"notes.txt", std::string(64, 'B') + ".zip", sha.substr(1) + ".zip",
                                           sha + ".zip.tmp", sha + ".zip." + sha.substr(1) + ".download",
                                           sha + "0.zip"};
    testing::write_file(folder / removed[0], "x");
    // This leftover is a folder with content, so removing it has to work recursively.
    testing::write_file(folder / removed[1] / "libraries/a.jar", "x");
    testing::write_file(folder / removed[2], "x");
    for (const auto& name : kept) testing::write_file(folder / name, "x");

    prune_package_cache(root.path());
    for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;

    SCOPED_TRACE("a linked bootstrap folder is left alone");
    testing::TempDir elsewhere;
    testing::write_file(elsewhere / (sha + ".zip"), "x");
    std::filesystem::remove_all(folder);
    // The linked folder holds a name that would be pruned in a real one, so its survival shows
    // that the link was not followed.
    std::filesystem::create_symlink(elsewhere.path(), folder);
    prune_package_cache(root.path());
    EXPECT_TRUE(std::filesystem::exists(elsewhere / (sha + ".zip")));
}

}  // namespace
}  // namespace zorv::game::bootstrap
