// The fake Microsoft sign-in services: the account service's authorize page and token endpoint,
// Xbox Live user authentication, XSTS, and the Minecraft services' sign-in with Xbox,
// entitlements, profile and textures. One player signs in; every token is minted here and checked
// on the next hop. Failure answers (XErr codes, invalid_grant, HTML, statuses, resets) come from
// the fault rules of the control API.

#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_services.hpp"

namespace zorv::fakes {

namespace {

using nlohmann::json;

// The state behind all sign-in routes. The token sets form a chain: a code or refresh token buys a
// Microsoft token, that a user token, that an XSTS token, and that a Minecraft token, which opens
// the entitlements, profile and skin routes. Each route looks its input up in one set and mints
// into the next. The methods do not lock, so the caller must already hold the mutex; it is not
// recursive, and locking it again inside them would deadlock.
struct SignInState {
    std::mutex mutex;
    // What the control API sets.
    std::string authorize = "redirect";  // redirect, deny, wait, wrongState, blankCode
    json profile = {{"id", "5a9c0e7b2f1d4c3e8b6a0d9f1e2c3b4a"}, {"name", "Steve"}};
    bool with_skin = true;
    json entitlements = json::array({{{"name", "product_minecraft"}, {"signature", "x"}},
                                     {{"name", "game_minecraft"}, {"signature", "x"}}});
    // Counted in seconds from the moment of minting. It plays no part while token_is_jwt is false.
    std::optional<std::int64_t> token_lifetime = 86400;  // none: a JWT without "exp"
    bool token_is_jwt = true;
    std::string texture;  // PNG bytes; 404 while empty
    // The skin upload: "accept", "notJson", a status to answer ("400", "429", "500" …), or
    // "401once" (one refusal, then accept).
    std::string skin_upload = "accept";
    // A minimum, not a limit: a longer answer is left whole, and 0 adds nothing.
    std::size_t skin_answer_bytes = 0;  // the upload's answers padded with spaces to this size
    json skin_uploads = json::array();  // what each upload carried, or why it was refused
    // Minted and accepted.
    int serial = 0;
    // Codes are removed when redeemed; tokens in the other sets can be used again and again until
    // a reset.
    std::set<std::string> codes, refresh_tokens, microsoft_tokens, user_tokens, xsts_tokens, minecraft_tokens;
    // Only minting sets these. Tokens added through the "accept…" settings do not show up here.
    std::string last_refresh_token, last_minecraft_token;

    // One counter serves all kinds, so a token is never repeated, not even after a reset, which
    // leaves serial alone. The first code of a run is "fake-code-1", and a refresh token minted
    // next is "fake-refresh-2".
    std::string mint(std::set<std::string>& into, const std::string& kind) {
        std::string token = "fake-" + kind + "-" + std::to_string(++serial);
        into.insert(token);
        return token;
    }
    // Makes either a plain text token or a JWT, as token_is_jwt says. Both kinds are accepted by
    // looking them up in minecraft_tokens; the routes here do not read "exp", so an expired token
    // still works until it is removed from the set.
    std::string mint_minecraft_token() {
        std::string token;
        if (!token_is_jwt) {
            token = "fake-minecraft-" + std::to_string(++serial);
        } else {
            // The serial keeps two tokens apart that are minted within the same second and would
            // otherwise have the same payload.
            json payload = {{"sub", "fake"}, {"n", ++serial}};
            if (token_lifetime) {
                const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch()).count();
                // An absolute time in seconds since the epoch: minted at 1000 with a lifetime of
                // 60, it is 1060. A negative lifetime gives a token that has already expired.
                payload["exp"] = now + *token_lifetime;
            }
            token = unsigned_jwt(payload.dump());
        }
        minecraft_tokens.insert(token);
        last_minecraft_token = token;
        return token;
    }
    // Makes every token issued or accepted so far invalid, while the settings, the texture and the
    // serial stay.
    void reset_tokens() {
        codes.clear(), refresh_tokens.clear(), microsoft_tokens.clear(), user_tokens.clear();
        xsts_tokens.clear(), minecraft_tokens.clear();
        last_refresh_token.clear(), last_minecraft_token.clear();
    }
};

// The scheme must be written exactly "Bearer " (7 characters, hence the substr). A missing header
// reads as an empty string and gives nullopt like any other scheme.
std::optional<std::string> bearer(const httplib::Request& request) {
    const std::string value = request.get_header_value("Authorization");
    if (!value.starts_with("Bearer ")) return std::nullopt;
    return value.substr(7);
}

// Malformed JSON comes back as a discarded value rather than an exception; string_at then reads it
// as having no text.
json parse_body(const httplib::Request& request) { return json::parse(request.body, nullptr, false); }

// Takes a JSON pointer such as "/Properties/UserTokens/0", where the last part is an array index.
// A bad body, a missing path and a value that is not a string all give an empty string, so callers
// need only one check.
std::string string_at(const json& value, const char* pointer) {
    const json::json_pointer at(pointer);
    if (value.is_discarded() || !value.contains(at) || !value.at(at).is_string()) return {};
    return value.at(at).get<std::string>();
}

}  // namespace

// Builds header, payload and a fixed third part joined by dots. Nothing is signed, so this serves
// only readers that decode the payload without verifying it.
std::string unsigned_jwt(std::string_view payload_json) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Base64url without padding. Bytes enter the buffer from the right and leave as 6-bit groups
    // from the top. For "{" (0x7B, 01111011) the loop emits 011110 = 30, "e", and leaves the two
    // bits 11.
    const auto encode = [](std::string_view bytes) {
        std::string out;
        std::uint32_t buffer = 0;
        int bits = 0;
        for (const unsigned char byte : bytes) {
            buffer = (buffer << 8) | byte;
            // At most 4 bits wait from the byte before, so no more than 12 matter at once. Older
            // bits remain higher in the buffer, and the mask with 63 drops them.
            for (bits += 8; bits >= 6;) out += alphabet[(buffer >> (bits -= 6)) & 63];
        }
        // The leftover 2 or 4 bits are filled with zeros on the right to make a full group: the 11
        // left from "{" becomes 110000 = 48, "w", so "{" encodes as "ew".
        if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 63];
        return out;
    };
    return encode(R"({"alg":"none","typ":"JWT"})") + "." + encode(payload_json) + ".c2ln";
}

ServiceModule signin_module() {
    ServiceModule module;
    module.name = "signin";
    module.routes_help =
        "  GET  /oauth20_authorize.srf?client_id&response_type&redirect_uri&scope&state&prompt\n"
        "       302 to <redirect_uri>/?code=C&state=S (or ?error=access_denied… when set to deny)\n"
        "  POST /oauth20_token.srf   form: the code or refresh-token grant; 400 invalid_grant otherwise\n"
        "  POST /user/authenticate, /xsts/authorize, /authentication/login_with_xbox   the Xbox hops\n"
        "  GET  /entitlements/mcstore, /minecraft/profile   Bearer <Minecraft token>\n"
        "  GET  /texture/<name>   the profile's skin (https)\n"
        "  POST /minecraft/profile/skins   Bearer <Minecraft token>; multipart: variant, file skin.png;\n"
        "       the picture becomes the profile's skin (served as its texture)\n"
        "  GET  /probe?…   204; the \"probe\" authorize page reports here what it could reach\n"
        "  POST /_control/signin {\"authorize\":\"redirect|deny|wait|wrongState|blankCode|probe\",\"profile\":{…},\n"
        "       \"withSkin\":bool,\"entitlements\":[…],\"tokenLifetime\":seconds|null,\"tokenIsJwt\":bool,\n"
        "       \"acceptRefreshToken\",\"acceptMicrosoftToken\",\"acceptMinecraftToken\":\"…\"}\n"
        "  POST /_control/signin/token   {\"minecraftToken\"} minted now under the current lifetime\n"
        "  POST /_control/signin/texture   the skin PNG's bytes as the body\n"
        "  GET  /_control/signin   {\"refreshToken\",\"minecraftToken\"} last issued\n"
        "  POST /_control/signin/skins {\"upload\":\"accept|notJson|401once|<status>\",\"answerBytes\":N}\n"
        "       answerBytes: every upload answer padded with spaces to N bytes\n"
        "  GET  /_control/signin/skins   [{\"variant\",\"bytes\",\"token\"} or {\"refused\":why}] per upload\n";

    // Each handler captures the state handle by value and holds the lock while it touches the
    // state, so requests served in parallel see whole changes.
    module.install = [](Router& router) {
        auto state = router.shared<SignInState>("signin");
        // A reset drops tokens and the upload log only. What the control API set (authorize mode,
        // profile, lifetime, skin mode) and the texture carry over.
        router.on_reset([state] {
            std::lock_guard lock(state->mutex);
            state->reset_tokens();
            state->skin_uploads = json::array();
        });

        router.get("/oauth20_authorize.srf", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            const std::string redirect = request.get_param_value("redirect_uri");
            const std::string given_state = request.get_param_value("state");
            if (request.get_param_value("response_type") != "code" || redirect.empty() || given_state.empty()) {
                response.status = 400;
                return response.set_content("<html><body>Bad request</body></html>", "text/html");
            }
            // Minted before the mode is looked at, so "deny", "blankCode" and "wait" also use up a
            // serial and leave a valid code that the client does not receive.
            const std::string code = state->mint(state->codes, "code");
            std::string query;
            if (state->authorize == "deny") query = "error=access_denied&error_description=x&state=" + given_state;
            else if (state->authorize == "wrongState") query = "code=" + code + "&state=0" + given_state.substr(1);
            else if (state->authorize == "blankCode") query = "code=%20%20&state=" + given_state;
            else query = "code=" + code + "&state=" + given_state;
            // The query was already built by the last branch above, so the probe page ends in the
            // same redirect as a normal sign-in.
            if (state->authorize == "probe") {
                // A page that tries the launcher's command transport before it goes on, and reports
                // what it found to /probe, so a test can tell that the sign-in window has none.
                const json target = redirect + "/?" + query;
                response.status = 200;
                return response.set_content(
                    "<html><body>Signing in<script>\n"
                    "const shell = typeof window.__zorvShell;\n"
                    "fetch('app://localhost/__zorv/invoke/cancel_login', {method: 'POST', body: '{}'})\n"
                    "  .then((r) => 'answered ' + r.status, () => 'refused')\n"
                    "  .then((invoke) => fetch('/probe?shell=' + shell + '&invoke=' + encodeURIComponent(invoke)))\n"
                    "  .finally(() => { location.href = " + target.dump() + "; });\n"
                    "</script></body></html>",
                    "text/html");
            }
            if (state->authorize == "wait") {
                response.status = 200;
                return response.set_content("<html><body>Choose an account</body></html>", "text/html");
            }
            // Reached for every mode except "probe" and "wait"; the modes differ only in the
            // query.
            response.status = 302;
            response.set_header("Location", redirect + "/?" + query);
        });

        router.post("/oauth20_token.srf", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            const auto grant = request.get_param_value("grant_type");
            bool accepted = false;
            // Erasing is the check: it returns 1 only if the code was there, so a code works once
            // and a second try gets invalid_grant. A refresh token is merely looked up and stays
            // usable after the new one is issued.
            if (grant == "authorization_code") accepted = state->codes.erase(request.get_param_value("code")) == 1;
            else if (grant == "refresh_token")
                accepted = state->refresh_tokens.contains(request.get_param_value("refresh_token"));
            if (!accepted)
                return reply_json(response, 400, {{"error", "invalid_grant"}, {"error_description", "The grant is not valid."}});
            // Minted outside the answer below because it is needed twice, there and in
            // last_refresh_token. After "fake-code-1" this is "fake-refresh-2", and the access
            // token becomes "fake-microsoft-3".
            const std::string refresh = state->mint(state->refresh_tokens, "refresh");
            state->last_refresh_token = refresh;
            reply_json(response, 200,
                       {{"token_type", "bearer"}, {"expires_in", 3600}, {"scope", "XboxLive.signin offline_access"},
                        {"access_token", state->mint(state->microsoft_tokens, "microsoft")}, {"refresh_token", refresh}});
        });

        router.post("/user/authenticate", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            // A missing ticket arrives as an empty string and fails the "d=" test. The two
            // characters are cut off before the lookup because the set holds the bare token.
            const std::string ticket = string_at(parse_body(request), "/Properties/RpsTicket");
            if (!ticket.starts_with("d=") || !state->microsoft_tokens.contains(ticket.substr(2))) {
                response.status = 401;
                return;
            }
            reply_json(response, 200, {{"Token", state->mint(state->user_tokens, "user")},
                                       {"DisplayClaims", {{"xui", json::array({{{"uhs", "fakehash"}}})}}}});
        });

        router.post("/xsts/authorize", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            // Only the first entry of UserTokens is looked at.
            if (!state->user_tokens.contains(string_at(parse_body(request), "/Properties/UserTokens/0")))
                return reply_json(response, 401, {{"Identity", "0"}, {"XErr", 2148916236ULL}, {"Message", ""}});
            reply_json(response, 200, {{"Token", state->mint(state->xsts_tokens, "xsts")},
                                       {"DisplayClaims", {{"xui", json::array({{{"uhs", "fakehash"}}})}}}});
        });

        router.post("/authentication/login_with_xbox", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            const std::string identity = string_at(parse_body(request), "/identityToken");
            // The hash must be the "uhs" value that the two hops before handed out; changing it
            // there means changing it here as well.
            const std::string prefix = "XBL3.0 x=fakehash;";
            if (!identity.starts_with(prefix) || !state->xsts_tokens.contains(identity.substr(prefix.size()))) {
                response.status = 401;
                return;
            }
            // expires_in is fixed here; token_lifetime changes only the "exp" inside the token.
            reply_json(response, 200, {{"username", "fake"}, {"roles", json::array()},
                                       {"access_token", state->mint_minecraft_token()}, {"token_type", "Bearer"},
                                       {"expires_in", 86400}});
        });

        router.get("/entitlements/mcstore", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            const auto token = bearer(request);
            if (!token || !state->minecraft_tokens.contains(*token)) {
                response.status = 401;
                return;
            }
            reply_json(response, 200, {{"items", state->entitlements}, {"signature", "x"}, {"keyId", "1"}});
        });

        // The router is captured by value, as install receives it only by reference and the
        // handler runs later. The HTTPS origin is asked for per request.
        router.get("/minecraft/profile", [state, router](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            const auto token = bearer(request);
            if (!token || !state->minecraft_tokens.contains(*token)) {
                response.status = 401;
                return;
            }
            // A copy, so the skins and capes added for this answer do not end up in the stored
            // profile.
            json profile = state->profile;
            // A "skins" list set through the control API is passed on untouched, and then
            // with_skin has no effect.
            if (state->with_skin && !profile.contains("skins")) {
                // Given as http, on the HTTPS listener's port: the launcher asks for it over https.
                std::string origin = router.https_origin();
                if (origin.starts_with("https://")) origin = "http://" + origin.substr(8);
                profile["skins"] = json::array({{{"id", "1"}, {"state", "ACTIVE"},
                                                 {"url", origin + "/texture/" + profile.value("name", "x")},
                                                 {"variant", "CLASSIC"}}});
            }
            // Replaces whatever "capes" the configured profile carries.
            profile["capes"] = json::array();
            reply_json(response, 200, profile);
        });

        // The checks run from token to headers, parts, framing and picture, and the first that
        // fails decides the logged reason. Each upload leaves exactly one entry in skin_uploads,
        // refused or accepted, so a test can count attempts. Nothing but an accepted upload
        // changes the texture.
        router.post("/minecraft/profile/skins", [state, router](const httplib::Request& request,
                                                                 httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            const auto token = bearer(request);
            // A JSON answer stays JSON: the padding is white space after it.
            const auto pad = [&] {
                // Must run after the body is set, since it measures what is there: a 40-byte
                // answer with a size of 100 gets 60 spaces. A refusal has no body, so it becomes
                // spaces alone.
                if (response.body.size() < state->skin_answer_bytes)
                    response.body.append(state->skin_answer_bytes - response.body.size(), ' ');
            };
            const auto refuse = [&](int status, const std::string& why) {
                state->skin_uploads.push_back({{"refused", why}});
                response.status = status;
                pad();
            };
            if (!token || !state->minecraft_tokens.contains(*token)) return refuse(401, "token");
            if (state->skin_upload == "401once") {
                // Switched over before the refusal goes out, so the next upload is accepted if it
                // is well formed. This comes before the body checks: even a malformed upload uses
                // up the one refusal.
                state->skin_upload = "accept";
                return refuse(401, "once");
            }
            if (request.get_header_value("Accept") != "application/json") return refuse(400, "Accept");
            const std::string type = request.get_header_value("Content-Type");
            const std::string prefix = "multipart/form-data; boundary=----ZorvLauncher";
            // Another content type leaves hex empty, which then fails the length test, so one
            // check covers both a wrong prefix and a wrong suffix. The suffix must be 16
            // lower-case hex digits.
            const std::string hex = type.starts_with(prefix) ? type.substr(prefix.size()) : std::string();
            if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
                return refuse(400, "boundary");
            if (!request.has_file("variant") || !request.has_file("file")) return refuse(400, "parts");
            const auto variant = request.get_file_value("variant");
            const auto file = request.get_file_value("file");
            if (variant.content != "slim" && variant.content != "classic") return refuse(400, "variant");
            if (file.filename != "skin.png" || file.content_type != "image/png") return refuse(400, "file part");
            // The parts above in exactly the launcher's framing, and nothing else: three boundary
            // lines, the last one closing.
            const std::string boundary = "----ZorvLauncher" + hex;
            // Each boundary line is "--", the boundary and a line break, hence size + 4; the extra
            // 2 is the closing "--". With the 32-character boundary that makes 3 * 36 + 2 = 110.
            // The headers add 50 and 93, and each content has a 2-byte line break, so "slim" with
            // a 1000-byte picture gives 110 + 50 + 4 + 2 + 93 + 1000 + 2 = 1261.
            const std::size_t framing =
                3 * (boundary.size() + 4) + 2 + std::string_view("Content-Disposition: form-data; name=\"variant\"\r\n\r\n").size() +
                variant.content.size() + 2 +
                std::string_view("Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
                                 "Content-Type: image/png\r\n\r\n").size() +
                file.content.size() + 2;
            // Compared as text; a missing header is an empty string and is refused too. One extra
            // header or part changes the length and fails here.
            if (request.get_header_value("Content-Length") != std::to_string(framing)) return refuse(400, "framing");
            const std::string& png = file.content;
            // Reads four bytes with the highest first, as PNG stores them: 00 00 00 40 is 64.
            // Going through uint8_t keeps bytes of 0x80 and above from being sign-extended. The
            // caller must make sure that at + 3 is inside the picture.
            const auto be32 = [&](std::size_t at) {
                return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
                       (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
            };
            // The size test must stay first, because be32(20) reads up to byte 23. After the PNG
            // signature, the width is at byte 16 and the height at 20: 64x64 and 64x32 pass. The
            // rest of the picture is not looked at.
            if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || be32(16) != 64 ||
                (be32(20) != 64 && be32(20) != 32))
                return refuse(400, "picture");
            // Comes after all checks, so a set status is answered only to a well-formed upload.
            // Whatever is left here is read as a number: "429" answers 429 and is logged as "429".
            if (state->skin_upload != "accept" && state->skin_upload != "notJson") {
                return refuse(std::stoi(state->skin_upload), state->skin_upload);
            }
            // Logged before the "notJson" branch: that mode stores the skin as well and spoils
            // only the answer.
            state->skin_uploads.push_back({{"variant", variant.content}, {"bytes", png.size()}, {"token", *token}});
            state->texture = png;
            if (state->skin_upload == "notJson") {
                response.status = 200;
                response.set_content("<html>ok</html>", "text/html");
                return pad();
            }
            // Used as it is here, whereas the profile route turns it into http.
            std::string origin = router.https_origin();
            json profile = state->profile;
            // Only this answer names the chosen variant; the stored profile is not changed, and
            // the new picture is seen through the texture route.
            profile["skins"] = json::array({{{"id", "2"}, {"state", "ACTIVE"},
                                             {"url", origin + "/texture/" + profile.value("name", "x")},
                                             {"variant", variant.content == "slim" ? "SLIM" : "CLASSIC"}}});
            profile["capes"] = json::array();
            reply_json(response, 200, profile);
            pad();
        });

        router.get("/probe", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });

        // Any name gets the same picture, since there is only one player.
        router.get("/texture/[^/]+", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            if (state->texture.empty()) {
                response.status = 404;
                return;
            }
            response.status = 200;
            response.set_content(state->texture, "image/png");
        });

        router.control("POST", "signin", [state](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            if (!body.is_object()) return reply_json(response, 400, {{"error", "needs an object"}});
            // Locked only after the body has been parsed and checked. Keys that are absent leave
            // their settings as they are, so a test can change one thing at a time.
            std::lock_guard lock(state->mutex);
            if (body.contains("authorize")) state->authorize = body["authorize"].get<std::string>();
            if (body.contains("profile")) state->profile = body["profile"];
            if (body.contains("withSkin")) state->with_skin = body["withSkin"].get<bool>();
            if (body.contains("entitlements")) state->entitlements = body["entitlements"];
            if (body.contains("tokenLifetime")) {
                // Null and absent differ: null makes later tokens carry no "exp", while an absent
                // key keeps the current lifetime. Tokens already minted do not change.
                if (body["tokenLifetime"].is_null()) state->token_lifetime.reset();
                else state->token_lifetime = body["tokenLifetime"].get<std::int64_t>();
            }
            if (body.contains("tokenIsJwt")) state->token_is_jwt = body["tokenIsJwt"].get<bool>();
            // The accepted tokens are added to those already known, not put in their place, and
            // last until the next reset. They let a test start in the middle of the chain with a
            // token it chose itself.
            if (body.contains("acceptRefreshToken"))
                state->refresh_tokens.insert(body["acceptRefreshToken"].get<std::string>());
            if (body.contains("acceptMicrosoftToken"))
                state->microsoft_tokens.insert(body["acceptMicrosoftToken"].get<std::string>());
            if (body.contains("acceptMinecraftToken"))
                state->minecraft_tokens.insert(body["acceptMinecraftToken"].get<std::string>());
            reply_json(response, 200, {{"ok", true}});
        });
        router.control("POST", "signin/texture", [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            // Stored without a check, unlike an upload. An empty body brings the 404 back.
            state->texture = request.body;
            reply_json(response, 200, {{"bytes", request.body.size()}});
        });
        router.control("POST", "signin/skins", [state](const httplib::Request& request, httplib::Response& response) {
            const json body = json::parse(request.body, nullptr, false);
            // "upload" is required even when only the padding is to change.
            if (!body.is_object() || !body.contains("upload") || !body["upload"].is_string())
                return reply_json(response, 400, {{"error", "needs {\"upload\": text}"}});
            std::lock_guard lock(state->mutex);
            state->skin_upload = body["upload"].get<std::string>();
            // Leaving out answerBytes turns the padding off again rather than keeping the earlier
            // size.
            state->skin_answer_bytes = body.value("answerBytes", std::size_t{0});
            reply_json(response, 200, {{"ok", true}});
        });
        router.control("GET", "signin/skins", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            reply_json(response, 200, state->skin_uploads);
        });
        // Both are empty strings until the first token of their kind is minted, and again after a
        // reset.
        router.control("GET", "signin", [state](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            reply_json(response, 200, {{"refreshToken", state->last_refresh_token},
                                       {"minecraftToken", state->last_minecraft_token}});
        });
        router.control("POST", "signin/token", [state](const httplib::Request&, httplib::Response& response) {
            // A Minecraft token minted now under the current lifetime, for a stored account to hold.
            std::lock_guard lock(state->mutex);
            // Skips the Xbox hops, but the token is accepted like one earned through them and
            // becomes last_minecraft_token too.
            reply_json(response, 200, {{"minecraftToken", state->mint_minecraft_token()}});
        });
    };
    return module;
}

}  // namespace zorv::fakes
