// The launcher's stable update feed and its installer host.

#include <fstream>
#include <iterator>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"

namespace zorv::fakes {

namespace {

// Shared by the public routes and the control routes, which take the mutex before reading or
// changing the other two fields.
struct UpdateFeed {
    std::mutex mutex;
    std::optional<std::string> feed;  // none: 204
    // Empty until a control request sets it; the download route then answers with an empty body,
    // not with 204 as the feed does.
    std::string installer;
};

}  // namespace

ServiceModule update_module() {
    ServiceModule module;
    module.name = "update";
    module.routes_help =
        "  GET  /launcher/latest.json          the feed set by the control API (204 until then)\n"
        "  GET  /launcher/installer.AppImage   the installer bytes set by the control API (ranges honoured)\n"
        "  POST /_control/update/feed          body: the feed's text; an empty body answers 204\n"
        "  POST /_control/update/installer     body: the installer's bytes\n"
        "  POST /_control/update/installer-file {\"path\"}: the installer's bytes read from that file\n"
        "       (for installers larger than a control request may be)\n";
    module.install = [](Router& router) {
        auto state = router.shared<UpdateFeed>("update");
        // Returns both fields to their starting state, so that one test's release isn't offered to
        // the next.
        router.on_reset([state] {
            std::lock_guard lock(state->mutex);
            state->feed.reset();
            state->installer.clear();
        });
        router.get("/launcher/latest.json", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            if (!state->feed) {
                response.status = 204;
                return;
            }
            // The text goes out exactly as it was set and isn't parsed here, so a test can serve a
            // malformed feed.
            response.set_content(*state->feed, "application/json");
        });
        router.get("/launcher/installer.AppImage", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            // The whole installer is handed over; httplib cuts out the part a Range header asks
            // for.
            response.set_content(state->installer, "application/octet-stream");
        });
        router.control("POST", "update/feed", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            // An empty body withdraws the feed, so a feed that exists but is empty can't be set
            // this way.
            if (request.body.empty()) state->feed.reset();
            else state->feed = request.body;
            response.status = 204;
        });
        router.control("POST", "update/installer-file",
                       [state](const httplib::Request& request, httplib::Response& response) {
                           // Bad JSON gives a discarded value instead of an exception, and
                           // is_object() turns it away before value(), which would throw on it.
                           const auto asked = nlohmann::json::parse(request.body, nullptr, false);
                           std::ifstream file(asked.is_object() ? asked.value("path", "") : "", std::ios::binary);
                           // A file that can't be opened answers 400 and leaves the earlier
                           // installer in place.
                           if (!file) {
                               response.status = 400;
                               return;
                           }
                           // Read before the lock is taken, so a large file doesn't hold up the
                           // other routes. The bytes are a copy: later changes to the file aren't
                           // served.
                           std::string bytes{std::istreambuf_iterator<char>(file), {}};
                           std::lock_guard lock(state->mutex);
                           state->installer = std::move(bytes);
                           response.status = 204;
                       });
        router.control("POST", "update/installer",
                       [state](const httplib::Request& request, httplib::Response& response) {
                           std::lock_guard lock(state->mutex);
                           // Replaces the earlier installer whole; uploads aren't appended.
                           state->installer = request.body;
                           response.status = 204;
                       });
    };
    return module;
}

}  // namespace zorv::fakes
