/*
 * Tests how a path from a manifest becomes a location under the game root, or a refusal.
 * managed_path gives the location, managed_key gives the lower-case form used to compare paths,
 * and managed_targets resolves a list at once. The first table runs managed_path and managed_key
 * on the same input, so the two cannot disagree about what is allowed.
 */
#include <gtest/gtest.h>

#include "game/manifest/managed_paths.hpp"

namespace zorv::game::managed_paths {
namespace {

// The expected results are worked out from the text of the path, so the tests do not create this
// folder.
const std::filesystem::path root = "/games/zorv";

TEST(ManagedPathTest, ConfinesManifestPathsToTheManagedFolders) {
    // Paths are resolved before they are judged: "libraries/x/../y.jar" is accepted as
    // libraries/y.jar, while "minecraft/../game/options.txt" ends in personal data. Messages quote
    // the path as it was written. Folder names must match in letter case and spaces, a colon is
    // refused anywhere, and "." is refused because it names the root itself. Under game only
    // zorv/external is open, not its parent.
    const struct {
        std::string path;
        std::string expected;  // the location, or the refusal's message
    } rows[] = {
        {"minecraft/versions/1.8.9.jar", "/games/zorv/minecraft/versions/1.8.9.jar"},
        {"minecraft\\versions\\1.8.9.jar", "/games/zorv/minecraft/versions/1.8.9.jar"},
        {"./minecraft//a.jar/", "/games/zorv/minecraft/a.jar"},
        {"libraries/x/../y.jar", "/games/zorv/libraries/y.jar"},
        {"natives/linux/a.so", "/games/zorv/natives/linux/a.so"},
        {"assets/objects/ab/abcd", "/games/zorv/assets/objects/ab/abcd"},
        {"java/bin/java", "/games/zorv/java/bin/java"},
        {"game/zorv/external/lib.jar", "/games/zorv/game/zorv/external/lib.jar"},
        {"minecraft", "/games/zorv/minecraft"},
        {"minecraft/a b /c.jar", "/games/zorv/minecraft/a b /c.jar"},
        {"minecraft/../game/options.txt", "Manifest cannot update personal game data: minecraft/../game/options.txt"},
        {"game/zorv/profiles/x.json", "Manifest cannot update personal game data: game/zorv/profiles/x.json"},
        {"game/zorv/external", "/games/zorv/game/zorv/external"},
        {"game/zorv", "Manifest cannot update personal game data: game/zorv"},
        {"game/options.txt", "Manifest cannot update personal game data: game/options.txt"},
        {"game/saves/w/level.dat", "Manifest cannot update personal game data: game/saves/w/level.dat"},
        {"saves/x", "Manifest cannot update personal game data: saves/x"},
        {".launcher/installed-manifest.json", "Manifest cannot update personal game data: .launcher/installed-manifest.json"},
        {"Minecraft/a.jar", "Manifest cannot update personal game data: Minecraft/a.jar"},
        {" minecraft/a.jar", "Manifest cannot update personal game data:  minecraft/a.jar"},
        {"../x", "Manifest path escapes the game root: ../x"},
        {"minecraft/../../x", "Manifest path escapes the game root: minecraft/../../x"},
        {".", "Manifest path escapes the game root: ."},
        {"/etc/passwd", "Manifest path escapes the game root: /etc/passwd"},
        {"\\minecraft\\a.jar", "Manifest path escapes the game root: \\minecraft\\a.jar"},
        {"C:/x", "Manifest path escapes the game root: C:/x"},
        {"minecraft/a:b", "Manifest path escapes the game root: minecraft/a:b"},
        {"", "Manifest contains an empty path: "},
        {"   ", "Manifest contains an empty path:    "},
        {"\t\u3000", "Manifest contains an empty path: \t\u3000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("path \"" + row.path + "\"");
        const auto location = managed_path(root, row.path);
        // Locations begin with a slash and refusal messages do not, so one column can serve both
        // outcomes.
        if (row.expected.starts_with("/")) {
            ASSERT_TRUE(location) << location.error().text();
            EXPECT_EQ(location->string(), row.expected);
            EXPECT_TRUE(managed_key(root, row.path));
        } else {
            ASSERT_FALSE(location) << location->string();
            EXPECT_EQ(location.error().kind(), GameTaskError::Kind::ManifestInvalid);
            EXPECT_EQ(location.error().text(), row.expected);
            ASSERT_FALSE(managed_key(root, row.path));
            // The key must fail with the very same error, not just fail.
            EXPECT_EQ(managed_key(root, row.path).error(), location.error());
        }
    }
}

TEST(ManagedPathTest, KeysIgnoreLetterCaseAndSpelling) {
    const struct {
        std::string path;
        // Relative to the root, with forward slashes, so that two spellings of one file give one
        // key.
        std::string key;
    } rows[] = {
        {"minecraft/Versions/A.JAR", "minecraft/versions/a.jar"},
        {"minecraft\\Versions\\.\\A.JAR", "minecraft/versions/a.jar"},
        {"assets/ÄÖÜ/Σ.txt", "assets/äöü/σ.txt"},
        {"assets/\u0130.txt", "assets/i\u0307.txt"},  // full lower-casing: one letter becomes two
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto key = managed_key(root, row.path);
        ASSERT_TRUE(key) << key.error().text();
        EXPECT_EQ(*key, row.key);
    }
    // path_key lower-cases the path as given, root included, and does not check whether it is
    // managed.
    EXPECT_EQ(path_key("/Games/ZORV/Minecraft"), "/games/zorv/minecraft");
    // The byte FF is not valid UTF-8 and turns into the replacement character U+FFFD, bytes EF BF
    // BD, while the letter after it is still lowered. The literals are split because a hex escape
    // would otherwise swallow the letter A or a.
    EXPECT_EQ(path_key(std::filesystem::path(std::string("/g/\xFF") + "A")), "/g/\xEF\xBF\xBD" "a");
}

TEST(ManagedPathTest, TargetsResolveAWholePlanOrNothing) {
    std::vector<ManifestFile> files(3);
    files[0].path = "minecraft/a.jar";
    files[1].path = "libraries/b.jar";
    files[2].path = "game/options.txt";
    // The first two files are fine, yet the third one refuses the whole list.
    const auto refused = managed_targets(root, files);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Manifest cannot update personal game data: game/options.txt");

    // Pointers are accepted as well as values, and the results follow the order of this list, b
    // before a, rather than that of files.
    const std::vector<const ManifestFile*> first_two = {&files[1], &files[0]};
    const auto targets = managed_targets(root, first_two);
    ASSERT_TRUE(targets);
    EXPECT_EQ(*targets, (std::vector<std::filesystem::path>{root / "libraries/b.jar", root / "minecraft/a.jar"}));
}

}  // namespace
}  // namespace zorv::game::managed_paths
