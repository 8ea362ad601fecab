// The community web API's home scene: the current scene's feed and its photo, both set through the
// control API. Without a scene the feed answers 204.

#include <mutex>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"

namespace zorv::fakes {

namespace {

using nlohmann::json;

// State shared by the scene handlers. Each handler takes the mutex before it touches the fields
// below, since requests and control calls can arrive on different server threads.
struct SceneService {
    std::mutex mutex;
    int feed_status = 204;
    std::string feed;  // the body as sent
    std::chrono::milliseconds feed_delay{0};
    std::string photo;
    std::string photo_type = "image/png";
};

}  // namespace

ServiceModule scene_module() {
    ServiceModule module;
    module.name = "scene";
    module.routes_help =
        "  GET  /api/v1/launcher/scene                the feed: 204 until one is set\n"
        "  GET  /api/v1/launcher/scenes/{id}/photo    the photo set (any id), 404 without one\n"
        "  POST /_control/scene        {status, feed (JSON value) | feedText, delayMs} sets the feed\n"
        "  POST /_control/scene/photo  the body becomes the photo, served with the request's type\n";

    module.install = [](Router& router) {
        auto service = router.shared<SceneService>("scene");
        // Puts back the same values as the member initialisers of SceneService, so a changed
        // default has to be changed in both places.
        router.on_reset([service] {
            std::lock_guard lock(service->mutex);
            service->feed_status = 204;
            service->feed.clear();
            service->feed_delay = std::chrono::milliseconds(0);
            service->photo.clear();
            service->photo_type = "image/png";
        });
        router.get("/api/v1/launcher/scene", [service, router](const httplib::Request&, httplib::Response& response) {
            int status = 0;
            std::string feed;
            std::chrono::milliseconds delay{0};
            {
                // Copies the answer out under the lock and then releases it, so a long delay does
                // not hold up control calls or the photo route. A feed set during the delay does
                // not alter this answer.
                std::lock_guard lock(service->mutex);
                status = service->feed_status;
                feed = service->feed;
                delay = service->feed_delay;
            }
            // When the pause returns false the handler gives up and sets neither status nor body.
            if (delay.count() > 0 && !router.pause(delay)) return;
            response.status = status;
            if (status != 204) response.set_content(feed, "application/json");
        });
        router.get(R"(/api/v1/launcher/scenes/([^/]+)/photo)", [service](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            // An empty photo stands for none set, so posting an empty body to scene/photo also
            // leads to 404 here.
            if (service->photo.empty()) {
                response.status = 404;
                return;
            }
            response.status = 200;
            response.set_content(service->photo, service->photo_type);
        });
        router.control("POST", "scene", [service](const httplib::Request& request, httplib::Response& response) {
            // With exceptions turned off, malformed text yields a discarded value, which is not an
            // object and so gets the 400 below.
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object()) return reply_json(response, 400, {{"error", "the body is a JSON object"}});
            std::lock_guard lock(service->mutex);
            // A missing status means 200 and a missing delayMs means 0, whatever was set before.
            // For example {"feed": {"a": 1}} gives status 200, the body {"a":1} and no delay.
            service->feed_status = body.value("status", 200);
            // A feedText string wins over feed and is sent verbatim, so it can be text that is not
            // valid JSON. With neither key the earlier body stays.
            if (body.contains("feedText") && body["feedText"].is_string()) service->feed = body["feedText"];
            else if (body.contains("feed")) service->feed = body["feed"].dump();
            service->feed_delay = std::chrono::milliseconds(body.value("delayMs", 0));
            reply_json(response, 200, {{"ok", true}});
        });
        router.control("POST", "scene/photo", [service](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            service->photo = request.body;
            service->photo_type = request.get_header_value("Content-Type");
            reply_json(response, 200, {{"bytes", service->photo.size()}});
        });
    };
    return module;
}

}  // namespace zorv::fakes
