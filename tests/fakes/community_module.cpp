// The community web API (announcements and their pictures) under /api/v1, and the online
// service's HTTP routes: the players online and the community reads and redemption, which take a
// bearer the online service handed out over its WebSocket session. The account's standing there
// (linked, its capabilities, a refusal) is the online service's script.

#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/online_service.hpp"

namespace zorv::fakes {

namespace {

using nlohmann::json;

// A 1×1 PNG.
const std::string tiny_png(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// The one item's id, "a1", leads to the detail route, which gives the same popupVersion, title and
// summary.
json announcement_list() {
    return {{"items", json::array({{{"id", "a1"}, {"popupVersion", 2}, {"title", "Welcome"}, {"summary", "News"}}})}};
}

// Echoes the id it is asked for, so any id gets the same content. Text appears as a plain string,
// as an object with "text" and a flag, and as one with "children" and "marks"; the callout nests
// another block. The image block's id "png" is one that picture() knows.
json announcement_detail(const std::string& id) {
    return {{"id", id},
            {"popupVersion", 2},
            {"title", "Welcome"},
            {"blocks",
             json::array({{{"type", "heading"}, {"text", "What is new"}},
                          {{"type", "paragraph"},
                           {"text", json::array({"Hi ", {{"text", "bold"}, {"bold", true}},
                                                 {{"children", "italic"}, {"marks", json::array({"italic"})}}})}},
                          {{"type", "list"}, {"style", "ordered"}, {"items", json::array({"one", "two"})}},
                          {{"type", "divider"}},
                          {{"type", "image"}, {"imageId", "png"}, {"width", 50}, {"align", "left"}, {"alt", "A picture"},
                           {"caption", "The caption"}},
                          {{"type", "callout"}, {"title", "T"},
                           {"children", json::array({{{"type", "quote"}, {"text", "q"}}})}}})},
            {"body", "Body"},
            {"summary", "News"}};
}

// The picture's answer by its id: the id names the content type or the size to test.
void picture(const std::string& image, httplib::Response& response) {
    // The parameter after the type means a client has to compare only the part before the
    // semicolon.
    if (image == "png") return response.set_content(tiny_png, "image/png; charset=utf-8");
    // Still the PNG bytes: only the declared type differs, as in the upper-case case below.
    if (image == "jpeg") return response.set_content(tiny_png, "image/jpeg");
    if (image == "upper") return response.set_content(tiny_png, "IMAGE/PNG");
    if (image == "svg") return response.set_content("<svg/>", "image/svg+xml");
    // Sets the body directly, since set_content would also add a Content-Type header.
    if (image == "none") {
        response.body = tiny_png;
        return;
    }
    // 6 << 20 is 6291456 bytes, and the "over" case is one byte more, so the two sit on either
    // side of a 6 MiB limit. The content is filler, not a real picture.
    if (image == "limit") return response.set_content(std::string(std::size_t{6} << 20, 'x'), "image/png");
    if (image == "over") return response.set_content(std::string((std::size_t{6} << 20) + 1, 'x'), "image/png");
    response.status = 404;
}

// The totals are fixed and not derived from the lists: the nine days add up to 450 minutes while
// totalMinutes says 900. "today" is the day after the last one listed.
json activity_record() {
    json days = json::array();
    // The date is built with a fixed leading zero, so the loop has to stop at 9; day 10 would give
    // "010".
    for (int day = 1; day <= 9; ++day)
        days.push_back({{"date", "2026-05-0" + std::to_string(day)}, {"minutes", day * 10}});
    json hours = json::array();
    // Hours 0, 6, 12 and 18 get 60 and the other twenty get 5.
    for (int hour = 0; hour < 24; ++hour) hours.push_back(hour % 6 == 0 ? 60 : 5);
    return {{"today", "2026-05-10"}, {"days", days}, {"totalMinutes", 900}, {"activeDays", 20},
            {"hours", hours},        {"since", "2025-05-11"}};
}

// What the service's account routes answer; set through the control API.
struct CommunityExtras {
    // Guards both values below, which the control route may replace while another request reads
    // them.
    std::mutex mutex;
    json cosmetics = {{"supporter", {{"active", true}, {"permanent", false}, {"expiresAt", "2026-05-13T00:00:00Z"}}}};
    json account = {{"emailHint", "a***@example.test"}, {"linkedAt", "2026-01-02T03:04:05Z"}};
};

// Bad JSON and JSON that isn't an object both become null, so callers need only one is_object
// test.
json parse_object(const std::string& body) {
    json value = json::parse(body, nullptr, false);
    return value.is_object() ? value : json();
}

// A config file; each variant has other bytes, so another hash.
json config_file(int variant) {
    return {{"Profile Data", {{"Icon", 7}, {"Server", "mc.x"}, {"Type", 1}, {"Extra", 1}}},
            {"Modules", {{"Sprint", {{"enabled", true}}}, {"Variant", variant}}}};
}

// Only the id and the title vary; the other fields are the same for library configs, favourites
// and backups.
json config_item(const std::string& id, const std::string& title) {
    return {{"id", id},          {"title", title},       {"description", "Fast and clean"}, {"authorName", "Maker"},
            {"authorBadges", json::array({"supporter"})}, {"clientVersion", "2.0.9"}, {"tags", json::array({"bedwars"})},
            {"likes", 3},         {"favorites", 1},       {"favorited", false},              {"available", true},
            {"updatedAt", "2026-05-01T00:00:00Z"},        {"createdAt", "2026-04-01T00:00:00Z"}};
}

// The variant is shared by the download route and the control route that sets it, hence the lock.
struct ConfigFiles {
    std::mutex mutex;
    int variant = 0;
};

}  // namespace

// These routes ask for no bearer. Apart from the config variant the answers are fixed, so the
// order of requests doesn't matter to them.
ServiceModule community_module() {
    ServiceModule module;
    module.name = "community";
    module.routes_help =
        "  GET  /api/v1/announcements/popups    the pop-up list (one item, \"a1\")\n"
        "  GET  /api/v1/announcements/{id}      an announcement with every kind of block\n"
        "  GET  /api/v1/announcements/{id}/images/{img}  img: png, jpeg, upper, svg, none, limit (6 MiB), over\n"
        "  GET  /api/v1/configs/{id}/download   a config file; control: POST community/config-variant {variant}\n";
    module.install = [](Router& router) {
        auto files = router.shared<ConfigFiles>("config-files");
        router.on_reset([files] {
            std::lock_guard lock(files->mutex);
            files->variant = 0;
        });
        router.get("/api/v1/configs/options", [](const httplib::Request&, httplib::Response& response) {
            // The tags come in mixed shapes: a plain string, objects with "key", "id" or an empty
            // "name", and a null.
            reply_json(response, 200, {{"tags", json::array({"bedwars", {{"key", "duels"}}, {{"id", "hud"}}, {{"name", ""}}, nullptr})}});
        });
        // The query isn't read, so each of the three pages announced holds the same single item.
        router.get("/api/v1/configs", [](const httplib::Request&, httplib::Response& response) {
            reply_json(response, 200, {{"items", json::array({config_item("c0ffee00-0000-4000-8000-000000000001", "Bed Wars")})},
                                       {"totalPages", 3}});
        });
        // The id is ignored: whatever config is asked for, the file depends only on the current
        // variant.
        router.get(R"(/api/v1/configs/([^/]+)/download)", [files](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(files->mutex);
            reply_json(response, 200, config_file(files->variant));
        });
        router.control("POST", "community/config-variant", [files](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            std::lock_guard lock(files->mutex);
            // A body that isn't an object, or one without "variant", sets the variant back to 0.
            files->variant = body.is_object() ? body.value("variant", 0) : 0;
            reply_json(response, 200, {{"ok", true}});
        });
        router.get("/api/v1/announcements/popups", [](const httplib::Request&, httplib::Response& response) {
            reply_json(response, 200, announcement_list());
        });
        // Only the second capture, the picture's id, chooses the answer; the announcement's id is
        // not checked.
        router.get(R"(/api/v1/announcements/([^/]+)/images/([^/]+))",
                   [](const httplib::Request& request, httplib::Response& response) {
                       picture(request.matches[2].str(), response);
                   });
        // This pattern also fits "popups", so the list route stands above it. It can't take an
        // image path, because the id stops at a slash.
        router.get(R"(/api/v1/announcements/([^/]+))", [](const httplib::Request& request, httplib::Response& response) {
            reply_json(response, 200, announcement_detail(request.matches[1].str()));
        });
    };
    return module;
}

// Apart from the online count, these routes first pass the bearer check. Only cosmetics and
// account can be scripted; the redemption and favourite routes answer from the request alone and
// store nothing.
ServiceModule online_http_module() {
    ServiceModule module;
    module.name = "online-http";
    module.routes_help =
        "  GET  /v1/stats/online                {\"count\":1234}\n"
        "  GET  /v1/community/cosmetics|account|activity   Bearer\n"
        "  POST /v1/community/redemption/preview|redeem    Bearer; code \"ZV-SUP…\" is a supporter plan\n"
        "       (the bearer is one the online service handed out and still honours; 401 otherwise)\n"
        "  control: POST online/extras {cosmetics, account}\n";
    module.install = [](Router& router) {
        auto service = router.shared<CommunityExtras>("community-extras");
        router.on_reset([service] {
            std::lock_guard lock(service->mutex);
            // Takes the values from a fresh object, so the defaults are written in one place. The
            // fields are copied one by one because the struct holds a mutex and can't be assigned
            // whole.
            service->cosmetics = CommunityExtras{}.cosmetics;
            service->account = CommunityExtras{}.account;
        });

        router.get("/v1/stats/online", [](const httplib::Request&, httplib::Response& response) {
            reply_json(response, 200, {{"count", 1234}});
        });

        // A bearer the online service handed out over its WebSocket and still honours; 401 otherwise.
        const auto bearer_of = [bearers = online_bearers(router)](const httplib::Request& request, httplib::Response& response) {
            const std::string header = request.get_header_value("Authorization");
            // The prefix is tested first, so the seven characters cut off are known to be "Bearer
            // ".
            if (!header.starts_with("Bearer ") || !bearers->account_of(header.substr(7))) {
                reply_json(response, 401, {{"code", "UNAUTHORIZED"}, {"message", "bearer refused"}});
                return false;
            }
            return true;
        };
        router.get("/v1/community/cosmetics", [service, bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (!bearer_of(request, response)) return;
            // Taken only after the bearer check, and held while the value is written into the
            // answer.
            std::lock_guard lock(service->mutex);
            reply_json(response, 200, service->cosmetics);
        });
        router.get("/v1/community/account", [service, bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (!bearer_of(request, response)) return;
            std::lock_guard lock(service->mutex);
            reply_json(response, 200, service->account);
        });
        router.get("/v1/community/activity", [bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (bearer_of(request, response)) reply_json(response, 200, activity_record());
        });
        router.post("/v1/community/redemption/preview", [bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (!bearer_of(request, response)) return;
            const json body = parse_object(request.body);
            const std::string code = body.is_object() && body["code"].is_string() ? body["code"].get<std::string>() : "";
            // The prefix alone decides, and it is case-sensitive. A supporter plan gives its
            // length in days and the cape add-on in months, with the other unit null. A missing or
            // unusable body counts as an empty code and gets the add-on.
            if (code.starts_with("ZV-SUP"))
                return reply_json(response, 200, {{"product", "SUPPORTER"}, {"permanent", false}, {"durationMonths", nullptr},
                                                  {"durationDays", 31}});
            reply_json(response, 200, {{"product", "CAPE_ADDON"}, {"permanent", false}, {"durationMonths", 3},
                                       {"durationDays", nullptr}});
        });
        router.post("/v1/community/redemption/redeem", [bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (!bearer_of(request, response)) return;
            const json body = parse_object(request.body);
            const std::string code = body.is_object() && body["code"].is_string() ? body["code"].get<std::string>() : "";
            // Uses the same prefix rule as the preview, so both name the same product for a code.
            // Redeeming doesn't change the cosmetics answer; that takes the online/extras control
            // call.
            const bool supporter = code.starts_with("ZV-SUP");
            reply_json(response, 200,
                       {{"redemption", {{"product", supporter ? "SUPPORTER" : "CAPE_ADDON"},
                                        {"benefitExpiresAt", supporter ? json(nullptr) : json("2026-08-10T00:00:00Z")}}}});
        });

        // The quota is a fixed number of its own: it says 3 are used although the list holds one
        // item.
        router.get("/v1/community/favorites", [bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (!bearer_of(request, response)) return;
            reply_json(response, 200, {{"items", json::array({config_item("c0ffee00-0000-4000-8000-000000000002", "Fav")})},
                                       {"totalPages", 1}, {"favoriteQuota", {{"used", 3}, {"limit", 20}}}});
        });
        router.get("/v1/community/backups", [bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (!bearer_of(request, response)) return;
            reply_json(response, 200, {{"items", json::array({config_item("c0ffee00-0000-4000-8000-000000000003", "Mine")})},
                                       {"totalPages", 1}, {"backupQuota", {{"used", 1}, {"limit", 5}}}});
        });
        // One handler serves both methods: PUT answers true and DELETE false. Nothing is stored,
        // so the favourites list stays the same.
        const auto favorite = [bearer_of](const httplib::Request& request, httplib::Response& response) {
            if (bearer_of(request, response)) reply_json(response, 200, {{"favorited", request.method == "PUT"}});
        };
        router.put(R"(/v1/community/favorites/([^/]+))", favorite);
        router.del(R"(/v1/community/favorites/([^/]+))", favorite);
        // A backup keeps its own "Profile Data"; a favourite is a library config.
        router.get(R"(/v1/community/(favorites|backups)/([^/]+)/download)",
                   [bearer_of](const httplib::Request& request, httplib::Response& response) {
                       if (!bearer_of(request, response)) return;
                       // Fixed at variant 0, so the config-variant control call changes library
                       // downloads but not this one.
                       if (request.matches[1].str() == "favorites") return reply_json(response, 200, config_file(0));
                       // The server name contains a line break, which JSON sends escaped and a
                       // client gets back as a real control character.
                       reply_json(response, 200,
                                  {{"Profile Data", {{"Icon", 64}, {"Server", "back\nup.example"}, {"Type", 2}}}, {"Mine", true}});
                   });
        // Replaces only the members that are present, each of them whole: sending just "account"
        // leaves the cosmetics alone, and an empty object changes nothing.
        router.control("POST", "online/extras", [service](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object()) return reply_json(response, 400, {{"error", "a JSON object"}});
            std::lock_guard lock(service->mutex);
            if (body.contains("cosmetics")) service->cosmetics = body["cosmetics"];
            if (body.contains("account")) service->account = body["account"];
            reply_json(response, 200, {{"ok", true}});
        });
    };
    return module;
}

}  // namespace zorv::fakes
