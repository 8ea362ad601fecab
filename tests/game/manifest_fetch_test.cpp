/*
 * Fetches game manifests over HTTP from a local fake server and checks both the result and the
 * requests the server recorded. An environment variable points fetch_manifest at the server, and
 * fault rules make the server answer with errors, damaged bodies or redirects. The recorded
 * requests show what the result alone cannot: the query and headers sent, and that a failure is
 * not tried again.
 */
#include <gtest/gtest.h>

#include "mirror_fixture.hpp"
#include "text/hash.hpp"

namespace zorv::game {
namespace {

using fakes::FaultRule;
constexpr const char* manifest_path = "/game/linux-x64/stable-runtime/manifest.json";

class ManifestFetchTest : public MirrorTest {
protected:
    // The suffix goes behind the path unchanged, so a test can supply its own query.
    [[nodiscard]] std::string address(const std::string& suffix = "") const {
        return fake->http_origin() + manifest_path + suffix;
    }
};

TEST_F(ManifestFetchTest, AsksWithTheLauncherQueryAndHashesTheExactBody) {
    // The launcher's fields are joined with "?" when the address has none and with "&" otherwise.
    // A bare trailing "?" therefore gives a query that starts with "&".
    const struct {
        std::string suffix;
        std::string query;
    } rows[] = {
        {"", "launcher=2.0.9&platform=linux-x64"},
        {"?track=x", "track=x&launcher=2.0.9&platform=linux-x64"},
        {"?", "&launcher=2.0.9&platform=linux-x64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.suffix);
        // Clears the recorded requests, since each row expects exactly one.
        fake->reset();
        // The spaces and the line break around the address must be trimmed before it is used.
        testing::ScopedEnv env("ZORV_GAME_MANIFEST_URL", "  " + address(row.suffix) + "\n");
        const auto fetched = sync::fetch_manifest(nullptr);
        ASSERT_TRUE(fetched) << fmt_game_task_error(fetched.error());
        EXPECT_EQ(fetched->manifest, manifest);
        // The source is the host alone, without scheme or path.
        EXPECT_EQ(fetched->source, "127.0.0.1");
        // The expected hash comes from the server's own release record, so it must match the body
        // as sent, not a manifest written out again after reading.
        const auto release = nlohmann::json::parse(control("GET", "/_control/game/release/tiny").body);
        EXPECT_EQ(fetched->manifest_sha256, release["manifestSha256"].get<std::string>());

        const auto requests = fake->requests_to(manifest_path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].query, row.query);
        EXPECT_EQ(requests[0].header("accept"), "application/json");
        EXPECT_EQ(requests[0].header("user-agent"), "ZorvLauncher/2.0.9");
    }
}

TEST_F(ManifestFetchTest, FailuresNameWhatWentWrongAndAreNotRetried) {
    using Kind = GameTaskError::Kind;
    // Well-formed JSON with a wrong value, such as size -1, is reported like broken JSON. The
    // oversized body is one byte past the limit, 16777217 spaces; that is no JSON either, but the
    // size is what gets reported, as unavailable rather than invalid. An empty message means that
    // only some non-empty text is required.
    const struct {
        const char* name;
        std::optional<FaultRule> rule;
        std::string suffix;  // added to the address
        Kind kind;
        std::string message;  // exact, or a prefix ending in ": "
        std::size_t requests;
    } rows[] = {
        {"503", FaultRule::on(manifest_path).with_status(503, "down"), "", Kind::ManifestUnavailable,
         "Game manifest failed: HTTP 503", 1},
        {"404", FaultRule::on(manifest_path).with_status(404), "", Kind::ManifestUnavailable,
         "Game manifest failed: HTTP 404", 1},
        {"not JSON", FaultRule::on(manifest_path).with_status(200, "{\"files\":["), "", Kind::ManifestInvalid,
         "Game manifest is not valid JSON: ", 1},
        {"a repeated key", FaultRule::on(manifest_path).with_status(200, R"({"files":[],"files":[]})"), "",
         Kind::ManifestInvalid, "Game manifest is not valid JSON: ", 1},
        {"a negative size", FaultRule::on(manifest_path).with_status(200, R"({"files":[{"size":-1}]})"), "",
         Kind::ManifestInvalid, "Game manifest is not valid JSON: ", 1},
        {"a body over 16 MiB", FaultRule::on(manifest_path).with_status(200, std::string(max_manifest_bytes + 1, ' ')), "",
         Kind::ManifestUnavailable, "Game manifest is larger than 16777216 bytes", 1},
        {"a dropped connection", FaultRule::on(manifest_path).closing_before_answer(), "", Kind::ManifestUnavailable, "", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake->reset();
        // Added after the reset, so that only this row's fault is in force.
        if (row.rule) fake->add_fault(*row.rule);
        testing::ScopedEnv env("ZORV_GAME_MANIFEST_URL", address(row.suffix));
        const auto fetched = sync::fetch_manifest(nullptr);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().kind(), row.kind);
        // The reader's own detail follows the colon, so only the fixed beginning is compared.
        if (row.message.ends_with(": "))
            EXPECT_TRUE(fetched.error().text().starts_with(row.message)) << fetched.error().text();
        else if (!row.message.empty())
            EXPECT_EQ(fetched.error().text(), row.message);
        else
            EXPECT_FALSE(fetched.error().text().empty());
        EXPECT_EQ(fake->requests_to(manifest_path).size(), row.requests);
    }
}

TEST_F(ManifestFetchTest, AnAddressTheUrlRuleRefusesIsNeverAsked) {
    // The messages already contain the launcher's query, so the address is checked after the query
    // has been added. The name and password in the second address appear as "***" in the error.
    const struct {
        std::string address;
        std::string message;
    } rows[] = {
        {"http://files.example/m.json", "URL is not allowed: http://files.example/m.json?launcher=2.0.9&platform=linux-x64"},
        {"https://user:pw@files.example/m.json", "URL is not allowed: https://***@files.example/m.json?launcher=2.0.9&platform=linux-x64"},
        {"not a url", "Invalid URL: not a url?launcher=2.0.9&platform=linux-x64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        testing::ScopedEnv env("ZORV_GAME_MANIFEST_URL", row.address);
        const auto fetched = sync::fetch_manifest(nullptr);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().kind(), GameTaskError::Kind::ManifestUnavailable);
        EXPECT_EQ(fetched.error().text(), row.message);
    }
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ManifestFetchTest, ABlankOverrideLeavesTheBuiltInAddress) {
    // No value and a value of only blanks must both lead to the built-in address.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
        testing::ScopedEnv env("ZORV_GAME_MANIFEST_URL", value);
        const std::string address = sync::stable_manifest_address();
        EXPECT_TRUE(address.starts_with("https://")) << address;
        EXPECT_TRUE(address.ends_with("/game/linux-x64/stable-runtime/manifest.json?launcher=2.0.9&platform=linux-x64"))
            << address;
    }
}

TEST_F(ManifestFetchTest, AStableManifestOfAnyChannelIsAcceptedAndRedirectsAreFollowed) {
    // This rule answers one request only; the redirected request has the same path and falls
    // through to the next rule. That makes the two requests counted at the end.
    fake->add_fault(FaultRule::on(manifest_path).only(1).redirected(std::string(manifest_path) + "?moved=1", 301));
    fake->add_fault(FaultRule::on(manifest_path).with_status(200, R"({"channel":"beta-runtime","files":[]})"));
    testing::ScopedEnv env("ZORV_GAME_MANIFEST_URL", address());
    const auto fetched = sync::fetch_manifest(nullptr);
    ASSERT_TRUE(fetched) << fmt_game_task_error(fetched.error());
    // The address is the stable one, yet a body that names the beta channel is accepted.
    EXPECT_EQ(fetched->manifest.channel, "beta-runtime");
    // The hash covers the body that finally arrived, not the redirect.
    EXPECT_EQ(fetched->manifest_sha256, text::sha256_hex(R"({"channel":"beta-runtime","files":[]})"));
    EXPECT_EQ(fake->requests_to(manifest_path).size(), 2u);
}

}  // namespace
}  // namespace zorv::game
