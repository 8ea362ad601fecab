// The launcher's changelog feed.

#include <httplib.h>

#include "fakes/fake_services.hpp"

namespace zorv::fakes {

// Serves fixed answers and keeps no state, so it needs no reset hook and no control route.
ServiceModule changelog_module() {
    ServiceModule module;
    module.name = "changelog";
    module.routes_help =
        "  GET  /changelog-next.json           the feed: five elements, three of them usable\n"
        "  GET  /changelog/{kind}.json         empty (204), root-array, object-list, odd-types\n";
    module.install = [](Router& router) {
        // One feed holds the edge cases together: text padded with spaces, an empty text, types
        // out of order and a last element without text.
        router.get("/changelog-next.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                R"({"changelogs":[{"text":"  Faster start  ","type":0},{"text":"","type":0},)"
                R"({"text":"Old menu","type":2},{"text":"Crash on exit","type":1},{"type":0}]})",
                "application/json");
        });
        // A name of lower-case letters and dashes that isn't listed gets the 404 below.
        router.get(R"(/changelog/([a-z-]+)\.json)", [](const httplib::Request& request, httplib::Response& response) {
            const std::string kind = request.matches[1];
            if (kind == "empty") {
                response.status = 204;
            } else if (kind == "root-array") {
                // The list stands alone, without the "changelogs" object around it.
                response.set_content(R"([{"text":"A","type":0}])", "application/json");
            } else if (kind == "object-list") {
                // "changelogs" is a single object where the feed has a list.
                response.set_content(R"({"changelogs":{"text":"A","type":0}})", "application/json");
            } else if (kind == "odd-types") {
                // The type comes as 0.0, a string, a negative number, null and 2.0, followed by
                // plain 2 and 0 for comparison.
                response.set_content(
                    R"({"changelogs":[{"text":"a","type":0.0},{"text":"b","type":"0"},{"text":"c","type":-1},)"
                    R"({"text":"d","type":null},{"text":"e","type":2.0},{"text":"f","type":2},{"text":"g","type":0}]})",
                    "application/json");
            } else {
                response.status = 404;
            }
        });
    };
    return module;
}

}  // namespace zorv::fakes
