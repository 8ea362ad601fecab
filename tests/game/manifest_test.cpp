/*
 * Covers a manifest from text to use: reading it from JSON, writing and loading the installed
 * receipt, validating it against a root, and choosing which files to fetch. Reading only checks
 * JSON and types, so a document can be read and still be refused by validate_manifest; the
 * validation tests rely on this and first require a successful read. Most tests are tables of
 * inputs with the exact error expected, because the order in which problems are found is part of
 * what is checked. The receipt tests work in temporary folders.
 */
#include <gtest/gtest.h>

#include "game/manifest/manifest.hpp"
#include "testing/testing.hpp"

namespace zorv::game {
namespace {

// Has the length and digits of a SHA-256 value but belongs to no file used here.
const std::string hash(64, 'a');

TEST(ManifestReaderTest, ReadsOnlyWellTypedDocuments) {
    // null is accepted only for fields that may be absent, not for files, url or executable. A
    // size must be a plain whole number up to 18446744073709551615, the largest 64-bit value; one
    // more is refused, and so are 1.0 and 1e3 although their values are whole. Unknown keys are
    // ignored, but a repeated key or text after the document is an error.
    const struct {
        const char* json;
        bool valid;
    } rows[] = {
        {R"({})", true},
        {R"({"version":null,"platform":null,"channel":null,"baseUrl":null,"bootstrap":null})", true},
        {R"({"unknown":{"x":[1,2]},"files":[{"other":1,"extractTo":null}]})", true},
        {R"({"files":[{"size":18446744073709551615}]})", true},
        {R"({"files":[{"size":18446744073709551616}]})", false},
        {R"({"files":[{"size":-1}]})", false},
        {R"({"files":[{"size":"5"}]})", false},
        {R"({"files":[{"size":1.0}]})", false},
        {R"({"files":[{"size":1e3}]})", false},
        {R"({"bootstrap":{"size":-5}})", false},
        {R"({"version":"1","version":"2"})", false},
        {R"({"files":[{"path":"a","path":"b"}]})", false},
        {R"({"files":null})", false},
        {R"({"files":{}})", false},
        {R"({"files":[null]})", false},
        {R"({"files":[{"url":null}]})", false},
        {R"({"files":[{"path":1}]})", false},
        {R"({"files":[{"executable":null}]})", false},
        {R"({"files":[{"executable":"true"}]})", false},
        {R"({"managedExternalDependencies":null})", false},
        {R"({"bootstrap":[]})", false},
        {R"({"version":5})", false},
        {R"([])", false},
        {R"({)", false},
        {R"({} {})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto manifest = manifest_from_json(row.json);
        EXPECT_EQ(manifest.has_value(), row.valid) << (manifest ? "" : manifest.error());
        if (!manifest) {
            EXPECT_FALSE(manifest.error().empty());
        }
    }
}

TEST(ManifestReaderTest, AbsentKeysTakeTheirDefaults) {
    // Empty objects, not missing ones, so the defaults of a file entry and of the bootstrap are
    // checked as well.
    const auto manifest = manifest_from_json(R"({"files":[{}],"bootstrap":{}})");
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->version || manifest->platform || manifest->channel || manifest->base_url);
    EXPECT_FALSE(manifest->managed_external_dependencies);
    EXPECT_EQ(manifest->bootstrap, Bootstrap{});
    ASSERT_EQ(manifest->files.size(), 1u);
    EXPECT_EQ(manifest->files[0], ManifestFile{});
}

TEST(ManifestReaderTest, ReportsTheFirstProblemInFieldOrderWhereverItStands) {
    // The fields have a fixed order that does not depend on the text. In the first row the bad
    // size stands first, but version is checked before files. Inside a file, path comes before
    // executable, and files are finished one after another, so files[0].executable is reported
    // ahead of files[1].path.
    const struct {
        const char* json;
        const char* error;
    } rows[] = {
        {R"({"files":[{"size":"x"}],"version":5})", "version: expected a string or null"},
        {R"({"files":{},"managedExternalDependencies":1})", "managedExternalDependencies: expected true or false"},
        {R"({"bootstrap":{"size":-1,"url":2}})", "bootstrap.url: expected a string"},
        {R"({"files":[{"executable":1},{"path":2}]})", "files[0].executable: expected true or false"},
        {R"({"files":[{"executable":1,"path":2}]})", "files[0].path: expected a string"},
        {R"({"files":[{},[1,{"size":"x"}],{"url":null}]})", "files[1]: expected an object"},
        {R"({"files":[{"extractTo":[]}]})", "files[0].extractTo: expected a string or null"},
        {R"({"baseUrl":{"files":1},"files":null})", "baseUrl: expected a string or null"},
        // A broken text is reported as broken, before any field's problem.
        {R"({"version":5,"files":[{"path":"a","path":"b"}]})", "repeated key \"path\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto manifest = manifest_from_json(row.json);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error(), row.error);
    }
}

TEST(ManifestReaderTest, KnownKeysAreReadOnlyAtTheirOwnPlace) {
    // Unknown keys hold look-alikes of the known ones; the fields come in an unusual order.
    const auto manifest = manifest_from_json(
        R"({"files":[{"sha256":"h","other":{"path":"x","size":"y"},"size":-0,"path":"p","extractTo":null}],)"
        R"("extra":{"version":"no","files":[{"path":"z"}],"bootstrap":{}},)"
        R"("bootstrap":{"size":9,"url":"b.zip","nested":[{"url":1}]},"version":"1.2","files2":[]})");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, "1.2");
    // The hash is absent in the text and stays empty; the url inside "nested" must not be taken
    // for the package's own.
    EXPECT_EQ(manifest->bootstrap, (Bootstrap{"b.zip", "", 9}));
    ASSERT_EQ(manifest->files.size(), 1u);
    // The size was written as -0, which counts as zero and not as a negative number.
    EXPECT_EQ(manifest->files[0], (ManifestFile{"p", "", "h", 0, std::nullopt, false}));
}

TEST(InstalledManifestTest, TheReceiptIsCompactInItsFixedKeyOrder) {
    // An absent version, channel or baseUrl is written as null, while an absent platform,
    // bootstrap or extractTo and a false executable are left out altogether.
    Manifest bare;
    bare.files.push_back(ManifestFile{"minecraft/a.jar", "a.jar", hash, 5, std::nullopt, false});
    EXPECT_EQ(manifest_to_json(bare),
              R"({"version":null,"channel":null,"baseUrl":null,"managedExternalDependencies":false,)"
              R"("files":[{"path":"minecraft/a.jar","url":"a.jar","sha256":")" + hash + R"(","size":5}]})");

    Manifest full;
    full.version = "1.2";
    full.platform = "linux-x64";
    full.channel = "stable-runtime";
    full.base_url = "https://files.example/";
    full.bootstrap = Bootstrap{"p.zip", hash, 7};
    full.managed_external_dependencies = true;
    full.files.push_back(ManifestFile{"natives/n.zip", "n.zip", hash, 0, "natives/linux", true});
    // A blank extractTo is still a value, so it is written as " " and not dropped.
    full.files.push_back(ManifestFile{"java/bin/java", "j", hash, 1, " ", false});
    const std::string written = manifest_to_json(full);
    EXPECT_EQ(written,
              R"({"version":"1.2","platform":"linux-x64","channel":"stable-runtime","baseUrl":"https://files.example/",)"
              R"("bootstrap":{"url":"p.zip","sha256":")" + hash + R"(","size":7},"managedExternalDependencies":true,)"
              R"("files":[{"path":"natives/n.zip","url":"n.zip","sha256":")" + hash +
                  R"(","size":0,"extractTo":"natives/linux","executable":true},)"
                  R"({"path":"java/bin/java","url":"j","sha256":")" + hash + R"(","size":1,"extractTo":" "}]})");
    // Reading the text back must give an equal manifest, so leaving out a default loses nothing.
    EXPECT_EQ(manifest_from_json(written), full);
}

TEST(InstalledManifestTest, WrittenWholeAndReadBackOrNothing) {
    testing::TempDir root;
    // A missing receipt is an empty result, not a failure.
    EXPECT_FALSE(load_installed_manifest(root.path()));

    Manifest manifest;
    manifest.version = "v";
    manifest.files.push_back(ManifestFile{"minecraft/a.jar", "a.jar", hash, 5, std::nullopt, true});
    ASSERT_TRUE(sync::write_installed_manifest(root.path(), manifest));
    EXPECT_EQ(installed_manifest_path(root.path()), root / ".launcher" / "installed-manifest.json");
    EXPECT_EQ(load_installed_manifest(root.path()), manifest);
    EXPECT_TRUE(has_installed_game(root.path()));

    // A cut-off text, an empty file, a negative size and a byte order mark before valid JSON each
    // make the whole receipt unreadable; no part of it is used.
    for (const char* damaged : {"{\"files\":[", "", "{\"files\":[{\"size\":-1}]}", "\xEF\xBB\xBF{}"}) {
        SCOPED_TRACE(damaged);
        testing::write_file(installed_manifest_path(root.path()), damaged);
        EXPECT_FALSE(load_installed_manifest(root.path()));
    }
    std::filesystem::remove(installed_manifest_path(root.path()));
    // The file is removed first because create_directory does not replace one. Something exists at
    // the receipt's path now, but a folder must not count as an installation.
    std::filesystem::create_directory(installed_manifest_path(root.path()));
    EXPECT_FALSE(load_installed_manifest(root.path()));
    EXPECT_FALSE(has_installed_game(root.path()));

    // A receipt that cannot be written leaves the old one as it was.
    testing::TempDir other;
    // The receipt belongs inside .launcher, and that folder cannot be created while a file has its
    // name.
    testing::write_file(other / ".launcher", "a file where the folder goes");
    const auto refused = sync::write_installed_manifest(other.path(), manifest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GameTaskError::Kind::Io);
}

TEST(InstalledManifestTest, FolderProbes) {
    testing::TempDir folder;
    EXPECT_FALSE(has_installed_game(folder.path()));
    testing::write_file(folder / "elsewhere" / "client.jar", "jar");
    std::filesystem::create_directories(folder / "minecraft");
    // There is no receipt here, so the client jar under minecraft is enough by itself to count as
    // an installed game.
    std::filesystem::create_symlink(folder / "elsewhere" / "client.jar", folder / "minecraft" / "ZorvClient_special.jar");
    EXPECT_TRUE(has_installed_game(folder.path()));  // the link is followed

    // A missing folder counts as empty, while a path that is a regular file does not.
    EXPECT_EQ(folder_is_empty(folder / "missing"), true);
    EXPECT_EQ(folder_is_empty(folder / "elsewhere" / "client.jar"), false);
    std::filesystem::create_directory(folder / "empty");
    EXPECT_EQ(folder_is_empty(folder / "empty"), true);
    EXPECT_EQ(folder_is_empty(folder.path()), false);
}

TEST(ManifestValidationTest, RefusesTheFirstProblemWithItsMessage) {
    const std::filesystem::path root = "/games/zorv";
    // Pastes its arguments into the JSON without escaping them. A backslash in a path must
    // therefore be doubled for JSON and doubled again for C++: four in the source become one in
    // the manifest.
    auto file = [](const std::string& path, const std::string& url, const std::string& sha) {
        return R"({"path":")" + path + R"(","url":")" + url + R"(","sha256":")" + sha + R"(","size":0})";
    };
    const std::string ok_file = file("minecraft/a.jar", "a.jar", hash);
    // Ends with a comma, so it can only stand before another key.
    const std::string base = R"("baseUrl":"https://files.example/game/",)";
    // The rows fix the order of the checks: "../x" with an empty hash is reported for its
    // metadata, not for its path. A blank baseUrl counts as none, a blank unpack folder is
    // ignored, and plain http is accepted for loopback. Duplicates are found after resolving the
    // path and ignoring letter case, and the error quotes the later entry as written. A bootstrap
    // package needs a hash, but its size may be missing and then counts as 0.
    const struct {
        const char* name;
        std::string json;
        std::string error;  // empty: valid
    } rows[] = {
        {"no files key", "{}", "Game manifest is empty; refusing to launch an unverified runtime"},
        {"no files", R"({"files":[]})", "Game manifest is empty; refusing to launch an unverified runtime"},
        {"a sound manifest", "{" + base + R"("files":[)" + ok_file + "]}", ""},
        {"an upper-case hash", "{" + base + R"("files":[)" + file("minecraft/a.jar", "a.jar", std::string(64, 'F')) + "]}", ""},
        {"a hash of 63 digits", "{" + base + R"("files":[)" + file("minecraft/a.jar", "a.jar", std::string(63, 'a')) + "]}",
         "Invalid download metadata: minecraft/a.jar"},
        {"a hash that is not hex", "{" + base + R"("files":[)" + file("minecraft/a.jar", "a.jar", std::string(63, 'a') + "g") + "]}",
         "Invalid download metadata: minecraft/a.jar"},
        {"a blank address", "{" + base + R"("files":[)" + file("minecraft/a.jar", " ", hash) + "]}",
         "Invalid download metadata: minecraft/a.jar"},
        {"metadata is checked before the path", "{" + base + R"("files":[)" + file("../x", "a.jar", "") + "]}",
         "Invalid download metadata: ../x"},
        {"a relative address without baseUrl", R"({"files":[)" + ok_file + "]}",
         "Relative file url requires manifest baseUrl: a.jar"},
        {"a blank baseUrl", R"({"baseUrl":"  ","files":[)" + ok_file + "]}",
         "Relative file url requires manifest baseUrl: a.jar"},
        {"an address the URL rule refuses", R"({"files":[)" + file("minecraft/a.jar", "http://files.example/a.jar", hash) + "]}",
         "URL is not allowed: http://files.example/a.jar"},
        {"an address that is no URL", R"({"files":[)" + file("minecraft/a.jar", "https://", hash) + "]}",
         "Invalid URL: https://"},
        {"loopback over http is allowed", R"({"files":[)" + file("minecraft/a.jar", "http://127.0.0.1:9/a", hash) + "]}", ""},
        {"a path above the root", "{" + base + R"("files":[)" + file("../x", "a.jar", hash) + "]}",
         "Manifest path escapes the game root: ../x"},
        {"personal data", "{" + base + R"("files":[)" + file("game/options.txt", "a.jar", hash) + "]}",
         "Manifest cannot update personal game data: game/options.txt"},
        {"the same path in other letters", "{" + base + R"("files":[)" + file("minecraft/A.jar", "a", hash) + "," +
                                              file("minecraft/a.jar", "b", hash) + "]}",
         "Duplicate manifest path: minecraft/a.jar"},
        {"the same path through ./", "{" + base + R"("files":[)" + ok_file + "," + file("./minecraft/a.jar", "b", hash) + "]}",
         "Duplicate manifest path: ./minecraft/a.jar"},
        {"the same path with backslashes", "{" + base + R"("files":[)" + ok_file + "," +
                                               file("minecraft\\\\a.jar", "b", hash) + "]}",
         "Duplicate manifest path: minecraft\\a.jar"},
        {"a blank unpack folder is not a path", "{" + base + R"("files":[{"path":"natives/n.zip","url":"n","sha256":")" + hash +
                                                    R"(","extractTo":" "}]})",
         ""},
        {"an unpack folder in personal data", "{" + base + R"("files":[{"path":"natives/n.zip","url":"n","sha256":")" + hash +
                                                  R"(","extractTo":"game/mods"}]})",
         "Manifest cannot update personal game data: game/mods"},
        {"a package without a hash", "{" + base + R"("bootstrap":{"url":"p.zip"},"files":[)" + ok_file + "]}",
         "Invalid download metadata: bootstrap"},
        {"a package the URL rule refuses", "{" + base + R"("bootstrap":{"url":"http://files.example/p.zip","sha256":")" + hash +
                                               R"("},"files":[)" + ok_file + "]}",
         "URL is not allowed: http://files.example/p.zip"},
        {"a package of size 0 passes", "{" + base + R"("bootstrap":{"url":"p.zip","sha256":")" + hash + R"("},"files":[)" +
                                           ok_file + "]}",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto manifest = manifest_from_json(row.json);
        // Each document must be readable, so that a refusal below can only come from
        // validate_manifest.
        ASSERT_TRUE(manifest) << manifest.error();
        const auto valid = sync::validate_manifest(root, *manifest);
        if (row.error.empty()) {
            EXPECT_TRUE(valid) << valid.error().text();
        } else {
            ASSERT_FALSE(valid);
            EXPECT_EQ(valid.error().kind(), GameTaskError::Kind::ManifestInvalid);
            EXPECT_EQ(valid.error().text(), row.error);
        }
    }
}

TEST(ManifestValidationTest, OnlyThisPlatformIsInstalled) {
    // No platform at all is accepted, but an empty one is a mismatch, and the comparison minds
    // letter case.
    const struct {
        std::optional<std::string> platform;
        std::string error;
    } rows[] = {
        {std::nullopt, ""},
        {"linux-x64", ""},
        {"windows-x64", "Game package platform mismatch: windows-x64"},
        {"Linux-x64", "Game package platform mismatch: Linux-x64"},
        {"", "Game package platform mismatch: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.platform.value_or("(none)"));
        Manifest manifest;
        manifest.platform = row.platform;
        const auto checked = sync::check_manifest_platform(manifest);
        // Success is turned into an empty text to compare it with the row; no refusal has an empty
        // message, so the two cannot be confused.
        EXPECT_EQ(checked ? std::string() : checked.error().text(), row.error);
        if (!checked) {
            EXPECT_EQ(checked.error().kind(), GameTaskError::Kind::PlatformMismatch);
        }
    }
}

TEST(ManifestValidationTest, BetaManifestBodies) {
    const std::string beta = R"({"channel":"beta-runtime"})";
    const struct {
        const char* name;
        std::string body;
        std::string error;
    } rows[] = {
        {"exactly 16 MiB", beta + std::string(max_manifest_bytes - beta.size(), ' '), ""},
        {"one byte more", beta + std::string(max_manifest_bytes - beta.size() + 1, ' '), "Beta manifest too large"},
        {"not JSON", "{", "Invalid beta manifest"},
        {"a repeated key", R"({"channel":"beta-runtime","channel":"beta-runtime"})", "Invalid beta manifest"},
        {"another channel's letters", R"({"channel":"Beta-Runtime"})", "Beta manifest channel mismatch"},
        {"no channel", "{}", "Beta manifest channel mismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second argument comes back unchanged as the source.
        const auto read = sync::read_beta_manifest(row.body, "beta.example");
        if (row.error.empty()) {
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(read->source, "beta.example");
            EXPECT_EQ(read->manifest_sha256.size(), 64u);
        } else {
            ASSERT_FALSE(read);
            // Even the oversized body is reported as invalid here, whereas fetch_manifest calls it
            // unavailable.
            EXPECT_EQ(read.error().kind(), GameTaskError::Kind::ManifestInvalid);
            EXPECT_EQ(read.error().text(), row.error);
        }
    }
}

TEST(ManifestPredicatesTest, ContentHashedJarsVerdictsAndFilesToFetch) {
    const struct {
        std::string path;
        std::string sha256;
        bool hashed;
    } jars[] = {
        {"minecraft/a.jar", hash, true},
        {"minecraft/A.JAR", std::string(64, 'B'), true},
        {".jar", hash, true},
        {"minecraft/a.jar", std::string(63, 'a'), false},
        {"minecraft/a.zip", hash, false},
        {"jar", hash, false},
    };
    for (const auto& row : jars) {
        SCOPED_TRACE(row.path);
        ManifestFile file;
        file.path = row.path;
        file.sha256 = row.sha256;
        EXPECT_EQ(sync::is_content_hashed_jar(file), row.hashed);
    }

    const std::vector<FileVerdict> verdicts = {{"a", true}, {"b", false}, {"c", false}, {"d", true}};
    // Counts b and c, the two whose flag is false.
    EXPECT_EQ(count_not_intact(verdicts), 2u);

    std::vector<FileIssue> issues;
    for (const auto state : {FileState::ContentMismatch, FileState::PermissionDenied, FileState::Missing, FileState::InUse,
                             FileState::Unreadable, FileState::Redirected, FileState::NotAFile})
        issues.push_back(FileIssue{std::string(file_state_name(state)), state, issues.size()});
    // Only changed content and a missing file call for a download, here issues 0 and 2, and they
    // keep their order. The other five states are left out.
    EXPECT_EQ(files_to_fetch(issues), (std::vector<FileIssue>{issues[0], issues[2]}));
}

}  // namespace
}  // namespace zorv::game
