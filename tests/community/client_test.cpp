// The community web API client against the fake over 127.0.0.1: the base address, identifier
// checks, the byte limit, the JSON answer rule and the error keys.

#include <gtest/gtest.h>

#include "capes/online/session.hpp"
#include "community/client.hpp"
#include "community/community.hpp"
#include "fakes/fake_services.hpp"
#include "testing/testing.hpp"

namespace zorv::community {
namespace {

using nlohmann::json;
using zorv::testing::ScopedEnv;

// Runs the error mapping on a bare status and body, with no server involved. The cast is needed
// because a braced initializer refuses to narrow an int variable to 16 bits.
AppError error_of(int status, std::string body) {
    return answer_error(ApiAnswer{.body = std::move(body), .status = static_cast<std::uint16_t>(status), .content_type = {}});
}

TEST(CommunityClient, WebApiBaseComesFromTheEnvironmentWithoutTrailingSlashes) {
    const struct {
        // No value means the variable is not set at all, which is a separate case from a blank
        // one. Both rows expect the default address.
        std::optional<std::string> value;
        std::string base;
    } cases[] = {
        {std::nullopt, "https://zorvclient.com/api/v1"},
        {"   ", "https://zorvclient.com/api/v1"},
        {"http://127.0.0.1:9/api//", "http://127.0.0.1:9/api"},
        {" http://127.0.0.1:9/x ", "http://127.0.0.1:9/x"},
    };
    for (const auto& c : cases) {
        // The guard lives for one pass of the loop, so each row's setting ends before the next row
        // makes its own.
        ScopedEnv env("ZORV_WEB_API_URL", c.value);
        EXPECT_EQ(web_api_base(), c.base) << c.value.value_or("(unset)");
    }
    // The online address has its own variable and follows the same trimming rule: the final slash
    // goes, so a path can be appended without doubling it.
    ScopedEnv online("ZORV_ONLINE_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(online_base(), "http://127.0.0.1:9");
}

TEST(CommunityClient, OnlineBaseIsTheOnlineSessionsService) {
    // The players-online count and the session's WebSocket are one service, at one address.
    ScopedEnv online("ZORV_ONLINE_URL", std::nullopt);
    // With the variable unset, both sides fall back to their defaults. Comparing the two results,
    // rather than a literal, makes the test fail if only one default is changed.
    const auto session_base = capes::online_base_url();
    ASSERT_TRUE(session_base.has_value());
    EXPECT_EQ(online_base(), capes::base_text(*session_base));
}

// Two nested rules are checked on the same inputs. The general one takes up to 64 letters, digits
// and hyphens, and refuses an empty string, underscore, dot, slash or non-ASCII byte. The UUID one
// also wants hex digits grouped 8-4-4-4-12, in either case. The row with "ABCD4-ef0" still has 36
// characters, so only the hyphen's position can refuse it, and "0123abcg" fails only for its g.
TEST(CommunityClient, IdentifierChecks) {
    const struct {
        std::string id;
        bool id_ok;
        bool uuid_ok;
    } cases[] = {
        {"", false, false},
        {std::string(64, 'a'), true, false},
        {std::string(65, 'a'), false, false},
        {"a_b", false, false},
        {"a.b", false, false},
        {"a/b", false, false},
        {"caf\xC3\xA9", false, false},
        {"0123abcd-ABCD-4ef0-9abc-0123456789AB", true, true},
        {"0123abcd-ABCD-4ef0-9abc-0123456789A", true, false},
        {"0123abcd-ABCD-4ef0-9abc-0123456789ABC", true, false},
        {"0123abcd-ABCD4-ef0-9abc-0123456789AB", true, false},
        {"0123abcg-ABCD-4ef0-9abc-0123456789AB", true, false},
    };
    for (const auto& c : cases) {
        const auto id = check_id(c.id);
        EXPECT_EQ(id.has_value(), c.id_ok) << c.id;
        // The error is read only on a refusal, since a result that holds a value has none. Both
        // checks must give the same key, so callers handle one failure.
        if (!id) {
            EXPECT_EQ(id.error(), app_error("community.failed"));
        }
        const auto uuid = check_uuid_id(c.id);
        EXPECT_EQ(uuid.has_value(), c.uuid_ok) << c.id;
        if (!uuid) {
            EXPECT_EQ(uuid.error(), app_error("community.failed"));
        }
    }
}

// The rows fix which rule wins. A rate limit comes first, by status 429 or by code, even on a 200
// or 401. Next, 401 means an expired login whatever the code, so BANNED is ignored there. On a
// 404, a known code such as BANNED beats "unsupported", while NOT_FOUND does not. Codes are
// case-sensitive. Anything unmatched becomes "community.failed", with the message as detail or
// else the status and code.
TEST(CommunityClient, ErrorTable) {
    const struct {
        // For a rate limit the detail is the wait to show: 12 gives "12", while 1.5, -3, the
        // string "12" or a missing field give "60".
        int status;
        std::string body;
        AppError error;
    } cases[] = {
        {429, "", app_error_with_detail("community.rateLimited", "60")},
        {429, R"({"retryAfter":12})", app_error_with_detail("community.rateLimited", "12")},
        {429, R"({"retryAfter":1.5})", app_error_with_detail("community.rateLimited", "60")},
        {429, R"({"retryAfter":-3})", app_error_with_detail("community.rateLimited", "60")},
        {429, R"({"retryAfter":"12"})", app_error_with_detail("community.rateLimited", "60")},
        {401, R"({"code":"RATE_LIMITED","retryAfter":7})", app_error_with_detail("community.rateLimited", "7")},
        {200, R"({"code":"RATE_LIMIT"})", app_error_with_detail("community.rateLimited", "60")},
        {401, R"({"code":"BANNED"})", app_error("community.loginExpired")},
        {404, "", app_error("community.unsupported")},
        {404, R"({"code":"NOT_FOUND","message":"gone"})", app_error("community.unsupported")},
        {404, R"({"code":"BANNED"})", app_error("community.banned")},
        {500, R"({"code":"NOT_FOUND"})", app_error_with_detail("community.failed", "HTTP 500 NOT_FOUND")},
        {503, R"({"code":"ODD","message":"down"})", app_error_with_detail("community.failed", "down")},
        {502, "<html>", app_error_with_detail("community.failed", "HTTP 502 ")},
        {502, "[1]", app_error_with_detail("community.failed", "HTTP 502 ")},
        {409, R"({"code":"REDEEM_CODE_USED"})", app_error("redeem.used")},
        {400, R"({"code":"redeem_code_used"})", app_error_with_detail("community.failed", "HTTP 400 redeem_code_used")},
        {400, R"({"code":"MINECRAFT_REQUIRED"})", app_error("community.notLinked")},
        {400, R"({"code":"FAVORITES_LIMIT"})", app_error("community.favoritesLimit")},
        {400, R"({"code":"BINDING_CHANGED"})", app_error("community.bindingChanged")},
        {400, R"({"code":"INVALID_PASSWORD"})", app_error("community.wrongPassword")},
        {400, R"({"code":"EMAIL_REQUIRED"})", app_error("community.emailRequired")},
        {400, R"({"code":"CAPE_SLOT_LIMIT"})", app_error("redeem.slotLimit")},
        {400, R"({"code":"CAPE_BASE_REQUIRED"})", app_error("redeem.baseRequired")},
        {400, R"({"code":"CAPE_PURCHASE_BLOCKED"})", app_error("redeem.blocked")},
        {400, R"({"code":"REDEEM_CODE_INVALID"})", app_error("redeem.invalid")},
        {400, R"({"code":"REDEEM_CODE_REVOKED"})", app_error("redeem.revoked")},
        {400, R"({"code":"REDEEM_CODE_EXPIRED"})", app_error("redeem.expired")},
        {400, R"({"code":"ALREADY_PERMANENT"})", app_error("redeem.alreadyPermanent")},
        {400, R"({"code":"ENTITLEMENT_REVOKED"})", app_error("redeem.revokedBenefit")},
        // A body with a repeated key is no error body at all.
        {400, R"({"code":"BANNED","code":"BANNED"})", app_error_with_detail("community.failed", "HTTP 400 ")},
        // Wrong types count as absent.
        {400, R"({"code":7,"message":["x"]})", app_error_with_detail("community.failed", "HTTP 400 ")},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.status, c.body), c.error) << c.status << " " << c.body;

    // A server's message is cut to 200 characters before it becomes the detail, so 300 letters
    // leave 200.
    const std::string long_message(300, 'm');
    const auto cut = error_of(500, json{{"message", long_message}}.dump());
    EXPECT_EQ(cut.detail, std::string(200, 'm'));
    // Cut by characters, not bytes.
    std::string wide;
    // Each pass adds one character of three bytes, 250 characters or 750 bytes in all. Keeping 200
    // characters leaves 600 bytes; a cut at byte 200 would fall inside the 67th character and
    // leave invalid UTF-8.
    for (int i = 0; i < 250; ++i) wide += "\xE6\x97\xA5";
    const auto cut_wide = error_of(500, json{{"message", wide}}.dump());
    EXPECT_EQ(cut_wide.detail, wide.substr(0, 600));
}

// An answer is readable only if its whole body is one JSON object. An array or null is valid JSON
// and still refused, as are an empty body, a repeated key and text after the object. A refusing
// status wins over a well-formed body, as the 401 row shows.
TEST(CommunityClient, JsonAnswerRule) {
    const struct {
        int status;
        std::string body;
        // No value here means that the answer must be accepted.
        std::optional<AppError> error;
    } cases[] = {
        {200, R"({"a":1})", std::nullopt},
        {204, R"({})", std::nullopt},
        {200, "[1,2]", app_error_with_detail("community.unavailable", "unreadable answer")},
        {200, "", app_error_with_detail("community.unavailable", "unreadable answer")},
        {200, "null", app_error_with_detail("community.unavailable", "unreadable answer")},
        {200, R"({"a":1,"a":2})", app_error_with_detail("community.unavailable", "unreadable answer")},
        {200, R"({"a":1} x)", app_error_with_detail("community.unavailable", "unreadable answer")},
        {401, R"({"a":1})", app_error("community.loginExpired")},
    };
    for (const auto& c : cases) {
        const auto read =
            read_json_answer(ApiAnswer{.body = c.body, .status = static_cast<std::uint16_t>(c.status), .content_type = {}});
        if (c.error) {
            ASSERT_FALSE(read) << c.body;
            EXPECT_EQ(read.error(), *c.error) << c.body;
        } else {
            EXPECT_TRUE(read) << c.body;
        }
    }
}

class CommunityHttp : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the fake
    // without a null check.
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = {}});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
    }
    // Owned by the fixture, which GoogleTest builds anew for each test, so faults and recorded
    // requests do not carry over from one test to another.
    std::unique_ptr<fakes::FakeServices> fake;
};

// The limit is inclusive: 1000 bytes pass under a limit of 1000 and 1001 fail. An oversized answer
// is an error, not a shortened body.
TEST_F(CommunityHttp, GetKeepsExactlyTheLimitAndRefusesOneByteMore) {
    const auto exact = http_get(fake->http_origin() + "/big?bytes=1000", "application/json", 1000);
    ASSERT_TRUE(exact) << exact.error().detail.value_or("");
    EXPECT_EQ(exact->body.size(), 1000u);
    // The type sent back differs from the one asked for, and the answer is still accepted; judging
    // the type is left to the caller.
    EXPECT_EQ(exact->content_type, "application/octet-stream");
    const auto over = http_get(fake->http_origin() + "/big?bytes=1001", "application/json", 1000);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), app_error_with_detail("community.unavailable", "answer over its limit"));
    // Chunked, so the size is only known while reading.
    const auto chunked = http_get(fake->http_origin() + "/big?bytes=1001&chunked=1", "application/json", 1000);
    ASSERT_FALSE(chunked);
    EXPECT_EQ(chunked.error().detail, "answer over its limit");

    // The recorded request shows what went out: the caller's Accept value, and neither credentials
    // nor cookies.
    const auto sent = fake->requests_to("/big");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_FALSE(sent[0].header("authorization"));
    EXPECT_FALSE(sent[0].header("cookie"));
}

TEST_F(CommunityHttp, StatusesAreAnswersAndTheUrlRuleHoldsOnEveryHop) {
    // A 503 is still a completed exchange, so the call succeeds and carries the status. Turning it
    // into an error is the job of the answer rules tested above.
    const auto missing = http_get(fake->http_origin() + "/status/503", "application/json", 100);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 503);

    // Plain http is accepted for the fake's loopback address but not for another host. The
    // .invalid domain is reserved and never resolves, so the detail is checked to show that the
    // URL rule refused it, not a failed lookup.
    const auto plain = http_get("http://example.invalid/api", "application/json", 100);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().code, "community.unavailable");
    EXPECT_TRUE(plain.error().detail->starts_with("URL is not allowed")) << *plain.error().detail;

    // The first address is allowed, so the failure has to come from the redirect's target.
    const auto hop = http_get(fake->http_origin() + "/redirect-to?u=http://example.invalid/", "application/json", 100);
    ASSERT_FALSE(hop);
    EXPECT_EQ(hop.error().code, "community.unavailable");
}

// Nested as deep as the 2 MiB cap allows: an unreadable answer, or a refusal without its fields.
TEST_F(CommunityHttp, DeeplyNestedAnswersAreUnreadable) {
    // Every level needs an opening and a closing bracket, so this is at least 2,000,000 bytes
    // against a cap of 2,097,152. Code that recursed once per level would need a million stack
    // frames.
    const std::string nested = zorv::testing::nested_arrays(1'000'000);
    const struct {
        int status;
        AppError error;
    } cases[] = {
        {200, app_error_with_detail("community.unavailable", "unreadable answer")},
        {401, app_error("community.loginExpired")},
        {503, app_error_with_detail("community.failed", "HTTP 503 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // All rows use the same path, so the previous row's fault must go before the next is
        // added.
        fake->clear_faults();
        fake->add_fault(fakes::FaultRule::on("/text").with_status(c.status, nested));
        const auto read = get_json(fake->http_origin() + "/text");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

// The announcements and the players online, whose answers' heads are too large to read, say that
// the answer could not be read rather than libcurl's "Out of memory".
TEST_F(CommunityHttp, AnAnswerWhoseHeadCannotBeReadIsSaidSo) {
    // The two bases differ in shape: this one carries a path prefix and the online one does not.
    // The fault paths below have to match the resulting request paths.
    const ScopedEnv web_api("ZORV_WEB_API_URL", fake->http_origin() + "/api/v1");
    const ScopedEnv online("ZORV_ONLINE_URL", fake->http_origin());
    const AppError unreadable =
        app_error_with_detail("community.unavailable", "the service's answer could not be read: its headers are too large");
    // Both calls must succeed before the faults are added, so that the later failures can be put
    // down to the long headers alone.
    ASSERT_TRUE(announcements("en_us")) << "without the fault";
    ASSERT_TRUE(online_count());
    fake->add_fault(fakes::FaultRule::on("/api/v1/announcements/popups").with_long_headers(200 * 1024));
    fake->add_fault(fakes::FaultRule::on("/v1/stats/online").with_long_headers(200 * 1024));
    const auto listed = announcements("en_us");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), unreadable);
    const auto count = online_count();
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error(), unreadable);
}

// The space and the charset parameter are part of the kept value; it is not reduced to the bare
// media type.
TEST_F(CommunityHttp, ContentTypeKeptOnlyWhenVisibleAscii) {
    const auto answer = http_get(fake->http_origin() + "/text", "*/*", 1000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->content_type, "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace zorv::community
