/*
 * Checks how online sessions are opened, shared, reused, expired and closed, by running the real
 * client code against a scriptable fake service. The fixture starts the fake and points the join
 * and online URLs at it through environment variables. A test then posts a script that shapes the
 * fake's half of the opening, calls get_online_session with a cache, and compares the returned
 * session or error with what the fake counted. A script has to be posted before the opening it is
 * meant to shape. Closing and keep-alive happen in the background, so their effects are polled for
 * with wait_until. The last two tests need no fake and check address building and error mapping
 * directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "capes/online/session.hpp"
#include "fakes/fake_services.hpp"
#include "fakes/loopback_relay.hpp"
#include "net/net.hpp"
#include "testing/json_calls.hpp"
#include "testing/testing.hpp"

namespace zorv::capes {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::wait_until;
using namespace std::chrono_literals;

const accounts::OnlineIdentity steve{"Steve", "5627dd98-e6be-3c21-b8a8-e92344183641", "steve-token"};
const accounts::OnlineIdentity alex{"Alex", "6ab43178-89fd-4905-97f6-0f67d9d76fd9", "alex-token"};

json call(const std::string& url, net::Method method = net::Method::Get, const json& body = nullptr) {
    return testing::call_json(url, method, body);
}

// Members are destroyed in reverse order: the cache first, then the two environment overrides, and
// the fake last, so the fake outlives what points at it. The overrides are optionals because their
// URLs are known only once the fake has started.
class OnlineSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = fakes::FakeServices::start();
        ASSERT_TRUE(started) << started.error();
        // If the start fails, the assertion above leaves SetUp with fake still null. GoogleTest
        // then skips the test body but still runs TearDown, which touches only the cache.
        fake = std::move(*started);
        // Steve is registered with his UUID in upper case and without dashes, while the client's
        // constant is dashed lower case, so a successful opening spans both spellings.
        call(control("session/accounts"), net::Method::Post,
             json::array({{{"name", "Steve"}, {"uuid", "5609B744286EDADF11ACD3D544B86033"}, {"accessToken", "steve-token"}},
                          {{"name", "Alex"}, {"uuid", alex.uuid}, {"accessToken", "alex-token"}}}));
        join.emplace("ZORV_JOIN_URL", fake->http_origin() + "/session/minecraft/join");
        // The added slash makes the configured base differ from the plain origin, which is the
        // form the first test expects back in base_address.
        online.emplace("ZORV_ONLINE_URL", status()["ws"].get<std::string>() + "/");
    }
    void TearDown() override {
        // The fake is still running here, since the fixture's members are destroyed only after
        // TearDown returns.
        for (auto* cache : {&cache}) close_online_session(*cache);
    }

    std::string control(const std::string& path) const { return fake->http_origin() + "/_control/" + path; }
    json status() const { return call(control("online")); }
    // A new script takes the place of the previous one; posting an empty object brings back the
    // default behaviour, in which an opening succeeds.
    void script(const json& value) const { call(control("online/script"), net::Method::Post, value); }

    std::unique_ptr<fakes::FakeServices> fake;
    std::optional<ScopedEnv> join, online;
    OnlineSessionCache cache;
};

TEST_F(OnlineSessionTest, OpensOverWsAndWssWithOnlyTheStandardHeadersAndIsReused) {
    testing::TempDir dir;
    testing::write_file(dir / "ca.pem", fake->ca_pem());
    ScopedEnv ca("ZORV_TEST_CA_FILE", (dir / "ca.pem").string());
    for (const char* kind : {"ws", "wss"}) {
        SCOPED_TRACE(kind);
        // Starts the counters afresh, so the wss round can expect one connection and then one and
        // two close frames, just as the ws round did.
        fake->reset();
        const std::string origin = status()[kind].get<std::string>();
        ScopedEnv base("ZORV_ONLINE_URL", origin + "/");
        OnlineSessionCache own;
        auto session = get_online_session(own, steve);
        ASSERT_TRUE(session);
        EXPECT_EQ((*session)->base_address, origin);
        EXPECT_EQ((*session)->account_uuid, steve.uuid);
        EXPECT_EQ((*session)->bearer.size(), 64u);
        EXPECT_TRUE((*session)->has_capability("cape_library_v1"));

        auto again = get_online_session(own, steve);
        ASSERT_TRUE(again);
        // Comparing raw pointers shows that the second call returned the very same session object,
        // not an equal one.
        EXPECT_EQ(again->get(), session->get());
        const json seen = status();
        EXPECT_EQ(seen["connections"], 1);
        const json& headers = seen["handshakes"][0];
        EXPECT_FALSE(headers.contains("User-Agent"));
        EXPECT_FALSE(headers.contains("Authorization"));
        // nlohmann::json keeps object keys sorted, so the dumped text does not depend on the order
        // in which the client sent them. Comparing the whole text also rules out extra fields,
        // such as the access token.
        EXPECT_EQ(seen["authenticates"][0].dump(),
                  R"({"capabilities":["cape_library_v1"],"type":"authenticate","username":"Steve"})");

        // The session's requests reach the service over the same origin with the bearer.
        auto echo = session_request(**session, net::Method::Post, "/echo", json{{"b", 1}, {"a", "x"}},
                                    "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d", 65536);
        ASSERT_TRUE(echo) << echo.error().code;
        const json echoed = json::parse(echo->body);
        EXPECT_EQ(echoed["headers"]["Authorization"], "Bearer " + (*session)->bearer);
        EXPECT_EQ(echoed["headers"]["Idempotency-Key"], "0b5e1b8e-3f7a-4c1e-9d55-6a3e4f1c2b7d");
        EXPECT_EQ(echoed["headers"]["Content-Type"], "application/json; charset=utf-8");
        // The echoed body is a string, compared byte for byte: the request was built with b before
        // a, and goes out compact with its keys sorted.
        EXPECT_EQ(echoed["body"], R"({"a":"x","b":1})");

        // Another account replaces it; the old one's WebSocket is closed.
        auto other = get_online_session(own, alex);
        ASSERT_TRUE(other);
        EXPECT_TRUE((*session)->stopped());
        // The old session is already marked stopped when get_online_session returns, but its close
        // frame may reach the fake later, hence the polling.
        EXPECT_TRUE(wait_until([&] { return status()["closeFrames"] == 1; }));
        close_online_session(own);
        // The count is cumulative within a round: one frame from the replaced session plus one
        // from this close. Waiting for it here also keeps a late frame from being counted after
        // the next round's reset.
        EXPECT_TRUE(wait_until([&] { return status()["closeFrames"] == 2 && !(*other)->alive(); }));
    }
}

// Each row scripts one deviation in the opening and gives the expected error, or none where a
// session should still open. Rows come in pairs around a boundary where there is one, such as
// server ids of 39 and 41 characters, both refused, against the accepted 40.
TEST_F(OnlineSessionTest, OpeningTable) {
    using K = SessionErrorKind;
    // The seconds are the wait reported to the caller. A retryAfter of 12 or 0 is kept as it is,
    // while -1, 1.5 or a missing value becomes 60, as does an upgrade refused with status 429.
    const auto rate = [](std::uint64_t seconds) { return OnlineSessionError{K::RateLimited, seconds}; };
    const OnlineSessionError unavailable{K::Unavailable, 0}, not_linked{K::NotLinked, 0}, auth{K::AuthFailed, 0};
    // "first" holds the raw text of the first message, not a JSON value, which is what lets other
    // rows send "hello" or "[1]" in the same field.
    const auto error_first = [](const json& message) { return json{{"first", message.dump()}}; };
    const std::string upper_id(40, 'A');
    // Since the text fits under the message cap, it is the nesting depth and not the size that
    // these rows put to the parser, both in the first message and in the answer.
    const std::string nested = testing::nested_arrays(500'000);  // 1 MB, under the message cap
    const struct {
        const char* name;
        json script;
        std::optional<OnlineSessionError> error;  // none: a session
        // Expected time until expiry, held between 1000 ms and 300000 ms: an expiresInMs of 0, 500
        // or none gives 1000, and 400000 gives 300000.
        std::chrono::milliseconds lifetime = 300000ms;
    } cases[] = {
        {"default", json::object(), {}},
        {"rate 12", error_first({{"type", "error"}, {"code", "RATE_LIMIT"}, {"retryAfter", 12}}), rate(12)},
        {"rate 0", error_first({{"type", "error"}, {"code", "RATE_LIMIT"}, {"retryAfter", 0}}), rate(0)},
        {"rate -1", error_first({{"type", "error"}, {"code", "RATE_LIMIT"}, {"retryAfter", -1}}), rate(60)},
        {"rate 1.5", error_first({{"type", "error"}, {"code", "RATE_LIMIT"}, {"retryAfter", 1.5}}), rate(60)},
        {"rate absent", error_first({{"type", "error"}, {"code", "RATE_LIMIT"}}), rate(60)},
        {"auth failed", error_first({{"type", "error"}, {"code", "AUTH_FAILED"}}), auth},
        {"banned", error_first({{"type", "error"}, {"code", "BANNED"}}), not_linked},
        {"email", error_first({{"type", "error"}, {"code", "EMAIL_REQUIRED"}}), not_linked},
        {"minecraft", error_first({{"type", "error"}, {"code", "MINECRAFT_REQUIRED"}}), not_linked},
        {"other code", error_first({{"type", "error"}, {"code", "OTHER"}}), unavailable},
        {"no code", error_first({{"type", "error"}}), unavailable},
        {"not json", {{"first", "hello"}}, unavailable},
        {"array", {{"first", "[1]"}}, unavailable},
        {"nested challenge", {{"first", nested}}, unavailable},
        {"nested answer", {{"answerRaw", nested}}, unavailable},
        {"no type", error_first({{"serverId", std::string(40, 'a')}}), unavailable},
        {"other first", error_first({{"type", "authenticated"}}), unavailable},
        {"id 39", {{"serverId", std::string(39, 'a')}}, unavailable},
        {"id 41", {{"serverId", std::string(41, 'a')}}, unavailable},
        {"id not hex", {{"serverId", std::string(39, 'a') + "g"}}, unavailable},
        {"id upper case", {{"serverId", upper_id}}, {}},
        {"frames before", {{"before", json::array({{{"binary", "x"}}, {{"ping", ""}}, {{"pong", ""}}})}}, {}},
        {"closed at once", {{"closeAtOnce", true}}, unavailable},
        {"upgrade 429", {{"upgradeStatus", 429}}, rate(60)},
        {"upgrade 500", {{"upgradeStatus", 500}}, unavailable},
        {"uuid upper", {{"answerPatch", {{"uuid", "5609B744286EDADF11ACD3D544B86033"}}}}, {}},
        {"uuid other", {{"answerPatch", {{"uuid", alex.uuid}}}}, unavailable},
        {"uuid missing", {{"answerPatch", {{"uuid", nullptr}}}}, unavailable},
        {"bearer 63", {{"answerPatch", {{"bearer", std::string(63, 'a')}}}}, unavailable},
        {"bearer 65", {{"answerPatch", {{"bearer", std::string(65, 'a')}}}}, unavailable},
        {"answer error", {{"answerPatch", {{"type", "error"}, {"code", "BANNED"}}}}, not_linked},
        {"unlinked", {{"answerPatch", {{"type", "unlinked"}}}}, not_linked},
        {"answer other", {{"answerPatch", {{"type", "pong"}}}}, unavailable},
        {"expiry absent", {{"answerPatch", {{"expiresInMs", nullptr}}}}, {}, 1000ms},
        {"expiry 0", {{"answerPatch", {{"expiresInMs", 0}}}}, {}, 1000ms},
        {"expiry 500", {{"answerPatch", {{"expiresInMs", 500}}}}, {}, 1000ms},
        {"expiry above", {{"answerPatch", {{"expiresInMs", 400000}}}}, {}, 300000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.script);
        // A cache per row forces a real opening; with a shared one, a session opened by an earlier
        // row could be handed back and the new script would go untested.
        OnlineSessionCache own;
        const auto before = SteadyClock::now();
        auto session = get_online_session(own, steve);
        if (c.error) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), *c.error);
        } else {
            ASSERT_TRUE(session) << static_cast<int>(session.error().kind);
            // The expiry is computed at some moment between the two clock readings, so it must lie
            // between the earlier reading plus the lifetime and the later one plus the lifetime.
            // This needs no guessed tolerance.
            EXPECT_GE((*session)->expiry, before + c.lifetime);
            EXPECT_LE((*session)->expiry, SteadyClock::now() + c.lifetime);
        }
        close_online_session(own);
    }
    // A refused join (the wrong token) is the service's business: it answers AUTH_FAILED.
    script(json::object());
    // The fixture's cache is still empty, as the loop used its own, so this call does open a
    // session. Only the token differs from Steve's registered account.
    auto refused = get_online_session(cache, {"Steve", steve.uuid, "old-token"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::AuthFailed);
}

TEST_F(OnlineSessionTest, WaitingCallersShareOneOpeningAndItsFailure) {
    // The delay keeps the first opening in progress long enough for the second thread to arrive
    // and wait on it instead of starting its own.
    script({{"upgradeStatus", 429}, {"stepDelayMs", 300}});
    // A default-constructed std::expected holds a value, here a null pointer, so a slot that no
    // thread filled would fail the ASSERT_FALSE below. The vector has its full size before the
    // threads start, and each thread writes only its own element, so no lock is needed.
    std::vector<std::expected<std::shared_ptr<OnlineSession>, OnlineSessionError>> results(2);
    std::vector<std::thread> callers;
    for (auto& result : results) callers.emplace_back([&] { result = get_online_session(cache, steve); });
    for (auto& caller : callers) caller.join();
    for (const auto& result : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (OnlineSessionError{SessionErrorKind::RateLimited, 60}));
    }
    // The fake counts a handshake even when it refuses the upgrade, so one entry means that both
    // callers received the result of a single attempt.
    EXPECT_EQ(status()["handshakes"].size(), 1u);
    // A caller that starts after the failure tries again.
    script(json::object());
    EXPECT_TRUE(get_online_session(cache, steve));
    // Posting a script does not clear the counters: this is the refused handshake plus the new
    // one.
    EXPECT_EQ(status()["handshakes"].size(), 2u);
}

TEST_F(OnlineSessionTest, TenCallersWaitAboutOneOpeningForOneWebSocket) {
    // Slows the opening so that the threads overlap with it. A thread that arrives after it has
    // finished should get the cached session, which leaves the connection count at one as well.
    script({{"stepDelayMs", 200}});
    std::vector<std::shared_ptr<OnlineSession>> sessions(10);
    std::vector<std::thread> callers;
    for (auto& session : sessions)
        callers.emplace_back([&] {
            auto got = get_online_session(cache, steve);
            // A failed call leaves the slot null, which the check after the joins reports; the
            // assertion is made there, on the main thread.
            if (got) session = *got;
        });
    for (auto& caller : callers) caller.join();
    for (const auto& session : sessions) {
        ASSERT_TRUE(session);
        EXPECT_EQ(session, sessions.front());
    }
    EXPECT_EQ(status()["connections"], 1);
}

TEST_F(OnlineSessionTest, ClosingDoesNotWaitForAnOpening) {
    script({{"stepDelayMs", 1500}});
    std::thread opener([&] { (void)get_online_session(cache, steve); });
    // Once the handshake has been recorded the opening is under way, with a 1500 ms delay ahead of
    // it. Closing before that point could find nothing in progress and prove nothing.
    ASSERT_TRUE(wait_until([&] { return status()["handshakes"].size() == 1; }));
    const auto before = SteadyClock::now();
    close_online_session(cache);
    // The bound is a third of the scripted delay, so a close that waited for the opening would
    // overrun it.
    EXPECT_LT(SteadyClock::now() - before, 500ms);
    // The opener uses the fixture's cache by reference and so has to finish before the test
    // returns. Whether its opening succeeded is left open.
    opener.join();
}

TEST_F(OnlineSessionTest, KeepAlivePingsThenClosesWhenIdleOrStopped) {
    SessionTimings timings;
    // The values are spaced so that the steps can be told apart: a turn is much shorter than a
    // ping interval, and several pings fit into one idle period.
    timings.ping = 100ms;
    timings.turn = 20ms;
    timings.idle = 400ms;
    auto session = get_online_session(cache, steve, timings);
    ASSERT_TRUE(session);
    // In use: pings go out, the session stays.
    const auto until = SteadyClock::now() + 700ms;
    while (SteadyClock::now() < until) {
        // Touching every 50 ms stays well inside the 400 ms idle limit, while the 700 ms loop
        // outlasts that limit, so the session survives only if touches count as use.
        touch_online_session(**session);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE((*session)->alive());
    // About seven pings fit into 700 ms at one per 100 ms; asking for four leaves room for a slow
    // machine.
    EXPECT_GE(status()["pings"].get<int>(), 4);
    // Idle: the keep-alive closes it, and the next caller opens a new one.
    ASSERT_TRUE(wait_until([&] { return !(*session)->alive(); }, 3s));
    EXPECT_TRUE(wait_until([&] { return status()["closeFrames"] == 1; }));
    auto fresh = get_online_session(cache, steve, timings);
    ASSERT_TRUE(fresh);
    // The old session is still held by its shared pointer, so its address cannot have been reused
    // and differing pointers do mean a new object.
    EXPECT_NE(fresh->get(), session->get());
    EXPECT_EQ(status()["connections"], 2);
    // Stopped: closed at the next turn.
    close_online_session(cache);
    // Two close frames in all: one from the idle close above and one from this stop.
    EXPECT_TRUE(wait_until([&] { return !(*fresh)->alive() && status()["closeFrames"] == 2; }, 2s));
}

TEST_F(OnlineSessionTest, AnswersAreReadUpToTheirLimit) {
    auto session = get_online_session(cache, steve);
    ASSERT_TRUE(session);
    auto exact = session_request(**session, net::Method::Get, "/big?bytes=4096", std::nullopt, std::nullopt, 4096);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->status, 200);
    EXPECT_EQ(exact->body, fakes::big_body(0, 4096));
    // One byte more than the limit fails the whole request instead of returning a cut-off body;
    // exactly 4096 bytes passed above.
    auto over = session_request(**session, net::Method::Get, "/big?bytes=4097", std::nullopt, std::nullopt, 4096);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, "cape.unavailable");
    // The detail is checked too, because the code alone does not say that size was the cause.
    EXPECT_EQ(over.error().detail, "answer over its limit");
}

TEST_F(OnlineSessionTest, RequestsGoToTheAddressTheWebSocketReached) {
    // "localhost" is 127.0.0.1 to everyone but the session's WebSocket, which is told 127.0.0.3
    // (where nothing listens while it opens) and then 127.0.0.2, a second address of the fake's
    // TLS origin. Stand-ins on the other two count whatever reaches them.
    testing::TempDir dir;
    testing::write_file(dir / "ca.pem", fake->ca_pem());
    ScopedEnv ca("ZORV_TEST_CA_FILE", (dir / "ca.pem").string());
    const std::string wss = status()["wss"];
    const auto tls_port = static_cast<std::uint16_t>(std::stoi(wss.substr(wss.rfind(':') + 1)));
    std::unique_ptr<fakes::LoopbackRelay> system_address, fake_address;
    for (int attempt = 0; attempt < 5 && !fake_address; ++attempt) {
        auto stand_in = fakes::LoopbackRelay::start("127.0.0.1", 0, std::nullopt);
        ASSERT_TRUE(stand_in) << stand_in.error();
        auto relay = fakes::LoopbackRelay::start("127.0.0.2", (*stand_in)->port(), tls_port);
        if (!relay) continue;
        system_address = std::move(*stand_in);
        fake_address = std::move(*relay);
    }
    ASSERT_TRUE(fake_address);
    ScopedEnv base("ZORV_ONLINE_URL", "https://localhost:" + std::to_string(fake_address->port()));
    // Written as people write lists: each name and address is trimmed.
    ScopedEnv hosts("ZORV_TEST_ONLINE_HOSTS", " other = 127.0.0.9 ; localhost = 127.0.0.3, 127.0.0.2 ");

    auto session = get_online_session(cache, steve);
    ASSERT_TRUE(session);
    EXPECT_EQ(fake_address->connections(), 1);
    // Started only after the opening. From now on a request that went through the address list
    // again would connect here first and be counted.
    auto first_address = fakes::LoopbackRelay::start("127.0.0.3", fake_address->port(), std::nullopt);
    ASSERT_TRUE(first_address) << first_address.error();

    for (int i = 0; i < 2; ++i) {
        const auto answer = session_request(**session, net::Method::Get, "/v1/community/activity", std::nullopt,
                                            std::nullopt, std::size_t{1} << 20);
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().code);
    }
    // One connection is the WebSocket's and at least one more carries the requests; the two
    // requests may share one, so the exact number is left open.
    EXPECT_GE(fake_address->connections(), 2);
    // A request that looked up localhost through the system would have arrived here.
    EXPECT_EQ(system_address->connections(), 0);
    EXPECT_EQ((*first_address)->connections(), 0);
}

TEST_F(OnlineSessionTest, TheJoinFollowsNoRedirectWithTheTokenInItsBody) {
    // Status 307 asks the client to repeat the same method and body at the new address, so
    // following it would hand the token to another origin. The target is the fake's IPv6 origin,
    // or its HTTPS one where IPv6 is not available.
    fake->add_fault(fakes::FaultRule::on("/session/minecraft/join").redirected(fake->ipv6_origin().empty()
                                                                                  ? fake->https_origin() + "/elsewhere"
                                                                                  : fake->ipv6_origin() + "/elsewhere",
                                                                              307));
    auto session = get_online_session(cache, steve);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind, SessionErrorKind::Unavailable);
    // The error alone could also come from a redirect that was followed and then failed; the empty
    // request list shows that nothing was sent on.
    EXPECT_TRUE(fake->requests_to("/elsewhere").empty());
}

TEST(OnlineSessionAddress, OnlyTheSchemeChanges) {
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://online.example", "wss://online.example/v1/community/session"},
        {"https://online.example/", "wss://online.example/v1/community/session"},
        {"http://127.0.0.1:8080//", "ws://127.0.0.1:8080/v1/community/session"},
        {"https://online.example/via/http://x", "wss://online.example/via/http://x/v1/community/session"},
        {"https://online.example:8443/https://y/", "wss://online.example:8443/https://y/v1/community/session"},
    };
    for (const auto& c : cases) {
        const auto address = websocket_address(*net::parse_url(c.base), "/v1/community/session");
        ASSERT_TRUE(address) << c.base;
        EXPECT_EQ(address->text(), c.expected);
    }
    // A scheme with no WebSocket counterpart gives no address, even though the URL itself parses.
    EXPECT_FALSE(websocket_address(*net::parse_url("ftp://x/"), "/v1/community/session"));
}

TEST(OnlineSessionErrors, MapToCommunityKeys) {
    using K = SessionErrorKind;
    EXPECT_EQ(online_session_error({K::NotLinked, 0}).code, "community.notLinked");
    EXPECT_EQ(online_session_error({K::AuthFailed, 0}).code, "community.loginExpired");
    const AppError rate = online_session_error({K::RateLimited, 12});
    EXPECT_EQ(rate.code, "community.rateLimited");
    // The wait travels as plain decimal text in detail, so 12 seconds arrives as "12".
    EXPECT_EQ(rate.detail, "12");
    EXPECT_EQ(online_session_error({K::Unavailable, 0}).code, "community.unavailable");
}

}  // namespace
}  // namespace zorv::capes
