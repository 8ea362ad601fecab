// The community commands through the real table and dispatcher, against the fake web API and the
// fake online service over 127.0.0.1: the session opens over the service's WebSocket, and signed
// requests carry the bearer it handed out.

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "commands/commands.hpp"
#include "community/community.hpp"
#include "community/session_port.hpp"
#include "core/core.hpp"
#include "fakes/fake_services.hpp"
#include "testing/command_calls.hpp"
#include "testing/test_host.hpp"
#include "testing/testing.hpp"

namespace zorv::community {
namespace {

using nlohmann::json;
using zorv::fakes::FaultRule;
using zorv::testing::ScopedEnv;

constexpr std::string_view steve_uuid = "0123abcd-0123-4567-89ab-0123456789ab";

// The fixture is built anew for each test, so accounts, busy flags and recorded requests do not
// carry over. Inside zorv::community the bare name testing means zorv::community::testing from
// session_port.hpp, which is why GoogleTest is spelled ::testing and the general helpers
// zorv::testing.
class CommunityCommands : public ::testing::Test {
protected:
    // The order matters: the fake has to run before its address can go into the environment, and
    // OnlineSession installs the session port that signed commands need. A failed ASSERT here
    // leaves SetUp with the optionals empty, and GoogleTest then skips the test body.
    void SetUp() override {
        auto started = fakes::FakeServices::start({.https = false, .ipv6 = false, .modules = testing::online_modules({"community"})});
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        web_api.emplace("ZORV_WEB_API_URL", fake->http_origin() + "/api/v1/");
        session.emplace(*fake, core);
        // The dispatcher works on the fixture's own core, so a test that changes accounts, the
        // busy flag or the port changes what the next command sees.
        dispatcher.emplace(commands::command_table(), app::CommandContext{core, host});
    }

    // Returns the raw reply. Tests use it directly when they need the body's exact text, and
    // value() and error() build on it for parsed answers.
    shell::Reply invoke(const std::string& name, json args = json::object()) {
        return zorv::testing::invoke_command(*dispatcher, name, std::move(args));
    }
    json value(const std::string& name, json args = json::object()) {
        return zorv::testing::answer_value(invoke(name, std::move(args)));
    }
    // {"code"} or {"code", "detail"}: an absent detail is left out.
    json error(const std::string& name, json args = json::object()) {
        return without_empty_detail(zorv::testing::answer_error(invoke(name, std::move(args))));
    }
    // Dropping a null detail lets a test compare the whole object with {"code"} alone. A detail
    // that is not null stays, so such a comparison also proves that none was given.
    static json without_empty_detail(json error) {
        if (error.contains("detail") && error["detail"].is_null()) error.erase("detail");
        return error;
    }
    // Posts to the fake's control routes. The ASSERT returns only from this helper, so the calling
    // test goes on after the recorded failure.
    void control(const std::string& path, const json& body) {
        net::Request request;
        request.method = net::Method::Post;
        request.url = *net::parse_url(fake->http_origin() + "/_control/" + path);
        request.body = net::json_body(body);
        const auto answer = net::http_client().send(request);
        ASSERT_TRUE(answer && answer->status == 200) << path;
    }
    // The lock is a temporary that lives until the end of the statement, so the assignment happens
    // under it. nullopt leaves no account chosen.
    void use_account(std::optional<std::string> name) { core->accounts.lock()->current_name = std::move(name); }
    // Counts requests whose path starts with /v1/. Web API calls start with /api/v1/ and control
    // calls with /_control/, so neither is included.
    std::size_t online_requests() const {
        std::size_t count = 0;
        for (const auto& request : fake->requests())
            if (request.path.starts_with("/v1/")) ++count;
        return count;
    }
    // The bearers the requests to the path carried, in order.
    std::vector<std::string> bearers_sent(std::string_view path) const {
        // A request without the header adds an empty string instead of being skipped, so a missing
        // bearer shows up in the comparison and the positions still match the requests.
        std::vector<std::string> out;
        for (const auto& request : fake->requests_to(path)) out.push_back(request.header("authorization").value_or(""));
        return out;
    }

    // Members are destroyed in reverse order, so the order here is a rule: the dispatcher goes
    // first, then the session, whose destructor closes the connection through the core while both
    // core and fake still exist. OnlineSession keeps only a reference to the fake, so the fake
    // must outlive it.
    std::unique_ptr<fakes::FakeServices> fake;
    std::optional<ScopedEnv> web_api;
    std::shared_ptr<Core> core = std::make_shared<Core>(config::Config{}, testing::test_accounts());
    std::shared_ptr<zorv::testing::TestHost> host = std::make_shared<zorv::testing::TestHost>();
    std::optional<testing::OnlineSession> session;
    std::optional<app::Dispatcher> dispatcher;
};

// The full answer when there is no online account. Tests compare it as a whole, so capabilities
// must be an empty array and not null, and an additional key would fail too.
const json no_status = {{"mode", "offline"}, {"capabilities", json::array()}, {"account", nullptr}, {"supporter", nullptr}};

TEST_F(CommunityCommands, StatusOfALinkedAccountWithEveryExtra) {
    const auto status = invoke("community_status");
    // Checked on the raw text because nlohmann::json sorts object keys when it parses, which would
    // hide the order the command wrote them in.
    ASSERT_EQ(status.kind, shell::Reply::Kind::Value);
    // The keys in their order.
    EXPECT_TRUE(status.body.starts_with(R"({"mode":"linked","capabilities":["cape_library_v1",)")) << status.body;
    const json reply = json::parse(status.body);
    // Array comparison covers order and length as well, so an added, lost or moved capability
    // fails here.
    EXPECT_EQ(reply["capabilities"], json::array({"cape_library_v1", "account_link_v1", "activity_v1",
                                                  "supporter_cosmetics_v1", "account_manage_v1", "redemption_v1"}));
    EXPECT_EQ(reply["account"]["emailHint"], "a***@example.test");
    EXPECT_EQ(reply["supporter"]["active"], true);
    // Both extras carry the bearer of the one session opened over the WebSocket.
    EXPECT_EQ(session->openings(), 1);
    ASSERT_TRUE(session->bearer());
    // The expected list has one element, so this also proves that each extra was requested exactly
    // once.
    for (const char* path : {"/v1/community/cosmetics", "/v1/community/account"})
        EXPECT_EQ(bearers_sent(path), std::vector<std::string>{"Bearer " + *session->bearer()}) << path;
}

TEST_F(CommunityCommands, StatusWithoutAServiceRequestForNoOrOfflineAccounts) {
    use_account(std::nullopt);
    EXPECT_EQ(value("community_status"), no_status);
    use_account("Alex");
    EXPECT_EQ(value("community_status"), no_status);
    // Zero openings shows that the mode comes from the account alone, before any sign-in is tried.
    EXPECT_EQ(session->openings(), 0);
    EXPECT_EQ(online_requests(), 0u);
}

TEST_F(CommunityCommands, StatusModesFromSessionFailures) {
    // The script's "first" is itself a string of JSON text, hence the inner dump(): the error
    // object is serialised once here and again as part of the control request.
    const auto refused = [](const char* code) { return json{{"first", json{{"type", "error"}, {"code", code}}.dump()}}; };
    const struct {
        json script;  // the online service's
        std::string mode;
    } cases[] = {
        {{{"answerPatch", {{"type", "unlinked"}}}}, "unlinked"},
        {refused("MINECRAFT_REQUIRED"), "unlinked"},
        {refused("BANNED"), "unlinked"},
        {refused("EMAIL_REQUIRED"), "unlinked"},
        {refused("RATE_LIMIT"), "unavailable"},
        {{{"upgradeStatus", 429}}, "unavailable"},
        // A refused sign-in, whose one renewal fails.
        {refused("AUTH_FAILED"), "unavailable"},
    };
    // script() also closes the cached session. Without that, a later case could be answered from
    // the session state of an earlier one.
    for (const auto& c : cases) {
        session->script(c.script);
        const json status = value("community_status");
        EXPECT_EQ(status["mode"], c.mode) << c.script;
        EXPECT_EQ(status["capabilities"], json::array());
        EXPECT_EQ(status["account"], nullptr);
    }
    // Removes the last refusal from the script, so the two modes below do not come from a failed
    // sign-in.
    session->script(json::object());
    core->busy.set(BusyFlag::session);
    EXPECT_EQ(value("community_status")["mode"], "busy");
    // Cleared before the port is removed, so the next answer is due to the missing port and not to
    // the flag.
    core->busy.clear(BusyFlag::session);

    // No session port installed yet: the service cannot be reached.
    core->online_access.lock()->port.reset();
    EXPECT_EQ(value("community_status")["mode"], "unavailable");
}

TEST_F(CommunityCommands, StatusExtrasThatFailOrHaveTheWrongShapeStayNull) {
    // With neither extra's capability granted, both stay null because they are not requested at
    // all, as the two empty request lists show.
    session->grant(json::array({"activity_v1"}));
    auto status = value("community_status");
    EXPECT_EQ(status["mode"], "linked");
    EXPECT_EQ(status["supporter"], nullptr);
    EXPECT_EQ(status["account"], nullptr);
    EXPECT_TRUE(fake->requests_to("/v1/community/cosmetics").empty());
    EXPECT_TRUE(fake->requests_to("/v1/community/account").empty());

    // Replaces the script left by grant(), which would otherwise keep both extras from being
    // requested and make the checks below pass for the wrong reason.
    session->script(json::object());
    // Both answers are valid JSON of the wrong type: supporter is a boolean and account an array,
    // where an object is expected.
    control("online/extras", {{"cosmetics", {{"supporter", true}}}, {"account", json::array({1})}});
    status = value("community_status");
    EXPECT_EQ(status["supporter"], nullptr);
    EXPECT_EQ(status["account"], nullptr);

    control("online/extras", {{"cosmetics", {{"supporter", {{"active", false}}}}}});
    // The body would be a usable account, so only the status 500 can make it null. The supporter
    // still arrives, which shows that one failed extra does not take the other with it.
    fake->add_fault(FaultRule::on("/v1/community/account").with_status(500, R"({"emailHint":"x"})"));
    status = value("community_status");
    EXPECT_EQ(status["supporter"], json({{"active", false}}));
    EXPECT_EQ(status["account"], nullptr);

    // A repeated key is no object.
    fake->clear_faults();
    // A plain nlohmann parse accepts a repeated key and keeps one of the values, so a null account
    // here depends on repeats being refused explicitly.
    fake->add_fault(FaultRule::on("/v1/community/account").with_status(200, R"({"emailHint":"x","emailHint":"y"})"));
    EXPECT_EQ(value("community_status")["account"], nullptr);
}

TEST_F(CommunityCommands, ActivityNeedsItsCapabilityAndRenewsOnceAfterA401) {
    const json record = value("community_activity");
    EXPECT_EQ(record["today"], "2026-05-10");
    EXPECT_EQ(record["hours"].size(), 24u);

    // The bearer revoked: one fresh session, the request sent twice in all.
    session->revoke();
    // The first call above is already recorded, so the test compares the difference and not the
    // total.
    const auto before = fake->requests_to("/v1/community/activity").size();
    EXPECT_EQ(value("community_activity")["totalMinutes"], 900);
    EXPECT_EQ(fake->requests_to("/v1/community/activity").size() - before, 2u);

    // A second 401 is returned, not renewed again.
    fake->add_fault(FaultRule::on("/v1/community/activity").with_status(401, "{}"));
    const auto again = fake->requests_to("/v1/community/activity").size();
    EXPECT_EQ(error("community_activity")["code"], "community.loginExpired");
    EXPECT_EQ(fake->requests_to("/v1/community/activity").size() - again, 2u);

    fake->clear_faults();
    // The new grant lacks activity_v1. The unchanged request count shows that the command stops
    // before sending anything.
    session->grant(json::array({"redemption_v1"}));
    const auto sent = fake->requests_to("/v1/community/activity").size();
    EXPECT_EQ(error("community_activity")["code"], "community.unsupported");
    EXPECT_EQ(fake->requests_to("/v1/community/activity").size(), sent);

    use_account("Alex");
    // The last grant still lacks activity_v1, yet the answer is offline and not unsupported: the
    // account's kind decides first.
    EXPECT_EQ(error("community_activity")["code"], "community.offline");
}

TEST_F(CommunityCommands, SignedRequestsCarryTheBearerOfTheWebSocketSession) {
    // The first signed request opens the session over the WebSocket and carries its bearer; the
    // next one reuses it.
    EXPECT_EQ(value("redeem_preview", {{"code", "ZV-SUP1"}})["product"], "SUPPORTER");
    EXPECT_EQ(value("redeem_preview", {{"code", "ZV-CAPE"}})["product"], "CAPE_ADDON");
    EXPECT_EQ(session->openings(), 1);
    ASSERT_TRUE(session->bearer());
    const std::string first = "Bearer " + *session->bearer();
    // The parentheses around the vector are needed, because the macro would otherwise split its
    // arguments at the comma between the braces.
    EXPECT_EQ(bearers_sent("/v1/community/redemption/preview"), (std::vector<std::string>{first, first}));

    // Revoked at the service: refused once, then sent again on a session from a second WebSocket.
    session->revoke();
    EXPECT_EQ(value("redeem_code", {{"code", "ZV-SUP1"}})["redemption"]["product"], "SUPPORTER");
    EXPECT_EQ(session->openings(), 2);
    ASSERT_TRUE(session->bearer());
    const std::string second = "Bearer " + *session->bearer();
    EXPECT_NE(second, first);
    EXPECT_EQ(bearers_sent("/v1/community/redemption/redeem"), (std::vector<std::string>{first, second}));

    // A bearer the service never accepts: one renewal, and the second refusal is the answer.
    session->script({{"dishonourBearer", true}});
    EXPECT_EQ(error("redeem_code", {{"code", "ZV-SUP1"}}), json({{"code", "community.loginExpired"}}));
    // Two openings came before. script() closed the cached session, so this command opens the
    // third, is refused, opens the fourth for its renewal and stops there.
    EXPECT_EQ(session->openings(), 4);
    const auto redeemed = fake->requests_to("/v1/community/redemption/redeem");
    // Entries 0 and 1 belong to the earlier redeem_code call, entries 2 and 3 to this one. Their
    // bearers differ, so the retry really used a new session.
    ASSERT_EQ(redeemed.size(), 4u);
    EXPECT_EQ(redeemed[2].status, 401);
    EXPECT_EQ(redeemed[3].status, 401);
    EXPECT_NE(redeemed[2].header("authorization"), redeemed[3].header("authorization"));
}

TEST_F(CommunityCommands, AnnouncementLanguagesAndIds) {
    // Three exact language keys map to a lang value. zh_cn, the upper-case EN_US and the empty
    // string send no lang parameter, so the match is case-sensitive and an unmapped language is
    // left out, not passed on.
    const struct {
        std::string language;
        std::string list_query;
        std::string detail_query;
    } cases[] = {
        {"zh_tw", "pageKey=launcher&page=0&lang=zh-TW", "lang=zh-TW"},
        {"en_us", "pageKey=launcher&page=0&lang=en", "lang=en"},
        {"ja_jp", "pageKey=launcher&page=0&lang=ja", "lang=ja"},
        {"zh_cn", "pageKey=launcher&page=0", ""},
        {"EN_US", "pageKey=launcher&page=0", ""},
        {"", "pageKey=launcher&page=0", ""},
    };
    for (const auto& c : cases) {
        // Clears the recorded requests, so the checks for exactly one request hold in each round.
        fake->reset();
        EXPECT_EQ(value("announcements", {{"language", c.language}})["items"][0]["id"], "a1");
        EXPECT_EQ(value("announcement", {{"id", "a1"}, {"language", c.language}})["title"], "Welcome");
        const auto list = fake->requests_to("/api/v1/announcements/popups");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].query, c.list_query);
        EXPECT_EQ(list[0].header("accept"), "application/json");
        const auto detail = fake->requests_to("/api/v1/announcements/a1");
        ASSERT_EQ(detail.size(), 1u);
        EXPECT_EQ(detail[0].query, c.detail_query);
    }
    fake->reset();
    // A slash or question mark placed in the URL would change its path or start a query, and an
    // empty id would drop a path segment. Ids and image names go through the same cases, and the
    // empty request list after the loop shows that they are refused locally.
    for (const std::string& id : {std::string(65, 'a'), std::string("a/b"), std::string("a?b"), std::string()}) {
        EXPECT_EQ(error("announcement", {{"id", id}, {"language", "en_us"}}), json({{"code", "community.failed"}}));
        EXPECT_EQ(error("announcement_image", {{"id", "a1"}, {"image", id}}), json({{"code", "community.failed"}}));
    }
    EXPECT_TRUE(fake->requests().empty());

    // Valid JSON, but an array where an object is expected, so it counts as unreadable.
    fake->add_fault(FaultRule::on("/api/v1/announcements/popups").with_status(200, "[1]"));
    EXPECT_EQ(error("announcements", {{"language", "en_us"}}),
              json({{"code", "community.unavailable"}, {"detail", "unreadable answer"}}));
    fake->clear_faults();
    // For the list a 404 means that the service lacks the feature. A missing picture, in the next
    // test, reports the plain HTTP status instead.
    fake->add_fault(FaultRule::on("/api/v1/announcements/popups").with_status(404));
    EXPECT_EQ(error("announcements", {{"language", "en_us"}})["code"], "community.unsupported");
}

TEST_F(CommunityCommands, AnnouncementPictures) {
    const auto image = [&](const std::string& name) { return invoke("announcement_image", {{"id", "a1"}, {"image", name}}); };
    const json png = zorv::testing::answer_value(image("png"));
    ASSERT_TRUE(png.is_string());
    EXPECT_TRUE(png.get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo")) << png;
    // 22 leaves a remainder of 2 when divided by 4, so the base64 part has a length divisible by
    // 4, as padded base64 must.
    EXPECT_EQ(png.get<std::string>().size() % 4, 2u);  // "data:image/png;base64," is 22 characters
    EXPECT_TRUE(zorv::testing::answer_value(image("jpeg")).get<std::string>().starts_with("data:image/jpeg;base64,"));
    const auto not_picture = json({{"code", "community.unavailable"}, {"detail", "not a picture"}});
    for (const char* name : {"upper", "svg", "none"}) EXPECT_EQ(zorv::testing::answer_error(image(name)), not_picture) << name;
    EXPECT_EQ(zorv::testing::answer_error(image("missing")), json({{"code", "community.unavailable"}, {"detail", "HTTP 404"}}));
    EXPECT_EQ(zorv::testing::answer_error(image("over")),
              json({{"code", "community.unavailable"}, {"detail", "answer over its limit"}}));
    // An answer of exactly 6 MiB still passes: 6291456 bytes / 3 * 4 gives 8388608 characters,
    // plus 22 for the prefix. 6 MiB divides by 3, so there is no padding to count.
    EXPECT_EQ(zorv::testing::answer_value(image("limit")).get<std::string>().size(),
              std::string("data:image/png;base64,").size() + (std::size_t{6} << 20) / 3 * 4);
    EXPECT_EQ(fake->requests_to("/api/v1/announcements/a1/images/png")[0].header("accept"), "image/*");
}

TEST_F(CommunityCommands, OnlineCountKeepsToNonNegativeIntegers) {
    EXPECT_EQ(value("online_count"), 1234);
    // The padded body holds a valid count and fails only for its length of 4110 bytes. The 500
    // case also carries a valid count, so the status is judged before the body.
    const struct {
        int status;
        std::string body;
        std::string detail;
    } cases[] = {
        {200, R"({"count":"1234"})", "unreadable count"},
        {200, R"({"count":12.5})", "unreadable count"},
        {200, R"({"count":-1})", "unreadable count"},
        {200, R"({"count":1,"count":2})", "unreadable count"},
        {200, R"([1234])", "unreadable count"},
        {200, R"({"count":1234)" + std::string(4096, ' ') + "}", "answer over its limit"},
        {404, "", "HTTP 404"},
        {500, R"({"count":1})", "HTTP 500"},
    };
    for (const auto& c : cases) {
        fake->clear_faults();
        fake->add_fault(FaultRule::on("/v1/stats/online").with_status(c.status, c.body));
        EXPECT_EQ(error("online_count"), json({{"code", "community.unavailable"}, {"detail", c.detail}})) << c.body;
    }
    fake->clear_faults();
    // Zero is the lowest accepted count and must not be mistaken for a missing one.
    fake->add_fault(FaultRule::on("/v1/stats/online").with_status(200, R"({"count":0})"));
    EXPECT_EQ(value("online_count"), 0);
    // The count is public: the request goes out without a bearer, even though an online account is
    // current.
    EXPECT_FALSE(fake->requests_to("/v1/stats/online").back().header("authorization"));
}

TEST(RedeemCode, Normalisation) {
    // The bytes E3 80 80 are the ideographic space U+3000 in UTF-8, removed like ASCII blanks. The
    // literal is split before "cd" because c and d are hex digits and would extend the escape.
    // Codes are cut to 64 characters before the character check, so an underscore in place 65 does
    // no harm while the one in AB_12 is refused.
    const struct {
        std::string typed;
        std::optional<std::string> code;
    } cases[] = {
        {" ab12 cd34-ef ", "AB12CD34-EF"},
        {"ab\xE3\x80\x80" "cd", "ABCD"},
        {"\tzv-abcd\nefgh ", "ZV-ABCDEFGH"},
        {std::string(70, 'a'), std::string(64, 'A')},
        {std::string(64, 'a') + "_", std::string(64, 'A')},
        {"AB_12", std::nullopt},
        {"AB.12", std::nullopt},
        {"", std::nullopt},
        {" \xE3\x80\x80 ", std::nullopt},
        {"caf\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto code = normalize_redeem_code(c.typed);
        if (c.code) {
            EXPECT_EQ(code, *c.code) << c.typed;
        } else {
            // An ASSERT, since the next line reads the error, which exists only when normalising
            // failed.
            ASSERT_FALSE(code) << c.typed;
            EXPECT_EQ(code.error(), app_error("redeem.invalid"));
        }
    }
}

TEST_F(CommunityCommands, RedeemSendsTheNormalisedCodeAndTheSlot) {
    const json preview = value("redeem_preview", {{"code", " zv-abcd efgh "}});
    EXPECT_EQ(preview["product"], "CAPE_ADDON");
    const auto sent = fake->requests_to("/v1/community/redemption/preview");
    ASSERT_EQ(sent.size(), 1u);
    // Compares the exact body: blanks are removed inside the code as well as around it, letters
    // are upper-cased, and a preview sends no slot key.
    EXPECT_EQ(sent[0].body, R"({"code":"ZV-ABCDEFGH"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");
    EXPECT_FALSE(sent[0].header("idempotency-key"));

    // Slots 1 to 3 are sent as given. 0, 4, 255 and null are not refused but sent as null, so the
    // slot key is present in each body.
    const struct {
        json slot;
        std::string body;
    } slots[] = {
        {2, R"({"code":"ZV-ABCDEFGH","slot":2})"},
        {1, R"({"code":"ZV-ABCDEFGH","slot":1})"},
        {3, R"({"code":"ZV-ABCDEFGH","slot":3})"},
        {0, R"({"code":"ZV-ABCDEFGH","slot":null})"},
        {4, R"({"code":"ZV-ABCDEFGH","slot":null})"},
        {255, R"({"code":"ZV-ABCDEFGH","slot":null})"},
        {nullptr, R"({"code":"ZV-ABCDEFGH","slot":null})"},
    };
    for (const auto& c : slots) {
        const json reply = value("redeem_code", {{"code", "zv-abcdefgh"}, {"slot", c.slot}});
        EXPECT_EQ(reply["redemption"]["product"], "CAPE_ADDON");
        const auto redeemed = fake->requests_to("/v1/community/redemption/redeem");
        // Requests pile up over the loop, so back() is the one this round sent.
        EXPECT_EQ(redeemed.back().body, c.body);
        EXPECT_FALSE(redeemed.back().header("idempotency-key"));
    }
}

TEST_F(CommunityCommands, RedeemRefusals) {
    // A whole retryAfter becomes the detail, so 12 gives "12", while the fractional 1.5 falls back
    // to "60". The last case has status 200 but a repeated key, so a successful status alone is
    // not enough.
    const struct {
        int status;
        std::string body;
        json error;
    } cases[] = {
        {409, R"({"code":"REDEEM_CODE_USED"})", {{"code", "redeem.used"}}},
        {400, R"({"code":"REDEEM_CODE_INVALID"})", {{"code", "redeem.invalid"}}},
        {429, R"({"code":"RATE_LIMITED","retryAfter":12})", {{"code", "community.rateLimited"}, {"detail", "12"}}},
        {429, R"({"retryAfter":1.5})", {{"code", "community.rateLimited"}, {"detail", "60"}}},
        {200, R"({"product":"X","product":"Y"})", {{"code", "community.unavailable"}, {"detail", "unreadable answer"}}},
    };
    for (const auto& c : cases) {
        fake->clear_faults();
        fake->add_fault(FaultRule::on("/v1/community/redemption/redeem").with_status(c.status, c.body));
        EXPECT_EQ(error("redeem_code", {{"code", "ZV-1"}}), c.error) << c.body;
    }
    fake->clear_faults();
    const auto before = online_requests();
    EXPECT_EQ(error("redeem_preview", {{"code", "AB_12"}}), json({{"code", "redeem.invalid"}}));
    EXPECT_EQ(error("redeem_code", {{"code", "  "}}), json({{"code", "redeem.invalid"}}));
    // The code is judged before the capability.
    session->grant(json::array({"activity_v1"}));
    EXPECT_EQ(error("redeem_preview", {{"code", "AB.12"}}), json({{"code", "redeem.invalid"}}));
    // AB12 is well formed and so gets as far as the capability check, where AB.12 above stopped
    // earlier. The final count shows that none of the four calls sent a request under /v1/.
    EXPECT_EQ(error("redeem_preview", {{"code", "AB12"}}), json({{"code", "community.unsupported"}}));
    EXPECT_EQ(online_requests(), before);
}

}  // namespace
}  // namespace zorv::community

namespace zorv::community {
namespace {

TEST_F(CommunityCommands, ConfigsLibraryQueries) {
    EXPECT_EQ(value("config_options")["tags"].size(), 5u);
    // Text is trimmed, then percent-encoded, so "a&b=c" cannot add a parameter of its own. Limits
    // cut instead of refusing: 200 characters become 128 and page 4294967295 becomes 100000. The
    // unknown sort "hot" turns into newest, and an empty tag or version is still sent as an empty
    // parameter.
    const struct {
        json args;
        std::string query;
    } cases[] = {
        {{{"q", " bed wars "}, {"page", 3}, {"tag", ""}, {"version", ""}, {"sort", "hot"}}, "q=bed%20wars&page=3&tag=&version=&sort=newest"},
        {{{"q", std::string(200, 'q')}, {"page", 4294967295u}, {"tag", " duels "}, {"version", "2.0.9"}, {"sort", "week"}},
         "q=" + std::string(128, 'q') + "&page=100000&tag=duels&version=2.0.9&sort=week"},
        {{{"q", "a&b=c"}, {"page", 0}, {"tag", "x/y"}, {"version", ""}, {"sort", "likes"}}, "q=a%26b%3Dc&page=0&tag=x%2Fy&version=&sort=likes"},
    };
    for (const auto& c : cases) {
        fake->reset();
        EXPECT_EQ(value("config_library", c.args)["totalPages"], 3);
        const auto sent = fake->requests_to("/api/v1/configs");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].query, c.query);
    }
    // Added after the loop, whose last round has already made its request. An empty array is valid
    // JSON but not the object a page needs.
    fake->add_fault(FaultRule::on("/api/v1/configs").with_status(200, "[]"));
    EXPECT_EQ(error("config_library", cases[0].args)["code"], "community.unavailable");
}

TEST_F(CommunityCommands, FavouritesAndBackups) {
    EXPECT_EQ(value("config_favorites", {{"q", " Fav "}, {"page", 7}})["favoriteQuota"]["limit"], 20);
    EXPECT_EQ(fake->requests_to("/v1/community/favorites")[0].query, "q=Fav&page=7");
    // Backups need their capability, and nothing is asked without it.
    EXPECT_EQ(error("config_backups", {{"q", ""}, {"page", 0}}), json({{"code", "community.unsupported"}}));
    EXPECT_TRUE(fake->requests_to("/v1/community/backups").empty());
    session->grant(json::array({"private_backups_v1"}));
    EXPECT_EQ(value("config_backups", {{"q", ""}, {"page", 0}})["backupQuota"]["limit"], 5);
    // Removing a favourite needs no capability, adding one does.
    const std::string id = "c0ffee00-0000-4000-8000-000000000002";
    // At this point the grant holds only private_backups_v1, so the removal succeeds without any
    // favourite capability.
    EXPECT_EQ(value("config_favorite", {{"id", id}, {"on", false}})["favorited"], false);
    EXPECT_EQ(error("config_favorite", {{"id", id}, {"on", true}}), json({{"code", "community.unsupported"}}));
    // Uses a removal on purpose: it needs no capability, so the refusal can only come from the
    // malformed id.
    EXPECT_EQ(error("config_favorite", {{"id", "not-a-uuid"}, {"on", false}}), json({{"code", "community.failed"}}));
    session->grant(json::array({"favorite_add_v1"}));
    EXPECT_EQ(value("config_favorite", {{"id", id}, {"on", true}})["favorited"], true);
    // The add capability is granted by now, so the request reaches the service and its 409 code
    // decides the error.
    fake->add_fault(FaultRule::on("/v1/community/favorites/" + id).with_status(409, R"({"code":"FAVORITES_LIMIT"})"));
    EXPECT_EQ(error("config_favorite", {{"id", id}, {"on", true}}), json({{"code", "community.favoritesLimit"}}));
}

}  // namespace
}  // namespace zorv::community
