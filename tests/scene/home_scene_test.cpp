// The home scene: the feed's rules, the photo check, and the command's body against the fake web
// API with a real cache folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "net/net.hpp"
#include "scene/home_scene.hpp"
#include "testing/testing.hpp"
#include "text/base64.hpp"

namespace zorv::scene {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// PNG stores integers with the high byte first: 640 becomes 00 00 02 80.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG as far as its header goes: the signature and an IHDR chunk of that size, then filler.
std::string png_header(std::uint32_t width, std::uint32_t height, std::size_t filler = 32) {
    // The lengths are explicit because a plain literal would end at its first zero byte. The
    // chunk's checksum is zero, so this passes as a picture only while picture_size does not
    // verify it. Without filler the result is 33 bytes long.
    return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x06\x00\x00\x00", 5) + be32(0) + std::string(filler, 'x');
}

// A start marker, a JFIF segment the reader has to step over, then a frame segment, in which the
// height stands before the width. The closing zeros fill the rest of that segment.
std::string jpeg_header(std::uint16_t width, std::uint16_t height) {
    std::string out("\xFF\xD8", 2);
    out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    out += std::string("\xFF\xC0\x00\x11\x08", 5);
    out += {static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8),
            static_cast<char>(width)};
    return out + std::string(12, '\0');
}

// The sides are stored less one, in 24 bits with the low byte first: 300 becomes 299, so 2B 01 00.
// Both must be at least 1, as 0 would wrap round.
std::string webp_vp8x(std::uint32_t width, std::uint32_t height) {
    std::string out = "RIFF" + std::string(4, '\0') + "WEBPVP8X" + std::string(4, '\0') + std::string(4, '\0');
    for (const std::uint32_t v : {width - 1, height - 1})
        out += {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)};
    return out + std::string(4, '\0');
}

// Many rows write one instant, midnight UTC at the start of 2030, in different forms, so a misread
// field shows as another number: 22:30 at -01:30 is 90 minutes short of midnight, and the offset
// adds them. A time before 1970 gives none, and the year 999999999, about 3.2e19 ms, stops at the
// largest 64-bit value instead of wrapping.
TEST(SceneEndTime, ReadsIntegersAndDateTimeTextsByTheirRules) {
    struct Case {
        json value;
        std::optional<std::uint64_t> millis;
    };
    const Case cases[] = {
        {"2030-01-01T00:00:00Z", 1893456000000},
        {"2030-01-01T02:00:00+02:00", 1893456000000},
        {"2029-12-31T22:30:00-01:30", 1893456000000},
        {"2030-01-01T00:00:00.5Z", 1893456000500},
        {"2030-01-01T00:00Z", 1893456000000},
        {"2030-01-01T00:00:00", 1893456000000},   // no zone: UTC
        {"2030-01-01T01:00:00+01", 1893456000000},  // hours without minutes
        {"+2030-01-01T00:00:00Z", 1893456000000},
        {"2029-13-01T00:00:00Z", 1893456000000},    // month 13 rolls into the next year
        {"2029-12-32T00:00:00Z", 1893456000000},
        {"2030-01-01-junk-more-T00:00:00Z", 1893456000000},  // pieces after the day are ignored
        {"2030-01-01", std::nullopt},
        {"2030-01T00:00:00Z", std::nullopt},
        {"2030-01-01T00Z", std::nullopt},
        {"2030-01-01T00:00:00+xx", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"999999999-01-01T00:00:00Z", std::uint64_t{18446744073709551615ULL}},
        {1893456000000, 1893456000000},
        {0, 0},
        {-5, std::nullopt},
        {1.5, std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(scene_end_time(c.value), c.millis);
    }
}

// A bad id or an unaccepted photo type refuses the whole scene, while bad values in the other
// fields are clamped, dropped or replaced by a default.
TEST(SceneFeed, NormalisesEachFieldOrRefusesTheScene) {
    const auto scene_of = [](json fields) { return scene_from_feed(json{{"scene", std::move(fields)}}); };
    const auto base = [](json extra) {
        json scene = {{"id", "summer-1"}};
        // base({}) passes a null value, not an empty object, and update throws on null.
        if (extra.is_object()) scene.update(extra);
        return scene;
    };

    auto plain = scene_of(base({}));
    ASSERT_TRUE(plain);
    SceneInfo expected;
    expected.id = "summer-1";
    EXPECT_EQ(*plain, expected);

    const auto full = scene_of(base({{"revision", 7}, {"footX", 1.2}, {"footY", -3}, {"action", "dance"},
                                     {"caption", std::string("A\x01 caption\xC2\x85 of fifty characters, cut at forty here!!")},
                                     {"photoType", "image/webp"}, {"endsAt", 4102444800000}}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->revision, 7u);
    // 1.2 and -3 are pulled to the ends of the range, 0.95 and 0.05.
    EXPECT_EQ(full->foot_x, 0.95);
    EXPECT_EQ(full->foot_y, 0.05);
    EXPECT_EQ(full->action, "dance");
    // The control characters, byte 01 and U+0085, are removed before the cut, so exactly 40
    // characters are left and not 38.
    EXPECT_EQ(full->caption, "A caption of fifty characters, cut at fo");
    EXPECT_EQ(full->photo_type, "image/webp");
    EXPECT_EQ(full->ends_at, 4102444800000u);

    struct Field {
        json extra;
        std::function<void(const SceneInfo&)> check;
    };
    // A wrong type is not converted: the text "0.5" leaves footX at its default 0.625, and 2.0
    // does not count as an integer revision. Action names are case-sensitive. A caption of blanks
    // alone is dropped, yet a leading blank is kept.
    const Field fields[] = {
        {{{"footX", "0.5"}}, [](const SceneInfo& s) { EXPECT_EQ(s.foot_x, 0.625); }},
        {{{"footY", 0.4}}, [](const SceneInfo& s) { EXPECT_EQ(s.foot_y, 0.4); }},
        {{{"action", "Dance"}}, [](const SceneInfo& s) { EXPECT_EQ(s.action, std::nullopt); }},
        {{{"action", "elytra"}}, [](const SceneInfo& s) { EXPECT_EQ(s.action, "elytra"); }},
        {{{"caption", "\t   "}}, [](const SceneInfo& s) { EXPECT_EQ(s.caption, std::nullopt); }},
        {{{"caption", " lead"}}, [](const SceneInfo& s) { EXPECT_EQ(s.caption, " lead"); }},
        {{{"revision", -1}}, [](const SceneInfo& s) { EXPECT_EQ(s.revision, 1u); }},
        {{{"revision", 2.0}}, [](const SceneInfo& s) { EXPECT_EQ(s.revision, 1u); }},
        {{{"photoType", 5}}, [](const SceneInfo& s) { EXPECT_EQ(s.photo_type, "image/jpeg"); }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.extra.dump());
        const auto scene = scene_of(base(field.extra));
        ASSERT_TRUE(scene);
        field.check(*scene);
    }

    // The id becomes part of the cache's file names and the photo's address, so its characters
    // matter beyond the feed. The last three rows hold no scene object and must yield nothing
    // rather than throw.
    const json refused[] = {
        json{{"scene", {{"id", std::string(65, 'a')}}}},
        json{{"scene", {{"id", "has_underscore"}}}},
        json{{"scene", {{"id", ""}}}},
        json{{"scene", {{"id", 5}}}},
        json{{"scene", {{"id", "ok"}, {"photoType", "image/gif"}}}},
        json{{"scene", nullptr}},
        json::object(),
        json::array(),
    };
    for (const json& feed : refused) {
        SCOPED_TRACE(feed.dump());
        EXPECT_FALSE(scene_from_feed(feed));
    }
}

// Width and height differ in each accepted picture, so swapped sides would show. The last text
// stops right after the width: 8 bytes of signature, 4 of length, 4 of chunk name and 4 of width.
TEST(ScenePhoto, ReadsTheSizeFromEachKindOfHeader) {
    EXPECT_EQ(picture_size(png_header(640, 384)), (PictureSize{640, 384}));
    EXPECT_EQ(picture_size(jpeg_header(2400, 1440)), (PictureSize{2400, 1440}));
    EXPECT_EQ(picture_size(webp_vp8x(300, 200)), (PictureSize{300, 200}));
    EXPECT_FALSE(picture_size("<html>not a picture</html>"));
    EXPECT_FALSE(picture_size(std::string("\xFF\xD8\xFF", 3)));
    EXPECT_FALSE(picture_size(png_header(1, 1).substr(0, 20)));
}

json with(json object, const char* key, json value) {
    object[key] = std::move(value);
    return object;
}

// Gives each test its own data folder and fake web API, which load_home_scene finds through two
// environment variables. Members are destroyed from the last to the first, so the environment
// entries go before the folder they point to.
class HomeSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {"scene"}});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        data_env.emplace("ZORV_DATA_ROOT", folder.path().string());
        api_env.emplace("ZORV_WEB_API_URL", fake->http_origin() + "/api/v1/");
        client = std::move(*net::HttpClient::build({}));
    }

    void control(const std::string& path, const std::string& body, const std::string& type = "application/json") {
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(fake->http_origin() + "/_control/" + path);
        request.body = net::Body{type, body};
        const auto answer = client->send(request);
        // A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
        ASSERT_TRUE(answer && answer->status == 200);
    }
    // The loop over answers below calls this after serve_status and counts on the feed being
    // served normally again.
    void serve_feed(const json& scene) { control("scene", json{{"feed", {{"scene", scene}}}}.dump()); }
    void serve_status(int status) { control("scene", json{{"status", status}, {"feedText", "{}"}}.dump()); }
    void serve_photo(const std::string& bytes, const std::string& type = "image/png") { control("scene/photo", bytes, type); }
    std::size_t photo_downloads() const {
        std::size_t count = 0;
        // The posts to _control/scene/photo end the same way, so the expected count of 1 holds
        // only while the fake leaves control posts out of requests().
        for (const auto& request : fake->requests())
            if (request.path.ends_with("/photo")) ++count;
        return count;
    }

    testing::TempDir folder;
    std::optional<testing::ScopedEnv> data_env, api_env;
    std::unique_ptr<fakes::FakeServices> fake;
    std::unique_ptr<net::HttpClient> client;
    const std::string photo = png_header(1500, 900, 20);
    // footY and endsAt are left out, so the stored scene shows what is filled in for them: 0.78
    // and null.
    const json scene = {{"id", "fest-2"}, {"revision", 3}, {"footX", 0.9}, {"action", "wave"}, {"caption", "Fest"},
                        {"photoType", "image/png"}};
};

TEST_F(HomeSceneTest, DownloadsThePhotoOnceAndServesTheCacheWhenTheSiteIsGone) {
    serve_feed(scene);
    // The parameter after the type must not reach the data URL, which is expected with plain
    // image/png.
    serve_photo(photo, "image/png; charset=binary");

    const auto first = load_home_scene(true);
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["id"], "fest-2");
    EXPECT_EQ(first["photo"], "data:image/png;base64," + text::base64_encode(photo));
    // The name joins the id and the revision, so another revision gets a file of its own.
    EXPECT_EQ(testing::read_file(folder / "cache/scene/fest-2-3.img"), photo);
    // Compared as text, so the order of the keys counts too.
    EXPECT_EQ(testing::read_file(folder / "cache/scene/scene.json"),
              R"({"id":"fest-2","revision":3,"endsAt":null,"footX":0.9,"footY":0.78,"action":"wave","caption":"Fest","photoType":"image/png"})");
    const auto photo_request = fake->requests_to("/api/v1/launcher/scenes/fest-2/photo");
    ASSERT_EQ(photo_request.size(), 1u);
    EXPECT_EQ(photo_request[0].query, "rev=3");
    EXPECT_EQ(photo_request[0].header("accept"), "image/*");

    // The same id and revision: only scene.json is written again.
    serve_feed(with(scene, "caption", "Changed"));
    EXPECT_EQ(load_home_scene(true)["caption"], "Changed");
    EXPECT_EQ(photo_downloads(), 1u);

    // Site errors and a missing site leave the cache as the answer.
    serve_status(500);
    EXPECT_EQ(load_home_scene(true)["caption"], "Changed");
    control("scene", json{{"status", 200}, {"feedText", "not json"}}.dump());
    EXPECT_EQ(load_home_scene(true)["id"], "fest-2");
    // Nested as deep as the feed's 64 KiB allow.
    control("scene", json{{"status", 200}, {"feedText", testing::nested_arrays(32'000)}}.dump());
    // 32,000 levels need 64,000 bytes of brackets, under the 65,536 allowed, so the feed cannot be
    // turned down for its size and the depth itself has to be survived.
    EXPECT_EQ(load_home_scene(true)["id"], "fest-2");
    fake->stop();
    // With the fake stopped, either argument must give the cached photo.
    EXPECT_EQ(load_home_scene(true)["photo"], first["photo"]);
    EXPECT_EQ(load_home_scene(false)["photo"], first["photo"]);

    // The cache without its photo is no scene.
    fs::remove(folder / "cache/scene/fest-2-3.img");
    EXPECT_TRUE(load_home_scene(false).is_null());
}

// These answers say that there is no usable scene, so the cached one must go. The 500 status and
// the unreadable feeds in the test above say nothing about the scene and leave it in place.
TEST_F(HomeSceneTest, NoSceneAnInvalidOneOrAnEndedOneClearsTheCache) {
    const std::pair<std::string, std::function<void()>> answers[] = {
        {"204", [&] { serve_status(204); }},
        {"404", [&] { serve_status(404); }},
        {"bad id", [&] { serve_feed(with(scene, "id", "bad_id")); }},
        {"gif", [&] { serve_feed({{"id", "fest-2"}, {"photoType", "image/gif"}}); }},
        {"ended", [&] { serve_feed({{"id", "fest-2"}, {"endsAt", "2001-01-01T00:00:00Z"}}); }},
        {"no scene", [&] { control("scene", R"({"feed":{"scene":null}})"); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        // Fills the cache anew for each answer; otherwise it would already be empty and the checks
        // would prove nothing.
        serve_feed(scene);
        serve_photo(photo);
        ASSERT_TRUE(load_home_scene(true).is_object());
        answer();
        EXPECT_TRUE(load_home_scene(true).is_null());
        EXPECT_FALSE(fs::exists(folder / "cache/scene"));
    }
}

// A hostile or broken photo answer is never cached: not a picture, too many bytes, or a header
// announcing a picture that would take too much memory to decode.
TEST_F(HomeSceneTest, APhotoThatIsNoPictureOrTooLargeKeepsTheCachedScene) {
    serve_feed(scene);
    serve_photo(photo);
    const auto cached = load_home_scene(true);
    ASSERT_TRUE(cached.is_object());

    // The first row has good bytes under a wrong type, "no header" the reverse. The second is 33
    // bytes over the limit, the header's own length. 8192 by 8192 makes 67,108,864 pixels, though
    // each side is far below 60000.
    const std::pair<std::string, std::function<void()>> photos[] = {
        {"html", [&] { serve_photo(photo, "text/html"); }},
        {"over 4 MiB", [&] { serve_photo(png_header(1500, 900, scene_photo_limit), "image/png"); }},
        {"huge dimensions", [&] { serve_photo(png_header(60000, 60000), "image/png"); }},
        {"too many pixels", [&] { serve_photo(jpeg_header(8192, 8192), "image/jpeg"); }},
        {"no header", [&] { serve_photo("GIF89a not what it says", "image/png"); }},
        {"missing", [&] { serve_photo("", "image/png"); }},
    };
    // The rounds use revisions 11 to 16, while the cache holds 3. With an unchanged revision the
    // loader would not ask for the photo at all, and the bad answer would go untested.
    std::uint64_t revision = 10;
    for (const auto& [name, serve] : photos) {
        SCOPED_TRACE(name);
        serve_feed(with(scene, "revision", ++revision));
        serve();
        // The same text as before shows that the new revision was not taken over without its
        // photo.
        EXPECT_EQ(load_home_scene(true).dump(), cached.dump());
        EXPECT_EQ(testing::read_file(folder / "cache/scene/fest-2-3.img"), photo);
    }

    // Exactly at the byte limit is still a photo.
    serve_feed(with(scene, "revision", 99));
    // The header alone is 33 bytes, so a filler of the limit less 33 makes the whole exactly as
    // long as the limit.
    const std::string at_limit = png_header(1500, 900, scene_photo_limit - png_header(1500, 900, 0).size());
    serve_photo(at_limit);
    EXPECT_EQ(load_home_scene(true)["revision"], 99);
    // Storing revision 99 also removes the photo of revision 3, so old pictures do not pile up.
    EXPECT_FALSE(fs::exists(folder / "cache/scene/fest-2-3.img"));
}

}  // namespace
}  // namespace zorv::scene
