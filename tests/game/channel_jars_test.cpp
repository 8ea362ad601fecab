/*
 * Exercises the cache that keeps jars of the release being left, so that switching back between
 * stable and beta need not download them again. Saving copies jars that the next release lacks
 * into a folder under .launcher, each named by its hash; restoring puts one back at its game path;
 * pruning drops names that neither release lists. The fixture's two releases share their paths and
 * differ in the content of two jars.
 */
#include <gtest/gtest.h>

#include "game/files/download.hpp"
#include "game/install/channel_jars.hpp"
#include "testing/testing.hpp"
#include "text/hash.hpp"

namespace zorv::game::sync {
namespace {

using Kind = GameTaskError::Kind;
namespace fs = std::filesystem;

ManifestFile jar(std::string path, const std::string& content) {
    return ManifestFile{std::move(path), "objects/x", text::sha256_hex(content), content.size(), std::nullopt, false};
}

class ChannelJarTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [file, content] : {std::pair{stable_client, "stable client"}, std::pair{shared, "shared"},
                                            std::pair{damaged, "damaged jar"}, std::pair{readme, "readme"}})
            testing::write_file(root / file.path, content);
        // Written after the loop so that it replaces the good copy. Both texts have 11 bytes, so
        // the size still matches and only the hash shows the damage.
        testing::write_file(root / damaged.path, "broken jar!");
    }

    // Looks only for the name in the cache and says nothing about the content.
    [[nodiscard]] bool cached(const ManifestFile& file) const { return fs::exists(channel_jar_path(root.path(), file.sha256)); }

    testing::TempDir root;
    const ManifestFile stable_client = jar("minecraft/ZorvClient_special.jar", "stable client");
    const ManifestFile beta_client = jar("minecraft/ZorvClient_special.jar", "beta client");
    const ManifestFile shared = jar("libraries/shared.jar", "shared");
    const ManifestFile damaged = jar("libraries/damaged.jar", "damaged jar");
    const ManifestFile readme = jar("libraries/readme.txt", "readme");
    // Differs from the stable jar at the same path. If both releases listed the same hash, the
    // damaged jar would be skipped as shared and the test would not show that damage is noticed.
    const ManifestFile beta_damaged = jar("libraries/damaged.jar", "beta damaged jar");
    const std::vector<ManifestFile> stable{stable_client, shared, damaged, readme};
    const std::vector<ManifestFile> beta{beta_client, shared, beta_damaged, readme};
    std::atomic<bool> cancel{false};
};

TEST_F(ChannelJarTest, SavesTheOutgoingJarsAndRestoresThemOnTheWayBack) {
    ASSERT_TRUE(save_outgoing_channel_jars(root.path(), stable, beta, cancel));

    EXPECT_TRUE(cached(stable_client));
    EXPECT_EQ(testing::read_file(channel_jar_path(root.path(), stable_client.sha256)), "stable client");
    EXPECT_FALSE(cached(shared)) << "a jar both releases use stays where it is";
    EXPECT_FALSE(cached(damaged)) << "a damaged jar is not worth keeping";
    EXPECT_FALSE(cached(readme)) << "only jars are cached";
    EXPECT_TRUE(channel_jar_cached(root.path(), stable_client));

    // The beta release replaced the client; going back takes it from the cache.
    testing::write_file(root / stable_client.path, "beta client");
    const auto target = root / stable_client.path;
    // Three outcomes: an error, true when the jar was put in place, and false when the cache has
    // nothing usable and the caller must download.
    const auto restored = restore_channel_jar(root.path(), stable_client, target, cancel);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(*restored);
    EXPECT_EQ(testing::read_file(target), "stable client");
    EXPECT_FALSE(fs::exists(download::temp_download_path(target, stable_client.sha256)));

    SCOPED_TRACE("nothing cached, or nothing that verifies, means a download");
    EXPECT_EQ(restore_channel_jar(root.path(), damaged, root / damaged.path, cancel), false);
    EXPECT_EQ(restore_channel_jar(root.path(), readme, root / readme.path, cancel), false);
    // One letter in another case keeps the length, so the cached copy fails on its hash alone.
    testing::write_file(channel_jar_path(root.path(), stable_client.sha256), "stable clienT");
    testing::write_file(target, "beta client");
    EXPECT_EQ(restore_channel_jar(root.path(), stable_client, target, cancel), false);
    // A cached copy that does not verify must not overwrite the file already at the target.
    EXPECT_EQ(testing::read_file(target), "beta client");
}

TEST_F(ChannelJarTest, ACancelStopsBeforeAnythingIsWritten) {
    cancel = true;
    const auto saved = save_outgoing_channel_jars(root.path(), stable, beta, cancel);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), Kind::Cancelled);
    // Not even the folder for the cache may be created once the cancel flag is set.
    EXPECT_FALSE(fs::exists(root / ".launcher"));
}

TEST_F(ChannelJarTest, ARedirectedCacheIsNeitherUsedNorPruned) {
    testing::TempDir elsewhere;
    // Shaped like a hash and listed by neither release, so pruning through the link would delete
    // it.
    const std::string stale(64, 'e');
    testing::write_file(elsewhere / stale, "x");
    fs::create_directories(root / ".launcher");
    fs::create_symlink(elsewhere.path(), root / ".launcher/channel-jars");

    const auto saved = save_outgoing_channel_jars(root.path(), stable, beta, cancel);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), Kind::UnsafePath);
    // The error names the jar about to be saved, not the linked folder above it. That is the
    // stable client, the first in the list and one that beta replaces.
    EXPECT_EQ(saved.error().text(), "Refusing to use a redirected game path: " +
                                        channel_jar_path(root.path(), stable_client.sha256).string());
    // This call is the pruning step; it must leave the linked folder's content alone.
    channel_jars(root.path(), stable, beta);
    EXPECT_TRUE(fs::exists(elsewhere / stale));
}

TEST_F(ChannelJarTest, PruningKeepsTheJarsOfBothReleasesAndEverythingElse) {
    const fs::path folder = root / ".launcher/channel-jars";
    const std::string unused(64, 'c');
    // Each file holds just "x", so pruning is seen to judge by name and not by content. Only a
    // plain file named by 64 lower-case digits that neither release lists is removed.
    for (const auto& name : {stable_client.sha256, beta_client.sha256, unused, std::string(64, 'C'),
                             unused + "." + unused + ".download", std::string("notes")})
        testing::write_file(folder / name, "x");
    // A folder stays even when its name looks like an unused hash.
    fs::create_directories(folder / std::string(64, 'd'));

    channel_jars(root.path(), stable, beta);

    EXPECT_FALSE(fs::exists(folder / unused));
    for (const auto& name : {stable_client.sha256, beta_client.sha256, std::string(64, 'C'),
                             unused + "." + unused + ".download", std::string("notes"), std::string(64, 'd')})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

}  // namespace
}  // namespace zorv::game::sync
