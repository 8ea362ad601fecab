/*
 * Runs the disk steps of an installation against real temporary folders: unpacking an archive,
 * setting execute bits, finding obsolete files and building the classpath. UnpackTest holds one
 * root and one archive path, and a test writes the archive before it calls unpack. ReceiptTest
 * stores a receipt under the root first, because remove_obsolete_files and library_classpath take
 * their list of installed files from there. Success is checked through the files left on disk or
 * the returned paths, refusals through the error's kind or its exact text.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "game/install/install_steps.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"
#include "zip_fixture.hpp"

namespace zorv::game::sync {
namespace {

using Kind = GameTaskError::Kind;
namespace fs = std::filesystem;

// Address, hash and size are fixed fillers. The hash does not belong to the "x" that the tests
// write, so the steps called with these entries must work without comparing content.
ManifestFile listed(std::string path, std::optional<std::string> extract_to = std::nullopt, bool executable = false) {
    return ManifestFile{std::move(path), "objects/x", std::string(64, 'a'), 1, std::move(extract_to), executable};
}

// Every regular file and folder below the folder, relative to it, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    // With an error_code a failed open or increment turns the iterator into the end iterator
    // instead of throwing, so a missing folder gives an empty list. Linked folders are listed but
    // not entered.
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error))
        out.push_back(fs::relative(it->path(), folder).string() + (it->is_directory() ? "/" : ""));
    // Directory order is unspecified, so the exact comparisons in the tests depend on this sort.
    std::sort(out.begin(), out.end());
    return out;
}

class UnpackTest : public ::testing::Test {
protected:
    GameTaskStatus unpack(std::string_view extract_to = "natives/linux") {
        return extract_archive_to(root, extract_to, archive, nullptr);
    }

    // Must stay declared before root and archive, which are built from it in declaration order.
    // Neither path exists at the start: unpacking creates the root itself, and a test that wants
    // an archive writes one.
    testing::TempDir folder;
    fs::path root = folder / "root";
    fs::path archive = folder / "natives.zip";
};

TEST_F(UnpackTest, UnpacksOnlyEntriesThatStayInsideTheFolder) {
    // Five of the eleven entries survive; the others are skipped without failing the archive.
    // "lib/a..b.so" is dropped although its two dots are only part of a name. "META-INF/" is
    // skipped in exactly these letters, so "meta-inf/x" is kept. Backslashes separate folders,
    // "./lib/./c.so" becomes lib/c.so, and "d/" creates an empty folder.
    write_zip(archive, {{"META-INF/MANIFEST.MF", "m"},
                        {"../evil.so", "evil"},
                        {"/abs.so", "abs"},
                        {"C:/x.dll", "dll"},
                        {"lib/a..b.so", "dots"},
                        {"lib\\..\\up.so", "up"},
                        {"lib/a.so", "a"},
                        {"lib\\b.so", "b"},
                        {"meta-inf/x", "x"},
                        {"d/", ""},
                        {"./lib/./c.so", "c"}});

    ASSERT_TRUE(unpack());

    EXPECT_EQ(tree(root), (std::vector<std::string>{"natives/", "natives/linux/", "natives/linux/d/",
                                                    "natives/linux/lib/", "natives/linux/lib/a.so",
                                                    "natives/linux/lib/b.so", "natives/linux/lib/c.so",
                                                    "natives/linux/meta-inf/", "natives/linux/meta-inf/x"}));
    // Walks one level higher than the root, to catch an entry that climbed out of it.
    for (const auto& entry : tree(folder.path()))
        EXPECT_TRUE(entry == "natives.zip" || entry.starts_with("root/")) << entry << " was written outside the root";

    SCOPED_TRACE("unpacking again overwrites its own files and keeps everyone else's");
    testing::write_file(root / "natives/linux/lib/a.so", "changed");
    testing::write_file(root / "natives/linux/mine.txt", "mine");
    ASSERT_TRUE(unpack());
    EXPECT_EQ(testing::read_file(root / "natives/linux/lib/a.so"), "a");
    EXPECT_EQ(testing::read_file(root / "natives/linux/mine.txt"), "mine");
}

TEST_F(UnpackTest, NeverWritesThroughASymbolicLink) {
    write_zip(archive, {{"lib/a.so", "a"}});
    const fs::path elsewhere = folder / "elsewhere";
    const struct {
        const char* name;
        fs::path link;  // made a link to `elsewhere`
        // The path the error names: the unpack folder when the link is at or above it, otherwise
        // the full target of the entry.
        fs::path refused;
    } rows[] = {
        {"the unpack folder", root / "natives/linux", root / "natives/linux"},
        {"a folder above it", root / "natives", root / "natives/linux"},
        {"a folder inside it", root / "natives/linux/lib", root / "natives/linux/lib/a.so"},
        {"the entry's own name", root / "natives/linux/lib/a.so", root / "natives/linux/lib/a.so"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes a link left by the previous row without following it, so every row starts from
        // an empty root.
        fs::remove_all(root);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        testing::write_file(elsewhere / "a.so", "keep");
        // Real folders are made only down to the link's parent, which leaves the link as the one
        // redirected step on the way.
        fs::create_directories(row.link.parent_path());
        fs::create_symlink(row.name == std::string("the entry's own name") ? elsewhere / "a.so" : elsewhere, row.link);

        const auto unpacked = unpack();

        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().kind(), Kind::UnsafePath);
        EXPECT_EQ(unpacked.error().text(), "Refusing to use a redirected game path: " + row.refused.string());
        EXPECT_EQ(tree(elsewhere), std::vector<std::string>{"a.so"});
        // In the third row lib leads to elsewhere, so a write through it would replace "keep" with
        // the archive's "a".
        EXPECT_EQ(testing::read_file(elsewhere / "a.so"), "keep");
    }

    SCOPED_TRACE("the game root itself may be a link the player chose");
    fs::remove_all(root);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, root);
    ASSERT_TRUE(unpack());
    EXPECT_EQ(testing::read_file(elsewhere / "natives/linux/lib/a.so"), "a");
}

TEST_F(UnpackTest, ReportsArchivesAndFoldersItCannotUse) {
    auto unpacked = unpack();
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().kind(), Kind::Io) << "no archive";

    testing::write_file(archive, "not a zip at all");
    unpacked = unpack();
    ASSERT_FALSE(unpacked);
    EXPECT_TRUE(unpacked.error().text().starts_with("Invalid ZIP: ")) << unpacked.error().text();

    // The archive is still not a ZIP here, yet the error is about the folder: the target is
    // checked before the archive is read.
    unpacked = unpack("game/saves");
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().text(), "Manifest cannot update personal game data: game/saves");

    write_zip(archive, {{"lib/a.so", "a"}});
    testing::write_file(root / "natives/linux/lib", "a file where a folder should be");
    unpacked = unpack();
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().kind(), Kind::Io);
}

TEST(ExecutableBitsTest, AddsThemOnlyWhereAnExecuteBitIsMissing) {
    testing::TempDir root;
    // One missing execute bit sets the whole mode to 0755, so 0700 becomes 0755. A file with all
    // three keeps its mode, even 0711, which others cannot read, or 0777, which is wider than
    // 0755.
    const struct {
        mode_t before;
        mode_t after;
    } rows[] = {{0644, 0755}, {0700, 0755}, {0600, 0755}, {0711, 0711}, {0755, 0755}, {0777, 0777}, {0775, 0775}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.before));
        const ManifestFile file = listed("java/bin/java", std::nullopt, true);
        testing::write_file(root / file.path, "x");
        ::chmod((root / file.path).c_str(), row.before);
        // Not marked executable in the list, so its 0644 has to survive the same call.
        testing::write_file(root / "java/lib/plain.so", "x");
        ::chmod((root / "java/lib/plain.so").c_str(), 0644);

        ASSERT_TRUE(apply_executable_bits(root.path(), std::vector{file, listed("java/lib/plain.so")}));

        struct stat status {};
        ::stat((root / file.path).c_str(), &status);
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(status.st_mode & 07777, row.after);
        ::stat((root / "java/lib/plain.so").c_str(), &status);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
    }

    SCOPED_TRACE("a linked file is refused, a missing one is an I/O error");
    testing::write_file(root / "elsewhere", "x");
    ::chmod((root / "elsewhere").c_str(), 0644);
    fs::create_symlink(root / "elsewhere", root / "java/bin/linked");
    auto applied = apply_executable_bits(root.path(), std::vector{listed("java/bin/linked", std::nullopt, true)});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind(), Kind::UnsafePath);
    applied = apply_executable_bits(root.path(), std::vector{listed("java/bin/missing", std::nullopt, true)});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind(), Kind::Io);
}

class ReceiptTest : public ::testing::Test {
protected:
    // ASSERT_TRUE needs a void function, and on failure it leaves only this helper, not the
    // calling test.
    void write_receipt(std::vector<ManifestFile> files) {
        Manifest receipt;
        receipt.files = std::move(files);
        ASSERT_TRUE(write_installed_manifest(root.path(), receipt));
    }

    testing::TempDir root;
};

TEST_F(ReceiptTest, ObsoleteFilesAreOnlyRegularFilesInsideManagedFolders) {
    for (const char* path : {"libraries/a.jar", "libraries/b.jar", "libraries/c.jar", "natives/linux/x.so",
                             "game/options.txt", "libraries/dir.jar/inner"})
        testing::write_file(root / path, "x");
    // This file really exists beside the root, so the "../" entry below is not passed over merely
    // for being missing.
    testing::write_file(root.path().parent_path() / (root.path().filename().string() + "-outside"), "x");
    // Only b.jar is obsolete, and it is returned once although B.JAR names it again. a.jar and
    // c.jar are still wanted under other letter case, missing.jar is not on disk, dir.jar is a
    // folder, options.txt is personal data, and x.so lies in the folder the next manifest unpacks
    // into.
    write_receipt({listed("libraries/a.jar"), listed("libraries/b.jar"), listed("libraries/B.JAR"),
                   listed("natives/linux/x.so"), listed("libraries/missing.jar"), listed("game/options.txt"),
                   listed("../" + root.path().filename().string() + "-outside"), listed("libraries/dir.jar"),
                   listed("libraries/c.jar")});
    const std::vector<ManifestFile> next = {listed("libraries/A.JAR"), listed("libraries/C.jar"),
                                            listed("natives/n.zip", "natives/linux")};

    const auto obsolete = remove_obsolete_files(root.path(), next);

    ASSERT_TRUE(obsolete) << fmt_game_task_error(obsolete.error());
    EXPECT_EQ(*obsolete, std::vector<fs::path>{root / "libraries/b.jar"});

    SCOPED_TRACE("a file behind a linked folder is refused, not deleted");
    testing::TempDir elsewhere;
    testing::write_file(elsewhere / "old.jar", "x");
    fs::create_symlink(elsewhere.path(), root / "libraries/linked");
    write_receipt({listed("libraries/linked/old.jar")});
    const auto refused = remove_obsolete_files(root.path(), next);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::UnsafePath);
    EXPECT_EQ(refused.error().text(), "Refusing to clean an obsolete file through a redirected path: " +
                                          (root / "libraries/linked/old.jar").string());

    SCOPED_TRACE("without a receipt nothing is obsolete");
    fs::remove(installed_manifest_path(root.path()));
    // The comparison holds only for a successful result, so a missing receipt must not count as an
    // error.
    EXPECT_EQ(remove_obsolete_files(root.path(), next), std::vector<fs::path>{});
}

TEST_F(ReceiptTest, TheClasspathIsTheReceiptsJarsUnderLibraries) {
    auto classpath = library_classpath(root.path());
    ASSERT_FALSE(classpath);
    EXPECT_EQ(classpath.error().text(), "Missing verified game installation manifest");
    // A receipt that lists no files gives the same error as no receipt.
    write_receipt({});
    classpath = library_classpath(root.path());
    ASSERT_FALSE(classpath);
    EXPECT_EQ(classpath.error().text(), "Missing verified game installation manifest");

    // The result keeps the receipt's order, b before a, and matches ".jar" in any letter case.
    // None of these jars is on disk, so the classpath comes from the receipt alone.
    write_receipt({listed("libraries/x/b.JAR"), listed("minecraft/1.8.9.jar"), listed("libraries/readme.txt"),
                   listed("libraries/x/a.jar"), listed("game/zorv/external/e.jar")});
    classpath = library_classpath(root.path());
    ASSERT_TRUE(classpath);
    EXPECT_EQ(*classpath, (std::vector<fs::path>{root / "libraries/x/b.JAR", root / "libraries/x/a.jar"}));

    // Paths that differ only in letter case collide, and the error names the later one.
    write_receipt({listed("libraries/x/A.jar"), listed("libraries/x/a.jar")});
    classpath = library_classpath(root.path());
    ASSERT_FALSE(classpath);
    EXPECT_EQ(classpath.error().kind(), Kind::ManifestInvalid);
    EXPECT_EQ(classpath.error().text(), "Duplicate library: libraries/x/a.jar");
}

}  // namespace
}  // namespace zorv::game::sync
