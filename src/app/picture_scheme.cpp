/*
 * Answers picture requests from the web view with a status, headers and bytes. The handler checks
 * which window asks, then passes the work to the host's blocking pool, where the path picks a
 * producer and the query names the file. A producer gives back a picture or an error, and failures
 * end as bare status codes. The job holds shared ownership of the core, the producers and the
 * request, so they outlive the handler's return.
 */
#include "app/picture_scheme.hpp"

#include "config/roots.hpp"
#include "core/core.hpp"
#include "core/host.hpp"
#include "music/covers.hpp"
#include "scene/backdrop.hpp"
#include "shell/transport.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace zorv::app {
namespace {

// Percent-decoding can yield arbitrary bytes: "%FF" decodes well but isn't UTF-8. Such a value is
// refused here, before a producer takes it for a path.
std::optional<std::string> decode_strict(std::string_view value) {
    auto out = text::percent_decode_strict(value);
    if (!out || !text::is_valid_utf8(*out)) return std::nullopt;
    return out;
}

shell::SchemeResponse status_only(int status) { return {status, {}, {}}; }

}  // namespace

PictureProducers media_producers() {
    PictureProducers producers;
    producers.shot = [](const std::filesystem::path& root, const std::string& path) -> Result<shots::Picture> {
        auto picture = shots::resolve_shot(root, path);
        if (!picture) return fail(std::move(picture.error()));
        return shots::read_picture(*picture);
    };
    producers.thumb = [](const std::filesystem::path& root, const std::string& path) {
        return shots::make_shot_thumbnail(root, path);
    };
    producers.cover = [](const std::filesystem::path& root, const std::string& path) {
        return music::make_music_cover(root, path);
    };
    producers.backdrop = []() -> Result<shots::Picture> {
        const auto backdrop = scene::find_backdrop();
        if (!backdrop) return fail(app_error("shot.gone"));
        return shots::read_picture(*backdrop);
    };
    return producers;
}

std::optional<std::string> read_path_query(std::string_view query) {
    std::size_t at = 0;
    // The bound is inclusive: an empty query, or the end after a trailing "&", gives one last
    // empty pair, which has no "=" and is skipped. Then at is size + 1 and the loop ends.
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != "path") continue;
        // A pair that can't be decoded doesn't end the search: "path=%zz&path=a.png" gives
        // "a.png".
        if (auto value = decode_strict(pair.substr(equals + 1))) return value;
    }
    return std::nullopt;
}

shell::SchemeResponse serve_picture_request(Core& core, const PictureProducers& producers, std::string_view path,
                                             std::string_view query) {
    const std::filesystem::path root = game_root(core);
    // A starting value only: the branches that don't return early overwrite it.
    Result<shots::Picture> picture = fail(app_error("shot.gone"));
    if (path == "/shot" || path == "/thumb" || path == "/cover") {
        const auto file = read_path_query(query);
        if (!file) return status_only(400);
        const auto& producer = path == "/shot" ? producers.shot : path == "/thumb" ? producers.thumb : producers.cover;
        picture = producer(root, *file);
    } else if (path == "/backdrop") {
        picture = producers.backdrop();
    } else {
        return status_only(404);
    }
    // The error's key stays here: the page only needs to know there is no picture.
    if (!picture) return status_only(404);
    // The type comes from the producer, so it is checked before it goes into a header.
    if (!shell::is_valid_http_header("Content-Type", picture->content_type)) return status_only(500);
    return {200,
            {{"Content-Type", std::move(picture->content_type)},
             {"Access-Control-Allow-Origin", "*"},
             {"Cache-Control", "max-age=86400"}},
            std::move(picture->bytes)};
}

void handle_picture_request(Host& host, const std::shared_ptr<Core>& core, const std::shared_ptr<const PictureProducers>& producers,
                     const std::shared_ptr<shell::SchemeRequest>& request) {
    // Sign-in windows and any other web view never get the player's pictures.
    if (request->window_label() != "main") {
        request->respond(status_only(403));
        return;
    }
    // An empty path becomes "/", which matches no route and so ends as 404.
    std::string path = request->path().empty() ? "/" : request->path();
    host.spawn_blocking(
        [core, producers, request, path = std::move(path), query = request->query()] {
            request->respond(serve_picture_request(*core, *producers, path, query));
        },
        [request](std::optional<std::string> failure) {
            // A job that completes has already answered. Only a failure reported by the host needs
            // an answer here, so that the page isn't left waiting.
            if (failure) request->respond(status_only(500));
        });
}

}  // namespace zorv::app
