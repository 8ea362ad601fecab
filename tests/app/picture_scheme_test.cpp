/*
 * Checks picture requests from the query text up to the finished response. The first tests use
 * recording producers, which show whether a route ran its producer and with which root and path;
 * the later ones use media_producers() on a temporary game folder, where the rules about allowed
 * files count. Responses are built by serve_picture_request(), while handle_picture_request() puts
 * the check of the web view's label in front of it and answers through a callback.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/picture_scheme.hpp"
#include "core/core.hpp"
#include "shots/thumbnail.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"
#include "text/percent.hpp"

namespace zorv::app {
namespace {

using zorv::testing::ScopedEnv;
using zorv::testing::TempDir;
using zorv::testing::write_file;

// A "path" that cannot be decoded is passed over and the next one is tried: "path=%zz&path=x.png"
// gives x.png. With none left the answer is nullopt, which differs from the empty path of "path=".
// A plus sign stays a plus, and the value runs on past a second equals sign, so "path=a=b" gives
// "a=b".
TEST(ZorvScheme, PathQueryIsDecodedStrictly) {
    struct Row {
        const char* query;
        std::optional<std::string> path;
    };
    const Row rows[] = {
        {"path=a%2Fb.png", "a/b.png"},
        {"path=a+b.png", "a+b.png"},
        {"path=%zz&path=x.png", "x.png"},
        {"path=%4", std::nullopt},
        {"path=%C3%A9.png", "\xc3\xa9.png"},
        {"path=%FF.png", std::nullopt},  // not UTF-8
        {"path=%FF&path=ok", "ok"},
        {"path=", ""},
        {"path", std::nullopt},
        {"v=3&path=a.png", "a.png"},
        {"Path=a.png", std::nullopt},
        {"pa%74h=a.png", std::nullopt},  // keys are not decoded
        {"", std::nullopt},
        {"path=a=b", "a=b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(read_path_query(row.query), row.path);
    }
}

// Producers that note what they were asked for.
struct Recorder {
    // Holds the route, root and path of each producer call, in order; the tests clear or compare
    // it to see that refused requests ran nothing.
    std::vector<std::string> asked;
    // The returned functions keep a pointer to this Recorder, so it has to outlive them and must
    // not be moved while they are in use.
    PictureProducers producers() {
        PictureProducers out;
        const auto make = [this](const char* route) {
            return [this, route](const std::filesystem::path& root, const std::string& path) -> Result<shots::Picture> {
                asked.push_back(std::string(route) + " " + root.string() + " " + path);
                // Two special paths stand for the failures: "missing" is a producer's error and
                // ends as 404, "bad type" succeeds with a type that holds a line break, which must
                // never get into a header and ends as 500.
                if (path == "missing") return fail(app_error("shot.gone"));
                if (path == "bad type") return shots::Picture{"x", "image/png\r\nX-Evil: 1"};
                return shots::Picture{"bytes of " + path, "image/png"};
            };
        };
        out.shot = make("shot");
        out.thumb = make("thumb");
        out.cover = make("cover");
        // Takes no root and no path, so the query cannot influence it; "v=17" and an empty query
        // record the same call.
        out.backdrop = [this]() -> Result<shots::Picture> {
            asked.emplace_back("backdrop");
            return shots::Picture{"photo", "image/jpeg"};
        };
        return out;
    }
};

// The status tells where a request stopped: 400 for a known route without a usable path, 404 for
// an unknown route or a failed producer, 500 for a type that cannot be sent. Routes match exactly,
// so "/shot/" and "/Shot" are unknown even with a good path.
TEST(ZorvScheme, RoutesAnswerWithTheirStatusAndExactlyThreeHeaders) {
    // Set before the core is made, and expected as the root in the recorded calls below.
    ScopedEnv game_root("ZORV_GAME_ROOT", "/games/zorv");
    Core core({}, {});
    Recorder recorder;
    const PictureProducers producers = recorder.producers();
    struct Row {
        const char* path;
        const char* query;
        int status;
        const char* asked;  // nullptr: no producer runs
    };
    const Row rows[] = {
        {"/shot", "path=%2Fa%2Fb.png", 200, "shot /games/zorv /a/b.png"},
        {"/thumb", "path=c.png", 200, "thumb /games/zorv c.png"},
        {"/cover", "path=song.mp3", 200, "cover /games/zorv song.mp3"},
        {"/backdrop", "v=17", 200, "backdrop"},
        {"/backdrop", "", 200, "backdrop"},
        {"/thumb", "", 400, nullptr},
        {"/thumb", "other=1", 400, nullptr},
        {"/shot", "path=%zz", 400, nullptr},
        {"/thumb", "path=missing", 404, "thumb /games/zorv missing"},
        {"/shot/", "path=a.png", 404, nullptr},
        {"/Shot", "path=a.png", 404, nullptr},
        {"/", "", 404, nullptr},
        {"/shot", "path=bad type", 500, "shot /games/zorv bad type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + "?" + row.query);
        // One recorder serves all the rows, so the calls of the row before must go first.
        recorder.asked.clear();
        const shell::SchemeResponse response = serve_picture_request(core, producers, row.path, row.query);
        EXPECT_EQ(response.status, row.status);
        // nullptr stands for an empty list: a request refused for its route or query must not have
        // reached a producer.
        EXPECT_EQ(recorder.asked, row.asked ? std::vector<std::string>{row.asked} : std::vector<std::string>{});
        if (row.status == 200) {
            const std::string type = std::string(row.path) == "/backdrop" ? "image/jpeg" : "image/png";
            // Compares the whole header list, so a header too many, a missing one or another order
            // fails.
            EXPECT_EQ(response.headers, (decltype(response.headers){{"Content-Type", type},
                                                                    {"Access-Control-Allow-Origin", "*"},
                                                                    {"Cache-Control", "max-age=86400"}}));
            EXPECT_FALSE(response.body.empty());
        } else {
            EXPECT_TRUE(response.headers.empty());
            EXPECT_TRUE(response.body.empty());
        }
    }
}

// The request itself is the same valid backdrop for each label, so the label alone makes the
// difference between 200 and 403. An empty label is refused like any other that is not "main".
TEST(ZorvScheme, OnlyTheMainWebViewGetsPictures) {
    auto core = std::make_shared<Core>(config::Config{}, accounts::AccountStore{});
    Recorder recorder;
    const auto producers = std::make_shared<const PictureProducers>(recorder.producers());
    zorv::testing::TestHost host;
    for (const char* label : {"site-login", "ms-login", "", "main"}) {
        SCOPED_TRACE(label);
        // The callback refers to this promise, so the loop must not go on before the answer is
        // there; a second answer to it would throw.
        std::promise<shell::SchemeResponse> answered;
        auto request = std::make_shared<shell::SchemeRequest>(
            label, "GET", "/backdrop", "", [&answered](shell::SchemeResponse response) { answered.set_value(response); });
        handle_picture_request(host, core, producers, request);
        // The test gives up its own reference before it waits, so the answer must still arrive
        // when the handler alone keeps the request alive.
        request.reset();
        auto future = answered.get_future();
        ASSERT_EQ(future.wait_for(zorv::testing::scaled(std::chrono::seconds(10))), std::future_status::ready);
        EXPECT_EQ(future.get().status, std::string(label) == "main" ? 200 : 403);
    }
    // Four requests but one recorded call: the three refused labels ran no producer.
    EXPECT_EQ(recorder.asked, std::vector<std::string>{"backdrop"});
}

// The real producers against a game folder on disk.
TEST(ZorvScheme, ScreenshotsAndTheBackdropComeOnlyFromTheirFolders) {
    // The folder is declared before the variables that point into it, so they are restored before
    // it is removed.
    TempDir folder;
    ScopedEnv data_root("ZORV_DATA_ROOT", (folder / "data").string());
    ScopedEnv game_root("ZORV_GAME_ROOT", (folder / "game-root").string());
    // Pictures are accepted from two folders, and each gets a file of its own. The files around
    // them are the ones to be refused: a subfolder, a type that is no picture, and a picture
    // outside.
    const auto shots = folder / "game-root" / "game" / "zorv" / "screenshots";
    const auto game_shots = folder / "game-root" / "game" / "screenshots";
    write_file(shots / "a b.png", "png bytes");
    write_file(game_shots / "c.JPG", "jpeg bytes");
    write_file(shots / "nested" / "d.png", "nested");
    write_file(shots / "notes.txt", "text");
    write_file(folder / "elsewhere.png", "outside");
    // The link has a good name in a good folder but leads outside. A check of the path's text
    // alone would let it through.
    std::filesystem::create_symlink(folder / "elsewhere.png", shots / "link.png");
    write_file(folder / "data" / "backdrop" / "photo.webp", "backdrop bytes");
    // A second picture beside the backdrop, to show that the name counts and not just the folder.
    write_file(folder / "data" / "backdrop" / "other.png", "not the backdrop");

    Core core({}, {});
    const PictureProducers producers = media_producers();
    // Encoding the path keeps the space in "a b.png", or a character with a meaning in queries,
    // from changing what the request asks for.
    const auto query = [](const std::filesystem::path& path) { return "path=" + text::percent_encode(path.string()); };
    struct Row {
        std::string path;
        std::string query;
        int status;
        std::string body;
        std::string type;
    };
    // A path is judged by where it ends up: one ".." that leads back into the screenshots folder
    // is served, while four of them climb to the temporary folder, where elsewhere.png does exist,
    // and get 404. The JPEG's /thumb answer has the file's own bytes, so no thumbnail is made for
    // it.
    const std::vector<Row> rows = {
        {"/shot", query(shots / "a b.png"), 200, "png bytes", "image/png"},
        {"/shot", query(game_shots / "c.JPG"), 200, "jpeg bytes", "image/jpeg"},
        {"/shot", query(shots / ".." / "screenshots" / "a b.png"), 200, "png bytes", "image/png"},
        {"/shot", query(shots / "nested" / "d.png"), 404, "", ""},
        {"/shot", query(shots / "notes.txt"), 404, "", ""},
        {"/shot", query(shots / "link.png"), 404, "", ""},
        {"/shot", query(shots / ".." / ".." / ".." / ".." / "elsewhere.png"), 404, "", ""},
        {"/shot", query("/etc/passwd"), 404, "", ""},
        {"/shot", query(shots / "gone.png"), 404, "", ""},
        {"/thumb", query(game_shots / "c.JPG"), 200, "jpeg bytes", "image/jpeg"},
        {"/cover", query(folder / "song.mp3"), 404, "", ""},
        {"/backdrop", "v=1", 200, "backdrop bytes", "image/webp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + "?" + row.query);
        const shell::SchemeResponse response = serve_picture_request(core, producers, row.path, row.query);
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.body);
        if (row.status == 200) {
            // Relies on Content-Type being the first header, the order fixed by the test of the
            // three headers.
            EXPECT_EQ(response.headers.front().second, row.type);
        }
    }

    // A PNG screenshot's thumbnail is made and served as PNG.
    shots::Pixels pixels{720, 405, 3, 8, std::vector<std::uint8_t>(720 * 405 * 3, 90)};
    write_file(shots / "e.png", shots::encode_png(pixels).value());
    const shell::SchemeResponse thumb = serve_picture_request(core, producers, "/thumb", query(shots / "e.png"));
    EXPECT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.headers.front().second, "image/png");
    // The bytes a PNG file starts with, so the body is checked to be a PNG and not only labelled
    // as one.
    EXPECT_TRUE(thumb.body.starts_with("\x89PNG"));

    // A picture above the limit is never read whole.
    write_file(shots / "huge.png", std::string(shots::max_picture_bytes + 1, 'x'));
    // The file is one byte over the limit, the smallest size that has to be refused.
    EXPECT_EQ(serve_picture_request(core, producers, "/shot", query(shots / "huge.png")).status, 404);
    std::filesystem::remove(folder / "data" / "backdrop" / "photo.webp");
    // other.png is still in the folder, so a 404 also shows that no other picture takes the
    // backdrop's place.
    EXPECT_EQ(serve_picture_request(core, producers, "/backdrop", "").status, 404);
}

}  // namespace
}  // namespace zorv::app
