/*
 * Adapts the online session functions to the interface through which Core offers them. A caller
 * gets a session from current, passes it to request, and on a refusal hands it to renew, which
 * opens another along the same path as current. Failures of a request are folded into one error,
 * while HTTP statuses, refusals included, come back as answers.
 */
#include "capes/online/port.hpp"

#include "base/try.hpp"
#include "capes/online/session.hpp"
#include "core/core.hpp"

namespace zorv::capes {
namespace {

std::optional<net::Method> method_of(std::string_view name) {
    if (name == "GET") return net::Method::Get;
    if (name == "POST") return net::Method::Post;
    if (name == "PUT") return net::Method::Put;
    if (name == "PATCH") return net::Method::Patch;
    if (name == "DELETE") return net::Method::Delete;
    return std::nullopt;
}

class OnlinePort final : public online::SessionPort {
public:
    Result<online::SessionRef> current(Core& core) override {
        const SessionForAccount found = ZORV_TRY(online_session_for_current_account(core));
        return online::SessionRef{found.session->account_uuid, found.session->capabilities, found.session};
    }

    Result<online::SessionRef> renew(Core& core, const online::SessionRef& refused) override {
        // The cache would hand the refused session out again while it is alive and unexpired, so
        // it is closed first.
        close_online_session(core.online_sessions);
        auto fresh = ZORV_TRY(current(core));
        // The account changed meanwhile: the refused request was someone else's.
        if (fresh.account_uuid != refused.account_uuid) return fail(app_error("community.loginExpired"));
        return fresh;
    }

    Result<online::SessionAnswer> request(const online::SessionRef& ref, std::string_view method,
                                          std::string_view path, const std::optional<nlohmann::json>& body,
                                          std::size_t limit) override {
        // The cast is unchecked: `ref.session` must come from current or renew, or be empty.
        const auto session = std::static_pointer_cast<const OnlineSession>(ref.session);
        const auto verb = method_of(method);
        if (!session || !verb) return fail(app_error("community.unavailable"));
        auto answer = session_request(*session, *verb, path, body, std::nullopt, limit);
        if (!answer) return fail(app_error("community.unavailable"));
        return online::SessionAnswer{std::move(answer->body), answer->status};
    }
};

}  // namespace

std::shared_ptr<online::SessionPort> make_online_port() { return std::make_shared<OnlinePort>(); }

}  // namespace zorv::capes
