#pragma once

// The online session as the community tests meet it: the real session port, whose WebSocket opens
// at the fake online service after the fake Minecraft join. The fake's community routes accept
// only the bearers that service handed out.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capes/online/port.hpp"
#include "capes/online/session.hpp"
#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "testing/json_calls.hpp"
#include "testing/testing.hpp"

namespace zorv::community::testing {

// A Microsoft account "Steve" (UUID 0123abcd-0123-4567-89ab-0123456789ab) as the current one, and
// an offline "Alex". Steve has no refresh token, so a refused sign-in fails its renewal at once
// and never reaches out.
inline accounts::AccountStore test_accounts() {
    accounts::AccountStore store;
    store.accounts.push_back({.name = "Steve", .uuid = "0123abcd0123456789ab0123456789ab", .refresh_token = "",
                              .access_token = "game-token", .kind = accounts::AccountKind::microsoft});
    store.accounts.push_back({.name = "Alex", .uuid = "0", .kind = accounts::AccountKind::offline});
    store.current_name = "Steve";
    return store;
}

// The fake's modules behind a signed request: the join, the session's WebSocket, the routes.
inline std::vector<std::string> online_modules(std::vector<std::string> more = {}) {
    std::vector<std::string> modules = {"session", "online", "online-http"};
    modules.insert(modules.end(), more.begin(), more.end());
    return modules;
}

// Points the launcher at the fake's online service and join, lets the fake know Steve's token and
// installs the real session port. The session is closed again at the end.
class OnlineSession {
public:
    OnlineSession(fakes::FakeServices& fake, std::shared_ptr<Core> core) : fake_(fake), core_(std::move(core)) {
        control("session/accounts",
                nlohmann::json::array({{{"name", "Steve"}, {"uuid", "0123abcd-0123-4567-89ab-0123456789ab"},
                                        {"accessToken", "game-token"}}}));
        join_.emplace("ZORV_JOIN_URL", fake.http_origin() + "/session/minecraft/join");
        online_.emplace("ZORV_ONLINE_URL", status()["ws"].get<std::string>());
        core_->online_access.lock()->port = capes::make_online_port();
    }
    ~OnlineSession() { capes::close_online_session(core_->online_sessions); }
    OnlineSession(const OnlineSession&) = delete;
    OnlineSession& operator=(const OnlineSession&) = delete;

    // The service's script for the next openings (see the fake's /_control/online/script); the
    // session open now is closed, so the next request opens one under it.
    void script(const nlohmann::json& script) {
        control("online/script", script);
        capes::close_online_session(core_->online_sessions);
    }
    // The capabilities the service grants from the next opening on.
    void grant(const nlohmann::json& capabilities) { script({{"answerPatch", {{"capabilities", capabilities}}}}); }
    // Every bearer handed out so far is refused from now on.
    void revoke() { control("online/revoke", nlohmann::json::object()); }

    // {"handshakes", "authenticates", ...}: what the client did on the WebSocket.
    [[nodiscard]] nlohmann::json status() const { return zorv::testing::call_json(fake_.http_origin() + "/_control/online"); }
    // The WebSocket upgrades asked for so far.
    [[nodiscard]] int openings() const { return static_cast<int>(status()["handshakes"].size()); }
    // The bearer of the session now cached, if any.
    [[nodiscard]] std::optional<std::string> bearer() const {
        const auto entries = core_->online_sessions.entries.lock();
        if (!entries->current) return std::nullopt;
        return entries->current->bearer;
    }

private:
    void control(const std::string& path, const nlohmann::json& body) const {
        const auto answer = zorv::testing::call_json(fake_.http_origin() + "/_control/" + path, net::Method::Post, body);
        EXPECT_TRUE(answer.is_object() && !answer.contains("error")) << path << ": " << answer;
    }

    fakes::FakeServices& fake_;
    std::shared_ptr<Core> core_;
    std::optional<zorv::testing::ScopedEnv> join_, online_;
};

}  // namespace zorv::community::testing
