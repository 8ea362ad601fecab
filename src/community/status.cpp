// How the current account stands with the community site, and its play activity.

#include <algorithm>

#include "accounts/refresh.hpp"
#include "community/client.hpp"
#include "community/community.hpp"
#include "core/core.hpp"

namespace zorv::community {

namespace {

// The name has to match a capability of the session exactly, letter case included.
bool granted(const online::SessionRef& session, std::string_view capability) {
    return std::ranges::find(session.capabilities, capability) != session.capabilities.end();
}

// A 2xx answer holding one JSON object, or none: the extra reads of the status never fail it.
std::optional<nlohmann::json> read_extra(online::SessionPort& port, const online::SessionRef& session,
                                         std::string_view path) {
    auto answer = port.request(session, "GET", path, std::nullopt, session_answer_limit);
    // A failed request and a status outside 200 to 299 end the same way, so the caller simply
    // leaves its field null.
    if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
    return json_object(answer->body);
}

// Every outcome of community_status goes through here, so the reply has the same four keys in the
// same order whatever the mode.
nlohmann::ordered_json status_reply(std::string_view mode, const std::vector<std::string>& capabilities,
                                    nlohmann::json account, nlohmann::json supporter) {
    nlohmann::ordered_json reply;
    reply["mode"] = mode;
    reply["capabilities"] = capabilities;
    reply["account"] = std::move(account);
    reply["supporter"] = std::move(supporter);
    return reply;
}

// Only two error codes have a mode of their own; any other session failure counts as
// "unavailable".
std::string_view mode_of_failure(const AppError& error) {
    if (error.code == "community.gameBusy") return "busy";
    if (error.code == "community.notLinked") return "unlinked";
    return "unavailable";
}

}  // namespace

// The checks run from the account to the port to the session, and the first that fails fixes the
// mode, with no capabilities and both objects null. Once there is a session the mode is "linked",
// whatever the two extra reads bring.
nlohmann::ordered_json community_status(Core& core) {
    const auto account = accounts::current_account_for_capes(core);
    if (!account || account->kind == accounts::AccountKind::offline) return status_reply("offline", {}, nullptr, nullptr);
    auto port = core.online_access.copy().port;
    if (!port) return status_reply("unavailable", {}, nullptr, nullptr);
    auto session = port->current(core);
    if (!session) return status_reply(mode_of_failure(session.error()), {}, nullptr, nullptr);

    nlohmann::json supporter = nullptr;
    // Each extra read is made only when the session has its capability; without it no request goes
    // out and the field stays null.
    if (granted(*session, "supporter_cosmetics_v1")) {
        if (auto cosmetics = read_extra(*port, *session, "/v1/community/cosmetics")) {
            // A "supporter" value that is missing or not an object leaves the null in place.
            if (const auto it = cosmetics->find("supporter"); it != cosmetics->end() && it->is_object()) supporter = *it;
        }
    }
    nlohmann::json linked_account = nullptr;
    if (granted(*session, "account_manage_v1")) {
        if (auto object = read_extra(*port, *session, "/v1/community/account")) linked_account = std::move(*object);
    }
    return status_reply("linked", session->capabilities, std::move(linked_account), std::move(supporter));
}

// Unlike the status, a failure here is passed on to the caller as an error.
Result<nlohmann::json> community_activity(Core& core) {
    const auto answer =
        ZORV_TRY(authorized_request(core, "activity_v1", Method::get, "/v1/community/activity", std::nullopt,
                                    session_answer_limit));
    return read_json_answer(answer);
}

}  // namespace zorv::community
