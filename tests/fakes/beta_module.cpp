// The fake beta service: challenges, grants for players whose session join the fake session service
// saw, and the beta channel's manifests and files for the bearers it issued.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/game_release.hpp"
#include "fakes/minecraft_sessions.hpp"
#include "fakes/ranged_body.hpp"
#include "text/hash.hpp"

namespace zorv::fakes {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using nlohmann::ordered_json;

// Told to the client with the challenge. In this service a ticket ends by being used or by a
// reset.
constexpr std::uint64_t challenge_expires_in_ms = 60000;

// A granted bearer with the three things that can end it: its ttl counted from issued, its use
// limit (none when max_uses is empty), and the expired mark set through control. uses counts
// accepted requests; refused ones leave it alone.
struct IssuedBearer {
    std::string name;
    Clock::time_point issued;
    std::chrono::milliseconds ttl;
    std::optional<std::uint64_t> max_uses;
    std::uint64_t uses = 0;
    bool expired = false;
};

// server_id is the key under which the player's join is looked up. used turns true at the grant,
// so a failed attempt leaves the ticket open for another try.
struct IssuedTicket {
    std::string server_id;
    bool used = false;
};

// The state that the handlers, the control routes and the reset hook share through one shared_ptr.
// The server may run handlers at the same time, so the fields are read and written with mutex
// held.
struct BetaService {
    std::mutex mutex;
    // Behaviour, kept across resets.
    std::set<std::string> admitted;
    // Checked when a bearer is granted and again on each request that carries one, so revoking a
    // name also cuts off bearers it already has.
    std::set<std::string> revoked;
    // Announced to the client, and also the real lifetime unless bearer_ttl_ms is set. With
    // bearer_ttl_ms at 1000 the client is told 300000 but gets 401 after one second, which lets a
    // test try an early expiry.
    std::uint64_t grant_expires_in_ms = 300000;
    std::optional<std::uint64_t> bearer_ttl_ms;  // how long a bearer works here; the grant's lifetime when unset
    std::optional<std::uint64_t> bearer_max_uses;
    // Applies to the first grant after start or reset; later grants use bearer_max_uses.
    std::optional<std::uint64_t> first_bearer_max_uses;
    std::string uuid_form = "dashed";
    std::optional<std::string> launcher_manifest;
    std::string manifest_template;                             // "{{origin}}" where the serving origin goes
    std::map<std::string, std::filesystem::path> game_files;  // "<sha256>" and "<sha256>.zip"
    std::map<std::string, std::shared_ptr<const std::string>> launcher_files;  // by SHA-256
    // What happened; a reset forgets it.
    std::map<std::string, IssuedTicket> tickets;
    std::map<std::string, IssuedBearer> bearers;
    // The map sorts by the random bearer text, so the order of issue is kept separately.
    std::vector<std::string> bearer_order;
    std::uint64_t challenges = 0;
    std::uint64_t grants = 0;
    // A reset does not reseed this, so bearers issued afterwards do not repeat the earlier
    // sequence.
    std::mt19937_64 random{std::random_device{}()};

    // Advances the shared generator, so the caller must hold mutex.
    std::string random_text(std::string_view alphabet, std::size_t length) {
        std::string out(length, '\0');
        for (auto& c : out) c = alphabet[random() % alphabet.size()];
        return out;
    }
};

// An unknown form gives the dashed one. 0123456789abcdef0123456789abcdef becomes
// 01234567-89ab-cdef-0123-456789abcdef; text that does not compact to 32 characters is not
// regrouped.
std::string uuid_in_form(std::string_view uuid, const std::string& form) {
    const std::string compact = compact_uuid_text(uuid);
    if (form == "compact") return compact;
    std::string dashed(uuid);
    if (compact.size() == 32)
        dashed = compact.substr(0, 8) + "-" + compact.substr(8, 4) + "-" + compact.substr(12, 4) + "-" +
                 compact.substr(16, 4) + "-" + compact.substr(20);
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    if (form == "upper")
        for (auto& c : dashed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return dashed;
}

// 0 when the request carries a usable bearer this service issued; the refusal's status otherwise.
int check_bearer(BetaService& service, const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    if (!header.starts_with("Bearer ")) return 401;
    // Held from the lookup to the count, so two requests at once cannot both take a bearer's last
    // use.
    std::lock_guard lock(service.mutex);
    // Seven is the length of "Bearer " with its space.
    const auto found = service.bearers.find(header.substr(7));
    if (found == service.bearers.end()) return 401;
    IssuedBearer& bearer = found->second;
    // Comes before the expiry checks, so a revoked account gets 403 even when its bearer has also
    // run out.
    if (service.revoked.contains(bearer.name)) return 403;
    // The end of the lifetime is exclusive: a bearer with a ttl of 0 never works.
    if (bearer.expired || Clock::now() - bearer.issued >= bearer.ttl) return 401;
    // With max_uses 2, requests arriving at uses 0 and 1 pass, and the third is refused.
    if (bearer.max_uses && bearer.uses >= *bearer.max_uses) return 401;
    // Counted before the wrapped handler runs, so a request that then ends in 404 has still spent
    // a use.
    ++bearer.uses;
    return 0;
}

// The generated release with every address on the beta service's file paths.
std::expected<void, std::string> load_game_release(BetaService& service, const std::filesystem::path& folder) {
    // ordered_json keeps the keys in the order of the file. With exceptions off, broken JSON comes
    // back as a discarded value, which the next check turns into an error.
    ordered_json manifest = ordered_json::parse(read_whole_file(folder / "manifest.json"), nullptr, false);
    if (manifest.is_discarded() || !manifest.contains("files") || !manifest["files"].is_array())
        return std::unexpected("no generated release in " + folder.string());
    std::map<std::string, std::filesystem::path> files;
    for (auto& file : manifest["files"]) {
        const std::string sha = file.value("sha256", "");
        // An entry without a 64-character hash keeps its own address and gets no file here.
        if (sha.size() != 64) continue;
        // The origin stays a placeholder because the same manifest is served under http and https;
        // it is filled in per request. The two leading digits form a folder level, which the
        // object route checks against the hash.
        file["url"] = "{{origin}}/v1/beta/files/game/objects/sha256/" + sha.substr(0, 2) + "/" + sha;
        files[sha] = folder / "objects" / sha.substr(0, 2) / sha;
    }
    if (manifest.contains("bootstrap") && manifest["bootstrap"].is_object()) {
        const std::string sha = manifest["bootstrap"].value("sha256", "");
        manifest["bootstrap"]["url"] = "{{origin}}/v1/beta/files/game/bootstrap/sha256/" + sha + ".zip";
        // The suffix is part of the key, so packages and objects can share one map. The bootstrap
        // route builds the same key.
        files[sha + ".zip"] = folder / "bootstrap" / (sha + ".zip");
    }
    // Locked only once everything has been read and built. Manifest and files change together, so
    // a request sees the old release or the new one, and a failed load leaves the old one in
    // place.
    std::lock_guard lock(service.mutex);
    service.manifest_template = manifest.dump(1, '\t');
    service.game_files = std::move(files);
    return {};
}

// Tells three cases apart: a missing key keeps the old value, an unsigned number replaces it, and
// anything else clears it. After {"bearerMaxUses":3}, an empty object keeps 3 and a null removes
// the limit.
std::optional<std::uint64_t> optional_count(const json& body, const char* key, std::optional<std::uint64_t> kept) {
    if (!body.contains(key)) return kept;
    if (body[key].is_number_unsigned()) return body[key].get<std::uint64_t>();
    return std::nullopt;  // null (or anything else) clears it
}

// Applies the given keys under one lock, so no request sees half of a change. sessions is called
// with this mutex held, here and in two of the routes; the mutex is not recursive, so code in
// sessions must never come back for it.
void configure(BetaService& service, MinecraftSessions& sessions, const json& body) {
    std::lock_guard lock(service.mutex);
    if (body.contains("accounts")) {
        sessions.set_accounts(minecraft_accounts_from_json(body["accounts"]));
        // The new account list replaces the old admissions. An entry counts as admitted unless it
        // says "admitted": false.
        service.admitted.clear();
        for (const auto& item : body["accounts"])
            if (item.is_object() && item.value("admitted", true)) service.admitted.insert(item.value("name", ""));
    }
    if (body.contains("grantExpiresInMs") && body["grantExpiresInMs"].is_number_unsigned())
        service.grant_expires_in_ms = body["grantExpiresInMs"].get<std::uint64_t>();
    // These three are read when a bearer is granted, so a change leaves bearers already issued as
    // they were.
    service.bearer_ttl_ms = optional_count(body, "bearerTtlMs", service.bearer_ttl_ms);
    service.bearer_max_uses = optional_count(body, "bearerMaxUses", service.bearer_max_uses);
    service.first_bearer_max_uses = optional_count(body, "firstBearerMaxUses", service.first_bearer_max_uses);
    if (body.contains("uuidForm") && body["uuidForm"].is_string()) service.uuid_form = body["uuidForm"].get<std::string>();
    if (body.contains("revoke") && body["revoke"].is_array()) {
        // The list is replaced, not extended: an empty array lifts all revocations.
        service.revoked.clear();
        for (const auto& name : body["revoke"])
            if (name.is_string()) service.revoked.insert(name.get<std::string>());
    }
    // Kept as text and served as it is, with no origin filled in. A null removes it, and the route
    // then answers 404.
    if (body.contains("launcherManifest")) {
        if (body["launcherManifest"].is_null())
            service.launcher_manifest.reset();
        else
            service.launcher_manifest = body["launcherManifest"].dump();
    }
}

}  // namespace

// Builds the module; its routes appear when install runs. A client asks for a challenge, joins on
// the session service under the server id it got, trades ticket and username for a bearer, and
// sends that bearer with each manifest or file request. The control routes change behaviour or
// report what happened.
ServiceModule beta_module() {
    ServiceModule module;
    module.name = "beta";
    module.routes_help =
        "  GET  /v1/beta/challenge          {\"ticket\",\"serverId\",\"expiresInMs\"}; 400 with an Authorization header\n"
        "  POST /v1/beta/session {\"ticket\",\"username\"}\n"
        "       {\"bearer\",\"uuid\",\"expiresInMs\"} once the session service saw that user join under the\n"
        "       ticket's server id; 401 for an unknown, used or unjoined ticket; 403 for a user not admitted\n"
        "  With \"Authorization: Bearer <bearer>\" (401 unknown, expired or used up; 403 revoked account):\n"
        "  GET  /v1/beta/linux-x64/manifest                             the beta game release's manifest\n"
        "  GET  /v1/beta/launcher/linux-x64/manifest                    the launcher manifest set by control\n"
        "  GET  /v1/beta/files/game/objects/sha256/{aa}/{sha256}        a game file (Range: 200, 206, 416)\n"
        "  GET  /v1/beta/files/game/bootstrap/sha256/{sha256}.zip       the full package\n"
        "  GET  /v1/beta/launcher/files/sha256/{sha256}.zip             a stored blob\n"
        "  GET  /v1/beta/launcher/installers/sha256/{sha256}.AppImage   a stored blob\n"
        "  POST /_control/beta {\"accounts\":[{\"name\",\"uuid\",\"accessToken\",\"admitted\"}],\"grantExpiresInMs\",\n"
        "       \"bearerTtlMs\",\"bearerMaxUses\",\"firstBearerMaxUses\",\"uuidForm\":\"dashed|compact|upper\",\n"
        "       \"revoke\":[name],\"launcherManifest\":{…}}   behaviour; only the keys given change\n"
        "  POST /_control/beta/release {\"dir\"}   serve a release made by `gen --out DIR` as the beta one\n"
        "  POST /_control/beta/blob (any body)   store it for the launcher file routes; {\"sha256\"}\n"
        "  POST /_control/beta/expire            every bearer issued so far answers 401 from now on\n"
        "  GET  /_control/beta                   {\"challengesIssued\",\"grantsIssued\",\"joins\",\n"
        "       \"tickets\":[{\"ticket\",\"serverId\",\"used\"}],\"bearers\":[…],\"manifestSha256\":{\"http\",\"https\"}}\n";

    module.install = [](Router& router) {
        auto service = std::make_shared<BetaService>();
        // Joins are not recorded here but read from the object the router shares under this name,
        // so the name has to match the one used where joins are stored.
        auto sessions = router.shared<MinecraftSessions>("minecraft-sessions");
        // Forgets events but keeps settings, the loaded release and stored blobs. With grants back
        // at 0, the next grant counts as the first again.
        router.on_reset([service] {
            std::lock_guard lock(service->mutex);
            service->tickets.clear();
            service->bearers.clear();
            service->bearer_order.clear();
            service->challenges = 0;
            service->grants = 0;
        });

        router.get("/v1/beta/challenge", [service](const httplib::Request& request, httplib::Response& response) {
            if (request.has_header("Authorization"))
                return reply_json(response, 400, {{"error", "a challenge is asked without Authorization"}});
            // Taken before random_text, which needs it, and kept until the ticket is stored.
            std::lock_guard lock(service->mutex);
            ++service->challenges;
            // The running number keeps tickets distinct between resets whatever the random part
            // is: the first starts with "t-1-".
            const std::string ticket =
                "t-" + std::to_string(service->challenges) + "-" +
                service->random_text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 24);
            const std::string server_id = service->random_text("0123456789abcdef", 40);
            service->tickets[ticket] = IssuedTicket{server_id, false};
            response.set_content(
                ordered_json{{"ticket", ticket}, {"serverId", server_id}, {"expiresInMs", challenge_expires_in_ms}}.dump(),
                "application/json");
        });

        router.post("/v1/beta/session", [service, sessions](const httplib::Request& request, httplib::Response& response) {
            // Broken JSON gives a discarded value, which is not an object, so the check below
            // answers it with 400 too.
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("ticket") || !body["ticket"].is_string() ||
                !body.contains("username") || !body["username"].is_string())
                return reply_json(response, 400, {{"error", "needs {\"ticket\",\"username\"}"}});
            const std::string username = body["username"].get<std::string>();
            // Held to the end of the handler, so two requests with the same ticket cannot both be
            // granted a bearer.
            std::lock_guard lock(service->mutex);
            const auto ticket = service->tickets.find(body["ticket"].get<std::string>());
            if (ticket == service->tickets.end() || ticket->second.used)
                return reply_json(response, 401, {{"error", "unknown or used ticket"}});
            const auto joined = sessions->joined(ticket->second.server_id);
            // The name is compared exactly, letter case included: a join as Alex does not serve a
            // request for alex.
            if (!joined || joined->name != username)
                return reply_json(response, 401, {{"error", "no session join for this ticket"}});
            // Asked only after the join is proven, so a stranger gets 401 and not a word about
            // admission. The ticket is still unused here and works once the player is admitted.
            if (!service->admitted.contains(username) || service->revoked.contains(username))
                return reply_json(response, 403, {{"error", "not admitted"}});
            ticket->second.used = true;
            ++service->grants;
            const std::string bearer = service->random_text("0123456789abcdef", 64);
            // grants was raised just above, so 1 means this grant is the first. With
            // firstBearerMaxUses 1 and no bearerMaxUses, the first bearer works once and later
            // ones without limit.
            const auto max_uses = service->grants == 1 && service->first_bearer_max_uses ? service->first_bearer_max_uses
                                                                                         : service->bearer_max_uses;
            // Lifetime and limit are fixed now; uses and expired start from their defaults.
            service->bearers[bearer] = IssuedBearer{
                username, Clock::now(),
                std::chrono::milliseconds(service->bearer_ttl_ms.value_or(service->grant_expires_in_ms)), max_uses};
            service->bearer_order.push_back(bearer);
            response.set_content(ordered_json{{"bearer", bearer},
                                              {"uuid", uuid_in_form(joined->uuid, service->uuid_form)},
                                              {"expiresInMs", service->grant_expires_in_ms}}
                                     .dump(),
                                 "application/json");
        });

        // Wraps a handler so that it runs only after check_bearer has accepted the request.
        // check_bearer releases the mutex before it returns, which the wrapped handlers rely on,
        // since they lock it themselves.
        const auto authorised = [service](Router::Handler handler) {
            return [service, handler](const httplib::Request& request, httplib::Response& response) {
                // Any status other than 0 is a refusal and doubles as the answer's status.
                if (const int refusal = check_bearer(*service, request)) {
                    response.status = refusal;
                    response.set_content(refusal == 401 ? "unknown, expired or used-up bearer\n" : "access revoked\n",
                                         "text/plain");
                    return;
                }
                handler(request, response);
            };
        };
        const auto not_found = [](httplib::Response& response) {
            response.status = 404;
            response.set_content("no such object\n", "text/plain");
        };

        router.get("/v1/beta/linux-x64/manifest",
                   authorised([service, router](const httplib::Request& request, httplib::Response& response) {
                       std::lock_guard lock(service->mutex);
                       if (service->manifest_template.empty()) {
                           response.status = 404;
                           response.set_content("no beta release loaded\n", "text/plain");
                           return;
                       }
                       // Filled in per request, so the file addresses point to the origin the
                       // client came through. The text, and so its hash, differs between http and
                       // https.
                       response.set_content(fill_origin(service->manifest_template, router.origin_of(request)),
                                            "application/json");
                   }));
        router.get("/v1/beta/launcher/linux-x64/manifest",
                   authorised([service](const httplib::Request&, httplib::Response& response) {
                       std::lock_guard lock(service->mutex);
                       if (!service->launcher_manifest) {
                           response.status = 404;
                           response.set_content("no launcher manifest set\n", "text/plain");
                           return;
                       }
                       response.set_content(*service->launcher_manifest, "application/json");
                   }));

        // Shared by the object and bootstrap routes, which differ only in how they form the key.
        const auto game_file = [service, not_found](const std::string& key, const httplib::Request& request,
                                                    httplib::Response& response) {
            std::filesystem::path path;
            {
                // Covers just the lookup. The path is copied out and the file served without the
                // lock, so a long download does not hold up other requests.
                std::lock_guard lock(service->mutex);
                const auto found = service->game_files.find(key);
                if (found != service->game_files.end()) path = found->second;
            }
            if (path.empty()) return not_found(response);
            serve_file(path, request, response);
        };
        // The pattern admits only lower-case hex, and the hash serves as a map key, so no part of
        // the request ends up in a file path.
        router.get(R"(/v1/beta/files/game/objects/sha256/([0-9a-f]{2})/([0-9a-f]{64}))",
                   authorised([game_file, not_found](const httplib::Request& request, httplib::Response& response) {
                       const std::string sha = request.matches[2].str();
                       // The folder in the address must be the start of the hash: ab with a hash
                       // beginning cd gives 404 even when the object exists.
                       if (!sha.starts_with(request.matches[1].str())) return not_found(response);
                       game_file(sha, request, response);
                   }));
        router.get(R"(/v1/beta/files/game/bootstrap/sha256/([0-9a-f]{64})\.zip)",
                   authorised([game_file](const httplib::Request& request, httplib::Response& response) {
                       game_file(request.matches[1].str() + ".zip", request, response);
                   }));
        const auto launcher_file = [service, not_found](const httplib::Request& request, httplib::Response& response) {
            // A second owner of the blob: it stays alive while being served, even if the same hash
            // is stored again meanwhile.
            std::shared_ptr<const std::string> bytes;
            {
                std::lock_guard lock(service->mutex);
                const auto found = service->launcher_files.find(request.matches[1].str());
                if (found != service->launcher_files.end()) bytes = found->second;
            }
            if (!bytes) return not_found(response);
            serve_bytes(std::move(bytes), request, response);
        };
        // Both routes read the same store, and the ending is not part of the key, so one blob can
        // be fetched under either address.
        router.get(R"(/v1/beta/launcher/files/sha256/([0-9a-f]{64})\.zip)", authorised(launcher_file));
        router.get(R"(/v1/beta/launcher/installers/sha256/([0-9a-f]{64})\.AppImage)", authorised(launcher_file));

        router.control("POST", "beta", [service, sessions](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object()) return reply_json(response, 400, {{"error", "the body is a JSON object"}});
            configure(*service, *sessions, body);
            reply_json(response, 200, {{"ok", true}});
        });
        router.control("POST", "beta/release", [service](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("dir") || !body["dir"].is_string())
                return reply_json(response, 400, {{"error", "needs {\"dir\"}"}});
            // On failure the error text goes back to the caller and the release loaded before is
            // still served.
            if (auto loaded = load_game_release(*service, body["dir"].get<std::string>()); !loaded)
                return reply_json(response, 400, {{"error", loaded.error()}});
            reply_json(response, 200, {{"ok", true}});
        });
        router.control("POST", "beta/blob", [service](const httplib::Request& request, httplib::Response& response) {
            // The hash is the key, so storing the same bytes twice leaves one entry. It is
            // computed before the lock is taken, to keep a large body from blocking other
            // requests.
            const std::string sha = text::sha256_hex(request.body);
            std::lock_guard lock(service->mutex);
            service->launcher_files[sha] = std::make_shared<const std::string>(request.body);
            reply_json(response, 200, {{"sha256", sha}});
        });
        router.control("POST", "beta/expire", [service](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            // Marked, not erased, so the bearers stay on record; ones granted later work as usual.
            // The count in the answer includes bearers that were already expired.
            for (auto& [bearer, issued] : service->bearers) issued.expired = true;
            reply_json(response, 200, {{"expired", service->bearers.size()}});
        });
        router.control("GET", "beta", [service, sessions, router](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            json tickets = json::array();
            for (const auto& [ticket, issued] : service->tickets)
                tickets.push_back({{"ticket", ticket}, {"serverId", issued.server_id}, {"used", issued.used}});
            // Stays null until a release is loaded, so a test can tell that from a real hash.
            json sha = nullptr;
            // Hashed after the origin is filled in, as the manifest route serves it. The two
            // origins give different texts, hence one hash for each.
            if (!service->manifest_template.empty())
                sha = {{"http", text::sha256_hex(fill_origin(service->manifest_template, router.http_origin()))},
                       {"https", text::sha256_hex(fill_origin(service->manifest_template, router.https_origin()))}};
            reply_json(response, 200,
                       {{"challengesIssued", service->challenges},
                        {"grantsIssued", service->grants},
                        {"joins", sessions->joins()},
                        {"tickets", tickets},
                        {"bearers", service->bearer_order},
                        {"manifestSha256", sha}});
        });
    };
    return module;
}

}  // namespace zorv::fakes
