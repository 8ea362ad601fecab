/*
 * Exercises the check that compares a game folder with a manifest and reports what a repair would
 * have to do. The first test judges single files; the fixture's tests then run the whole check and
 * look at its counts, the bytes left to download, the choice between single files and the full
 * package, and the receipt of the installed release. The last tests cover the key that names a
 * channel and the comparison that tells whether a fresh report still fits an earlier plan.
 */
#include <gtest/gtest.h>

#include "game/install/bootstrap.hpp"
#include "game/install/channel_jars.hpp"
#include "game/repair/check.hpp"
#include "game/repair/repair.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

namespace zorv::game::check {
namespace {

namespace fs = std::filesystem;

// Hash and size come from the content, so a test can describe a file without creating it, or put
// other bytes at its path.
ManifestFile entry(std::string path, const std::string& content) {
    return ManifestFile{std::move(path), "objects/x", text::sha256_hex(content), content.size(), std::nullopt, false};
}

std::string upper(std::string text) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(CheckFileState, JudgesEachFileWithoutFollowingLinks) {
    testing::TempDir folder;
    const fs::path root = folder / "root";
    const std::string content = "game file content";
    const ManifestFile good = entry("libraries/good.jar", content);
    testing::write_file(root / good.path, content);
    // Holds the right bytes, so the row that links to it can fail only because of the link.
    testing::write_file(folder / "outside.jar", content);

    // The rows share one root and run in order. The assets link leads to the real folder with the
    // intact good.jar, so only the link can make that row Redirected. The row for the player's
    // data expects Unreadable although no such file exists: the path itself is refused, otherwise
    // the answer would be Missing.
    const struct {
        const char* name;
        std::function<void()> arrange;
        ManifestFile file;
        FileState expected;
    } rows[] = {
        {"intact", [] {}, good, FileState::Ok},
        {"intact, hash in upper case", [] {}, ManifestFile{good.path, good.url, upper(good.sha256), good.size, {}, false},
         FileState::Ok},
        {"missing", [] {}, entry("libraries/none.jar", content), FileState::Missing},
        {"missing folder", [] {}, entry("libraries/no/such/file.jar", content), FileState::Missing},
        {"same size, other content",
         [&] { testing::write_file(root / "libraries/same.jar", "game file CONTENT"); },
         entry("libraries/same.jar", content), FileState::ContentMismatch},
        {"other size", [&] { testing::write_file(root / "libraries/short.jar", "short"); },
         entry("libraries/short.jar", content), FileState::ContentMismatch},
        {"a link to a good copy",
         [&] { fs::create_symlink(folder / "outside.jar", root / "libraries/link.jar"); },
         entry("libraries/link.jar", content), FileState::Redirected},
        {"a linked folder on the way",
         [&] { fs::create_symlink(root / "libraries", root / "assets"); },
         entry("assets/good.jar", content), FileState::Redirected},
        {"a file where a folder should be", [&] { testing::write_file(root / "natives", "x"); },
         entry("natives/a.so", content), FileState::NotAFile},
        {"a folder where the file should be", [&] { fs::create_directories(root / "java/lib/modules"); },
         entry("java/lib/modules", content), FileState::NotAFile},
        {"the player's own data", [] {}, entry("game/options.txt", content), FileState::Unreadable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Runs here and not while the table is built, so each change is made just before its own
        // check.
        row.arrange();
        EXPECT_EQ(check_file_state(root, row.file), row.expected);
    }

    SCOPED_TRACE("a game root that is a file");
    testing::write_file(folder / "file-root", "x");
    EXPECT_EQ(check_file_state(folder / "file-root", good), FileState::NotAFile);
}

class CheckGameFiles : public ::testing::Test {
protected:
    // Ten files of 1,000 bytes under libraries/, none of them present.
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            // Each file repeats its own letter, "a" for f0 up to "j" for f9, so equal sizes still
            // give ten different hashes.
            contents.push_back(std::string(1000, static_cast<char>('a' + i)));
            fetched.manifest.files.push_back(entry("libraries/f" + std::to_string(i) + ".bin", contents.back()));
        }
        fetched.manifest.version = "2";
        fetched.manifest.channel = "stable-runtime";
        fetched.manifest.base_url = "http://127.0.0.1:1/files";
        // The address is relative and is resolved against base_url. At 5000 bytes the package is
        // half the size of all ten files together, so either way of downloading can turn out
        // cheaper.
        fetched.manifest.bootstrap = Bootstrap{"bootstrap.zip", std::string(64, 'b'), 5000};
        fetched.manifest_sha256 = std::string(64, 'c');
        fetched.source = "mirror.example";
    }

    // A failed check is recorded as a test failure and an empty report returned, so the caller's
    // comparisons can go on without reading a missing value.
    CheckReport run() {
        const auto report = check_game_files(root.path(), fetched, nullptr, cancel);
        EXPECT_TRUE(report) << fmt_game_task_error(report.error());
        return report ? *report : CheckReport{};
    }

    // Writes the exact content the manifest lists, so the file is then judged Ok.
    void install(std::size_t index) {
        testing::write_file(root / fetched.manifest.files[index].path, contents[index]);
    }

    // Uses the hash from the manifest's bootstrap entry; the two must stay equal for saved package
    // parts to be found.
    [[nodiscard]] fs::path package() const { return bootstrap::package_zip_path(root.path(), std::string(64, 'b')); }

    testing::TempDir root;
    FetchedManifest fetched;
    std::vector<std::string> contents;
    std::atomic<bool> cancel{false};
};

TEST_F(CheckGameFiles, EstimatesWhatARepairWouldDownload) {
    for (std::size_t i = 0; i < 7; ++i) install(i);
    // A saved part of a missing file's download counts as fetched; a longer one only up to the size.
    const ManifestFile& partial = fetched.manifest.files[7];
    // 400 of the 1000 bytes are already there, which leaves 600 to fetch.
    testing::write_file(download::temp_download_path(root / partial.path, partial.sha256), std::string(400, 'x'));
    const ManifestFile& overlong = fetched.manifest.files[8];
    // 1500 saved bytes count as 1000 at most, so 0 remain. Without that cap the subtraction 1000 -
    // 1500 would wrap around in an unsigned number.
    testing::write_file(download::temp_download_path(root / overlong.path, overlong.sha256), std::string(1500, 'x'));

    const CheckReport report = run();
    EXPECT_EQ(report.total, 10u);
    EXPECT_EQ(report.ok, 7u);
    EXPECT_EQ(report.missing, 3u);
    // The file with nothing left to fetch is still counted, because it has yet to be put in place.
    EXPECT_EQ(report.download_files, 3u);
    EXPECT_EQ(report.download_bytes, 600u + 0u + 1000u);
    EXPECT_FALSE(report.full_package) << "3 of 10 is not worth the package";
    EXPECT_EQ(report.issues, (std::vector<FileIssue>{{"libraries/f7.bin", FileState::Missing, 1000},
                                                     {"libraries/f8.bin", FileState::Missing, 1000},
                                                     {"libraries/f9.bin", FileState::Missing, 1000}}));
    EXPECT_EQ(report.source, "mirror.example");
    EXPECT_EQ(report.manifest_sha256, std::string(64, 'c'));
    EXPECT_EQ(report.root, root.path());
    EXPECT_EQ(report.channel_key, "");
}

TEST_F(CheckGameFiles, PlansThePackageOnlyWhenItsRemainingBytesAreFewer) {
    // The package is planned when at least half the files are missing, none is uncheckable and its
    // remaining bytes are fewer than those of the files. With five missing and 4980 bytes saved,
    // 5000 - 4980 = 20 beats 5 x 1000. With nothing saved it is 5000 against 5000, and a tie goes
    // to the files. With six installed only four are missing, so the files win at 4000 bytes
    // although the package needs 20.
    const struct {
        const char* name;
        std::size_t installed;
        std::uint64_t package_saved;  // bytes of the package's interrupted download
        bool link_one;                // one file redirected: uncheckable
        bool planned;
        std::uint64_t bytes;
    } rows[] = {
        {"every file missing, nothing saved", 0, 0, false, true, 5000},
        {"package mostly saved", 0, 4980, false, true, 20},
        {"half missing, package mostly saved", 5, 4980, false, true, 20},
        {"fewer than half missing", 6, 4980, false, false, 4000},
        {"the package would cost as much", 5, 0, false, false, 5000},
        {"one uncheckable file", 0, 4980, true, false, 9000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Also removes the package part saved by the previous row, which lies under the same root.
        fs::remove_all(root.path());
        for (std::size_t i = 0; i < row.installed; ++i) install(i);
        if (row.package_saved > 0)
            testing::write_file(download::temp_download_path(package(), std::string(64, 'b')),
                                std::string(row.package_saved, 'p'));
        if (row.link_one) {
            // The link target has the right content, so the file is uncheckable because of the
            // link and not because of its bytes.
            testing::write_file(root / "elsewhere.bin", contents[9]);
            fs::create_directories(root / "libraries");
            fs::create_symlink(root / "elsewhere.bin", root / fetched.manifest.files[9].path);
        }
        const CheckReport report = run();
        EXPECT_EQ(report.full_package.has_value(), row.planned);
        if (row.planned) {
            EXPECT_EQ(report.full_package->url, "http://127.0.0.1:1/files/bootstrap.zip");
            EXPECT_EQ(report.full_package->size, 5000u);
        }
        EXPECT_EQ(report.download_bytes, row.bytes);
        // Counts the missing files even when the package is planned: the first row gives 10, not
        // 1. An uncheckable file is left out.
        EXPECT_EQ(report.download_files, 10 - row.installed - (row.link_one ? 1 : 0));
    }

    SCOPED_TRACE("a package address that cannot be resolved fails the check");
    fs::remove_all(root.path());
    // With the root emptied all ten files are missing, so the package comes into question, and its
    // relative address has no base to be resolved against.
    fetched.manifest.base_url.reset();
    const auto failed = check_game_files(root.path(), fetched, nullptr, cancel);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), GameTaskError::Kind::ManifestInvalid);
}

TEST_F(CheckGameFiles, ACachedChannelJarCostsNothing) {
    for (std::size_t i = 0; i < 9; ++i) install(i);
    ManifestFile& jar = fetched.manifest.files[9];
    // Changing the path keeps the entry valid, since its hash depends on the content alone.
    jar.path = "minecraft/client.jar";
    testing::write_file(sync::channel_jar_path(root.path(), jar.sha256), contents[9]);

    const CheckReport report = run();
    // The jar is absent from its game path and so still missing, but a repair can take it from the
    // cache without a download.
    EXPECT_EQ(report.missing, 1u);
    EXPECT_EQ(report.download_files, 0u);
    EXPECT_EQ(report.download_bytes, 0u);
}

TEST_F(CheckGameFiles, ReadsTheReceipt) {
    for (std::size_t i = 0; i < 10; ++i) install(i);
    // The order of the rows matters, because each receipt replaces the one before. The first row
    // needs a root where none has been written, and the last has to remove the damaged one first.
    // Only a receipt that can be read may report a version change: a missing or invalid one gives
    // false, while a release without a version differs from "2".
    const struct {
        const char* name;
        std::function<void()> arrange;
        Receipt expected;
        bool changes_version;
    } rows[] = {
        {"none", [] {}, {ReceiptStatus::None, {}, {}}, false},
        {"the same release",
         [&] { ASSERT_TRUE(sync::write_installed_manifest(root.path(), fetched.manifest)); },
         {ReceiptStatus::Present, "2", "stable-runtime"}, false},
        {"an older release",
         [&] {
             Manifest older = fetched.manifest;
             older.version = "1";
             ASSERT_TRUE(sync::write_installed_manifest(root.path(), older));
         },
         {ReceiptStatus::Present, "1", "stable-runtime"}, true},
        {"a release without a version",
         [&] {
             Manifest unnamed = fetched.manifest;
             unnamed.version.reset();
             ASSERT_TRUE(sync::write_installed_manifest(root.path(), unnamed));
         },
         {ReceiptStatus::Present, std::nullopt, "stable-runtime"}, true},
        {"no files listed",
         [&] {
             Manifest empty = fetched.manifest;
             empty.files.clear();
             ASSERT_TRUE(sync::write_installed_manifest(root.path(), empty));
         },
         {ReceiptStatus::Invalid, {}, {}}, false},
        {"damaged", [&] { testing::write_file(installed_manifest_path(root.path()), "{"); },
         {ReceiptStatus::Invalid, {}, {}}, false},
        {"behind a link",
         [&] {
             // The copy is a valid receipt for the same release, so the link alone makes this row
             // Invalid.
             ASSERT_TRUE(sync::write_installed_manifest(root / "copy", fetched.manifest));
             fs::remove(installed_manifest_path(root.path()));
             fs::create_symlink(installed_manifest_path(root / "copy"), installed_manifest_path(root.path()));
         },
         {ReceiptStatus::Invalid, {}, {}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        const CheckReport report = run();
        EXPECT_EQ(report.receipt, row.expected);
        EXPECT_EQ(report.changes_version, row.changes_version);
    }
}

TEST(ChannelKey, NamesTheChannelAndTheBetaAccount) {
    // No beta access means the stable channel.
    EXPECT_EQ(channel_key(nullptr), "stable");
    BetaAccess access;
    access.account.uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // The account id loses its dashes and is written in lower case, so both spellings of one id
    // give the same key.
    EXPECT_EQ(channel_key(&access), "beta:0f1e2d3c4b5a69788796a5b4c3d2e1f0");
}

TEST(FilesChanged, OnlyNewProblemsOrMoreBytesChangeThePlan) {
    auto report = [](std::vector<FileIssue> issues, std::uint64_t bytes, bool package) {
        CheckReport out;
        out.issues = std::move(issues);
        out.download_bytes = bytes;
        if (package) out.full_package = PackagePlan{"u", "s", 1};
        return out;
    };
    // States fall into two groups. Missing and ContentMismatch both call for a download, so moving
    // between them changes nothing; Redirected, InUse and NotAFile cannot be checked. A file that
    // crosses from uncheckable to missing is a new problem, as b shows.
    const FileIssue a_missing{"a", FileState::Missing, 10}, a_changed{"a", FileState::ContentMismatch, 10};
    const FileIssue b_missing{"b", FileState::Missing, 10}, b_linked{"b", FileState::Redirected, 10};
    const FileIssue b_in_use{"b", FileState::InUse, 10};
    // The baseline needs 10 bytes: a is to be downloaded, while b is behind a link and adds
    // nothing.
    const CheckReport plan = report({a_missing, b_linked}, 10, false);
    const struct {
        const char* name;
        CheckReport fresh;
        bool changed;
    } rows[] = {
        {"the same problems", plan, false},
        {"fewer problems", report({a_missing}, 10, false), false},
        {"fewer bytes", report({a_missing, b_linked}, 4, false), false},
        {"missing turned changed", report({a_changed, b_linked}, 10, false), false},
        {"another uncheckable state", report({a_missing, b_in_use}, 10, false), false},
        {"an uncheckable file became missing", report({a_missing, b_missing}, 10, false), true},
        {"a new missing file", report({a_missing, b_linked, {"c", FileState::Missing, 1}}, 10, false), true},
        {"a new uncheckable file", report({a_missing, b_linked, {"c", FileState::NotAFile, 1}}, 10, false), true},
        {"more bytes", report({a_missing, b_linked}, 11, false), true},
        {"the package now", report({a_missing, b_linked}, 10, true), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The order of the arguments counts: 4 bytes against the planned 10 is no change, but 11
        // is. A switch to the full package counts as a change even at equal bytes.
        EXPECT_EQ(repair::files_changed(plan, row.fresh), row.changed);
    }
}

}  // namespace
}  // namespace zorv::game::check
