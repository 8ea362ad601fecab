/*
 * Checks the fake mirror itself, so that the download and repair tests can build on its answers.
 * Requests go through the HTTP client and are compared with the generated files: ranges, injected
 * body faults, fault rules read from JSON, and the served manifest and package. The last two tests
 * need no server and look at the release generator alone: equal seeds must give equal manifests,
 * and the larger profile must shrink with its scale.
 */
#include <gtest/gtest.h>

#include "mirror_fixture.hpp"
#include "text/hash.hpp"

namespace zorv::game {
namespace {

using fakes::FaultRule;

class FakeMirrorTest : public MirrorTest {
protected:
    net::Response get(const std::string& path, std::optional<std::string> range = std::nullopt) {
        net::Request request;
        request.url = *net::parse_url(fake->http_origin() + path);
        if (range) request.headers.push_back({"Range", *range});
        auto response = control_client->send(request);
        // A failed transfer is recorded as a test failure and turned into a default response, so
        // the caller's checks still run instead of reading an absent value.
        EXPECT_TRUE(response) << response.error().text;
        return response ? std::move(*response) : net::Response{};
    }
};

TEST_F(FakeMirrorTest, AnswersRangesAsACdnDoes) {
    const std::string whole = content(jar);
    const struct {
        std::optional<std::string> range;
        int status;
        std::string content_range;
        std::string body;
    } rows[] = {
        {std::nullopt, 200, "", whole},
        {"bytes=1000-", 206, "bytes 1000-4999/5000", whole.substr(1000)},
        {"bytes=10-19", 206, "bytes 10-19/5000", whole.substr(10, 10)},
        {"bytes=4999-", 206, "bytes 4999-4999/5000", whole.substr(4999)},
        {"bytes=5000-", 416, "bytes */5000", ""},
        {"bytes=0-1,5-6", 200, "", whole},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.range.value_or("(none)"));
        const auto response = get(served_path(jar), row.range);
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(net::find_header(response.headers, "Content-Range").value_or(""), row.content_range);
        EXPECT_EQ(response.body, row.body);
    }
    EXPECT_EQ(text::sha256_hex(whole), file(jar).sha256);
    EXPECT_EQ(get("/objects/00/" + std::string(64, '0')).status, 404);
}

TEST_F(FakeMirrorTest, BodyFaultsShapeTheFileAnswers) {
    const std::string whole = content(jar);
    std::string corrupted = whole;
    // Flipping one bit surely changes the byte and keeps the length. The `corrupt` row asks the
    // mirror for the same change at the same offset.
    corrupted[7] = static_cast<char>(corrupted[7] ^ 0x40);
    const struct {
        const char* name;
        FaultRule rule;
        std::optional<std::string> range;
        int status;
        std::string content_range;
        std::string body;
        bool chunked;
    } rows[] = {
        {"shortBy", FaultRule().shortened_by(10), std::nullopt, 200, "", whole.substr(0, 4990), false},
        {"corrupt", FaultRule().corrupting(7, 0x40), std::nullopt, 200, "", corrupted, false},
        {"ignoreRange", FaultRule().ignoring_range(), "bytes=1000-", 200, "", whole, false},
        {"contentRange", FaultRule().with_content_range("bytes 1000-4999/*"), "bytes=1000-", 206, "bytes 1000-4999/*",
         whole.substr(1000), false},
        {"contentRange removed", FaultRule().with_content_range(""), "bytes=1000-", 206, "", whole.substr(1000), false},
        {"chunked", FaultRule().chunked(), std::nullopt, 200, "", whole, true},
        {"hasRange skips a plain request", FaultRule().when_ranged(true).with_status(416), std::nullopt, 200, "", whole, false},
        {"hasRange takes a ranged one", FaultRule().when_ranged(true).with_status(503), "bytes=1-", 503, "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset drops the previous row's rule, which could otherwise answer this request, but
        // the loaded release stays: the file is still served afterwards.
        fake->reset();
        FaultRule rule = row.rule;
        rule.path = served_path(jar);
        fake->add_fault(rule);
        const auto response = get(served_path(jar), row.range);
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(net::find_header(response.headers, "Content-Range").value_or(""), row.content_range);
        // The text of an error answer is left open, so bodies are compared only where the file
        // itself is sent.
        if (row.status != 503) {
            EXPECT_EQ(response.body, row.body);
        }
        EXPECT_EQ(net::find_header(response.headers, "Transfer-Encoding").value_or("") == "chunked", row.chunked);
        // A chunked answer has no Content-Length and the others must have one, so each row sees
        // exactly one of the two headers.
        EXPECT_EQ(net::find_header(response.headers, "Content-Length").has_value(), !row.chunked);
    }
}

TEST_F(FakeMirrorTest, ControlRulesReadTheNewActions) {
    // A corruption must name its offset, and an `xor` of 0 is refused because it would leave the
    // byte as it was.
    const struct {
        const char* json;
        bool valid;
    } rows[] = {
        {R"({"match":{"hasRange":true},"action":{"shortBy":3,"corrupt":{"offset":10,"xor":1},"chunked":true}})", true},
        {R"({"action":{"ignoreRange":true,"contentRange":"bytes 0-9/*"}})", true},
        {R"({"action":{"corrupt":{"xor":1}}})", false},
        {R"({"action":{"corrupt":{"offset":1,"xor":0}}})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto rule = fakes::fault_rule_from_json(nlohmann::json::parse(row.json));
        EXPECT_EQ(rule.has_value(), row.valid);
    }
    const auto rule = fakes::fault_rule_from_json(nlohmann::json::parse(rows[0].json));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->has_range, true);
    EXPECT_EQ(rule->action.short_by, 3u);
    ASSERT_TRUE(rule->action.corrupt);
    EXPECT_EQ(rule->action.corrupt->offset, 10u);

    // Over the control API, as a whole-program test would send it.
    net::Request request;
    request.method = net::Method::Post;
    request.url = *net::parse_url(fake->http_origin() + "/_control/faults");
    request.body = net::json_body({{"match", {{"path", served_path(jar)}}}, {"action", {{"shortBy", 100}}}});
    ASSERT_EQ(control_client->send(request)->status, 200);
    // 5,000 - 100 = 4,900, which shows that the posted rule took effect in the running mirror.
    EXPECT_EQ(get(served_path(jar)).body.size(), 4900u);
}

TEST_F(FakeMirrorTest, ServesTheSelectedReleaseWithItsOrigin) {
    const auto served = get("/game/linux-x64/stable-runtime/manifest.json");
    ASSERT_EQ(served.status, 200);
    // The mirror writes its own origin into the manifest it serves, and the hash it reports is
    // that of the served text, not of the file on disk.
    EXPECT_NE(served.body.find("\"baseUrl\": \"" + fake->http_origin() + "/\""), std::string::npos);
    const auto release = nlohmann::json::parse(control("GET", "/_control/game/release/tiny").body);
    EXPECT_EQ(release["manifestSha256"], text::sha256_hex(served.body));
    EXPECT_EQ(release["files"], 12);
    // An unknown release name gives 404, while a folder without a release to load gives 400.
    EXPECT_EQ(control("POST", "/_control/game/select", {{"stable", "nothing"}}).status, 404);
    EXPECT_EQ(control("POST", "/_control/game/load", {{"name", "x"}, {"dir", (folder / "none").string()}}).status, 400);

    // The package answers ranges too and holds every file under its manifest path.
    const std::string package = "/bootstrap/" + manifest.bootstrap->sha256 + ".zip";
    const auto whole = get(package);
    EXPECT_EQ(text::sha256_hex(whole.body), manifest.bootstrap->sha256);
    EXPECT_EQ(get(package, "bytes=100-").body, whole.body.substr(100));
}

TEST(ReleaseGeneratorTest, TheSameSeedGivesTheSameRelease) {
    testing::TempDir folder;
    fakes::ReleaseOptions options;
    ASSERT_TRUE(fakes::generate_release(folder / "a", options));
    ASSERT_TRUE(fakes::generate_release(folder / "b", options));
    // Only the seed changes, so a difference in the third manifest can come from nothing else.
    options.seed = 2;
    ASSERT_TRUE(fakes::generate_release(folder / "c", options));
    const std::string a = testing::read_file(folder / "a" / "manifest.json");
    EXPECT_EQ(a, testing::read_file(folder / "b" / "manifest.json"));
    EXPECT_NE(a, testing::read_file(folder / "c" / "manifest.json"));

    // The origin only completes the URLs; this test sends no request to it.
    auto manifest = manifest_from_json(fakes::fill_origin(a, "http://127.0.0.1:1"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_TRUE(sync::validate_manifest(folder / "root", *manifest));
    EXPECT_TRUE(sync::check_manifest_platform(*manifest));
    // Equal manifests alone would not show that the stored objects are the ones described, so each
    // is checked against its hash and size.
    for (const auto& file : manifest->files) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(download::is_file_verified(folder / "a" / "objects" / file.sha256.substr(0, 2) / file.sha256,
                                               file.sha256, file.size));
    }
}

TEST(ReleaseGeneratorTest, TheRealisticProfileScalesDown) {
    testing::TempDir folder;
    fakes::ReleaseOptions options;
    options.profile = "realistic";
    options.scale = 0.02;
    options.bootstrap = false;
    const auto info = fakes::generate_release(folder.path(), options);
    ASSERT_TRUE(info) << info.error();
    // A range instead of an exact number: at this scale the count must lie between 51 and 99.
    EXPECT_GT((*info)["files"].get<int>(), 50);
    EXPECT_LT((*info)["files"].get<int>(), 100);
    // Without a package the generator reports null and the manifest has no `bootstrap`. Both are
    // checked, as they reach a caller by different ways.
    EXPECT_TRUE((*info)["package"].is_null());
    auto manifest = manifest_from_json(fakes::fill_origin(testing::read_file(folder / "manifest.json"), "http://127.0.0.1:1"));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(sync::validate_manifest(folder / "root", *manifest));
    EXPECT_FALSE(manifest->bootstrap);
}

}  // namespace
}  // namespace zorv::game
