// The fake cape service (the account's cape library over the online session's bearer), the
// official capes endpoints (the Minecraft access token) and the texture service they point to.
// Libraries are scripted per account through /_control/capes/account; refusals that need no
// state (429, 500, 413, a lost answer) come from the fake's fault rules.

#include <map>
#include <mutex>
#include <random>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"
#include "fakes/online_service.hpp"
#include "text/base64.hpp"
#include "text/hash.hpp"

namespace zorv::fakes {

namespace {

using nlohmann::json;

// The host official capes' addresses name; only the hash after it is fetched, from the fake.
constexpr std::string_view official_texture_prefix = "https://textures.minecraft.net/texture/";

// State of one scripted account, in two parts behind different credentials: the library, reached
// with the online session's bearer, and the official capes, reached with the access token. The
// defaults below are what an account gets when the control call sends only its uuid.
struct CapeAccount {
    // While this is empty the official endpoints refuse the account with 401; the library routes
    // don't read it.
    std::string access_token;
    // A change of selection must name this revision, and a successful one raises it by one.
    json selection = {{"kind", "official"}, {"revision", 1}};
    json permissions = {{"selectCustom", true}, {"upload", true}, {"manage", true}};
    // Compared with the number of items: at 9 of 10 a cape can be added, at 10 of 10 neither
    // canAdd nor overLimit is true, and at 11 of 10 overLimit is true.
    std::uint64_t limit = 10;
    // uploadsLimit applies per slot, against that slot's own uploadsUsed. The slots themselves are
    // kept in the next field and joined in by library().
    json animated = {{"enabled", true}, {"maxSlots", 2}, {"uploadsLimit", 3}};
    // Objects looked up by their "id". A slot keeps its picture's data under "item", while granted
    // capes and items carry the hash on the entry itself.
    json slots = json::array(), granted = json::array(), items = json::array();
    json library_official = nullptr;  // the library's own copy of the official capes
    json official_capes = json::array();  // [{id, alias, hash}]
    // Null stands for no active cape and is sent as JSON null.
    json active_cape_id = nullptr;
    // Read only when a new cape is uploaded; without it that upload ends in 403.
    bool supporter = true;
    std::string activation = "apply";
    bool wrong_picture_bytes = false;
    json patch = nullptr;  // merged into every library answer
};

// State shared by the handlers. Its methods take no lock themselves, so a caller must hold the
// mutex while using them or any of the maps.
struct CapeService {
    // Not recursive: code running inside with_account already holds it and must not lock it again.
    std::mutex mutex;
    std::map<std::string, CapeAccount> accounts;  // dashed lower-case UUID
    // Keyed by content, so equal pictures share one entry. Deleting a cape leaves its bytes here;
    // only a reset clears them.
    std::map<std::string, std::string> pictures;  // hash -> PNG bytes
    // Only successful uploads are recorded, so a refused upload can be sent again under the same
    // key.
    std::map<std::string, std::pair<std::string, std::string>> replies;  // idempotency key -> body, answer
    std::mt19937_64 random{std::random_device{}()};

    // Builds 32 random hex digits, fixes the two that mark a random UUID, then puts dashes after
    // digits 8, 12, 16 and 20, which gives 36 characters.
    std::string new_uuid() {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < 32; ++i) out += hex[random() % 16];
        out[12] = '4';
        // The variant digit must be 8, 9, a or b, so that its top two bits are 10.
        out[16] = "89ab"[random() % 4];
        return out.substr(0, 8) + "-" + out.substr(8, 4) + "-" + out.substr(12, 4) + "-" + out.substr(16, 4) + "-" +
               out.substr(20);
    }
    // Entries may carry "pngBase64": kept as a picture, replaced by its hash and size.
    void take_pictures(json& entry) {
        if (!entry.is_object() || !entry.contains("pngBase64")) return;
        const auto bytes = text::base64_decode_strict(entry["pngBase64"].get<std::string>());
        entry.erase("pngBase64");
        // The base64 text is already gone here, so an entry that fails to decode stays in its list
        // without a picture of its own.
        if (!bytes) return;
        const std::string hash = text::sha256_hex(*bytes);
        pictures[hash] = *bytes;
        // A hash or size given by the script wins over the computed one. The bytes are still
        // stored under their true hash, so an entry with another hash doesn't find them.
        if (!entry.contains("hash")) entry["hash"] = hash;
        if (!entry.contains("bytes")) entry["bytes"] = bytes->size();
    }
    // Builds the answer most library routes send. It reads the account as it is now, so a handler
    // must call it after its changes for the answer to show the new revisions and counts.
    json library(const std::string& uuid, const CapeAccount& account) const {
        json answer = {
            {"minecraftUuid", uuid},
            {"selection", account.selection},
            {"permissions", account.permissions},
            {"capeQuota", {{"canAdd", account.items.size() < account.limit}, {"overLimit", account.items.size() > account.limit},
                           {"used", account.items.size()}, {"limit", account.limit}}},
            {"animated", account.animated},
            {"granted", {{"items", account.granted}}},
            {"items", account.items},
        };
        // Set after the copy of animated, so a "slots" member scripted inside "animated" is
        // replaced by the account's own list.
        answer["animated"]["slots"] = account.slots;
        if (!account.library_official.is_null()) answer["official"] = account.library_official;
        // Applied last, so it overrides any field built above. By the merge patch rules a null
        // member removes its key: {"items": null} gives an answer without "items".
        if (account.patch.is_object()) answer.merge_patch(account.patch);
        return answer;
    }
};

json error_body(std::string_view code) { return {{"code", code}}; }

// Reads the width or height from a PNG's first chunk: the type "IHDR" stands at byte 12, the width
// at 16 to 19 and the height at 20 to 23, hence the minimum of 24 bytes. Shorter data or another
// chunk type gives nullopt.
std::optional<std::uint32_t> png_size(const std::string& png, bool height) {
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return std::nullopt;
    const std::size_t at = height ? 20 : 16;
    std::uint32_t value = 0;
    // Big-endian: the bytes 00 00 01 00 give 256. Without the cast a byte from 0x80 up could be
    // sign-extended where char is signed, and spoil the higher bits.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
}

}  // namespace

// Only describes the module; the routes and their state come into being when install runs on a
// router.
ServiceModule cape_module() {
    ServiceModule module;
    module.name = "capes";
    module.routes_help =
        "  GET    /v1/community/capes                 Bearer (online session); the account's library\n"
        "  POST   /v1/community/capes                 Idempotency-Key; {name, pngBase64}: a new cape\n"
        "  PUT    /v1/community/capes/selection       {capeId|builtinId|slotId, expectedRevision, kind}: 204\n"
        "  PUT    /v1/community/capes/animated/<slot> Idempotency-Key; {delays, expectedRevision, frames, pngBase64}\n"
        "  PUT    /v1/community/capes/<id>            {expectedRevision, name}\n"
        "  DELETE /v1/community/capes/<id>?revision=R\n"
        "  GET    /v1/community/capes/[granted/|animated/]<id>/image, /v1/community/capes/<id>/download\n"
        "  GET    /v1/capes/official, PUT /v1/capes/official/active   Bearer <Minecraft token>, X-Minecraft-UUID\n"
        "  GET    /capes-textures/texture/<hash>      official cape textures\n"
        "  control: POST capes/account {uuid, accessToken, selection, permissions, limit, animated, slots, granted,\n"
        "           items, libraryOfficial, official:{capes:[{id,alias,pngBase64}],activeCapeId}, supporter,\n"
        "           activation: apply|notOwned|mayHaveApplied|mayHaveAppliedNot|failApplied|fail, wrongPictureBytes,\n"
        "           patch}; GET capes/account?uuid= -> the library and the official state\n";
    // The handlers outlive this call, so they capture the service and the helper lambdas by value;
    // a reference to a local here would dangle.
    module.install = [](Router& router) {
        auto service = router.shared<CapeService>("capes");
        const auto bearers = online_bearers(router);
        // Clearing the replies along with the accounts lets an idempotency key be used afresh
        // after a reset. The random generator keeps its state.
        router.on_reset([service] {
            std::lock_guard lock(service->mutex);
            service->accounts.clear();
            service->pictures.clear();
            service->replies.clear();
        });

        router.control("POST", "capes/account", [service](const httplib::Request& request, httplib::Response& response) {
            // With exceptions turned off, bad JSON gives a discarded value that is not an object,
            // so it ends in the same 400 as a missing uuid.
            json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.value("uuid", json()).is_string()) return reply_json(response, 400, {{"error", "uuid"}});
            std::lock_guard lock(service->mutex);
            // Starts from the defaults and replaces the stored account at the end, so fields left
            // out of a second call go back to their defaults instead of keeping earlier values.
            CapeAccount account;
            account.access_token = body.value("accessToken", "");
            // Each of these is replaced whole, not merged. For example, "animated" sent without
            // uploadsLimit counts as a limit of 0, and a slot with no uploads yet then answers
            // 423, since 0 >= 0.
            for (const char* key : {"selection", "permissions", "animated"})
                if (body.contains(key)) (key == std::string("selection") ? account.selection : key == std::string("permissions") ? account.permissions : account.animated) = body[key];
            account.limit = body.value("limit", account.limit);
            for (auto [key, list] : {std::pair{"slots", &account.slots}, {"granted", &account.granted}, {"items", &account.items}}) {
                if (!body.contains(key)) continue;
                *list = body[key];
                // The picture may sit on the entry or, for a slot, under "item"; both places are
                // tried, and take_pictures leaves an entry without one as it is.
                for (json& entry : *list) {
                    service->take_pictures(entry);
                    if (entry.contains("item")) service->take_pictures(entry["item"]);
                }
            }
            if (body.contains("libraryOfficial")) account.library_official = body["libraryOfficial"];
            if (body.contains("official")) {
                // Works on a copy, because take_pictures rewrites the entry; the hash it leaves
                // there is what official_list builds the texture address from.
                for (json cape : body["official"].value("capes", json::array())) {
                    service->take_pictures(cape);
                    account.official_capes.push_back(cape);
                }
                account.active_cape_id = body["official"].value("activeCapeId", json());
            }
            account.supporter = body.value("supporter", true);
            account.activation = body.value("activation", "apply");
            account.wrong_picture_bytes = body.value("wrongPictureBytes", false);
            account.patch = body.value("patch", json());
            // The uuid is stored as sent and later looked up by exact match, so it must have the
            // same form as the one the bearer or the X-Minecraft-UUID header gives.
            service->accounts[body["uuid"].get<std::string>()] = std::move(account);
            reply_json(response, 200, json::object());
        });
        router.control("GET", "capes/account", [service](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            const auto found = service->accounts.find(request.get_param_value("uuid"));
            if (found == service->accounts.end()) return reply_json(response, 404, json::object());
            // The scripted patch applies here too. officialActive is added after it, so the patch
            // can't hide or change the real active cape.
            json state = service->library(found->first, found->second);
            state["officialActive"] = found->second.active_cape_id;
            reply_json(response, 200, state);
        });

        // The library of the bearer's account, or the refusal already answered.
        const auto with_account = [service, bearers](const httplib::Request& request, httplib::Response& response,
                                                     const std::function<void(const std::string&, CapeAccount&)>& body) {
            // Runs the body for the account behind the bearer. A missing or unknown bearer gives
            // 401, and a known one whose account was not scripted gives 404; in both cases the
            // body doesn't run. 7 is the length of "Bearer ".
            const std::string header = request.get_header_value("Authorization");
            const auto uuid = header.starts_with("Bearer ") ? bearers->account_of(header.substr(7)) : std::nullopt;
            if (!uuid) return reply_json(response, 401, error_body("UNAUTHORIZED"));
            // Held until the body returns, which makes its checks and changes one step: two
            // requests with the same expected revision can't both pass.
            std::lock_guard lock(service->mutex);
            auto found = service->accounts.find(*uuid);
            if (found == service->accounts.end()) return reply_json(response, 404, error_body("NO_LIBRARY"));
            body(*uuid, found->second);
        };
        // Returns a pointer into the list, for editing in place, or null when no entry has the id.
        // Adding to or erasing from the list may invalidate it.
        const auto find_in = [](json& list, const std::string& id) -> json* {
            for (json& entry : list)
                if (entry.value("id", "") == id) return &entry;
            return nullptr;
        };

        router.get("/v1/community/capes", [service, with_account](const httplib::Request& request, httplib::Response& response) {
            with_account(request, response, [&](const std::string& uuid, CapeAccount& account) {
                reply_json(response, 200, service->library(uuid, account));
            });
        });

        router.post("/v1/community/capes", [service, with_account](const httplib::Request& request, httplib::Response& response) {
            with_account(request, response, [&](const std::string& uuid, CapeAccount& account) {
                const std::string key = request.get_header_value("Idempotency-Key");
                // 36 is the length of a dashed UUID; only the length is checked. The content type
                // must match to the letter, charset included.
                if (key.size() != 36 || request.get_header_value("Content-Type") != "application/json; charset=utf-8")
                    return reply_json(response, 400, error_body("BAD_REQUEST"));
                const json body = json::parse(request.body, nullptr, false);
                // The type checks come first because the rebuild reads both fields. The rebuilt
                // object must match the request byte for byte, so the body may hold only these two
                // fields, in alphabetical order and without spaces:
                // {"name":"A","pngBase64":"..."}.
                if (!body.is_object() || !body.value("name", json()).is_string() || !body.value("pngBase64", json()).is_string() ||
                    json{{"name", body["name"]}, {"pngBase64", body["pngBase64"]}}.dump() != request.body)
                    return reply_json(response, 400, error_body("BAD_REQUEST"));
                // A repeated key with the same body gets the stored answer word for word, even if
                // the library has changed since. This comes before the image, supporter and limit
                // checks, so a repeat isn't refused because the first upload filled the library.
                if (const auto seen = service->replies.find(key); seen != service->replies.end()) {
                    if (seen->second.first != request.body) return reply_json(response, 409, error_body("IDEMPOTENCY_CONFLICT"));
                    return response.set_content(seen->second.second, "application/json");
                }
                const auto png = text::base64_decode_strict(body["pngBase64"].get<std::string>());
                // Only the eight signature bytes are checked here, not the size or the chunks.
                if (!png || !png->starts_with("\x89PNG\r\n\x1a\n")) return reply_json(response, 400, error_body("INVALID_IMAGE"));
                if (!account.supporter) return reply_json(response, 403, error_body("SUPPORTER_REQUIRED"));
                const std::string hash = text::sha256_hex(*png);
                json answer;
                // Equal bytes count as the same cape: the answer names the existing id and nothing
                // is added. As the limit is checked only afterwards, a full library still accepts
                // a picture it already has.
                for (const json& item : account.items)
                    if (item.value("hash", "") == hash) {
                        answer = service->library(uuid, account);
                        answer["uploadedId"] = item["id"];
                        answer["deduplicated"] = true;
                    }
                // Still null means that no item had this hash.
                if (answer.is_null()) {
                    if (account.items.size() >= account.limit) return reply_json(response, 409, error_body("CAPES_LIMIT"));
                    service->pictures[hash] = *png;
                    const std::string id = service->new_uuid();
                    // Revision 1 is what the first rename or delete of this cape must name.
                    account.items.push_back({{"id", id}, {"hash", hash}, {"name", body["name"]}, {"status", "AVAILABLE"},
                                             {"revision", 1}, {"bytes", png->size()}, {"createdAt", "2026-12-15T00:00:00Z"}});
                    answer = service->library(uuid, account);
                    answer["uploadedId"] = id;
                    answer["deduplicated"] = false;
                }
                // The refusals above return before this line, so they are not stored.
                service->replies[key] = {request.body, answer.dump()};
                response.set_content(answer.dump(), "application/json");
            });
        });

        router.put("/v1/community/capes/selection", [service, with_account](const httplib::Request& request, httplib::Response& response) {
            with_account(request, response, [&](const std::string&, CapeAccount& account) {
                const json body = json::parse(request.body, nullptr, false);
                // The body must equal its own compact dump, whose keys are sorted; other spacing
                // or key order gives 400.
                if (!body.is_object() || body.dump() != request.body || !body.value("kind", json()).is_string() ||
                    !body.contains("expectedRevision"))
                    return reply_json(response, 400, error_body("BAD_REQUEST"));
                // A client that last saw an older revision gets 409 and the selection stays as it
                // was.
                if (body["expectedRevision"] != account.selection.value("revision", json()))
                    return reply_json(response, 409, error_body("CAPE_CONFLICT"));
                // The body is kept as sent, apart from the revision. At revision 1,
                // {"capeId":"x","expectedRevision":1,"kind":"k"} is stored as
                // {"capeId":"x","kind":"k","revision":2}.
                json selection = body;
                selection.erase("expectedRevision");
                selection["revision"] = account.selection.value("revision", 0) + 1;
                account.selection = selection;
                response.status = 204;
            });
        });

        router.put("/v1/community/capes/animated/([^/]+)", [service, with_account, find_in](const httplib::Request& request, httplib::Response& response) {
            with_account(request, response, [&](const std::string& uuid, CapeAccount& account) {
                if (request.get_header_value("Idempotency-Key").size() != 36) return reply_json(response, 400, error_body("BAD_REQUEST"));
                const json body = json::parse(request.body, nullptr, false);
                if (!body.is_object() || body.dump() != request.body) return reply_json(response, 400, error_body("BAD_REQUEST"));
                // The slot's state is checked before the picture, so a bad image sent to an
                // inactive, changed or used-up slot gets the slot's error, not INVALID_IMAGE.
                json* slot = find_in(account.slots, request.matches[1].str());
                if (!slot) return reply_json(response, 404, error_body("CAPE_NOT_FOUND"));
                // A slot scripted without "active" counts as inactive.
                if (!slot->value("active", false)) return reply_json(response, 409, error_body("ANIMATED_SLOT_INACTIVE"));
                if (body.value("expectedRevision", json()) != slot->value("revision", json()))
                    return reply_json(response, 409, error_body("ANIMATED_SLOT_CONFLICT"));
                // With a limit of 3, uploads pass while uploadsUsed is 0, 1 or 2, and the fourth
                // gets 423.
                if (slot->value("uploadsUsed", 0) >= account.animated.value("uploadsLimit", 0))
                    return reply_json(response, 423, error_body("ANIMATED_SLOT_LOCKED"));
                const auto png = text::base64_decode_strict(body.value("pngBase64", ""));
                const std::uint32_t frames = body.value("frames", 0u);
                const auto width = png ? png_size(*png, false) : std::nullopt;
                const auto height = png ? png_size(*png, true) : std::nullopt;
                // The frames are stacked in one column and each must be twice as wide as it is
                // high. A 64 by 96 picture with 3 frames passes: 96 / 3 = 32 and 64 = 2 * 32. The
                // test for zero frames must stay ahead of the remainder and the division.
                if (!width || !height || frames == 0 || *height % frames != 0 || *width != 2 * (*height / frames))
                    return reply_json(response, 400, error_body("INVALID_IMAGE"));
                const std::string hash = text::sha256_hex(*png);
                service->pictures[hash] = *png;
                (*slot)["item"] = {{"hash", hash}, {"status", "AVAILABLE"}, {"bytes", png->size()}, {"frames", frames},
                                   {"frameWidth", *width}, {"frameHeight", *height / frames}, {"delays", body["delays"]}};
                (*slot)["uploadsUsed"] = slot->value("uploadsUsed", 0) + 1;
                (*slot)["revision"] = slot->value("revision", 0) + 1;
                // Built after the slot is updated, so it carries the new item, count and revision.
                json answer = service->library(uuid, account);
                answer["animatedSlotId"] = (*slot)["id"];
                response.set_content(answer.dump(), "application/json");
            });
        });

        // This pattern also fits the selection path, whose route is registered above. Keep the
        // narrower route first wherever routes are tried in order.
        router.put("/v1/community/capes/([^/]+)", [service, with_account, find_in](const httplib::Request& request, httplib::Response& response) {
            with_account(request, response, [&](const std::string& uuid, CapeAccount& account) {
                const json body = json::parse(request.body, nullptr, false);
                if (!body.is_object() || body.dump() != request.body || !body.value("name", json()).is_string())
                    return reply_json(response, 400, error_body("BAD_REQUEST"));
                json* cape = find_in(account.items, request.matches[1].str());
                if (!cape) return reply_json(response, 404, error_body("CAPE_NOT_FOUND"));
                // Guards the rename with the cape's own revision, which is separate from the
                // selection's.
                if (body.value("expectedRevision", json()) != cape->value("revision", json()))
                    return reply_json(response, 409, error_body("CAPE_CONFLICT"));
                (*cape)["name"] = body["name"];
                (*cape)["revision"] = cape->value("revision", 0) + 1;
                reply_json(response, 200, service->library(uuid, account));
            });
        });

        router.del("/v1/community/capes/([^/]+)", [service, with_account](const httplib::Request& request, httplib::Response& response) {
            with_account(request, response, [&](const std::string& uuid, CapeAccount& account) {
                const std::string id = request.matches[1].str();
                // Walks with an iterator because erase needs one; the handler returns right after
                // erasing, as the iterator is no longer valid then.
                for (auto at = account.items.begin(); at != account.items.end(); ++at) {
                    if (at->value("id", "") != id) continue;
                    // The query value is compared as text: revision 2 matches only "2", while "02"
                    // or a missing parameter gives 409.
                    if (request.get_param_value("revision") != std::to_string(at->value("revision", 0)))
                        return reply_json(response, 409, error_body("CAPE_CONFLICT"));
                    account.items.erase(at);
                    return reply_json(response, 200, service->library(uuid, account));
                }
                reply_json(response, 404, error_body("CAPE_NOT_FOUND"));
            });
        });

        // Makes the image handler for one of the three lists. The handler outlives this call, so
        // it must copy list_name rather than refer to it.
        const auto picture = [service, with_account, find_in](const std::string& list_name, const std::string& suffix) {
            return [=](const httplib::Request& request, httplib::Response& response) {
                with_account(request, response, [&](const std::string&, CapeAccount& account) {
                    json& list = list_name == "slots" ? account.slots : list_name == "granted" ? account.granted : account.items;
                    (void)suffix;
                    json* entry = find_in(list, request.matches[1].str());
                    // A slot's hash is under its "item". An unknown id or a slot without a picture
                    // ends in the 404 below.
                    const json* holder = entry && list_name == "slots" ? &(*entry)["item"] : entry;
                    if (!holder || !holder->is_object()) return reply_json(response, 404, error_body("CAPE_NOT_FOUND"));
                    const auto found = service->pictures.find(holder->value("hash", ""));
                    if (found == service->pictures.end()) return reply_json(response, 404, error_body("CAPE_NOT_FOUND"));
                    std::string bytes = found->second;
                    // Flips the lowest bit of the last byte in a copy: the length stays the same,
                    // but the content no longer matches the hash in the library. The stored
                    // picture is untouched.
                    if (account.wrong_picture_bytes && !bytes.empty()) bytes.back() ^= 1;
                    response.set_content(bytes, "image/png");
                });
            };
        };
        router.get("/v1/community/capes/granted/([^/]+)/image", picture("granted", "image"));
        router.get("/v1/community/capes/animated/([^/]+)/image", picture("slots", "image"));
        // An id can't contain a slash, so this pattern doesn't fit the longer granted and animated
        // paths above.
        router.get("/v1/community/capes/([^/]+)/image", picture("items", "image"));
        router.get("/v1/community/capes/([^/]+)/download", picture("items", "download"));

        // The account's own capes, by its Minecraft access token.
        const auto official_account = [service](const httplib::Request& request, httplib::Response& response) -> CapeAccount* {
            const auto found = service->accounts.find(request.get_header_value("X-Minecraft-UUID"));
            // The test for an empty token keeps an account without one from matching a bare
            // "Bearer " header. An unknown uuid, a wrong token and another Accept value all get
            // the same 401.
            if (found == service->accounts.end() || found->second.access_token.empty() ||
                request.get_header_value("Authorization") != "Bearer " + found->second.access_token ||
                request.get_header_value("Accept") != "application/json") {
                reply_json(response, 401, error_body("UNAUTHORIZED"));
                return nullptr;
            }
            return &found->second;
        };
        // Turns the stored hash into a texture address and leaves out the entry's other fields; a
        // cape without an alias gets an empty one.
        const auto official_list = [](const CapeAccount& account) {
            json capes = json::array();
            for (const json& cape : account.official_capes)
                capes.push_back({{"id", cape["id"]}, {"alias", cape.value("alias", "")},
                                 {"url", std::string(official_texture_prefix) + cape.value("hash", "")}});
            return json{{"capes", capes}, {"activeCapeId", account.active_cape_id}};
        };
        router.get("/v1/capes/official", [service, official_account, official_list](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            if (CapeAccount* account = official_account(request, response)) reply_json(response, 200, official_list(*account));
        });
        router.put("/v1/capes/official/active", [service, official_account](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            CapeAccount* account = official_account(request, response);
            if (!account) return;
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || body.dump() != request.body || !body.value("capeId", json()).is_string())
                return reply_json(response, 400, error_body("BAD_REQUEST"));
            bool owned = false;
            // Only a cape in the account's official list can be made active.
            for (const json& cape : account->official_capes) owned = owned || cape["id"] == body["capeId"];
            const std::string& mode = account->activation;
            if (!owned || mode == "notOwned") return reply_json(response, 403, error_body("OFFICIAL_CAPE_NOT_OWNED"));
            // The mode sets the change and the answer separately. apply changes the cape and
            // answers 200; mayHaveApplied changes it and mayHaveAppliedNot doesn't, both with 409;
            // failApplied changes it and fail doesn't, both with 503. Any other mode, notOwned
            // aside, answers 200 without a change.
            if (mode == "apply" || mode == "mayHaveApplied" || mode == "failApplied") account->active_cape_id = body["capeId"];
            // Both modes send the same answer, so a client can learn the outcome only by reading
            // the official capes again.
            if (mode == "mayHaveApplied" || mode == "mayHaveAppliedNot")
                return reply_json(response, 409, {{"code", "CONFLICT"}, {"mayHaveApplied", true}});
            if (mode == "failApplied" || mode == "fail") return reply_json(response, 503, error_body("UNAVAILABLE"));
            reply_json(response, 200, json::object());
        });
        // Needs no token and accepts lower-case hex only. It serves from the same map as the
        // library images, but wrongPictureBytes has no effect here.
        router.get("/capes-textures/texture/([0-9a-f]+)", [service](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(service->mutex);
            const auto found = service->pictures.find(request.matches[1].str());
            if (found == service->pictures.end()) return reply_json(response, 404, error_body("NOT_FOUND"));
            response.set_content(found->second, "image/png");
        });
    };
    return module;
}

}  // namespace zorv::fakes
