/*
 * Checks that embedded, brotli-compressed files come back as their sources, and that damaged data
 * is turned into a precise error. The first tests call the decoder directly; the later ones go
 * through AssetCache, where get decodes on demand and ready merely looks. Shared results are
 * proved by comparing pointers, not just bytes. The expected contents are read from the fixture
 * folder at run time, so the embedded data and that folder must match.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "embedded/fixtures.hpp"
#include "shell/assets.hpp"
#include "testing/testing.hpp"

namespace zorv::shell {
namespace {

// Throws on a missing path, so a wrong name fails the test with a clear message before a null
// pointer is dereferenced.
const EmbeddedAsset& fixture(std::string_view path) {
    const EmbeddedAsset* asset = find_asset(embedded::fixtures(), path);
    if (asset == nullptr) throw std::runtime_error("missing fixture " + std::string(path));
    return *asset;
}

TEST(EmbeddedAssets, EveryFileDecodesToItsSource) {
    // a-b.css and a_b.css would share a symbol if names came from file names.
    for (const char* path : {"/index.html", "/noise.bin", "/a-b.css", "/a_b.css"}) {
        SCOPED_TRACE(path);
        const auto& asset = fixture(path);
        const auto decoded = decode_brotli({asset.data, asset.size});
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        // The leading slash is cut off because joining a path with an absolute one discards the
        // folder: "/index.html" must become "index.html".
        EXPECT_EQ(*decoded, testing::read_file(std::filesystem::path(ZORV_SHELL_FIXTURES) / std::string(path).substr(1)));
    }
    // With four names found above and four entries in all, there can be neither a stray file nor a
    // duplicate.
    EXPECT_EQ(embedded::fixtures().size(), 4u);
    EXPECT_EQ(find_asset(embedded::fixtures(), "/missing.js"), nullptr);
}

TEST(EmbeddedAssets, DamagedDataIsRefused) {
    const auto& asset = fixture("/noise.bin");
    const std::span<const unsigned char> whole{asset.data, asset.size};
    // The extra bytes are appended to a copy before the span is taken, since growing the string
    // may move its storage. The string must outlive the cases that view it.
    std::string with_trailing(reinterpret_cast<const char*>(asset.data), asset.size);
    with_trailing += "xx";
    const auto trailing = std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(with_trailing.data()),
                                                         with_trailing.size());
    struct Case {
        const char* name;
        std::span<const unsigned char> data;
        std::size_t limit;
        const char* error;
    } cases[] = {
        {"truncated", whole.first(whole.size() / 2), asset_output_limit, "truncated brotli data"},
        {"trailing bytes", trailing, asset_output_limit, "trailing bytes after the brotli data"},
        {"over the output limit", whole, 2999, "decoded data exceeds 2999 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is compared in full, so every kind of damage must be told apart from the
        // others, and the limit must appear in its text.
        const auto decoded = decode_brotli(c.data, c.limit);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), c.error);
    }
    // Together with the refusal at 2999 this pins the boundary: the file decodes to exactly 3000
    // bytes, and a result equal to the limit is accepted.
    EXPECT_TRUE(decode_brotli(whole, 3000).has_value());
}

TEST(EmbeddedAssets, TheCacheDecodesEachAssetOnceForEveryThread) {
    AssetCache cache(embedded::fixtures());
    const EmbeddedAsset* noise = cache.find("/noise.bin");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(cache.find("/missing.js"), nullptr);
    // Finding an asset does not decode it, so ready has nothing to show until the first get.
    EXPECT_FALSE(cache.ready(*noise).has_value());

    // Many requests at once share one decoding: every one of them gets the same bytes.
    std::vector<AssetCache::Decoded> seen(8);
    {
        // The inner scope joins all eight threads before the results are read. Each thread writes
        // its own slot, so the vector needs no lock.
        std::vector<std::jthread> threads;
        for (auto& slot : seen) threads.emplace_back([&] { slot = cache.get(*noise); });
    }
    ASSERT_TRUE(seen[0].has_value()) << seen[0].error();
    EXPECT_EQ(**seen[0], testing::read_file(std::filesystem::path(ZORV_SHELL_FIXTURES) / "noise.bin"));
    // Equal addresses show that one buffer is shared; separate decodings would have equal bytes at
    // different addresses.
    for (const auto& decoded : seen) EXPECT_EQ(decoded->get(), seen[0]->get());
    const auto ready = cache.ready(*noise);
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->value().get(), seen[0]->get());

    cache.decode_all();
    for (const auto& asset : embedded::fixtures()) {
        SCOPED_TRACE(asset.path);
        EXPECT_TRUE(cache.ready(asset).has_value());
    }
    // decode_all must keep what is already there: the buffer handed out earlier is still the one
    // returned.
    EXPECT_EQ(cache.get(*noise)->get(), seen[0]->get());
}

TEST(EmbeddedAssets, ADamagedAssetFailsEveryRequestAlike) {
    const auto& good = fixture("/index.html");
    // Half of a valid file under a new name. The cache has to remember the failure, so the second
    // request gets the same error as the first.
    const std::array<EmbeddedAsset, 1> damaged{EmbeddedAsset{"/cut.js", good.data, good.size / 2}};
    AssetCache cache(damaged);
    for (int request = 0; request < 2; ++request) {
        const auto decoded = cache.get(damaged[0]);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), "truncated brotli data");
    }
    ASSERT_TRUE(cache.ready(damaged[0]).has_value());
    // There are two layers here: the outer value says that decoding was attempted, and the inner
    // one is empty because it failed.
    EXPECT_FALSE(cache.ready(damaged[0])->has_value());
}

// The odd cases are an upper-case extension, which counts like a lower-case one, and a dot in a
// folder name, which must not be taken for an extension.
TEST(EmbeddedAssets, ContentTypeFollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-AB12.js", "text/javascript; charset=utf-8"},
        {"/assets/INDEX.CSS", "text/css; charset=utf-8"},
        {"/assets/font.woff2", "font/woff2"},
        {"/assets/icon.ttf", "font/ttf"},
        {"/assets/bg.jpg", "image/jpeg"},
        {"/assets.d/noextension", "application/octet-stream"},
        {"/file.unknown", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(content_type_for(path), type);
    }
}

}  // namespace
}  // namespace zorv::shell
