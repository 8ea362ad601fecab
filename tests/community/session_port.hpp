#pragma once

// The online session as the community tests see it: the fake issues the bearer for the current
// account (its control route stands in for the session's WebSocket), and requests carry it.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/refresh.hpp"
#include "community/client.hpp"
#include "core/core.hpp"
#include "net/net.hpp"

namespace zorv::community::testing {

// A Microsoft account "Steve" (UUID 0123abcd-0123-4567-89ab-0123456789ab) as the current one, and
// an offline "Alex".
inline accounts::AccountStore test_accounts() {
    accounts::AccountStore store;
    store.accounts.push_back({.name = "Steve", .uuid = "0123abcd0123456789ab0123456789ab", .refresh_token = "r",
                              .access_token = "game-token", .kind = accounts::AccountKind::microsoft});
    store.accounts.push_back({.name = "Alex", .uuid = "0", .kind = accounts::AccountKind::offline});
    store.current_name = "Steve";
    return store;
}

class FakeBearerPort : public online::SessionPort {
public:
    explicit FakeBearerPort(std::string origin) : origin_(std::move(origin)) {}

    Result<online::SessionRef> current(Core& core) override {
        const auto account = ZORV_TRY(accounts::online_account(core));
        {
            std::lock_guard lock(mutex_);
            if (cached_ && cached_->account_uuid == account.identity.uuid) return *cached_;
        }
        return open(account.identity.uuid);
    }

    // The cached session is dropped and a fresh one opened.
    Result<online::SessionRef> renew(Core&, const online::SessionRef& refused) override {
        {
            std::lock_guard lock(mutex_);
            cached_.reset();
        }
        return open(refused.account_uuid);
    }

    // Forgets the cached session, as a change of the account's standing at the service would.
    void forget() {
        std::lock_guard lock(mutex_);
        cached_.reset();
    }

    Result<online::SessionAnswer> request(const online::SessionRef& session, std::string_view method, std::string_view path,
                                          const std::optional<nlohmann::json>& body, std::size_t limit) override {
        net::Request request;
        request.method = method == "POST" ? net::Method::Post
                         : method == "PUT" ? net::Method::Put
                         : method == "DELETE" ? net::Method::Delete
                                              : net::Method::Get;
        request.url = *net::parse_url(community::online_base() + std::string(path));
        request.headers.push_back({"Authorization", "Bearer " + *std::static_pointer_cast<const std::string>(session.session)});
        if (body) {
            request.body = net::json_body(*body);
            request.body->content_type = "application/json; charset=utf-8";
        }
        request.body_limit = limit;
        auto answer = net::http_client().send(request);
        if (!answer) return fail(app_error_with_detail("cape.unavailable", answer.error().text));
        return online::SessionAnswer{std::move(answer->body), static_cast<std::uint16_t>(answer->status)};
    }

    int opened() const { return opened_; }

private:
    Result<online::SessionRef> open(const std::string& uuid) {
        ++opened_;
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(origin_ + "/_control/online/session");
        request.body = net::json_body({{"uuid", uuid}});
        auto answer = net::http_client().send(request);
        if (!answer) return fail(app_error("community.unavailable"));
        const auto reply = nlohmann::json::parse(answer->body, nullptr, false);
        if (!reply.is_object()) return fail(app_error("community.unavailable"));
        const std::string code = reply.value("code", "");
        if (code == "EMAIL_REQUIRED" || code == "MINECRAFT_REQUIRED" || code == "BANNED")
            return fail(app_error("community.notLinked"));
        if (answer->status == 429 || code == "RATE_LIMIT")
            return fail(app_error_with_detail("community.rateLimited", std::to_string(reply.value("retryAfter", 60))));
        if (answer->status == 403) return fail(app_error("community.loginExpired"));
        if (reply.value("type", "") == "unlinked") return fail(app_error("community.notLinked"));
        if (reply.value("type", "") != "authenticated" || reply.value("uuid", "") != uuid)
            return fail(app_error("community.unavailable"));
        online::SessionRef session{uuid, reply["capabilities"].get<std::vector<std::string>>(),
                                   std::make_shared<const std::string>(reply["bearer"].get<std::string>())};
        std::lock_guard lock(mutex_);
        cached_ = session;
        return session;
    }

    std::string origin_;
    std::mutex mutex_;
    std::optional<online::SessionRef> cached_;
    std::atomic<int> opened_{0};
};

}  // namespace zorv::community::testing
